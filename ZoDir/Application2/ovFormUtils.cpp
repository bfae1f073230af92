/*
 * Derives enter, leave and idle-cursor notices for a form from its events and a 20 ms timer.
 * FormEvent and TimerTick both lead to Poll, which compares IsInside with FInside, starts or stops
 * the timer and checks the idle time. Hidden is just a flag here: OnHiddenChanged has to act on
 * it.
 */
#include "ZoDir/Application2/ovFormUtils.h"

#include "ZoDir/Win32/oxTime.h"

#include <cstdlib>

namespace {
const std::vector<int32_t> MonitoredEvents = {feDestroyed, fuCaptureChanged + 1, feMouse, fuVisible + 1};
}  // namespace

TMouseMonitor::TMouseMonitor(TOvForm* form, bool freeWithForm) : FForm(form), FFreeWithForm(freeWithForm) {
  LVX_ASSERT(form != nullptr, "Assertion failure");
  FForm->Events()->SubscribeMany(MonitoredEvents, EventHandlerOf<TMouseMonitor, &TMouseMonitor::FormEvent>(this));
}

void TMouseMonitor::Dispose() {
  // Cleared first, as Detach would otherwise free the object that is already being disposed.
  FFreeWithForm = false;
  if (FForm) Detach();
  RemoveMultiTimer(FPollTimer);
  TCommonObject::Dispose();
}

void TMouseMonitor::Detach() {
  if (FForm) {
    FForm->Events()->UnsubscribeMany(MonitoredEvents,
                                     EventHandlerOf<TMouseMonitor, &TMouseMonitor::FormEvent>(this));
    FForm = nullptr;
  }
  // With FForm null the pointer counts as outside, so this reports a pending leave and stops the
  // timer.
  Poll();
  if (FFreeWithForm) {
    FFreeWithForm = false;
    // The monitor is gone after this, so a caller of Detach must not use it again when
    // FFreeWithForm was set.
    FreeObject(this);
  }
}

void TMouseMonitor::SetOnEnter(const TMonitorEvent& handler) {
  FOnEnter = handler;
  if (IsInside()) {
    // Setting FInside first keeps Poll from reporting an enter for a pointer that was already
    // there; Poll then starts the timer.
    FInside = true;
    Poll();
  }
}

void TMouseMonitor::SetOnLeave(const TMonitorEvent& handler) {
  FOnLeave = handler;
  if (IsInside()) {
    FInside = true;
    Poll();
  }
}

bool TMouseMonitor::IsInside() {
  if (!FForm || !FForm->Visible()) return false;
  POINT screen, client;
  GetCursorPoint(screen);
  FForm->ScreenToClient(screen, client);
  RECT r;
  FForm->GetClientRect(r);
  return client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom;
}

void TMouseMonitor::SetHideInterval(int32_t ms) {
  if (ms < 0) ms = 0;
  if (ms == FHideInterval) return;
  FHideInterval = ms;
  SetCursorHidden(FHidden);
}

void TMouseMonitor::SetCursorHidden(bool hide) {
  FLastChange = ProgramTicks();
  POINT p;
  GetCursorPoint(p);
  FLastX = p.x;
  FLastY = p.y;
  if (hide == FHidden) return;
  FHidden = hide;
  if (OnHiddenChanged) OnHiddenChanged(this);
}

void TMouseMonitor::TimerTick(void* object, TTimerEvent*) { static_cast<TMouseMonitor*>(object)->Poll(); }

void TMouseMonitor::Poll() {
  if (OnPoll) OnPoll(this);
  if (FOnEnter || FOnLeave) {
    const bool now = IsInside();
    if (now != FInside) {
      FInside = now;
      if (now) {
        if (FOnEnter) FOnEnter(this);
      } else if (FOnLeave) {
        FOnLeave(this);
      }
    }
  }
  if (FInside && FForm) {
    if (!FPollTimer) FPollTimer = AddMultiTimer(20, 0, TTimerEventHandler{&TMouseMonitor::TimerTick, this});
  } else {
    RemoveMultiTimer(FPollTimer);
  }
  // The unsigned difference stays right when the tick counter wraps; with 3000 ms the cursor hides
  // at 3001, not at 3000.
  if (FHideInterval >= 1 && int64_t(uint32_t(ProgramTicks() - FLastChange)) > FHideInterval) SetCursorHidden(true);
}

void TMouseMonitor::CheckMove() {
  if (FHideInterval == 0) return;
  POINT p;
  GetCursorPoint(p);
  // From x = 100 a move to 104 is ignored and 105 counts; smaller steps add up, since the
  // reference point moves only in SetCursorHidden.
  if (std::llabs(int64_t(p.x) - FLastX) > 4 || std::llabs(int64_t(p.y) - FLastY) > 4) SetCursorHidden(false);
}

void TMouseMonitor::FormEvent(TCommonObject*, int32_t id, TCommonObject*) {
  switch (id) {
    case feDestroyed:
      Detach();
      break;
    case fuCaptureChanged + 1:
      if (FForm && !FForm->HasCapture() && OnCaptureLost) OnCaptureLost(this);
      break;
    case fuVisible + 1:
      Poll();
      break;
    case feMouse:
      Poll();
      CheckMove();
      break;
    default:
      LVX_ASSERT_FAIL("Assertion failure");
  }
}

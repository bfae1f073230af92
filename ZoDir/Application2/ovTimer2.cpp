/*
 * Lets many periodic events share one window timer. AddMultiTimer creates the shared TMultiTimer
 * on first use, Add shortens the timer's wait when the new event is due sooner, and Tick calls
 * what is due and aims the timer at the next due time. CreateTimerHook has to be set before the
 * first event is added. No lock guards the event list, so adding, removing and ticking belong on
 * one thread.
 */
#include "ZoDir/Application2/ovTimer2.h"

#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <climits>

std::function<TCustomWinTimer*()> CreateTimerHook;

namespace {
// The multi-timer never ticks faster than the window timers can.
constexpr uint32_t kMinimumInterval = 10;

TMultiTimer* gMultiTimer = nullptr;
TUnitRegistration gOvTimer2Unit(1412, "ovTimer2", nullptr, [] {
  TMultiTimer* t = gMultiTimer;
  // Cleared before the free, so GlobalMultiTimer gives null meanwhile; an exception from the free
  // ends here.
  gMultiTimer = nullptr;
  try {
    FreeObject(t);
  } catch (...) {
  }
});
}  // namespace

// ---- TCustomWinTimer ----------------------------------------------------------------------------
void TCustomWinTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TCustomWinTimer::SetInterval(uint32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  UpdateTimer();
}

void TCustomWinTimer::SetOnTimer(TNotifyCode code, void* object) {
  FOnTimer = TNotifyHandler{code, object};
  UpdateTimer();
}

void TCustomWinTimer::Dispose() {
  SetEnabled(false);
  TCustomTimer::Dispose();
}

// ---- TMultiTimer -----------------------------------------------------------------------------------
TMultiTimer::TMultiTimer() {
  LVX_ASSERT(CreateTimerHook != nullptr, "CreateTimerHook is not set");
  FTimer = CreateTimerHook();
  FTimer->SetOnTimer([](void* o, TCommonObject* s) { static_cast<TMultiTimer*>(o)->Tick(s); }, this);
}

void TMultiTimer::Dispose() {
  LVX_ASSERT(FEvents.empty(), "Multi-timer destroyed with events left");
  FreeAndNil(FTimer);
  TCommonObject::Dispose();
}

TMultiTimerEvent* TMultiTimer::Add(uint32_t period, int32_t tag, const TTimerEventHandler& handler) {
  auto* e = new TMultiTimerEvent;
  e->Period = period;
  e->Tag = tag;
  e->Handler = handler;
  e->Start = ProgramTicks();
  e->Due = e->Start + period;
  // This use belongs to the list; Tick adds another during its visit, so a handler can remove its
  // own event without freeing it under Tick.
  e->UseCount = 1;
  FEvents.push_back(e);
  // A timer already set to fire at 1000 serves an event due at 1020, but not one due at 950.
  if (FTimer->Enabled() && FNextDue != -1 && TickDiff(uint32_t(FNextDue), e->Due) <= 0) return e;
  // The timer must fire by the new event's due time.
  const uint32_t interval = std::max(period, kMinimumInterval);
  FTimer->SetInterval(interval);
  FTimer->SetEnabled(true);
  FNextDue = int64_t(uint32_t(e->Start + interval));
  return e;
}

void TMultiTimer::ReleaseAt(TMultiTimerEvent* event, size_t& index) {
  if (--event->UseCount > 0) {
    // A kept event moves the index on; an erased one leaves it, as the next event slides into its
    // place.
    ++index;
    return;
  }
  FEvents.erase(FEvents.begin() + long(index));
  FreeObject(event);
  if (FEvents.empty()) {
    FTimer->SetEnabled(false);
    FNextDue = -1;
  }
}

void TMultiTimer::Release(TMultiTimerEvent* event) {
  auto it = std::find(FEvents.begin(), FEvents.end(), event);
  if (it == FEvents.end()) return;
  size_t index = size_t(it - FEvents.begin());
  ReleaseAt(event, index);
}

void TMultiTimer::Tick(TCommonObject*) {
  const uint32_t now = ProgramTicks();
  int32_t minimum = INT32_MAX;
  size_t i = 0;
  // Indexed, since handlers can add events and so reallocate the vector; added ones are visited in
  // this same pass.
  while (i < FEvents.size()) {
    TMultiTimerEvent* e = FEvents[i];
    ++e->UseCount;
    int32_t wait = TickDiff(e->Due, now);
    auto endVisit = [&] {
      // the handler may have removed other events: find this one again
      auto it = std::find(FEvents.begin(), FEvents.end(), e);
      size_t at = size_t(it - FEvents.begin());
      const bool stays = e->UseCount > 1;
      ReleaseAt(e, at);
      i = at;
      if (stays) minimum = std::min(minimum, wait);
    };
    try {
      if (wait <= 0) {
        uint32_t count = 0;
        // Missed periods are folded into one call: period 20, due 100 and now 145 give count 3,
        // Skipped 2 and a new due time of 160. A period of 0 would never leave this loop, which
        // AddMultiTimer rules out by its check.
        while (wait <= 0) {
          e->Due += e->Period;
          ++count;
          wait = TickDiff(e->Due, now);
        }
        e->Skipped = count - 1;
        e->Total += count;
        e->Handler.Code(e->Handler.Object, e);
      }
    } catch (...) {
      // The visit's use must be given back on an exception too, or the event could not be freed
      // later.
      endVisit();
      throw;
    }
    endVisit();
  }
  if (FTimer && !FEvents.empty()) {
    // Aim at the next due event, never faster than the minimum interval.
    const uint32_t interval = std::max<uint32_t>(uint32_t(std::max(minimum, 1)), kMinimumInterval);
    FTimer->SetInterval(interval);
    FNextDue = int64_t(uint32_t(now + interval));
  }
}

// ---- globals ------------------------------------------------------------------------------------------
TMultiTimerEvent* AddMultiTimer(uint32_t period, int32_t tag, const TTimerEventHandler& handler) {
  if (period < 1 || !handler.Code) return nullptr;
  if (!gMultiTimer) gMultiTimer = new TMultiTimer;
  return gMultiTimer->Add(period, tag, handler);
}

void RemoveMultiTimer(TMultiTimerEvent*& event) {
  if (!event) return;
  LVX_ASSERT(gMultiTimer != nullptr, "RemoveMultiTimer before AddMultiTimer");
  TMultiTimerEvent* e = event;
  // The caller's variable is cleared before the release, so a second call with it does nothing.
  event = nullptr;
  gMultiTimer->Release(e);
}

TMultiTimer* GlobalMultiTimer() { return gMultiTimer; }

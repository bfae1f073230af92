// Focus, activation and mouse capture.
#include "Platform/User/UserState.h"

#include <utility>

namespace UserCore {

// The messages go out without the lock and while Active may still name wnd. The field is cleared
// only if it still holds wnd afterwards, so a handler that activated another window keeps its
// choice.
void Deactivate(HWND wnd) {
  Send(wnd, WM_NCACTIVATE, FALSE, 0);
  Send(wnd, WM_ACTIVATE, WA_INACTIVE, 0);
  TGuard g(S().Lock);
  if (S().Active == wnd) S().Active = nullptr;
}

namespace {
// The old window hears first. Its handlers may destroy the new one, so each window is looked up
// just before its own messages.
void SendActivation(HWND old, HWND now) {
  if (old && Find(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(reinterpret_cast<intptr_t>(now)));
  }
  if (now && Find(now)) {
    Send(now, WM_NCACTIVATE, TRUE, 0);
    Send(now, WM_ACTIVATE, WA_ACTIVE, LPARAM(reinterpret_cast<intptr_t>(old)));
  }
}

LRESULT HandleResult(HWND wnd) { return LRESULT(reinterpret_cast<intptr_t>(wnd)); }
HWND ResultHandle(LRESULT r) { return reinterpret_cast<HWND>(r); }

// The state field under the lock.
HWND Read(HWND TState::*field) {
  TGuard g(S().Lock);
  return S().*field;
}
}  // namespace

}  // namespace UserCore

using namespace UserCore;

HWND SetFocus(HWND wnd) {
  if (wnd && !Find(wnd)) return nullptr;
  return ResultHandle(RunOnGui([&]() -> LRESULT {
    auto& s = S();
    HWND old = Read(&TState::Focus);
    if (old == wnd) return HandleResult(old);
    if (wnd) {
      HWND top = TopLevelOf(wnd);
      // Activation comes before the focus change because SetActiveWindow may itself clear the
      // focus and send WM_KILLFOCUS. Its handlers may also move the focus, so the field is read
      // again: if it is already wnd nothing is left to do, otherwise old becomes whatever is there
      // now, possibly null.
      if (top != Read(&TState::Active)) {
        SetActiveWindow(top);
        TGuard g(s.Lock);
        if (s.Focus == wnd) return HandleResult(old);
        old = s.Focus;
      }
    }
    {
      // The field changes before the messages, so GetFocus inside a handler already returns the
      // new window.
      TGuard g(s.Lock);
      s.Focus = wnd;
    }
    if (old && Find(old)) Send(old, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(wnd)), 0);
    if (wnd && Find(wnd)) Send(wnd, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(old)), 0);
    return HandleResult(old);
  }));
}

HWND GetFocus() { return Read(&TState::Focus); }

HWND SetActiveWindow(HWND wnd) {
  if (wnd) wnd = TopLevelOf(wnd);
  return ResultHandle(RunOnGui([&]() -> LRESULT {
    auto& s = S();
    HWND old;
    {
      TGuard g(s.Lock);
      old = s.Active;
      // Activating the active window again sends nothing, which also ends recursion from handlers
      // that activate the same window.
      if (old == wnd) return HandleResult(old);
      s.Active = wnd;
    }
    if (wnd) {
      BringToFront(wnd);
      Backend().RaiseNative(wnd);
    }
    // Focus inside the window losing activation is dropped with no successor named. A SetFocus
    // that caused this activation then sets its own target.
    if (old) {
      HWND focus = GetFocus();
      if (focus && TopLevelOf(focus) == old) {
        {
          TGuard g(s.Lock);
          s.Focus = nullptr;
        }
        if (Find(focus)) Send(focus, WM_KILLFOCUS, 0, 0);
      }
    }
    SendActivation(old, wnd);
    return HandleResult(old);
  }));
}

HWND GetActiveWindow() { return Read(&TState::Active); }
HWND GetForegroundWindow() { return GetActiveWindow(); }
BOOL SetForegroundWindow(HWND wnd) {
  if (!Find(wnd)) return FALSE;
  SetActiveWindow(wnd);
  return TRUE;
}

namespace {
// Gives the capture to wnd (null releases it); the window losing it hears WM_CAPTURECHANGED.
HWND ExchangeCapture(HWND wnd) {
  HWND old;
  {
    TGuard g(S().Lock);
    old = std::exchange(S().Capture, wnd);
  }
  Backend().SetMouseCapture(wnd != nullptr);
  // Capture is already replaced here, so GetCapture in the handler returns the new holder. Taking
  // the capture twice with one window sends nothing.
  if (old && old != wnd && Find(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, HandleResult(wnd));
  return old;
}
}  // namespace

HWND SetCapture(HWND wnd) { return Find(wnd) ? ExchangeCapture(wnd) : nullptr; }

BOOL ReleaseCapture() {
  ExchangeCapture(nullptr);
  return TRUE;
}

HWND GetCapture() { return Read(&TState::Capture); }

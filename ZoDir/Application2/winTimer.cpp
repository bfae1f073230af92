/*
 * Runs a periodic handler from WM_TIMER messages hooked on the application's window, using the
 * object's address as the timer id to tell timers apart.
 */
#include "ZoDir/Application2/winTimer.h"

#include "ZoDir/Application2/winApplication.h"

void TTimer::UpdateTimer() {
  // The old timer and hook go first, so calling this again after a change restarts the period and
  // never hooks twice.
  if (FInstalled) {
    KillTimer(FWindow, TimerId());
    if (WinApplication) WinApplication->RemoveMessageHooks({WM_TIMER}, MsgHandlerOf<TTimer, &TTimer::TimerHook>(this));
    FInstalled = false;
    FWindow = nullptr;
  }
  if (FInterval == 0 || !FEnabled || !FOnTimer.Code) return;
  HWND wnd = WinApplication ? WinApplication->Handle() : nullptr;
  if (!wnd || !SetTimer(wnd, TimerId(), FInterval, nullptr)) throw ETimerError();
  WinApplication->AddMessageHooks({WM_TIMER}, MsgHandlerOf<TTimer, &TTimer::TimerHook>(this));
  FWindow = wnd;
  FInstalled = true;
}

void TTimer::TimerHook(HWND, TWndMessage& msg, bool& handled) {
  if (msg.WParam != TimerId()) return;
  handled = true;
  if (FOnTimer.Code) FOnTimer.Code(FOnTimer.Object, this);
}

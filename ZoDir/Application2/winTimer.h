// The window timer: a periodic handler driven by SetTimer on the application's hidden window.
#pragma once

#include "ZoDir/Application2/ovTimer2.h"
#include "ZoDir/Win32/winHooks.h"

LVX_COMMON_EXCEPTION(ETimerError, TCommonException);

class TTimer : public TCustomWinTimer {
  LVX_CLASS(TTimer)
public:
  void UpdateTimer() override;
  UINT_PTR TimerId() const { return UINT_PTR(reinterpret_cast<uintptr_t>(this)); }
  bool Installed() const { return FInstalled; }

private:
  void TimerHook(HWND wnd, TWndMessage& msg, bool& handled);
  bool FInstalled = false;
  HWND FWindow = nullptr;
};

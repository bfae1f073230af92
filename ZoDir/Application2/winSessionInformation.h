// Whether the user's workstation is locked, from the terminal services' lock and unlock
// notifications. Without the session library the workstation is never reported locked.
#pragma once

#include "ZoDir/Win32/winHooks.h"

class TSessionManager : public TCommonObject {
  LVX_CLASS(TSessionManager)
public:
  TSessionManager();
  bool Locked() const { return FLocked; }
  bool Registered() const { return FRegistered; }
  void Dispose() override;
private:
  void SessionChange(HWND wnd, TWndMessage& msg, bool& handled);
  void Closing(TCommonObject* sender, int32_t id, TCommonObject* data);
  void Unregister();
  bool FLocked = false;
  bool FRegistered = false;
  HMODULE FLibrary = nullptr;
};

bool IsSessionLocked();

/*
 * Tracks the session's lock state through a hook on the application window's session-change
 * messages. The manager is created by the first query, registers the window and then only flips a
 * flag as notifications arrive. Registration is undone by the application's event 0 or by
 * disposal, whichever comes first.
 */
#include "ZoDir/Application2/winSessionInformation.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winApi.h"

namespace {
TSessionManager* gSession = nullptr;
TUnitRegistration gWinSessionInformationUnit(1414, "winSessionInformation", nullptr, [] { FreeAndNil(gSession); });

constexpr WPARAM WTS_SESSION_LOCK = 7;
constexpr WPARAM WTS_SESSION_UNLOCK = 8;
using TRegisterFn = BOOL (*)(HWND, DWORD);
using TUnregisterFn = BOOL (*)(HWND);
}  // namespace

TSessionManager::TSessionManager() {
  FLibrary = LoadLibraryFromExeFolderA("WtsApi32");
  // Each early return leaves the manager unregistered with the flag false; a library already
  // loaded stays held until Dispose.
  if (!FLibrary) return;
  auto reg = reinterpret_cast<TRegisterFn>(GetProcAddress(FLibrary, "WTSRegisterSessionNotification"));
  if (!reg) return;
  LVX_ASSERT(WinApplication != nullptr, "WinApllication not Initializaed");
  // Flag 0 asks for notifications of this session only.
  if (!reg(WinApplication->Handle(), 0)) return;
  WinApplication->AddMessageHooks({WM_WTSSESSION_CHANGE},
                                  MsgHandlerOf<TSessionManager, &TSessionManager::SessionChange>(this));
  WinApplication->Subscribe(0, EventHandlerOf<TSessionManager, &TSessionManager::Closing>(this));
  FRegistered = true;
}

void TSessionManager::SessionChange(HWND, TWndMessage& msg, bool&) {
  if (msg.WParam == WTS_SESSION_LOCK) FLocked = true;
  if (msg.WParam == WTS_SESSION_UNLOCK) FLocked = false;
}

void TSessionManager::Closing(TCommonObject*, int32_t, TCommonObject*) { Unregister(); }

void TSessionManager::Unregister() {
  // Makes a second call harmless, as when Dispose follows Closing.
  if (!FRegistered || !WinApplication) return;
  if (HWND wnd = WinApplication->Handle()) {
    if (auto unreg = reinterpret_cast<TUnregisterFn>(GetProcAddress(FLibrary, "WTSUnRegisterSessionNotification")))
      unreg(wnd);
  }
  WinApplication->RemoveMessageHooks({WM_WTSSESSION_CHANGE},
                                     MsgHandlerOf<TSessionManager, &TSessionManager::SessionChange>(this));
  WinApplication->Unsubscribe(0, EventHandlerOf<TSessionManager, &TSessionManager::Closing>(this));
  FRegistered = false;
  FreeLibrary(FLibrary);
  FLibrary = nullptr;
}

void TSessionManager::Dispose() {
  Unregister();
  // Reached with a library only if Unregister did not free it, for example after a failed
  // registration.
  if (FLibrary) FreeLibrary(FLibrary);
  FLibrary = nullptr;
  TCommonObject::Dispose();
}

bool IsSessionLocked() {
  // Tracking starts here, with unlocked as the initial state.
  if (!gSession) gSession = new TSessionManager;
  return gSession->Locked();
}

/*
 * Controls the system screensaver and detects a second running copy of the program. At start-up
 * the unit installs its routines into the hooks and opens or creates a mutex named after the
 * program path; at the end it restores the screensaver settings and closes the mutex. Two flags
 * remember what was changed, and at most one of them is set: suspending is refused in screensaver
 * mode, and entering that mode ends a suspension.
 */
#include "ZoDir/Win32/winScreenSaverUtils.h"

#include "Platform/User/UserClipboard.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Sync.h"
#include "Platform/Win32/Win32Text.h"
#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/ovHashUtils.h"
#include "ZoDir/ovLog.h"
#include "ZoDir/ovScreenSaverUtils.h"

#include <string>

namespace {

bool gScreenSaverMode = false;
bool gSuspended = false;
HANDLE gInstanceMutex = nullptr;
AnsiString gInstanceMutexName;

// The last argument of 0 keeps the change out of the user profile and sends no notification of it.
void SetParameter(UINT action, UINT value) { SystemParametersInfoA(action, value, nullptr, 0); }

void CloseInstanceMutex() {
  if (gInstanceMutex) CloseHandle(gInstanceMutex);
  gInstanceMutex = nullptr;
}

WideString ProgramPath() {
  char16_t buffer[4096];
  // On failure n is 0 and the path comes out empty.
  const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  return WideString(buffer, n);
}

TUnitRegistration gWinScreenSaverUtilsUnit(
    2150, "winScreenSaverUtils",
    [] {
      ScreenSaverModeOn = &WinScreenSaverModeOn;
      SuspendSystemScreenSaver = &WinSuspendSystemScreenSaver;
      ResumeSystemScreenSaver = &WinResumeSystemScreenSaver;
      OtherInstanceRunning = &WinOtherInstanceRunning;
      CreateInstanceMutex(ProgramPath());
    },
    [] {
      // An exception while restoring must not keep the mutex from being closed.
      try {
        RestoreScreenSaverSettings();
      } catch (...) {
      }
      CloseInstanceMutex();
    });

}  // namespace

bool WinScreenSaverModeOn() {
  if (gScreenSaverMode) return false;
  SetParameter(SPI_SETSCREENSAVEACTIVE, 1);
  SetParameter(SPI_SETSCREENSAVERRUNNING, 1);
  gScreenSaverMode = true;
  // Activating the screensaver above has already undone any suspension.
  gSuspended = false;
  return true;
}

bool WinSuspendSystemScreenSaver() {
  if (gSuspended || gScreenSaverMode) return false;
  SetParameter(SPI_SETSCREENSAVEACTIVE, 0);
  gSuspended = true;
  return true;
}

bool WinResumeSystemScreenSaver() {
  if (!gSuspended) return false;
  SetParameter(SPI_SETSCREENSAVEACTIVE, 1);
  gSuspended = false;
  return true;
}

void RestoreScreenSaverSettings() {
  // Screensaver mode has already left the screensaver active, so just the running state needs
  // undoing. The flags stay as they are.
  if (gScreenSaverMode)
    SetParameter(SPI_SETSCREENSAVERRUNNING, 0);
  else if (gSuspended)
    SetParameter(SPI_SETSCREENSAVEACTIVE, 1);
}

void ResetScreenSaverState() {
  gScreenSaverMode = false;
  gSuspended = false;
}

AnsiString InstanceMutexName(const WideString& programPath) {
  const WideString folder = ExtractFileDir(programPath, false);
  const WideString name = ExtractFileName(programPath);
  auto dec = [](uint32_t v) {
    const std::string s = std::to_string(v);
    return WideString(s.begin(), s.end());
  };
  // Hashes are joined in decimal without separators: 12, 345 and 6 with play.exe give
  // "Instance_ID123456play.exe". Hashing also keeps the path's backslashes out, which a mutex name
  // may not contain beyond its namespace prefix.
  const WideString text = u"Instance_ID" + dec(HashOf(programPath)) + dec(HashOf(folder)) +
                          dec(HashOf(name)) + name;
  return WideToAnsi(text);
}

bool CreateInstanceMutex(const WideString& programPath) {
  CloseInstanceMutex();
  gInstanceMutexName = InstanceMutexName(programPath);
  // The handle is not inheritable here: a child process would keep the lock.
  gInstanceMutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, gInstanceMutexName.c_str());
  // If another copy creates the mutex between the two calls, this one gets a handle without
  // ownership, and the wait in WinOtherInstanceRunning still detects that copy.
  if (!gInstanceMutex) gInstanceMutex = CreateMutexA(nullptr, TRUE, gInstanceMutexName.c_str());
  return gInstanceMutex != nullptr;
}

bool WinOtherInstanceRunning() {
  if (!gInstanceMutex) {
    GetLog()->Add(u"Instance mutex not available; another instance cannot be detected");
    return false;
  }
  // A zero timeout tests ownership without blocking. The owning thread passes at once, and an
  // abandoned mutex means the earlier copy has ended, so this one takes over. Ownership belongs to
  // a thread, so ask from the one that called CreateInstanceMutex.
  const DWORD r = WaitForSingleObject(gInstanceMutex, 0);
  return r != WAIT_OBJECT_0 && r != WAIT_ABANDONED;
}

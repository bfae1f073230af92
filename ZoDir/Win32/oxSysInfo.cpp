/*
 * Reads the Windows version into process-wide variables and condenses it into one small code that
 * the version tests compare. The narrow and the wide system call fill separate variables, and only
 * the narrow one feeds the code. Until ReadSystemInformation has run, the code is 0 and both tests
 * answer false.
 */
#include "ZoDir/Win32/oxSysInfo.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstring>

int32_t Win32Platform = 0;
int32_t Win32MajorVersion = 0;
int32_t Win32MinorVersion = 0;
int32_t Win32BuildNumber = 0;
AnsiString Win32CSDVersion;
int32_t WinApiPlatform = 0;
int32_t WinApiMajorVersion = 0;
int32_t WinApiMinorVersion = 0;
uint8_t WindowsVersion = 0;

// Maps 5.1 to 8, and 4.10 to 3, or to 4 when csd is exactly "A"; 6.1 and 10.0 both give 10. An
// unlisted minor of major 5, such as 5.3, gives 0.
uint8_t DecideWindowsVersion(int32_t major, int32_t minor, const AnsiString& csd) {
  switch (major) {
    case 3: return 6;
    case 4:
      if (minor <= 9) return 1;
      if (minor <= 89) return csd == "A" ? 4 : 3;
      return 5;
    case 5:
      if (minor == 0) return 7;
      if (minor == 1) return 8;
      if (minor == 2) return 9;
      return 0;
    default:
      return major >= 1 ? 10 : 0;
  }
}

uint8_t GetWindowsVersion() { return WindowsVersion; }

bool IsVersion5OrLater() {
  return WindowsVersion == 7 || WindowsVersion == 8 || WindowsVersion == 9 || WindowsVersion == 10;
}

bool IsWin9xFamily() { return WindowsVersion >= 1 && WindowsVersion <= 5; }

void ReadSystemInformation() {
  OSVERSIONINFOW w;
  if (GetVersionExW(&w)) {
    WinApiPlatform = int32_t(w.dwPlatformId);
    WinApiMajorVersion = int32_t(w.dwMajorVersion);
    WinApiMinorVersion = int32_t(w.dwMinorVersion);
  }
  OSVERSIONINFOA a;
  if (GetVersionExA(&a)) {
    Win32Platform = int32_t(a.dwPlatformId);
    Win32MajorVersion = int32_t(a.dwMajorVersion);
    Win32MinorVersion = int32_t(a.dwMinorVersion);
    // On the 9x platform the high word of the build number repeats the major and minor version, so
    // only the low word is kept.
    Win32BuildNumber = Win32Platform == int32_t(VER_PLATFORM_WIN32_WINDOWS)
                           ? int32_t(a.dwBuildNumber & 0xFFFF)
                           : int32_t(a.dwBuildNumber);
    Win32CSDVersion = AnsiString(a.szCSDVersion, strnlen(a.szCSDVersion, sizeof a.szCSDVersion));
  }
  WindowsVersion = DecideWindowsVersion(Win32MajorVersion, Win32MinorVersion, Win32CSDVersion);
}

namespace {
TUnitRegistration gOxSysInfoUnit(1010, "oxSysInfo", [] { ReadSystemInformation(); },
                        [] { Win32CSDVersion.clear(); });
}  // namespace

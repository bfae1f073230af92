// Process-wide system information, set once at start-up and read-only afterwards.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

extern int32_t Win32Platform;
extern int32_t Win32MajorVersion;
extern int32_t Win32MinorVersion;
extern int32_t Win32BuildNumber;
extern AnsiString Win32CSDVersion;

// The same three numbers, read through the wide call by the Windows-call module.
extern int32_t WinApiPlatform;
extern int32_t WinApiMajorVersion;
extern int32_t WinApiMinorVersion;

// Enumerated Windows version (0, 1, 3..10; 2 is never produced).
extern uint8_t WindowsVersion;
uint8_t DecideWindowsVersion(int32_t major, int32_t minor, const AnsiString& csd);
uint8_t GetWindowsVersion();
bool IsVersion5OrLater();
// The 9x family (WindowsVersion 1 to 5): selects the single-byte system calls.
bool IsWin9xFamily();

// Reads the values again (module start-up does this).
void ReadSystemInformation();

// The clipboard and the system settings the player changes (screensaver). Text goes to the
// desktop's clipboard; other formats stay inside the process.
#pragma once

#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Global.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

// FALSE when another window has the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees every format; the caller must have the clipboard open.
BOOL EmptyClipboard();
// The clipboard takes the block over (also on failure, when the clipboard is not open, the
// block is left to the caller: null is returned). CF_UNICODETEXT is copied to the desktop.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's block of the format (it stays the clipboard's); CF_UNICODETEXT is read from
// the desktop. Null when absent or the clipboard is not open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

inline constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
inline constexpr UINT SPI_SETSCREENSAVERRUNNING = 0x0061;
// SPI_SETSCREENSAVEACTIVE allows (param 1) or holds off (0) the desktop's screensaver;
// SPI_SETSCREENSAVERRUNNING is recorded only; SPI_GETWORKAREA as SystemParametersInfoW.
BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT winIni);

// What the settings are now (tests read them).
struct TScreenSaverSettings {
  bool Active = true;
  bool Running = false;
  int ActiveChanges = 0;  // SPI_SETSCREENSAVEACTIVE calls
};
TScreenSaverSettings CurrentScreenSaverSettings();
void ResetScreenSaverSettings();

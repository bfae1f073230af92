// The print dialog: the printers (CUPS destinations; the given or the default one selected),
// the copies and the orientation, on the dialog manager. It honours the PD_ flags the player
// sets, calls the print hook with WM_INITDIALOG, ignores templates, and answers the chosen
// printer as DEVNAMES and DEVMODEA blocks. Headless, the dialog responder answers it.
#pragma once

#include "Platform/Print/Print.h"
#include "Platform/User/UserDialogs.h"
#include "Platform/Win32/Win32Global.h"

inline constexpr DWORD PD_ALLPAGES = 0x0;
inline constexpr DWORD PD_SELECTION = 0x1;
inline constexpr DWORD PD_PAGENUMS = 0x2;
inline constexpr DWORD PD_NOSELECTION = 0x4;
inline constexpr DWORD PD_NOPAGENUMS = 0x8;
inline constexpr DWORD PD_COLLATE = 0x10;
inline constexpr DWORD PD_PRINTTOFILE = 0x20;
inline constexpr DWORD PD_PRINTSETUP = 0x40;
inline constexpr DWORD PD_NOWARNING = 0x80;
inline constexpr DWORD PD_RETURNDC = 0x100;
inline constexpr DWORD PD_SHOWHELP = 0x800;
inline constexpr DWORD PD_ENABLEPRINTHOOK = 0x1000;
inline constexpr DWORD PD_ENABLESETUPHOOK = 0x2000;
inline constexpr DWORD PD_ENABLEPRINTTEMPLATE = 0x4000;
inline constexpr DWORD PD_DISABLEPRINTTOFILE = 0x80000;
inline constexpr DWORD PD_HIDEPRINTTOFILE = 0x100000;

// CommDlgExtendedError values.
inline constexpr DWORD PDERR_NODEFAULTPRN = 0x1008;

// Ids of the dialog's controls (tests find them with GetDlgItem).
inline constexpr int IDC_PRINT_PRINTERS = 1200;  // list box
inline constexpr int IDC_PRINT_COPIES = 1201;    // edit
inline constexpr int IDC_PRINT_LANDSCAPE = 1202; // check box

using LPPRINTHOOKPROC = UINT_PTR (*)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

struct PRINTDLGA {
  DWORD lStructSize = sizeof(PRINTDLGA);
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  HDC hDC = nullptr;
  DWORD Flags = 0;
  WORD nFromPage = 0, nToPage = 0, nMinPage = 0, nMaxPage = 0, nCopies = 0;
  HINSTANCE hInstance = nullptr;
  LPARAM lCustData = 0;
  LPPRINTHOOKPROC lpfnPrintHook = nullptr;
  LPPRINTHOOKPROC lpfnSetupHook = nullptr;
  const char* lpPrintTemplateName = nullptr;
  const char* lpSetupTemplateName = nullptr;
  HGLOBAL hPrintTemplate = nullptr;
  HGLOBAL hSetupTemplate = nullptr;
};

// Offsets in characters from the block's start; the names follow, each zero-terminated.
struct DEVNAMES {
  WORD wDriverOffset = 0;
  WORD wDeviceOffset = 0;
  WORD wOutputOffset = 0;
  WORD wDefault = 0;
};

// True when the user chose a printer: hDevNames and hDevMode then hold new blocks (the ones
// given are freed), nCopies the copies. False on cancel, or with no printer installed
// (CommDlgExtendedError gives PDERR_NODEFAULTPRN; a box tells it unless PD_NOWARNING).
BOOL PrintDlgA(PRINTDLGA* dialog);
DWORD CommDlgExtendedError();

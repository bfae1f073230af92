// Types and constants of the window services: messages, styles, show commands, position
// flags, virtual keys, window longs, monitors. Values are the Win32 ones the callers use.
#pragma once

#include "Platform/Win32/Win32Types.h"

#ifndef LVX_HAVE_TRUE_FALSE
#define LVX_HAVE_TRUE_FALSE
// Typed constants rather than macros. The guard macro lets another header that tests the same name
// supply them instead, since two definitions in one translation unit would not compile.
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
#endif

using ATOM = uint16_t;
using SHORT = int16_t;
using HMONITOR = void*;
using HCURSOR = void*;
using HICON = void*;
using HHOOK = void*;

// A window procedure is a small record: a function and the context it was bound to. A plain
// procedure has a null context. No code is generated at run time.
struct TWndProcRecord {
  // Since WNDPROC is a pointer to this record, a call has the form proc->Function(proc->Context,
  // wnd, msg, wParam, lParam). Classes and windows store only that pointer, so the record must
  // outlive them, and two records with equal contents still compare as different procedures.
  LRESULT (*Function)(void* context, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) = nullptr;
  // A bare pointer: the record neither owns nor frees what it points to, which must stay alive as
  // long as the procedure can be called.
  void* Context = nullptr;
};
using WNDPROC = const TWndProcRecord*;

// Hook procedures follow the same pattern.
struct THookProcRecord {
  // THook keeps a pointer to the record and no copy, so the record has to live until the hook is
  // gone.
  LRESULT (*Function)(void* context, int code, WPARAM wParam, LPARAM lParam) = nullptr;
  void* Context = nullptr;
};
using HOOKPROC = const THookProcRecord*;

// The queues hold these by value in their Posted and Input lists. A pointer carried in wParam or
// lParam is copied as a bare number, so its target must still exist when the message is handled.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Only 32 bits wide, while Now() returns 64. A millisecond count cut to this size wraps after
  // 2^32 ms, about 49.7 days, so take differences with unsigned subtraction instead of comparing
  // two times directly.
  DWORD time = 0;
  POINT pt;
};

// Copying this struct copies the name pointers and not their text, which is why TClass holds the
// class name in a string of its own beside its copy of the record.
struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  // Bytes reserved for each window of the class. In Win32 they are addressed by offsets from 0 up,
  // which cannot collide with the negative GWL_ and GWLP_ indexes.
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HANDLE hbrBackground = nullptr;  // a brush of the drawing layer; kept, not used here
  const char16_t* lpszMenuName = nullptr;
  const char16_t* lpszClassName = nullptr;
};

// In Win32 the lParam of WM_NCCREATE and WM_CREATE points to this record. It is valid only during
// the call, so a handler copies what it wants to keep.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  // For a WS_CHILD window Win32 passes the control's id through this field instead of a menu.
  void* hMenu = nullptr;
  HWND hwndParent = nullptr;
  // Size comes before position and vertical before horizontal, the reverse of the usual argument
  // order; a positional initialiser has to follow cy, cx, y, x.
  int cy = 0, cx = 0, y = 0, x = 0;
  // Signed, unlike the DWORD style constants: a style with WS_POPUP (0x80000000) reads as negative
  // here, so convert to DWORD before comparing or widening it.
  LONG style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Win32 passes this by pointer with WM_WINDOWPOSCHANGING, where the handler may edit it to alter
// the move before it happens. The position counts only without SWP_NOMOVE in flags, and the size
// only without SWP_NOSIZE.
struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};

struct WINDOWPLACEMENT {
  // Filled in by the initialiser, so a default-constructed record is ready to pass. Zeroing the
  // memory afterwards would erase the length that Win32 callers are required to set.
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// Travels with WM_STYLECHANGING and WM_STYLECHANGED. In Win32 a handler of the first may change
// styleNew, while by the second the style is already in force.
struct STYLESTRUCT {
  DWORD styleOld = 0;
  DWORD styleNew = 0;
};

struct KBDLLHOOKSTRUCT {
  DWORD vkCode = 0;
  DWORD scanCode = 0;
  DWORD flags = 0;  // LLKHF_*
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};
// Deriving from MONITORINFO lets a pointer to this record go wherever the base is expected; cbSize
// is then the only sign that the device name follows.
struct MONITORINFOEXA : MONITORINFO {
  // The base initialiser has already stored the smaller size, so the body must overwrite it. With
  // 32-bit RECT members that is 40 bytes first, then 72 with the 32-byte name.
  MONITORINFOEXA() { cbSize = sizeof(MONITORINFOEXA); }
  char szDevice[32] = {};
};
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, void* dc, RECT* rect, LPARAM data);

// ---- messages ------------------------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// Not an ordinary queue entry: FindPaint produces it from a window's pending update area, so
// several invalidations before the next paint merge into one message.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// TQueue records a quit request as a flag and an exit code instead of a stored message.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_STYLECHANGING = 0x007C;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCCREATE = 0x0081;
// The last message a window receives in Win32, after WM_DESTROY and the destruction of its
// children, so context bound to the window is released here and not earlier.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
// Each button has three consecutive codes (down, up, double click), so the down code is
// WM_LBUTTONDOWN + 3 * button. For button 2, the middle one, that gives 0x0201 + 6 = 0x0207, and
// adding 2 more gives its double click, 0x0209.
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// Unlike the other mouse messages, lParam holds screen coordinates, and the signed rotation sits
// in the high word of wParam. Both halves of lParam are signed 16-bit values: MakeLParam(-5, 10)
// packs 0x000AFFFB, and the low half must be sign-extended to get -5 back.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
// Codes from here to 0x7FFF are private to a window class. Registered message names start at
// 0xC000 (NextMessageName), so the two ranges do not meet.
inline constexpr UINT WM_USER = 0x0400;

// In Win32 the low four bits of the WM_SYSCOMMAND wParam are used by the system, so mask with
// 0xFFF0 before comparing. A resize from the bottom right corner arrives as 0xF008, which masks to
// SC_SIZE.
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;

// ---- hit-test codes and sizing edges ----------------------------------------------------------
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
// Each WMSZ_ edge is its hit-test code less 9: HTLEFT 10 gives 1, HTBOTTOM 15 gives 6 and
// HTBOTTOMRIGHT 17 gives 8. Renumbering either set breaks that conversion.
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// ---- class and window styles ----------------------------------------------------------------
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
// Without this class style, Win32 delivers the second press of a double click as another plain
// button-down message.
inline constexpr UINT CS_DBLCLKS = 0x0008;

// Zero, so it cannot be tested with a mask; an overlapped window is one with neither WS_POPUP nor
// WS_CHILD.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Test (style & WS_CAPTION) == WS_CAPTION, as a nonzero result
// alone is also true for a window with just a border.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// WS_GROUP and WS_TABSTOP reuse the bits of WS_MINIMIZEBOX and WS_MAXIMIZEBOX. They apply to
// controls and the box styles to framed top-level windows, so check the kind of window before
// reading these bits.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
// The caption, system menu, thick frame and both box styles: 0xC00000 + 0x80000 + 0x40000 +
// 0x20000 + 0x10000.
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// The smallest int. Test for it before doing arithmetic on a coordinate, since subtracting from it
// overflows.
inline constexpr int CW_USEDEFAULT = int(0x80000000);

// ---- window longs -------------------------------------------------------------------------
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// ---- show commands --------------------------------------------------------------------------
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
// Same value as SW_SHOWMAXIMIZED, so a switch cannot have a case for both.
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
inline constexpr UINT SIZE_MAXIMIZED = 2;

// ---- SetWindowPos ---------------------------------------------------------------------------
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The SWP_NO flags switch parts off, so flags of 0 move, size, reorder and activate the window all
// at once.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
// No WM_WINDOWPOSCHANGING is sent.
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
// Null, so a call that leaves the insert-after handle empty asks for the front of the order; pass
// SWP_NOZORDER to keep the present place. These four are markers and not windows, so compare
// against them before looking a handle up.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// ---- activation, peeking, hooks ---------------------------------------------------------------
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;
inline constexpr LRESULT MA_ACTIVATE = 1;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int HC_ACTION = 0;
inline constexpr DWORD LLKHF_EXTENDED = 0x01;
inline constexpr DWORD LLKHF_ALTDOWN = 0x20;
// Set on release, clear on press. Flags combine: releasing an extended key with Alt held gives
// 0x01 | 0x20 | 0x80 = 0xA1.
inline constexpr DWORD LLKHF_UP = 0x80;

inline constexpr UINT USER_TIMER_MINIMUM = 10;

// ---- mouse key flags ----------------------------------------------------------------------------
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
// The middle button does not follow the left and right bits, so shifting 1 by the button number
// fails for it: 1 << 2 is MK_SHIFT.
inline constexpr WPARAM MK_MBUTTON = 0x0010;
// One wheel notch. Finer devices may send less, so handlers add up the rotation and act per 120;
// -240 is two notches towards the user.
inline constexpr int WHEEL_DELTA = 120;

// ---- monitors and metrics ---------------------------------------------------------------------
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
// The origin of the box around all monitors, negative when one lies left of or above the primary:
// a 1920-wide monitor to its left gives -1920.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
// An older and a newer name for one metric, as with SM_CXFRAME and SM_CXSIZEFRAME; code that
// switches on the index can list only one of each pair.
inline constexpr int SM_CXFIXEDFRAME = 7;
inline constexpr int SM_CYFIXEDFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXSIZEFRAME = 32;
inline constexpr int SM_CYSIZEFRAME = 33;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CYSMCAPTION = 51;
inline constexpr int SM_CXPADDEDBORDER = 92;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// ---- virtual keys ---------------------------------------------------------------------------------
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_CLEAR = 0x0C;
inline constexpr UINT VK_RETURN = 0x0D;
// Shift, Control and Alt (VK_MENU) each have this side-neutral code as well as left and right
// codes from VK_LSHIFT on. Window messages carry the neutral one, low-level keyboard hooks the
// sided one.
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_SELECT = 0x29;
inline constexpr UINT VK_PRINT = 0x2A;
inline constexpr UINT VK_EXECUTE = 0x2B;
inline constexpr UINT VK_SNAPSHOT = 0x2C;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_HELP = 0x2F;
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_SLEEP = 0x5F;
// The other digits follow in order, so digit n is VK_NUMPAD0 + n: 5 is 0x65, and 9 is 0x69, just
// below VK_MULTIPLY.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SEPARATOR = 0x6C;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1, which gives 0x73 for F4 and 0x87 for F24.
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F24 = 0x87;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;
inline constexpr UINT VK_BROWSER_BACK = 0xA6;
inline constexpr UINT VK_BROWSER_FORWARD = 0xA7;
inline constexpr UINT VK_BROWSER_REFRESH = 0xA8;
inline constexpr UINT VK_BROWSER_STOP = 0xA9;
inline constexpr UINT VK_BROWSER_SEARCH = 0xAA;
inline constexpr UINT VK_BROWSER_FAVORITES = 0xAB;
inline constexpr UINT VK_BROWSER_HOME = 0xAC;
inline constexpr UINT VK_VOLUME_MUTE = 0xAD;
inline constexpr UINT VK_VOLUME_DOWN = 0xAE;
inline constexpr UINT VK_VOLUME_UP = 0xAF;
inline constexpr UINT VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr UINT VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr UINT VK_MEDIA_STOP = 0xB2;
inline constexpr UINT VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr UINT VK_LAUNCH_MAIL = 0xB4;
inline constexpr UINT VK_LAUNCH_MEDIA_SELECT = 0xB5;
inline constexpr UINT VK_LAUNCH_APP1 = 0xB6;
inline constexpr UINT VK_LAUNCH_APP2 = 0xB7;
// The character on a numbered OEM key depends on the keyboard layout, whereas plus, comma, minus
// and period keep their meaning in every layout.
inline constexpr UINT VK_OEM_1 = 0xBA;
inline constexpr UINT VK_OEM_PLUS = 0xBB;
inline constexpr UINT VK_OEM_COMMA = 0xBC;
inline constexpr UINT VK_OEM_MINUS = 0xBD;
inline constexpr UINT VK_OEM_PERIOD = 0xBE;
inline constexpr UINT VK_OEM_2 = 0xBF;
inline constexpr UINT VK_OEM_3 = 0xC0;
inline constexpr UINT VK_OEM_4 = 0xDB;
inline constexpr UINT VK_OEM_5 = 0xDC;
inline constexpr UINT VK_OEM_6 = 0xDD;
inline constexpr UINT VK_OEM_7 = 0xDE;
inline constexpr UINT VK_OEM_102 = 0xE2;

// ---- system colours ------------------------------------------------------------------------------
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
// Index 25 is skipped, so a table indexed by these constants needs 31 entries, up to
// COLOR_MENUBAR, with one slot unused.
inline constexpr int COLOR_HOTLIGHT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int COLOR_MENUHILIGHT = 29;
inline constexpr int COLOR_MENUBAR = 30;

// These error codes are errno values and not the Win32 numbers (1400 for this one), so compare
// them by name. A failed file call can leave the same number, which makes the code meaningful only
// right after the window call that set it.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = EBADF;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = ENOENT;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = EEXIST;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = ESRCH;

// Dialogs and their controls: the classes BUTTON (push, default push, check boxes), EDIT,
// STATIC and LISTBOX; the dialog manager that builds a modal dialog from template bytes
// (DLGTEMPLATE with DLGITEMTEMPLATE records), moves the focus with Tab, answers Enter and
// Escape, and ends with EndDialog.
//
// Headless (LVX_PLATFORM=null) a dialog is answered by the input a test's responder injects
// (Platform/User/UserTesting.h); a dialog that nobody answers writes its caption to standard
// error and ends with IDCANCEL once its queue runs dry.
#pragma once

#include "Platform/User/UserWindows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- control styles, messages and notifications ------------------------------------------------
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_TYPEMASK = 0xF;

inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_PASSWORD = 0x20;
inline constexpr DWORD ES_AUTOVSCROLL = 0x40;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;

inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;

inline constexpr DWORD LBS_NOTIFY = 0x1;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr LRESULT BST_PUSHED = 4;
inline constexpr LRESULT BST_FOCUS = 8;
inline constexpr UINT BN_CLICKED = 0;

inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
// multi-line edits
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;

inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// ---- dialog styles ------------------------------------------------------------------------------
inline constexpr DWORD DS_ABSALIGN = 0x01;
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_3DLOOK = 0x04;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_NOIDLEMSG = 0x100;
inline constexpr DWORD DS_CENTER = 0x800;

// Wide class names of the controls, as CreateWindowExW takes them.
inline constexpr const char16_t* WC_BUTTON = u"Button";
inline constexpr const char16_t* WC_EDIT = u"Edit";
inline constexpr const char16_t* WC_STATIC = u"Static";
inline constexpr const char16_t* WC_LISTBOX = u"ListBox";
inline constexpr const char16_t* WC_DIALOG = u"#32770";

// ---- the template -------------------------------------------------------------------------------
struct TDialogTemplateItem {
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int16_t X = 0, Y = 0, Cx = 0, Cy = 0;
  uint16_t Id = 0;
  uint16_t ClassAtom = 0;      // 0x80 button .. 0x85; 0 when named
  std::u16string ClassName;    // the class by name, or the name of the atom's class
  std::u16string Text;
  uint16_t TextOrdinal = 0;    // a resource ordinal instead of a text (kept, not used)
};

struct TDialogTemplate {
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int16_t X = 0, Y = 0, Cx = 0, Cy = 0;
  std::u16string Title;
  uint16_t PointSize = 0;      // with DS_SETFONT
  std::u16string FaceName;
  std::vector<TDialogTemplateItem> Items;
};

// Reads DLGTEMPLATE bytes: the 18-byte header, menu, class and title, the font with
// DS_SETFONT, then each DWORD-aligned item record with its class, text and creation data.
// False for a template that is cut short or whose strings have no terminating zero.
bool ReadDialogTemplate(const uint8_t* bytes, size_t size, TDialogTemplate& out);

// ---- dialogs ------------------------------------------------------------------------------------
// A dialog procedure has the window procedure's form; it answers non-zero for a handled message.
using DLGPROC = WNDPROC;

// Creates the dialog from the template (size bytes), disables the owner, runs the modal loop
// until EndDialog and returns its result; -1 when the template is damaged or a window cannot
// be made. GUI thread only.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, size_t size,
                                HWND owner, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND wnd);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// The dialog's keyboard interface for a message taken from the queue: Tab and Shift+Tab
// between WS_TABSTOP controls, Enter for the default button (else IDOK), Escape for IDCANCEL.
// True when the message was meant for the dialog (then it has been handled or dispatched).
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// The next (or previous) enabled, visible WS_TABSTOP control after ctl, wrapping around.
HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous);
// The dialog's base units from its font, as GetDialogBaseUnits gives them: the average
// character width and the character height in pixels.
void DialogBaseUnits(uint16_t pointSize, int& baseX, int& baseY);
// Dialog units of a dialog with this font into pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);

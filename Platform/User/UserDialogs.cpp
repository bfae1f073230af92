// The dialog manager: the dialog class and its default procedure, building a modal dialog
// from template bytes, the modal loop, the keyboard interface, EndDialog and the item calls.
#include "Platform/User/UserDialogs.h"
#include "Platform/User/UserState.h"
#include "Platform/User/UserTesting.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace UserCore {

namespace {

// Runs modal dialogs on top of ordinary windows. DialogBoxIndirectParamW parses the template,
// creates the window and its controls, registers a state record for the handle, sends
// WM_INITDIALOG and then pumps messages until the record says ended or the window is gone.
// Messages reach the dialog's own procedure through DialogClassProc, which supplies the defaults,
// while IsDialogMessageW turns keys into focus moves and WM_COMMAND. EndDialog only marks the
// record; the loop does the teardown. The record also remembers the last focused control and the
// base units that turn dialog units into pixels.
struct TDialogState {
  DLGPROC Proc = nullptr;
  INT_PTR Result = 0;
  bool Ended = false;
  HWND LastFocus = nullptr;
  int BaseX = 8, BaseY = 16;
};

// Guards the map and the responder, not the fields of a state record. It is held just for the
// lookup or change and released before messages are sent, since handlers come back into DialogOf
// and would deadlock.
std::mutex gDialogsLock;
std::unordered_map<HWND, std::shared_ptr<TDialogState>> gDialogs;
TDialogResponder gResponder;

// Returns a shared pointer, so a caller can go on using the state after WM_NCDESTROY has erased
// the map entry.
std::shared_ptr<TDialogState> DialogOf(HWND wnd) {
  std::lock_guard<std::mutex> g(gDialogsLock);
  auto it = gDialogs.find(wnd);
  return it == gDialogs.end() ? nullptr : it->second;
}

// Multiplies in 64 bits before dividing, and rounds toward zero: 25 units at base 6 give 25 * 6 /
// 4 = 37, and -25 gives -37.
int MulDivTrunc(int value, int mul, int div) { return int(int64_t(value) * mul / div); }

DWORD StyleOf(HWND wnd) { return DWORD(GetWindowLongPtrW(wnd, GWL_STYLE)); }

bool IsTabStop(HWND wnd) {
  const DWORD style = StyleOf(wnd);
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Passing the message lets a control answer for that particular key; without one it is asked about
// its general behaviour. A null window answers 0, no flags.
LRESULT DialogCode(HWND wnd, MSG* msg = nullptr) {
  return wnd ? SendMessageW(wnd, WM_GETDLGCODE, msg ? msg->wParam : 0, LPARAM(reinterpret_cast<intptr_t>(msg))) : 0;
}

// Focus moved by the dialog: an edit gets its whole text selected.
void FocusControl(HWND dialog, HWND ctl) {
  if (!ctl) return;
  if (DialogCode(ctl) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
  if (auto st = DialogOf(dialog)) st->LastFocus = ctl;
  SetFocus(ctl);
}

void RestoreFocus(HWND dialog) {
  auto st = DialogOf(dialog);
  // The remembered control may have been destroyed since, so it counts only while it is still a
  // child of this dialog; otherwise the first tab stop is taken.
  HWND target = st && st->LastFocus && IsChild(dialog, st->LastFocus) ? st->LastFocus : nullptr;
  if (!target) target = GetNextDlgTabItem(dialog, nullptr, FALSE);
  if (target) FocusControl(dialog, target);
  else SetFocus(dialog);
}

// The push button that Enter presses: the focused push button, else the default one.
HWND DefaultButton(HWND dialog, int& id) {
  HWND focus = GetFocus();
  if (focus && IsChild(dialog, focus) && (DialogCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    id = GetDlgCtrlID(focus);
    return focus;
  }
  for (HWND ch : ChildrenOf(dialog))
    if (DialogCode(ch) & DLGC_DEFPUSHBUTTON) {
      id = GetDlgCtrlID(ch);
      return ch;
    }
  // No button claims to be the default: the command is still IDOK, even if no such control exists
  // and the returned handle is null.
  id = IDOK;
  return GetDlgItem(dialog, IDOK);
}

LRESULT DialogClassProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = DialogOf(wnd);
  if (st && st->Proc) {
    const LRESULT handled = CallWindowProcW(st->Proc, wnd, msg, wParam, lParam);
    // Zero normally means not handled and falls through to the defaults. For WM_INITDIALOG it is a
    // real answer, about who sets the focus, and must reach the sender unchanged.
    if (handled || msg == WM_INITDIALOG) return handled;
  }
  switch (msg) {
    case WM_CLOSE:
      // Closing does not destroy the dialog: it becomes a Cancel click, and the dialog procedure
      // decides whether to call EndDialog.
      PostMessageW(wnd, WM_COMMAND, WPARAM(IDCANCEL) | (WPARAM(BN_CLICKED) << 16),
                   LPARAM(reinterpret_cast<intptr_t>(GetDlgItem(wnd, IDCANCEL))));
      return 0;
    case WM_ACTIVATE:
      if ((wParam & 0xFFFF) != WA_INACTIVE) {
        RestoreFocus(wnd);
      } else if (st) {
        // On deactivation the focused control is noted, so that the next activation can return to
        // it.
        HWND focus = GetFocus();
        if (focus && IsChild(wnd, focus)) st->LastFocus = focus;
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(wnd);
      return 0;
    case WM_NEXTDLGCTL:
      // A non-zero low word of lParam means that wParam is the control's handle; otherwise wParam
      // is a direction, non-zero for the previous tab stop.
      if (lParam & 0xFFFF) FocusControl(wnd, reinterpret_cast<HWND>(wParam));
      else FocusControl(wnd, GetNextDlgTabItem(wnd, GetFocus(), wParam ? TRUE : FALSE));
      return 0;
    case WM_PAINT: {
      RECT r{};
      GetClientRect(wnd, &r);
      FillClient(wnd, r, GetSysColor(COLOR_BTNFACE));
      ValidateRect(wnd, nullptr);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(gDialogsLock);
      gDialogs.erase(wnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

const TWndProcRecord kDialogProc{&DialogClassProc, nullptr};

// Where a dialog of this size lands centred in the work area of the owner's monitor (the
// primary monitor without an owner).
POINT CentredInWorkArea(HWND owner, int width, int height) {
  HMONITOR monitor = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi;
  RECT work{0, 0, 0, 0};
  if (GetMonitorInfoA(monitor, &mi)) work = mi.rcWork;
  // Half of the spare room goes on each side: a 300 pixel wide dialog in a work area from 0 to
  // 1920 starts at 810. A dialog larger than the area sticks out on both sides.
  return POINT{work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
}

}  // namespace

void RegisterDialogClass() {
  WNDCLASSW wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &kDialogProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hInstance = GetModuleInstance();
  wc.lpszClassName = WC_DIALOG;
  RegisterClassW(&wc);
}

}  // namespace UserCore

using namespace UserCore;

void DialogBaseUnits(uint16_t pointSize, int& baseX, int& baseY) {
  if (pointSize == 0) {  // the system font
    baseX = 8;
    baseY = 16;
    return;
  }
  // The em height in pixels; the dialog faces' average width and line height relative to it.
  const int em = (int(pointSize) * ScreenLogicalDpi() + 36) / 72;
  // For 8 points at 96 dpi the em is (768 + 36) / 72 = 11, which gives 6 for the width and 13 for
  // the height. The lower limit of 1 keeps tiny fonts from collapsing the layout to nothing.
  baseX = std::max(1, (em * 545 + 500) / 1000);
  baseY = std::max(1, (em * 1207 + 500) / 1000);
}

// Uses the base units stored when the dialog was built, 4 horizontal and 8 vertical units to one
// base unit. On failure the rectangle is left untouched.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
  auto st = DialogOf(dialog);
  if (!st || !rect) return FALSE;
  rect->left = MulDivTrunc(rect->left, st->BaseX, 4);
  rect->right = MulDivTrunc(rect->right, st->BaseX, 4);
  rect->top = MulDivTrunc(rect->top, st->BaseY, 8);
  rect->bottom = MulDivTrunc(rect->bottom, st->BaseY, 8);
  return TRUE;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, size_t size, HWND owner,
                                DLGPROC proc, LPARAM initParam) {
  if (!OnGuiThread()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return -1;
  }
  TDialogTemplate t;
  if (!ReadDialogTemplate(static_cast<const uint8_t*>(dialogTemplate), size, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A stale owner is dropped rather than refused. A child window is replaced by its top-level
  // window, because that is the one to be disabled during the dialog.
  if (owner && !IsWindow(owner)) owner = nullptr;
  if (owner) owner = TopLevelOf(owner);
  EnsureSystemClasses();
  int baseX, baseY;
  DialogBaseUnits((t.Style & DS_SETFONT) ? t.PointSize : 0, baseX, baseY);
  const int width = MulDivTrunc(t.Cx, baseX, 4), height = MulDivTrunc(t.Cy, baseY, 8);
  POINT at{MulDivTrunc(t.X, baseX, 4), MulDivTrunc(t.Y, baseY, 8)};
  // Without DS_ABSALIGN the template's position is relative to the owner's client area. DS_CENTER
  // then overrides either position.
  if (!(t.Style & DS_ABSALIGN) && owner) ClientToScreen(owner, &at);
  if (t.Style & DS_CENTER) at = CentredInWorkArea(owner, width, height);
  // Created hidden, so that the dialog appears only after its controls exist and WM_INITDIALOG has
  // run.
  const DWORD style = t.Style & ~(WS_VISIBLE | WS_CHILD | WS_DISABLED);
  HWND dialog = CreateWindowExW(t.ExStyle, WC_DIALOG, t.Title.c_str(), style, at.x, at.y, width, height,
                                owner, nullptr, instance, nullptr);
  if (!dialog) return -1;
  // The state is registered after the window is created, so the dialog procedure does not see the
  // messages sent during CreateWindowExW; WM_INITDIALOG, further down, is where it sets itself up.
  auto st = std::make_shared<TDialogState>();
  st->Proc = proc;
  st->BaseX = baseX;
  st->BaseY = baseY;
  {
    std::lock_guard<std::mutex> g(gDialogsLock);
    gDialogs[dialog] = st;
  }
  for (const auto& item : t.Items) {
    // For a child window the menu argument carries the control id, which GetDlgCtrlID reads back
    // later.
    HWND ctl = CreateWindowExW(item.ExStyle, item.ClassName.c_str(), item.Text.c_str(),
                               (item.Style | WS_CHILD) & ~WS_POPUP, MulDivTrunc(item.X, baseX, 4),
                               MulDivTrunc(item.Y, baseY, 8), MulDivTrunc(item.Cx, baseX, 4),
                               MulDivTrunc(item.Cy, baseY, 8), dialog,
                               reinterpret_cast<void*>(uintptr_t(item.Id)), instance, nullptr);
    if (!ctl) {
      DestroyWindow(dialog);
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return -1;
    }
  }
  // Remembered so that an owner that was already disabled, for example by another dialog, is not
  // enabled at the end.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  const LRESULT setFocus = SendMessageW(dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<uintptr_t>(first)), initParam);
  if (IsWindow(dialog)) {
    HWND focus = GetFocus();
    // Non-zero leaves the focus to the manager, which notes the first tab stop; zero keeps a focus
    // that the procedure set itself. RestoreFocus picks up the note on activation.
    if (setFocus && first) st->LastFocus = first;
    else if (focus && IsChild(dialog, focus)) st->LastFocus = focus;
  }
  // A modal dialog is shown even when its template leaves it hidden.
  if (IsWindow(dialog) && !st->Ended) ShowWindow(dialog, SW_SHOWNORMAL);

  Backend();
  const bool headless = S().NullBackend;
  // The responder is copied under the lock and called without it, so it may itself call back into
  // the dialog functions.
  TDialogResponder responder;
  if (headless) {
    std::lock_guard<std::mutex> g(gDialogsLock);
    responder = gResponder;
  }
  int round = 0;
  bool quit = false;
  int quitCode = 0;
  while (!st->Ended && IsWindow(dialog)) {
    MSG m;
    if (headless) {
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Called only when the queue is empty, with a round number counting up from 0. True means
        // that it did something, so the queue is looked at again.
        if (responder && responder(dialog, round++)) continue;
        if (st->Ended || !IsWindow(dialog)) break;
        // nobody is left to answer: say so and cancel
        const std::string line = "Dialog without an answer: " + Utf16ToUtf8(t.Title) + "\n";
        fwrite(line.data(), 1, line.size(), stderr);
        st->Result = IDCANCEL;
        st->Ended = true;
        break;
      }
    } else if (!GetMessageW(&m, nullptr, 0, 0)) {
      // GetMessageW returns zero for WM_QUIT, so both branches meet in the one quit test below.
      m.message = WM_QUIT;
    }
    if (m.message == WM_QUIT) {
      quit = true;
      quitCode = int(m.wParam);
      break;
    }
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // A dialog that was destroyed or cut off by WM_QUIT without EndDialog returns 0.
  const INT_PTR result = st->Ended ? st->Result : 0;
  // The owner is enabled before the dialog goes away, because a disabled window cannot take over
  // the activation.
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) {
    if (owner && IsWindow(owner) && GetActiveWindow() == dialog) SetActiveWindow(owner);
    DestroyWindow(dialog);
  }
  // This loop consumed the quit message, so it is posted again for the outer loop to end as well.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto st = DialogOf(dialog);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only records the outcome, so it can be called from inside the dialog procedure. If that
  // happens during WM_INITDIALOG, the dialog is never shown and the loop does not start.
  st->Result = result;
  st->Ended = true;
  // Wakes a loop that is waiting in GetMessageW, so that it sees the flag.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  for (HWND ch : ChildrenOf(dialog))
    if (GetDlgCtrlID(ch) == id) return ch;
  return nullptr;
}

int GetDlgCtrlID(HWND wnd) { return int(GetWindowLongPtrW(wnd, GWLP_ID)); }

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND ctl = GetDlgItem(dialog, id);
  return ctl ? SendMessageW(ctl, msg, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous) {
  const std::vector<HWND> children = ChildrenOf(dialog);
  const int n = int(children.size());
  if (n == 0) return nullptr;
  int from = -1;
  for (int i = 0; i < n; ++i)
    if (children[size_t(i)] == ctl) from = i;
  for (int step = 1; step <= n; ++step) {
    int i;
    // Without a known starting control the search begins at the first child, or at the last one
    // when going backwards.
    if (from < 0) i = previous ? n - step : step - 1;
    else i = ((previous ? from - step : from + step) % n + n) % n;
    if (IsTabStop(children[size_t(i)])) return children[size_t(i)];
  }
  // After n steps the search has also tried ctl itself, so no child is a tab stop; the caller gets
  // back what it passed, possibly null.
  return ctl;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog) || !msg->hwnd) return FALSE;
  // Messages for other windows are left to the caller, whose loop must translate and dispatch them
  // itself.
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const LRESULT code = DialogCode(msg->hwnd, msg);
    if (!(code & DLGC_WANTALLKEYS)) {
      switch (msg->wParam) {
        case VK_TAB:
          // The control wants Tab for itself: this leaves the switch, and the key is dispatched
          // like any other message.
          if (code & DLGC_WANTTAB) break;
          FocusControl(dialog, GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(int(VK_SHIFT)) & 0x8000) ? TRUE : FALSE));
          return TRUE;
        case VK_RETURN: {
          int id = IDOK;
          HWND button = DefaultButton(dialog, id);
          // A disabled default button swallows Enter, so the keyboard cannot trigger what the
          // mouse cannot.
          if (button && !IsWindowEnabled(button)) return TRUE;
          SendMessageW(dialog, WM_COMMAND, WPARAM(uint16_t(id)) | (WPARAM(BN_CLICKED) << 16),
                       LPARAM(reinterpret_cast<intptr_t>(button)));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          SendMessageW(dialog, WM_COMMAND, WPARAM(IDCANCEL) | (WPARAM(BN_CLICKED) << 16),
                       LPARAM(reinterpret_cast<intptr_t>(cancel)));
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

// Hands back the previous responder so that the caller can restore it. A dialog already in its
// loop keeps the copy it took at the start.
TDialogResponder SetDialogResponder(TDialogResponder responder) {
  std::lock_guard<std::mutex> g(gDialogsLock);
  TDialogResponder prev = std::move(gResponder);
  gResponder = std::move(responder);
  return prev;
}

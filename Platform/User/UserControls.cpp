// The control classes: BUTTON (push, default push, check box, auto check box), EDIT (its
// procedure in UserEdit.cpp), STATIC and LISTBOX. Each control keeps its state in
// a record of its own, made at WM_NCCREATE and dropped at WM_NCDESTROY; it tells its parent
// through WM_COMMAND. Controls paint their faces and frames into the backing store of the
// window that holds them, clipped to their visible regions.
#include "Platform/User/UserControlState.h"
#include "Platform/User/UserScrollBars.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace UserCore {

namespace {

// Both are atomic because they may be installed while another thread paints; null means nothing is
// installed.
std::atomic<TControlTextPainter> gTextPainter{nullptr};
std::atomic<const TControlTextFace*> gTextFace{nullptr};

// Guards the map, not the fields of the records in it.
std::mutex gControlsLock;
std::unordered_map<HWND, std::shared_ptr<TControl>> gControls;

}  // namespace

void PaintText(HWND wnd, const RECT& r, const std::u16string& text, int colorIndex, UINT format, int caret) {
  if (TControlTextPainter p = gTextPainter.load()) p(wnd, r, text, GetSysColor(colorIndex), format, caret);
}

std::vector<int> TextAdvances(const std::u16string& line) {
  std::vector<int> xs;
  if (const TControlTextFace* f = gTextFace.load()) f->Advances(line, xs);
  // Catches both a missing face and one that returned the wrong number of positions. At 96 dpi a
  // unit is 6 pixels, so "abc" gives 0, 6, 12, 18; at 144 dpi a unit is 9.
  if (xs.size() != line.size() + 1) {
    xs.resize(line.size() + 1);
    const int unit = (6 * ScreenLogicalDpi() + 48) / 96;
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = int(i) * unit;
  }
  return xs;
}

int TextLineHeight() {
  // At least 1, so the result can be used as a divisor.
  if (const TControlTextFace* f = gTextFace.load()) return std::max(1, f->LineHeight());
  // Adding 48 before dividing by 96 rounds to nearest: at 144 dpi 19.5 becomes 20.
  return (13 * ScreenLogicalDpi() + 48) / 96;
}

void DrawTextLine(HWND wnd, const RECT& clip, int x, int y, const std::u16string& text, DWORD color) {
  if (const TControlTextFace* f = gTextFace.load()) f->DrawLine(wnd, clip, x, y, text, color);
}

// The shared pointer keeps the record alive for the caller even if WM_NCDESTROY drops it from the
// map meanwhile.
std::shared_ptr<TControl> ControlOf(HWND wnd) {
  std::lock_guard<std::mutex> g(gControlsLock);
  auto it = gControls.find(wnd);
  return it == gControls.end() ? nullptr : it->second;
}

// Returns true for both messages, so the procedures test for WM_NCDESTROY as well: after creation
// they carry on with the new record, after destruction they go straight to the default handling.
bool ControlLifetime(HWND wnd, UINT msg) {
  std::lock_guard<std::mutex> g(gControlsLock);
  if (msg == WM_NCCREATE) gControls[wnd] = std::make_shared<TControl>();
  else if (msg == WM_NCDESTROY) gControls.erase(wnd);
  else return false;
  return true;
}

DWORD StyleOf(HWND wnd) { return DWORD(GetWindowLongPtrW(wnd, GWL_STYLE)); }

std::u16string TextOf(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return {};
  TGuard g(S().Lock);
  return w->Text;
}

void StoreText(HWND wnd, const std::u16string& text) {
  // Goes to the default procedure directly, so the control's own WM_SETTEXT handling does not run.
  DefWindowProcW(wnd, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text.c_str())));
}

void Notify(HWND wnd, UINT code) {
  HWND parent = GetParent(wnd);
  if (!parent) return;
  const WPARAM id = WPARAM(GetWindowLongPtrW(wnd, GWLP_ID)) & 0xFFFF;
  // The id fills the low word and the code the high word: id 5 with code 1 gives 0x10005. The send
  // is synchronous, so the parent's handler runs before this returns and may change or destroy the
  // control; callers update their state first.
  SendMessageW(parent, WM_COMMAND, id | (WPARAM(code) << 16), LPARAM(reinterpret_cast<intptr_t>(wnd)));
}

namespace {
// ---- painting --------------------------------------------------------------------------------------
uint32_t Xrgb(DWORD colorref) {
  // Swaps red and blue: COLORREF 0x0000FF, pure red, becomes 0xFF0000.
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

void FillClient(HWND wnd, RECT r, DWORD colorref) {
  TWindowDrawArea area;
  if (GetWindowDrawArea(wnd, area) && area.Store) FillArea(area, r, colorref);
}

// Works in the area's own coordinates, where (0,0) is the corner of the client area or of the
// whole window, depending on how the area was obtained. The store pointer must not be null.
void FillArea(const TWindowDrawArea& area, RECT r, DWORD colorref) {
  const uint32_t px = Xrgb(colorref);
  auto& store = *area.Store;
  RECT dirty{};
  store.Lock();
  const RECT inStore{0, 0, store.Width(), store.Height()};
  for (const RECT& v : area.Visible) {
    RECT f = Intersect(r, v);
    // From window to store coordinates: with an offset of (10,20) the rectangle 0,0,5,5 becomes
    // 10,20,15,25.
    f = RECT{f.left + area.Offset.x, f.top + area.Offset.y, f.right + area.Offset.x, f.bottom + area.Offset.y};
    // The visible region is not bounded by the store's size, so without this cut the fill could
    // write outside the pixel buffer.
    f = Intersect(f, inStore);
    if (Empty(f)) continue;
    for (int y = f.top; y < f.bottom; ++y)
      std::fill_n(store.Pixels() + size_t(y) * size_t(store.Width()) + size_t(f.left), size_t(f.right - f.left), px);
    dirty = Union(dirty, f);
  }
  store.Unlock();
  // Reported once, after unlocking, as the union of the filled pieces; it may therefore cover
  // pixels that were not written.
  if (!Empty(dirty)) store.MarkDirty(dirty);
}

void Frame(HWND wnd, const RECT& r, DWORD colorref) {
  FillClient(wnd, RECT{r.left, r.top, r.right, r.top + 1}, colorref);
  // Right and bottom are exclusive, so the last row is bottom - 1 and the last column right - 1.
  FillClient(wnd, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colorref);
  FillClient(wnd, RECT{r.left, r.top, r.left + 1, r.bottom}, colorref);
  FillClient(wnd, RECT{r.right - 1, r.top, r.right, r.bottom}, colorref);
}

void FrameWindow(HWND wnd, DWORD colorref) {
  TWindowDrawArea area;
  // Uses the whole window's area instead of the client's, so the outline can reach the non-client
  // part that FillClient cannot.
  if (!GetWindowFrameDrawArea(wnd, area) || !area.Store) return;
  const RECT r{0, 0, area.Width, area.Height};
  FillArea(area, RECT{r.left, r.top, r.right, r.top + 1}, colorref);
  FillArea(area, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colorref);
  FillArea(area, RECT{r.left, r.top, r.left + 1, r.bottom}, colorref);
  FillArea(area, RECT{r.right - 1, r.top, r.right, r.bottom}, colorref);
}

RECT ClientOf(HWND wnd) {
  RECT r{};
  GetClientRect(wnd, &r);
  return r;
}

namespace {

bool Inside(HWND wnd, LPARAM l) {
  // The signed casts matter under mouse capture: a point left of or above the control arrives as a
  // negative word, 0xFFFF being -1.
  const int x = int16_t(l & 0xFFFF), y = int16_t((l >> 16) & 0xFFFF);
  const RECT r = ClientOf(wnd);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// ---- BUTTON --------------------------------------------------------------------------------------------
DWORD ButtonType(HWND wnd) { return StyleOf(wnd) & BS_TYPEMASK; }
bool IsCheckBox(HWND wnd) {
  const DWORD t = ButtonType(wnd);
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX;
}

// An automatic box flips before the parent hears of it, so a handler that asks for BM_GETCHECK
// sees the new state. A plain BS_CHECKBOX stays as it is until someone sends BM_SETCHECK.
void ButtonClick(HWND wnd, TControl& c) {
  if (ButtonType(wnd) == BS_AUTOCHECKBOX) {
    c.Checked = !c.Checked;
    InvalidateRect(wnd, nullptr, TRUE);
  }
  Notify(wnd, BN_CLICKED);
}

void PaintButton(HWND wnd, const TControl& c) {
  const RECT r = ClientOf(wnd);
  FillClient(wnd, r, GetSysColor(COLOR_BTNFACE));
  if (IsCheckBox(wnd)) {
    // The box shrinks with a control lower than 13 pixels and is centred vertically: in a height
    // of 23 it starts at 5.
    const int side = std::min<int>(13, int(r.bottom - r.top));
    const int top = int(r.top + (r.bottom - r.top - side) / 2);
    const RECT box{r.left, top, r.left + side, top + side};
    FillClient(wnd, box, GetSysColor(COLOR_WINDOW));
    Frame(wnd, box, GetSysColor(COLOR_WINDOWTEXT));
    // The mark is a filled square 3 pixels inside the box, 7 by 7 in a full-size one.
    if (c.Checked) FillClient(wnd, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, GetSysColor(COLOR_WINDOWTEXT));
    PaintText(wnd, RECT{box.right + 3, r.top, r.right, r.bottom}, TextOf(wnd),
              (StyleOf(wnd) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT, kVCenter);
  } else {
    const bool isDefault = ButtonType(wnd) == BS_DEFPUSHBUTTON;
    Frame(wnd, r, GetSysColor(isDefault || c.Focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
    // One pixel inside the outline, so the frame stays visible, and before the text, which would
    // otherwise be covered.
    if (c.Pressed) FillClient(wnd, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DLIGHT));
    PaintText(wnd, r, TextOf(wnd), (StyleOf(wnd) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT, kCenter | kVCenter);
  }
}

LRESULT ButtonProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg) && msg == WM_NCDESTROY) return DefWindowProcW(wnd, msg, wParam, lParam);
  // Held for the whole message, so the record outlives a parent's handler that destroys the
  // button. Without a record, before creation or after destruction, the default procedure answers.
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  switch (msg) {
    case WM_GETDLGCODE:
      if (IsCheckBox(wnd)) return DLGC_BUTTON;
      return DLGC_BUTTON | (ButtonType(wnd) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capture brings the button-up message here even when the pointer has left the control.
      SetCapture(wnd);
      if (GetFocus() != wnd) SetFocus(wnd);
      // Set after the capture and focus calls, so that a message handled during them cannot clear
      // it.
      c->Pressed = true;
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging off the button lifts it and dragging back presses it again; a repaint is asked
      // for only when that changes.
      if (GetCapture() == wnd && c->Pressed != Inside(wnd, lParam)) {
        c->Pressed = Inside(wnd, lParam);
        InvalidateRect(wnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != wnd) return 0;
      const bool click = Inside(wnd, lParam);
      // Cleared before the capture is released, so WM_CAPTURECHANGED finds nothing left to cancel.
      // The click comes last, when the parent's handler can take the capture or the focus itself.
      c->Pressed = false;
      ReleaseCapture();
      InvalidateRect(wnd, nullptr, TRUE);
      if (click) ButtonClick(wnd, *c);
      return 0;
    }
    // Losing the capture cancels the press without a click.
    case WM_CAPTURECHANGED:
      if (c->Pressed) {
        c->Pressed = false;
        InvalidateRect(wnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        c->Pressed = true;
        InvalidateRect(wnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      // The space key clicks on release, and only if the press still stands: losing the focus in
      // between clears Pressed.
      if (wParam == VK_SPACE && c->Pressed) {
        c->Pressed = false;
        InvalidateRect(wnd, nullptr, TRUE);
        ButtonClick(wnd, *c);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      c->Focused = msg == WM_SETFOCUS;
      if (msg == WM_KILLFOCUS) c->Pressed = false;
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case BM_GETCHECK: return c->Checked ? LRESULT(BST_CHECKED) : LRESULT(BST_UNCHECKED);
    case BM_SETCHECK:
      if (IsCheckBox(wnd)) {
        // Any value other than BST_CHECKED clears the mark; push buttons ignore the message.
        c->Checked = wParam == BST_CHECKED;
        InvalidateRect(wnd, nullptr, TRUE);
      }
      return 0;
    case BM_GETSTATE:
      return (c->Checked ? LRESULT(BST_CHECKED) : 0) | (c->Pressed ? BST_PUSHED : 0) | (c->Focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      c->Pressed = wParam != 0;
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      // Replaces the type bits alone; the other bits of the new style are ignored and the window
      // keeps its own.
      const DWORD style = (StyleOf(wnd) & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
      SetWindowLongPtrW(wnd, GWL_STYLE, LONG_PTR(style));
      if (lParam) InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // Clicks at once, with no pressed state shown; a disabled button ignores it.
      if (IsWindowEnabled(wnd)) ButtonClick(wnd, *c);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
      InvalidateRect(wnd, nullptr, TRUE);
      // Invalidating before the text is stored is fine, since painting waits for WM_PAINT and
      // reads the text then.
      return msg == WM_SETTEXT ? DefWindowProcW(wnd, msg, wParam, lParam) : 0;
    case WM_PAINT:
      PaintButton(wnd, *c);
      // Nothing here calls BeginPaint, so the update region must be cleared by hand or WM_PAINT
      // would keep coming.
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

// ---- STATIC --------------------------------------------------------------------------------------------
LRESULT StaticProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Needs no record: text and style are read afresh at each paint.
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT:
      InvalidateRect(wnd, nullptr, TRUE);
      return DefWindowProcW(wnd, msg, wParam, lParam);
    case WM_PAINT:
      FillClient(wnd, ClientOf(wnd), GetSysColor(COLOR_BTNFACE));
      PaintText(wnd, ClientOf(wnd), TextOf(wnd), COLOR_WINDOWTEXT,
                (StyleOf(wnd) & SS_CENTER) ? kCenter : (StyleOf(wnd) & SS_RIGHT) ? kRight : 0);
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

// ---- LISTBOX ---------------------------------------------------------------------------------------------
int ItemHeight() { return (13 * ScreenLogicalDpi() + 48) / 96; }
// Counts whole rows, and at least one so that paging and scrolling still move: a client height of
// 100 with 13-pixel rows gives 7.
int VisibleItems(HWND wnd) { return std::max(1, int(ClientOf(wnd).bottom) / ItemHeight()); }

// The first item shown kept within the list, the bar (WS_VSCROLL) in step with it.
void ListChanged(HWND wnd, TControl& c) {
  const int count = int(c.Items.size()), visible = VisibleItems(wnd);
  // With 10 items and 7 visible, Top stays within 0 to 3; a list that fits is held at 0.
  c.Top = std::clamp(c.Top, 0, std::max(0, count - visible));
  if (StyleOf(wnd) & WS_VSCROLL) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range ends at the last index, not the count; with the page size the bar's last position
    // is then 9 - 7 + 1 = 3, the same limit as Top's.
    si.nMax = std::max(0, count - 1);
    si.nPage = UINT(visible);
    si.nPos = c.Top;
    SetScrollInfo(wnd, SB_VERT, &si, TRUE);
  }
  InvalidateRect(wnd, nullptr, TRUE);
}

void Select(HWND wnd, TControl& c, int index, bool notify) {
  // An index out of range means no selection, -1.
  if (index < -1 || index >= int(c.Items.size())) index = -1;
  // Choosing the current item again neither scrolls nor notifies.
  if (c.Current == index) return;
  c.Current = index;
  const int visible = VisibleItems(wnd);
  // Scrolls just far enough to show the item: with 7 visible and Top at 0, index 9 moves Top to 3.
  // An index of -1 meets neither condition.
  if (index >= 0 && index < c.Top) c.Top = index;
  if (index >= c.Top + visible) c.Top = index - visible + 1;
  ListChanged(wnd, c);
  if (notify && (StyleOf(wnd) & LBS_NOTIFY)) Notify(wnd, LBN_SELCHANGE);
}

void PaintListBox(HWND wnd, const TControl& c) {
  const RECT r = ClientOf(wnd);
  FillClient(wnd, r, GetSysColor(COLOR_WINDOW));
  // Top is not negative, so this also rules out -1, no selection.
  if (c.Current >= c.Top) {
    const int y = (c.Current - c.Top) * ItemHeight();
    FillClient(wnd, RECT{r.left, y, r.right, y + ItemHeight()}, GetSysColor(COLOR_HIGHLIGHT));
  }
  for (int i = c.Top, y = 0; i < int(c.Items.size()) && y < r.bottom; ++i, y += ItemHeight())
    PaintText(wnd, RECT{r.left + 2, y, r.right - 2, y + ItemHeight()}, c.Items[size_t(i)],
              i == c.Current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT, kVCenter | kNoPrefix);
  // Drawn last, over the highlight and the texts that reach the edge.
  Frame(wnd, r, GetSysColor(COLOR_BTNSHADOW));
}

LRESULT ListBoxProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg) && msg == WM_NCDESTROY) return DefWindowProcW(wnd, msg, wParam, lParam);
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  // Taken before the message changes the list, so the cases below use the old count.
  const int count = int(c->Items.size());
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      int at = msg == LB_ADDSTRING ? count : int(intptr_t(wParam));
      // A negative index appends. One beyond the end is clamped here too, which is why the next
      // test looks at wParam itself.
      if (at < 0 || at > count) at = count;
      if (msg == LB_INSERTSTRING && intptr_t(wParam) > count) return LB_ERR;
      c->Items.insert(c->Items.begin() + at, t ? t : u"");
      // Keeps the same item selected: with item 2 current, inserting at 1 makes it 3.
      if (c->Current >= at) ++c->Current;
      ListChanged(wnd, *c);
      return at;
    }
    case LB_DELETESTRING: {
      const int at = int(intptr_t(wParam));
      if (at < 0 || at >= count) return LB_ERR;
      c->Items.erase(c->Items.begin() + at);
      // Deleting the selected item leaves no selection; deleting an earlier one moves the index
      // down. The parent is not told of either.
      if (c->Current == at) c->Current = -1;
      else if (c->Current > at) --c->Current;
      ListChanged(wnd, *c);
      return count - 1;
    }
    case LB_RESETCONTENT:
      c->Items.clear();
      c->Current = -1;
      c->Top = 0;
      ListChanged(wnd, *c);
      return 0;
    case LB_GETCOUNT: return count;
    case LB_GETCURSEL: return c->Current;
    case LB_SETCURSEL: {
      const int at = int(intptr_t(wParam));
      // A selection set by message does not notify the parent. Passing -1 clears it and still
      // returns LB_ERR.
      Select(wnd, *c, at, false);
      return at >= 0 && at < count ? at : LB_ERR;
    }
    case LB_GETTEXTLEN: {
      const int at = int(intptr_t(wParam));
      return at >= 0 && at < count ? LRESULT(c->Items[size_t(at)].size()) : LB_ERR;
    }
    case LB_GETTEXT: {
      const int at = int(intptr_t(wParam));
      auto* buf = reinterpret_cast<char16_t*>(lParam);
      if (at < 0 || at >= count || !buf) return LB_ERR;
      const auto& t = c->Items[size_t(at)];
      // The buffer must hold the text and a terminator, one unit more than LB_GETTEXTLEN returns.
      std::copy(t.begin(), t.end(), buf);
      buf[t.size()] = 0;
      return LRESULT(t.size());
    }
    case LB_GETTOPINDEX: return c->Top;
    case LB_GETITEMHEIGHT: return ItemHeight();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != wnd) SetFocus(wnd);
      const int y = int16_t((lParam >> 16) & 0xFFFF);
      // With 13-pixel rows and Top at 3, y = 30 is row 2, so item 5. A click below the last item
      // changes nothing but the focus.
      const int at = y >= 0 ? c->Top + y / ItemHeight() : -1;
      if (at >= 0 && at < count) {
        Select(wnd, *c, at, true);
        // Follows any LBN_SELCHANGE from Select, so the parent already knows the item.
        if (msg == WM_LBUTTONDBLCLK && (StyleOf(wnd) & LBS_NOTIFY)) Notify(wnd, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (count == 0) return 0;
      // With no selection this is -1, and both Up and Down go to item 0.
      int at = c->Current;
      switch (wParam) {
        case VK_UP: at = std::max(0, at - 1); break;
        case VK_DOWN: at = std::min(count - 1, at + 1); break;
        case VK_HOME: at = 0; break;
        case VK_END: at = count - 1; break;
        default: return 0;
      }
      Select(wnd, *c, at, true);
      return 0;
    }
    case WM_VSCROLL: {
      const int code = int(wParam & 0xFFFF), visible = VisibleItems(wnd);
      // The cases may push Top out of range; ListChanged clamps it, so SB_BOTTOM with the full
      // count ends on the last page.
      switch (code) {
        case SB_LINEUP: --c->Top; break;
        case SB_LINEDOWN: ++c->Top; break;
        case SB_PAGEUP: c->Top -= visible; break;
        case SB_PAGEDOWN: c->Top += visible; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: c->Top = int(uint16_t(wParam >> 16)); break;
        case SB_TOP: c->Top = 0; break;
        case SB_BOTTOM: c->Top = count; break;
        default: return 0;
      }
      ListChanged(wnd, *c);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One notch of 120 moves three rows; a positive turn lowers Top, towards the start of the
      // list.
      c->Top -= int16_t((wParam >> 16) & 0xFFFF) * 3 / 120;
      ListChanged(wnd, *c);
      return 0;
    case WM_SIZE:
      // A taller window shows more rows, which can lower the limit for Top and change the bar's
      // page.
      ListChanged(wnd, *c);
      return 0;
    case WM_NCPAINT:
      // The default painting comes first, so the outline lies over it.
      DefWindowProcW(wnd, msg, wParam, lParam);
      FrameWindow(wnd, GetSysColor(COLOR_BTNSHADOW));
      return 0;
    case WM_PAINT:
      PaintListBox(wnd, *c);
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

const TWndProcRecord kButtonProc{&ButtonProc, nullptr};
const TWndProcRecord kStaticProc{&StaticProc, nullptr};
const TWndProcRecord kListBoxProc{&ListBoxProc, nullptr};

void RegisterSystemClass(const char16_t* name, const TWndProcRecord* proc, UINT style,
                         const char16_t* cursor = IDC_ARROW) {
  WNDCLASSW wc;
  wc.style = style;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleInstance();
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

}  // namespace UserCore

void SetControlTextPainter(TControlTextPainter painter) { UserCore::gTextPainter = painter; }
// The pointer is kept, not the structure, so the face must live as long as it is installed.
const TControlTextFace* SetControlTextFace(const TControlTextFace* face) { return UserCore::gTextFace.exchange(face); }

namespace UserCore {

void EnsureSystemClasses() {
  auto& s = S();
  {
    TGuard g(s.Lock);
    if (s.SystemClassesRegistered) return;
    // Set before registering, so a nested call returns at once, and the lock is released before
    // the classes are registered.
    s.SystemClassesRegistered = true;
  }
  // CS_DBLCLKS makes the second press of a quick pair arrive as WM_LBUTTONDBLCLK, which the button
  // treats as an ordinary press.
  RegisterSystemClass(WC_BUTTON, &kButtonProc, CS_DBLCLKS);
  RegisterSystemClass(WC_EDIT, &kEditProc, CS_DBLCLKS, IDC_IBEAM);
  RegisterSystemClass(WC_STATIC, &kStaticProc, 0);
  RegisterSystemClass(WC_LISTBOX, &kListBoxProc, CS_DBLCLKS);
  RegisterDialogClass();
}

}  // namespace UserCore

// The control classes: BUTTON (push, default push, check box, auto check box), EDIT (one
// line or several, password, read-only), STATIC and LISTBOX. Each control keeps its state in
// a record of its own, made at WM_NCCREATE and dropped at WM_NCDESTROY; it tells its parent
// through WM_COMMAND. Controls paint their faces and frames into the backing store of the
// window that holds them, clipped to their visible regions.
#include "Platform/User/UserControlText.h"
#include "Platform/User/UserDialogs.h"
#include "Platform/User/UserState.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace UserCore {

namespace {

struct TControl {
  // button
  bool Checked = false;
  bool Pressed = false;
  bool Focused = false;
  // edit: selection from Anchor to Caret (UTF-16 units)
  size_t Anchor = 0, Caret = 0;
  size_t Limit = 0x7FFFFFFE;
  char16_t PasswordChar = 0;
  // list box
  std::vector<std::u16string> Items;
  int Current = -1;
  int Top = 0;
};

std::atomic<TControlTextPainter> gTextPainter{nullptr};

// DrawTextW's alignment flags, repeated here for the painter's format.
constexpr UINT kCenter = 0x1, kRight = 0x2, kVCenter = 0x4, kNoPrefix = 0x800;

void PaintText(HWND wnd, const RECT& r, const std::u16string& text, int colorIndex, UINT format, int caret = -1) {
  if (TControlTextPainter p = gTextPainter.load()) p(wnd, r, text, GetSysColor(colorIndex), format, caret);
}

std::mutex gControlsLock;
std::unordered_map<HWND, std::shared_ptr<TControl>> gControls;

std::shared_ptr<TControl> ControlOf(HWND wnd) {
  std::lock_guard<std::mutex> g(gControlsLock);
  auto it = gControls.find(wnd);
  return it == gControls.end() ? nullptr : it->second;
}

// Creates or drops the record; false when the message is not one of the two.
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
  DefWindowProcW(wnd, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text.c_str())));
}

void Notify(HWND wnd, UINT code) {
  HWND parent = GetParent(wnd);
  if (!parent) return;
  const WPARAM id = WPARAM(GetWindowLongPtrW(wnd, GWLP_ID)) & 0xFFFF;
  SendMessageW(parent, WM_COMMAND, id | (WPARAM(code) << 16), LPARAM(reinterpret_cast<intptr_t>(wnd)));
}

// ---- painting --------------------------------------------------------------------------------------
uint32_t Xrgb(DWORD colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

void FillClient(HWND wnd, RECT r, DWORD colorref) {
  TWindowDrawArea area;
  if (!GetWindowDrawArea(wnd, area) || !area.Store) return;
  const uint32_t px = Xrgb(colorref);
  auto& store = *area.Store;
  RECT dirty{};
  store.Lock();
  const RECT inStore{0, 0, store.Width(), store.Height()};
  for (const RECT& v : area.Visible) {
    RECT f = Intersect(r, v);
    f = RECT{f.left + area.Offset.x, f.top + area.Offset.y, f.right + area.Offset.x, f.bottom + area.Offset.y};
    f = Intersect(f, inStore);
    if (Empty(f)) continue;
    for (int y = f.top; y < f.bottom; ++y)
      std::fill_n(store.Pixels() + size_t(y) * size_t(store.Width()) + size_t(f.left), size_t(f.right - f.left), px);
    dirty = Union(dirty, f);
  }
  store.Unlock();
  if (!Empty(dirty)) store.MarkDirty(dirty);
}

namespace {

void Frame(HWND wnd, const RECT& r, DWORD colorref) {
  FillClient(wnd, RECT{r.left, r.top, r.right, r.top + 1}, colorref);
  FillClient(wnd, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colorref);
  FillClient(wnd, RECT{r.left, r.top, r.left + 1, r.bottom}, colorref);
  FillClient(wnd, RECT{r.right - 1, r.top, r.right, r.bottom}, colorref);
}

RECT ClientOf(HWND wnd) {
  RECT r{};
  GetClientRect(wnd, &r);
  return r;
}

bool Inside(HWND wnd, LPARAM l) {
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
    const int side = std::min<int>(13, int(r.bottom - r.top));
    const int top = int(r.top + (r.bottom - r.top - side) / 2);
    const RECT box{r.left, top, r.left + side, top + side};
    FillClient(wnd, box, GetSysColor(COLOR_WINDOW));
    Frame(wnd, box, GetSysColor(COLOR_WINDOWTEXT));
    if (c.Checked) FillClient(wnd, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, GetSysColor(COLOR_WINDOWTEXT));
    PaintText(wnd, RECT{box.right + 3, r.top, r.right, r.bottom}, TextOf(wnd),
              (StyleOf(wnd) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT, kVCenter);
  } else {
    const bool isDefault = ButtonType(wnd) == BS_DEFPUSHBUTTON;
    Frame(wnd, r, GetSysColor(isDefault || c.Focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
    if (c.Pressed) FillClient(wnd, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DLIGHT));
    PaintText(wnd, r, TextOf(wnd), (StyleOf(wnd) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT, kCenter | kVCenter);
  }
}

LRESULT ButtonProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg) && msg == WM_NCDESTROY) return DefWindowProcW(wnd, msg, wParam, lParam);
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  switch (msg) {
    case WM_GETDLGCODE:
      if (IsCheckBox(wnd)) return DLGC_BUTTON;
      return DLGC_BUTTON | (ButtonType(wnd) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(wnd);
      if (GetFocus() != wnd) SetFocus(wnd);
      c->Pressed = true;
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == wnd && c->Pressed != Inside(wnd, lParam)) {
        c->Pressed = Inside(wnd, lParam);
        InvalidateRect(wnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != wnd) return 0;
      const bool click = Inside(wnd, lParam);
      c->Pressed = false;
      ReleaseCapture();
      InvalidateRect(wnd, nullptr, TRUE);
      if (click) ButtonClick(wnd, *c);
      return 0;
    }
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
      const DWORD style = (StyleOf(wnd) & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
      SetWindowLongPtrW(wnd, GWL_STYLE, LONG_PTR(style));
      if (lParam) InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(wnd)) ButtonClick(wnd, *c);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
      InvalidateRect(wnd, nullptr, TRUE);
      return msg == WM_SETTEXT ? DefWindowProcW(wnd, msg, wParam, lParam) : 0;
    case WM_PAINT:
      PaintButton(wnd, *c);
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

// ---- EDIT ----------------------------------------------------------------------------------------------
void ClampSelection(TControl& c, size_t length) {
  c.Anchor = std::min(c.Anchor, length);
  c.Caret = std::min(c.Caret, length);
}

// Replaces the selection with text (within the limit); true when the text changed.
bool ReplaceSelection(HWND wnd, TControl& c, std::u16string insert) {
  std::u16string text = TextOf(wnd);
  ClampSelection(c, text.size());
  const size_t from = std::min(c.Anchor, c.Caret), to = std::max(c.Anchor, c.Caret);
  const size_t room = c.Limit > text.size() - (to - from) ? c.Limit - (text.size() - (to - from)) : 0;
  if (insert.size() > room) insert.resize(room);
  if (insert.empty() && from == to) return false;
  text.replace(from, to - from, insert);
  StoreText(wnd, text);
  c.Anchor = c.Caret = from + insert.size();
  InvalidateRect(wnd, nullptr, TRUE);
  return true;
}

void MoveCaret(TControl& c, size_t to, bool extend) {
  c.Caret = to;
  if (!extend) c.Anchor = to;
}

void PaintEdit(HWND wnd, const TControl& c) {
  const RECT r = ClientOf(wnd);
  const DWORD style = StyleOf(wnd);
  const bool gray = (style & ES_READONLY) || (style & WS_DISABLED);
  FillClient(wnd, r, GetSysColor(gray ? COLOR_BTNFACE : COLOR_WINDOW));
  const DWORD ex = DWORD(GetWindowLongPtrW(wnd, GWL_EXSTYLE));
  if ((style & WS_BORDER) || (ex & WS_EX_CLIENTEDGE))
    Frame(wnd, r, GetSysColor(c.Focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
  std::u16string shown = TextOf(wnd);
  if (c.PasswordChar) shown.assign(shown.size(), c.PasswordChar);
  PaintText(wnd, RECT{r.left + 3, r.top, r.right - 2, r.bottom}, shown, (style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT,
            kVCenter | kNoPrefix, c.Focused ? int(std::min(c.Caret, shown.size())) : -1);
}

LRESULT EditProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg)) {
    if (msg == WM_NCCREATE) {
      auto c = ControlOf(wnd);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (c && cs && (DWORD(cs->style) & ES_PASSWORD)) c->PasswordChar = u'\u25CF';
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
  }
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  const DWORD style = StyleOf(wnd);
  const bool multiLine = (style & ES_MULTILINE) != 0;
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
             (multiLine && (style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    case WM_CHAR: {
      const char16_t ch = char16_t(wParam);
      if (ch == 1) {  // Ctrl+A
        c->Anchor = 0;
        c->Caret = TextOf(wnd).size();
        InvalidateRect(wnd, nullptr, TRUE);
        return 0;
      }
      if (style & ES_READONLY) return 0;
      bool changed = false;
      if (ch == 8) {
        if (c->Anchor == c->Caret && c->Caret > 0) c->Anchor = c->Caret - 1;
        changed = ReplaceSelection(wnd, *c, u"");
      } else if (ch == 13 && multiLine) {
        changed = ReplaceSelection(wnd, *c, u"\r\n");
      } else if (ch >= 0x20 && ch != 0x7F) {
        changed = ReplaceSelection(wnd, *c, std::u16string(1, ch));
      }
      if (changed) Notify(wnd, EN_CHANGE);
      return 0;
    }
    case WM_KEYDOWN: {
      const size_t length = TextOf(wnd).size();
      ClampSelection(*c, length);
      const bool shift = (GetKeyState(int(VK_SHIFT)) & 0x8000) != 0;
      switch (wParam) {
        case VK_LEFT: MoveCaret(*c, c->Caret > 0 ? c->Caret - 1 : 0, shift); break;
        case VK_RIGHT: MoveCaret(*c, std::min(length, c->Caret + 1), shift); break;
        case VK_HOME: MoveCaret(*c, 0, shift); break;
        case VK_END: MoveCaret(*c, length, shift); break;
        case VK_DELETE:
          if (!(style & ES_READONLY)) {
            if (c->Anchor == c->Caret && c->Caret < length) c->Anchor = c->Caret + 1;
            if (ReplaceSelection(wnd, *c, u"")) Notify(wnd, EN_CHANGE);
          }
          break;
        default: return 0;
      }
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (GetFocus() != wnd) SetFocus(wnd);
      c->Anchor = c->Caret = TextOf(wnd).size();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      c->Focused = msg == WM_SETFOCUS;
      Notify(wnd, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case WM_SETTEXT: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      std::u16string text = t ? t : u"";
      if (text.size() > c->Limit) text.resize(c->Limit);
      StoreText(wnd, text);
      c->Anchor = c->Caret = 0;
      InvalidateRect(wnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETSEL: {
      ClampSelection(*c, TextOf(wnd).size());
      const DWORD from = DWORD(std::min(c->Anchor, c->Caret)), to = DWORD(std::max(c->Anchor, c->Caret));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
      return LRESULT(std::min<DWORD>(from, 0xFFFF) | (std::min<DWORD>(to, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      const size_t length = TextOf(wnd).size();
      const auto start = intptr_t(wParam), end = lParam;
      if (start < 0) {
        c->Anchor = c->Caret = std::min(c->Caret, length);
      } else {
        c->Anchor = std::min(size_t(start), length);
        c->Caret = end < 0 ? length : std::min(size_t(end), length);
      }
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      if (ReplaceSelection(wnd, *c, t ? t : u"")) Notify(wnd, EN_CHANGE);
      return 0;
    }
    case EM_LIMITTEXT:
      c->Limit = wParam ? size_t(wParam) : size_t(0x7FFFFFFE);
      return 0;
    case EM_SETPASSWORDCHAR:
      c->PasswordChar = char16_t(wParam);
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return LRESULT(c->PasswordChar);
    case EM_SETREADONLY:
      SetWindowLongPtrW(wnd, GWL_STYLE, LONG_PTR(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      InvalidateRect(wnd, nullptr, TRUE);
      return TRUE;
    case WM_ENABLE:
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      PaintEdit(wnd, *c);
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

// ---- STATIC --------------------------------------------------------------------------------------------
LRESULT StaticProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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

void Select(HWND wnd, TControl& c, int index, bool notify) {
  if (index < -1 || index >= int(c.Items.size())) index = -1;
  if (c.Current == index) return;
  c.Current = index;
  const int visible = std::max(1, int(ClientOf(wnd).bottom) / ItemHeight());
  if (index >= 0 && index < c.Top) c.Top = index;
  if (index >= c.Top + visible) c.Top = index - visible + 1;
  InvalidateRect(wnd, nullptr, TRUE);
  if (notify && (StyleOf(wnd) & LBS_NOTIFY)) Notify(wnd, LBN_SELCHANGE);
}

void PaintListBox(HWND wnd, const TControl& c) {
  const RECT r = ClientOf(wnd);
  FillClient(wnd, r, GetSysColor(COLOR_WINDOW));
  if (c.Current >= c.Top) {
    const int y = (c.Current - c.Top) * ItemHeight();
    FillClient(wnd, RECT{r.left, y, r.right, y + ItemHeight()}, GetSysColor(COLOR_HIGHLIGHT));
  }
  for (int i = c.Top, y = 0; i < int(c.Items.size()) && y < r.bottom; ++i, y += ItemHeight())
    PaintText(wnd, RECT{r.left + 2, y, r.right - 2, y + ItemHeight()}, c.Items[size_t(i)],
              i == c.Current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT, kVCenter | kNoPrefix);
  Frame(wnd, r, GetSysColor(COLOR_BTNSHADOW));
}

LRESULT ListBoxProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlLifetime(wnd, msg) && msg == WM_NCDESTROY) return DefWindowProcW(wnd, msg, wParam, lParam);
  auto c = ControlOf(wnd);
  if (!c) return DefWindowProcW(wnd, msg, wParam, lParam);
  const int count = int(c->Items.size());
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      int at = msg == LB_ADDSTRING ? count : int(intptr_t(wParam));
      if (at < 0 || at > count) at = count;
      if (msg == LB_INSERTSTRING && intptr_t(wParam) > count) return LB_ERR;
      c->Items.insert(c->Items.begin() + at, t ? t : u"");
      if (c->Current >= at) ++c->Current;
      InvalidateRect(wnd, nullptr, TRUE);
      return at;
    }
    case LB_DELETESTRING: {
      const int at = int(intptr_t(wParam));
      if (at < 0 || at >= count) return LB_ERR;
      c->Items.erase(c->Items.begin() + at);
      if (c->Current == at) c->Current = -1;
      else if (c->Current > at) --c->Current;
      InvalidateRect(wnd, nullptr, TRUE);
      return count - 1;
    }
    case LB_RESETCONTENT:
      c->Items.clear();
      c->Current = -1;
      c->Top = 0;
      InvalidateRect(wnd, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT: return count;
    case LB_GETCURSEL: return c->Current;
    case LB_SETCURSEL: {
      const int at = int(intptr_t(wParam));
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
      const int at = y >= 0 ? c->Top + y / ItemHeight() : -1;
      if (at >= 0 && at < count) {
        Select(wnd, *c, at, true);
        if (msg == WM_LBUTTONDBLCLK && (StyleOf(wnd) & LBS_NOTIFY)) Notify(wnd, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (count == 0) return 0;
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
    case WM_PAINT:
      PaintListBox(wnd, *c);
      ValidateRect(wnd, nullptr);
      return 0;
    default:
      return DefWindowProcW(wnd, msg, wParam, lParam);
  }
}

const TWndProcRecord kButtonProc{&ButtonProc, nullptr};
const TWndProcRecord kEditProc{&EditProc, nullptr};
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

namespace UserCore {

void EnsureSystemClasses() {
  auto& s = S();
  {
    TGuard g(s.Lock);
    if (s.SystemClassesRegistered) return;
    s.SystemClassesRegistered = true;
  }
  RegisterSystemClass(WC_BUTTON, &kButtonProc, CS_DBLCLKS);
  RegisterSystemClass(WC_EDIT, &kEditProc, CS_DBLCLKS, IDC_IBEAM);
  RegisterSystemClass(WC_STATIC, &kStaticProc, 0);
  RegisterSystemClass(WC_LISTBOX, &kListBoxProc, CS_DBLCLKS);
  RegisterDialogClass();
}

}  // namespace UserCore

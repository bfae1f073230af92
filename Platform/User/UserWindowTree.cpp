// The window tree: handles with generation counts, window classes, creating and destroying
// windows, their longs, text and state (the default window procedure: UserDefWindowProc.cpp).
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace UserCore {

// ---- handles -----------------------------------------------------------------------------------
// A handle is the slot index plus one in the low half and the slot's generation in the high
// half, so a handle of a destroyed window never finds the slot's next window.
namespace {
// The plus one keeps the low half from being zero for slot 0: index 0 with generation 1 gives
// 0x100000001, and index 2 with generation 3 gives 0x300000003.
HWND MakeHandle(uint32_t index, uint32_t generation) {
  return reinterpret_cast<HWND>((uintptr_t(generation) << 32) | uintptr_t(index + 1));
}
// Undoes the plus one of MakeHandle. A null handle wraps round to 0xFFFFFFFF, which the bounds
// test in Find turns into "no such window".
uint32_t SlotIndex(HWND wnd) { return uint32_t(reinterpret_cast<uintptr_t>(wnd) & 0xFFFFFFFFu) - 1; }

// The screen position of a window's top-left pixel: its rectangle moved by its parents'
// client areas.
POINT WindowOrigin(const std::shared_ptr<TWindow>& w) {
  POINT p{w->Rect.left, w->Rect.top};
  HWND parent = w->Parent;
  while (parent) {
    auto pw = Find(parent);
    // An ancestor that is already gone ends the walk, and the sum reached so far is the answer.
    if (!pw) break;
    // A child's rectangle is relative to its parent's client area, so the parent's border band
    // counts too. A child at 5,5 in a parent at 100,100 with a band of 8 and 30 lands at 113,135.
    p.x += pw->Rect.left + pw->Nc.left;
    p.y += pw->Rect.top + pw->Nc.top;
    parent = pw->Parent;
  }
  return p;
}

// The class registered under the name, or null (state lock held).
std::shared_ptr<TClass> FindClass(const char16_t* name) {
  const std::u16string key = LowerKey(name);
  for (auto& c : S().Classes)
    if (c->Key == key) return c;
  return nullptr;
}
}  // namespace

// Turns a handle into its record, or null when the slot, the generation or the Dead flag says the
// window is gone. Many callers already hold the state lock, so the lock must stay re-entrant. The
// shared pointer keeps the record readable even if the window is destroyed meanwhile.
std::shared_ptr<TWindow> Find(HWND wnd) {
  const uint32_t index = SlotIndex(wnd);
  const uint32_t generation = uint32_t(reinterpret_cast<uintptr_t>(wnd) >> 32);
  auto& s = S();
  TGuard g(s.Lock);
  if (index >= s.Slots.size()) return nullptr;
  TSlot& slot = s.Slots[index];
  if (slot.Generation != generation || !slot.Window || slot.Window->Dead) return nullptr;
  return slot.Window;
}

// Climbs the Parent links, not the owners. A null handle or a dead link on the way gives null, so
// callers can't mistake a detached child for a top-level window.
HWND TopLevelOf(HWND wnd) {
  HWND h = wnd;
  for (;;) {
    auto w = Find(h);
    if (!w) return nullptr;
    if (!w->Parent) return h;
    h = w->Parent;
  }
}

// ---- positions in the tree ---------------------------------------------------------------------------------------

RECT ScreenRect(const std::shared_ptr<TWindow>& w) {
  const POINT o = WindowOrigin(w);
  return RECT{o.x, o.y, o.x + (w->Rect.right - w->Rect.left), o.y + (w->Rect.bottom - w->Rect.top)};
}

// Takes the border bands off the screen rectangle. When the bands are wider than the window, the
// maximum keeps the area empty instead of inverted: a 10 wide window with bands of 8 and 8 gets a
// client width of 0, not -6.
RECT ClientScreenRect(const std::shared_ptr<TWindow>& w) {
  const RECT r = ScreenRect(w);
  return RECT{r.left + w->Nc.left, r.top + w->Nc.top, std::max(r.left + w->Nc.left, r.right - w->Nc.right),
              std::max(r.top + w->Nc.top, r.bottom - w->Nc.bottom)};
}

// Asks the window procedure how much of a child the client area takes, and answers true when the
// border band changed. The rectangle is copied under the lock and the message sent after releasing
// it, as the handler may run arbitrary code. Top-level windows are left alone.
bool RecalcNonClient(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return false;
  RECT r;
  {
    TGuard g(S().Lock);
    if (!w->Parent) return false;
    r = w->Rect;
  }
  RECT client = r;
  Send(wnd, WM_NCCALCSIZE, FALSE, LPARAM(&client));
  client.left = std::clamp(client.left, r.left, r.right);
  // The right edge is clamped against the already clamped left one, so the order matters: whatever
  // the handler wrote, the client area stays inside the window and never inverts.
  client.right = std::clamp(client.right, client.left, r.right);
  client.top = std::clamp(client.top, r.top, r.bottom);
  client.bottom = std::clamp(client.bottom, client.top, r.bottom);
  const RECT band{client.left - r.left, client.top - r.top, r.right - client.right, r.bottom - client.bottom};
  TGuard g(S().Lock);
  if (band == w->Nc) return false;
  w->Nc = band;
  w->NcPending = true;
  return true;
}

namespace {
// Moves a child within its parent's sibling list: to the front or to the back.
void MoveAmongSiblings(const std::shared_ptr<TWindow>& w, bool front) {
  auto p = Find(w->Parent);
  if (!p) return;
  auto& c = p->Children;
  // Removing first means the handle can't end up in the list twice, and a handle that was missing
  // is simply added.
  c.erase(std::remove(c.begin(), c.end(), w->Handle), c.end());
  if (front) c.insert(c.begin(), w->Handle);
  else c.push_back(w->Handle);
}
}  // namespace

// Hands out a copy, so the caller can walk it without the lock while messages create, destroy or
// reorder children.
std::vector<HWND> ChildrenOf(HWND wnd) {
  TGuard g(S().Lock);
  auto w = Find(wnd);
  return w ? w->Children : std::vector<HWND>{};
}

// A window counts as its own descendant here; IsChild excludes that case itself. A dead link or
// the top of the tree ends the walk with false.
bool IsSelfOrDescendant(HWND wnd, HWND ancestor) {
  TGuard g(S().Lock);
  for (HWND h = wnd; h;) {
    if (h == ancestor) return true;
    auto w = Find(h);
    if (!w) return false;
    h = w->Parent;
  }
  return false;
}

void PlaceAfterSibling(HWND wnd, HWND sibling) {
  TGuard g(S().Lock);
  auto w = Find(wnd);
  if (!w || !w->Parent || wnd == sibling) return;
  auto p = Find(w->Parent);
  if (!p) return;
  auto& c = p->Children;
  // Tested before anything is removed: the insertion below steps one past the sibling, which would
  // run off the end if the sibling weren't in this list.
  if (std::find(c.begin(), c.end(), sibling) == c.end()) return;
  c.erase(std::remove(c.begin(), c.end(), wnd), c.end());
  // The sibling is looked up again because the erase may have shifted it. With children A, B, C,
  // placing A after C first leaves B, C and then gives B, C, A.
  c.insert(std::find(c.begin(), c.end(), sibling) + 1, wnd);
}

// Lists run from front to back, so the back is the end of the parent's child list, or of the Z
// order for a top-level window.
void SendToBack(HWND wnd) {
  auto& s = S();
  TGuard g(s.Lock);
  auto w = Find(wnd);
  if (!w) return;
  if (w->Parent) {
    MoveAmongSiblings(w, false);
    return;
  }
  auto& z = s.ZOrder;
  z.erase(std::remove(z.begin(), z.end(), wnd), z.end());
  z.push_back(wnd);
}

void BringToFront(HWND wnd) {
  auto& s = S();
  TGuard g(s.Lock);
  auto w = Find(wnd);
  if (!w) return;
  if (w->Parent) {
    MoveAmongSiblings(w, true);
    return;
  }
  auto& z = s.ZOrder;
  z.erase(std::remove(z.begin(), z.end(), wnd), z.end());
  // A topmost window goes to the very front, any other one behind the leading run of topmost
  // windows. Bringing B forward in T1, T2, A, B stops at index 2 and gives T1, T2, B, A.
  size_t at = 0;
  if (!(w->ExStyle & WS_EX_TOPMOST)) {
    while (at < z.size()) {
      auto o = Find(z[at]);
      if (!o || !(o->ExStyle & WS_EX_TOPMOST)) break;
      ++at;
    }
  }
  z.insert(z.begin() + long(at), wnd);
}

namespace {

// Tears a window down in a fixed order: owned windows, native window, capture, focus and
// activation, WM_DESTROY, children, WM_NCDESTROY, and last the slot. The handle must stay findable
// until the final step, or the two messages would not reach the procedure.
void DestroyOnGui(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return;
  auto& s = S();
  std::vector<HWND> owned, children;
  bool visibleChild = false;
  {
    TGuard g(s.Lock);
    // A handler of one of the messages below may destroy the same window again; that second call
    // ends here.
    if (w->Destroying) return;
    w->Destroying = true;
    // Noted now because the visible bit is cleared further down, long before the parent is asked
    // to repaint.
    visibleChild = w->Parent && (w->Style & WS_VISIBLE);
    // The handles are collected first and acted on later without the lock, since each nested
    // destruction sends messages and changes the slots.
    for (auto& slot : s.Slots) {
      auto& o = slot.Window;
      if (!o || o->Dead || o.get() == w.get()) continue;
      if (o->Owner == wnd) owned.push_back(o->Handle);
      if (o->Parent == wnd) children.push_back(o->Handle);
    }
  }
  for (HWND o : owned) DestroyOnGui(o);
  Backend().DestroyNative(wnd);
  HWND capture, active, focus;
  {
    TGuard g(s.Lock);
    capture = s.Capture;
    active = s.Active;
    focus = s.Focus;
    std::erase_if(s.Timers, [&](const TTimerRec& t) { return t.Wnd == wnd; });
    w->Style &= ~WS_VISIBLE;
  }
  if (capture == wnd) ReleaseCapture();
  // Focus anywhere in the subtree is dropped. It is compared again under the lock so that a focus
  // set in the meantime isn't wiped.
  if (focus && IsSelfOrDescendant(focus, wnd)) {
    TGuard g(s.Lock);
    if (s.Focus == focus) s.Focus = nullptr;
  }
  if (active == wnd) Deactivate(wnd);
  Send(wnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyOnGui(c);
  Send(wnd, WM_NCDESTROY, 0, 0);
  {
    TGuard g(s.Lock);
    w->Dead = true;
    const uint32_t index = SlotIndex(wnd);
    // The slot is released only if it still holds this very record. Raising the generation is what
    // makes old handles fail once the slot is reused.
    if (index < s.Slots.size() && s.Slots[index].Window == w) {
      s.Slots[index].Window.reset();
      ++s.Slots[index].Generation;
      s.FreeSlots.push_back(index);
    }
    s.ZOrder.erase(std::remove(s.ZOrder.begin(), s.ZOrder.end(), wnd), s.ZOrder.end());
    if (auto p = Find(w->Parent)) std::erase(p->Children, wnd);
    if (s.Focus == wnd) s.Focus = nullptr;
    if (s.Active == wnd) s.Active = nullptr;
    if (s.LastClick.Wnd == wnd) s.LastClick = TClick{};
  }
  // what the child covered repaints, unless its parent goes with it
  if (visibleChild)
    if (auto p = Find(w->Parent); p && !p->Destroying) InvalidateUncovered(w->Parent, w->Rect);
}

// Builds the record, gives it a slot and handle, then lets the procedure accept it through
// WM_NCCREATE and WM_CREATE. Null comes back for an unknown class, a child without a valid parent,
// a refusal by either message, or a window destroyed by its own handler.
HWND CreateOnGui(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                 int x, int y, int width, int height, HWND parent, void* menu, void* param) {
  auto& s = S();
  EnsureSystemClasses();
  std::shared_ptr<TClass> cls;
  {
    TGuard g(s.Lock);
    cls = FindClass(className);
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if ((style & WS_CHILD) && !Find(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only x and width are tested for the default marker; each resets its partner as well, so a
  // default x discards the given y.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  auto w = std::make_shared<TWindow>();
  w->Class = cls;
  w->Proc = cls->Wc.lpfnWndProc;
  // The window starts hidden whatever the caller asked. ShowWindow at the end makes it visible,
  // after WM_CREATE has prepared it.
  w->Style = style & ~WS_VISIBLE;
  w->ExStyle = exStyle;
  w->Rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->NormalRect = w->Rect;
  if (style & WS_CHILD) {
    w->Parent = parent;
    // For a child the menu argument carries the control id, not a menu.
    w->Id = LONG_PTR(reinterpret_cast<uintptr_t>(menu));
  } else {
    // An owner is raised to its top-level window, so passing a button as parent makes the form
    // that holds it the owner. An invalid parent means no owner.
    w->Owner = Find(parent) ? TopLevelOf(parent) : nullptr;
    w->Store = std::make_shared<TBackingStore>();
    w->Store->Resize(std::max(0, width), std::max(0, height));
  }
  w->Extra.assign(size_t(std::max(0, cls->Wc.cbWndExtra)), 0);
  w->Instance = cls->Wc.hInstance;
  {
    TGuard g(s.Lock);
    uint32_t index;
    // Freed slots are reused, the last freed first. The record and handle are set under one lock,
    // so no other thread sees a window without its handle.
    if (!s.FreeSlots.empty()) {
      index = s.FreeSlots.back();
      s.FreeSlots.pop_back();
    } else {
      index = uint32_t(s.Slots.size());
      s.Slots.emplace_back();
    }
    s.Slots[index].Window = w;
    w->Handle = MakeHandle(index, s.Slots[index].Generation);
    if (w->Parent)
      if (auto p = Find(w->Parent)) p->Children.push_back(w->Handle);
  }
  if (!w->Parent) BringToFront(w->Handle);
  HWND wnd = w->Handle;
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = cls->Wc.hInstance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = LONG(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  bool ok = false;
  try {
    // Either message may destroy the window, so the handle is looked up after each. The border
    // band is computed between them, so that WM_CREATE already sees the right client area.
    ok = Send(wnd, WM_NCCREATE, 0, LPARAM(&cs)) != 0 && Find(wnd);
    if (ok) RecalcNonClient(wnd);
    ok = ok && Find(wnd) && Send(wnd, WM_CREATE, 0, LPARAM(&cs)) != -1 && Find(wnd);
  } catch (...) {
    // An exception from a handler must not leave a half-made window in the tree; it is destroyed
    // and the exception goes on to the caller.
    DestroyOnGui(wnd);
    throw;
  }
  if (!ok) {
    DestroyOnGui(wnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(wnd, SW_SHOW);
  return wnd;
}

// Sends a style change through WM_STYLECHANGING / WM_STYLECHANGED.
LONG_PTR SetStyleOnGui(HWND wnd, int index, DWORD value) {
  auto w = Find(wnd);
  if (!w) return 0;
  STYLESTRUCT ss;
  {
    TGuard g(S().Lock);
    ss.styleOld = index == GWL_STYLE ? w->Style : w->ExStyle;
  }
  ss.styleNew = value;
  // The procedure gets a pointer to the structure and may edit styleNew, so the value stored below
  // is read back from it, not from the argument.
  Send(wnd, WM_STYLECHANGING, WPARAM(index), LPARAM(&ss));
  if (!Find(wnd)) return 0;
  {
    TGuard g(S().Lock);
    if (index == GWL_STYLE) {
      // visibility goes through ShowWindow, not the style long
      w->Style = (ss.styleNew & ~WS_VISIBLE) | (w->Style & WS_VISIBLE);
    } else {
      w->ExStyle = ss.styleNew;
    }
  }
  Send(wnd, WM_STYLECHANGED, WPARAM(index), LPARAM(&ss));
  SyncNative(w);
  return LONG_PTR(ss.styleOld);
}

// Its address alone matters: it serves as the module instance handle.
int gInstanceTag;

// Stores a window long into its field, pointer or number, and answers the old value.
template <typename T>
LONG_PTR ExchangeLong(T& field, LONG_PTR value) {
  // The constexpr test keeps the other branch from being compiled, as a number can't be exchanged
  // by reinterpret_cast nor a pointer by plain conversion.
  if constexpr (std::is_pointer_v<T>)
    return LONG_PTR(reinterpret_cast<intptr_t>(std::exchange(field, reinterpret_cast<T>(value))));
  else
    return std::exchange(field, value);
}

}  // namespace

}  // namespace UserCore

using namespace UserCore;

// ---- classes ------------------------------------------------------------------------------------
HINSTANCE GetModuleInstance() { return &gInstanceTag; }

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = S();
  TGuard g(s.Lock);
  // Lookup and insertion share one lock, so two threads can't both register a name. Names compare
  // by their lower-case key: "Panel" and "PANEL" collide.
  if (FindClass(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<TClass>();
  c->Name = wc->lpszClassName;
  c->Key = LowerKey(wc->lpszClassName);
  c->Wc = *wc;
  // These point to strings of the caller that may not outlive the call; the name lives on in Name.
  c->Wc.lpszClassName = nullptr;
  c->Wc.lpszMenuName = nullptr;
  c->Atom = s.NextAtom++;
  s.Classes.push_back(c);
  return c->Atom;
}

BOOL UnregisterClassW(const char16_t* className, HINSTANCE) {
  auto& s = S();
  TGuard g(s.Lock);
  auto c = FindClass(className);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  // A class can't go while a live window uses it, since the window's procedure and extra bytes
  // came from it.
  for (auto& slot : s.Slots)
    if (slot.Window && !slot.Window->Dead && slot.Window->Class == c) {
      SetLastError(EBUSY);
      return FALSE;
    }
  std::erase(s.Classes, c);
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t* className, WNDCLASSW* wc) {
  EnsureSystemClasses();
  TGuard g(S().Lock);
  auto c = FindClass(className);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  if (wc) {
    *wc = c->Wc;
    // The name points into the class record, so the caller must not use it after the class is
    // gone.
    wc->lpszClassName = c->Name.c_str();
  }
  return TRUE;
}

// ---- windows --------------------------------------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, void* menu,
                     HINSTANCE, void* param) {
  Backend();
  if (OnGuiThread()) OwnQueue();
  HWND result = nullptr;
  // The result travels through a captured local, which relies on OnGui returning after the call
  // has finished.
  OnGui([&] {
    OwnQueue();
    result = CreateOnGui(exStyle, className, windowName, style, x, y, width, height, parent, menu, param);
  });
  return result;
}

BOOL DestroyWindow(HWND wnd) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  OnGui([&] { DestroyOnGui(wnd); });
  return TRUE;
}

BOOL IsWindow(HWND wnd) { return wnd == kDesktop || Find(wnd) != nullptr; }

// A window is visible when it and all its ancestors carry the style bit; one hidden parent hides
// the whole branch.
BOOL IsWindowVisible(HWND wnd) {
  for (HWND h = wnd; h;) {
    auto w = Find(h);
    if (!w || !(w->Style & WS_VISIBLE)) return FALSE;
    h = w->Parent;
  }
  return wnd != nullptr;
}

BOOL IsIconic(HWND wnd) {
  auto w = Find(wnd);
  return w && (w->Style & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND wnd) {
  auto w = Find(wnd);
  return w && (w->Style & WS_MAXIMIZE) ? TRUE : FALSE;
}
BOOL IsWindowUnicode(HWND wnd) { return Find(wnd) ? TRUE : FALSE; }

// The owner is reported for popup windows alone; an overlapped window with an owner answers null
// here, while GetWindow with GW_OWNER still shows it.
HWND GetParent(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return nullptr;
  if (w->Parent) return w->Parent;
  return (w->Style & WS_POPUP) ? w->Owner : nullptr;
}

HWND GetDesktopWindow() { return kDesktop; }

DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId) {
  if (!IsWindow(wnd)) return 0;
  if (processId) *processId = GetCurrentProcessId();
  return S().GuiThread;
}

LONG_PTR GetWindowLongPtrW(HWND wnd, int index) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  TGuard g(S().Lock);
  switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(reinterpret_cast<intptr_t>(w->Proc));
    case GWLP_HINSTANCE: return LONG_PTR(reinterpret_cast<intptr_t>(w->Instance));
    case GWLP_HWNDPARENT: return LONG_PTR(reinterpret_cast<intptr_t>(w->Parent ? w->Parent : w->Owner));
    case GWLP_ID: return w->Id;
    case GWL_STYLE: return LONG_PTR(w->Style);
    case GWL_EXSTYLE: return LONG_PTR(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    default:
      // The whole value must fit in the extra bytes: with 16 bytes, index 8 is the last valid one.
      // The copy by memcpy allows an unaligned index.
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->Extra.size()) {
        LONG_PTR v;
        memcpy(&v, w->Extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Style changes send messages, so they run on the GUI thread and before the lock is taken; the
  // other longs are exchanged right here.
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return RunOnGui([&]() -> LRESULT { return SetStyleOnGui(wnd, index, DWORD(value)); });
  TGuard g(S().Lock);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC: return ExchangeLong(w->Proc, value);
    case GWLP_HINSTANCE: return ExchangeLong(w->Instance, value);
    case GWLP_HWNDPARENT:
      // A child keeps its place in the tree whatever value is given; moving it is the work of
      // SetParent.
      if (!w->Parent) return ExchangeLong(w->Owner, value);
      return LONG_PTR(reinterpret_cast<intptr_t>(w->Owner));
    case GWLP_ID: return ExchangeLong(w->Id, value);
    case GWLP_USERDATA: return ExchangeLong(w->UserData, value);
    default:
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->Extra.size()) {
        memcpy(&old, w->Extra.data() + index, sizeof old);
        memcpy(w->Extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

int GetWindowTextLengthW(HWND wnd) { return int(SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0)); }

int GetWindowTextW(HWND wnd, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  return int(SendMessageW(wnd, WM_GETTEXT, WPARAM(size), LPARAM(reinterpret_cast<intptr_t>(buffer))));
}

BOOL SetWindowTextW(HWND wnd, const char16_t* text) {
  if (!Find(wnd)) return FALSE;
  return SendMessageW(wnd, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text))) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND wnd, BOOL enable) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    TGuard g(S().Lock);
    wasDisabled = (w->Style & WS_DISABLED) != 0;
    if (enable) w->Style &= ~WS_DISABLED;
    else w->Style |= WS_DISABLED;
  }
  // Equal means the window already was as asked, so no WM_ENABLE: disabling a disabled window
  // compares true with true. The answer is the earlier disabled state.
  if (wasDisabled == !enable) return wasDisabled;
  SendMessageW(wnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND wnd) {
  auto w = Find(wnd);
  return w && !(w->Style & WS_DISABLED) ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc || !proc->Function) return 0;
  return proc->Function(proc->Context, wnd, msg, wParam, lParam);
}

// ---- the tree ---------------------------------------------------------------------------------------
namespace {
// Compares a class or window name given in 8-bit text (ASCII compare, case-insensitive for
// classes) with the stored wide one.
bool SameText(const std::u16string& stored, const char* wanted, bool ignoreCase) {
  const size_t n = strlen(wanted);
  if (stored.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t a = stored[i], b = char16_t(uint8_t(wanted[i]));
    if (ignoreCase) {
      // Folding covers A to Z alone, by adding 32: 'B' (66) becomes 'b' (98).
      if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
      if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    }
    if (a != b) return false;
  }
  return true;
}
}  // namespace

HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName) {
  auto& s = S();
  TGuard g(s.Lock);
  std::vector<HWND> candidates;
  if (!parent || parent == kDesktop) {
    candidates = s.ZOrder;
  } else {
    auto p = Find(parent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    candidates = p->Children;
  }
  size_t from = 0;
  if (childAfter) {
    // The search resumes right behind this window, so passing each hit back in enumerates all
    // matches. A window not in the list ends it.
    auto it = std::find(candidates.begin(), candidates.end(), childAfter);
    if (it == candidates.end()) return nullptr;
    from = size_t(it - candidates.begin()) + 1;
  }
  for (size_t i = from; i < candidates.size(); ++i) {
    auto w = Find(candidates[i]);
    if (!w || w->Destroying) continue;
    if (className && !SameText(w->Class->Name, className, true)) continue;
    if (windowName && !SameText(w->Text, windowName, false)) continue;
    return w->Handle;
  }
  return nullptr;
}

HWND GetWindow(HWND wnd, UINT command) {
  auto& s = S();
  TGuard g(s.Lock);
  auto w = Find(wnd);
  if (!w) return nullptr;
  if (command == GW_CHILD) return w->Children.empty() ? nullptr : w->Children.front();
  if (command == GW_OWNER) return w->Owner;
  const std::vector<HWND>* list = &s.ZOrder;
  // Holds the parent record while list points into its children.
  std::shared_ptr<TWindow> p;
  if (w->Parent) {
    p = Find(w->Parent);
    if (!p) return nullptr;
    list = &p->Children;
  }
  auto it = std::find(list->begin(), list->end(), wnd);
  if (it == list->end() || list->empty()) return nullptr;
  switch (command) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return it + 1 == list->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list->begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

BOOL IsChild(HWND parent, HWND wnd) {
  return parent && wnd != parent && IsSelfOrDescendant(wnd, parent) ? TRUE : FALSE;
}

HWND SetParent(HWND wnd, HWND newParent) {
  auto w = Find(wnd);
  // Refuses a parent that is the window itself or lies below it, which would make a loop that the
  // upward walks never leave.
  if (!w || (newParent && !Find(newParent)) || (newParent && IsSelfOrDescendant(newParent, wnd))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old = nullptr;
  OnGui([&] {
    auto& s = S();
    bool wasTop, wasShownChild;
    RECT screen, place;
    {
      TGuard g(s.Lock);
      old = w->Parent ? w->Parent : kDesktop;
      wasTop = !w->Parent;
      wasShownChild = w->Parent && (w->Style & WS_VISIBLE);
      // Taken while the old parent is still linked, because the screen position is summed over the
      // parent chain.
      screen = ScreenRect(w);
      place = w->Rect;
      if (w->Parent)
        if (auto p = Find(w->Parent)) std::erase(p->Children, wnd);
    }
    if (newParent && newParent != kDesktop) {
      if (wasTop) Backend().DestroyNative(wnd);
      TGuard g(s.Lock);
      s.ZOrder.erase(std::remove(s.ZOrder.begin(), s.ZOrder.end(), wnd), s.ZOrder.end());
      w->Parent = newParent;
      w->Owner = nullptr;
      w->Style = (w->Style & ~WS_POPUP) | WS_CHILD;
      w->Store.reset();
      auto p = Find(newParent);
      p->Children.insert(p->Children.begin(), wnd);
      // The position stays the one it had in its old parent's client coordinates.
    } else {
      {
        TGuard g(s.Lock);
        w->Parent = nullptr;
        w->Nc = RECT{};
        w->Style &= ~WS_CHILD;
        // Detaching keeps the window where it was on screen: a child at 5,5 in a client area at
        // 108,130 becomes a top-level window at 113,135. It needs a backing store of its own from
        // now on.
        w->Rect = screen;
        w->Store = std::make_shared<TBackingStore>();
        w->Store->Resize(screen.right - screen.left, screen.bottom - screen.top);
      }
      BringToFront(wnd);
      SyncNative(w);
    }
    // Sends a message, so it comes after the locked block, once the new parent is in place.
    if (newParent && newParent != kDesktop) RecalcNonClient(wnd);
    if (wasShownChild) InvalidateUncovered(old, place);
    InvalidateAll(w);
  });
  return old;
}

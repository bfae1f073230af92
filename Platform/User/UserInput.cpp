// Input: the key and button state, the cursor, the low-level keyboard hooks, and the core's
// entries that turn a backend's input events into queued messages for their target windows.
#include "Platform/User/UserCursors.h"
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include <cstdlib>
#include <iterator>
#include <utility>

namespace UserCore {
namespace {

// The MK_ flags of mouse messages from the key state.
WPARAM MouseKeyFlags() {
  auto& s = S();
  WPARAM f = 0;
  // Bit 0x80 of a key's byte is its down state as SetKey keeps it; the low toggle bit plays no
  // part here.
  if (s.Keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (s.Keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (s.Keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (s.Keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (s.Keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

}  // namespace
}  // namespace UserCore

using namespace UserCore;

// ---- keyboard and mouse state -----------------------------------------------------------------------------
SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  TGuard g(S().Lock);
  const uint8_t k = S().Keys[vk];
  // The down bit moves to the top bit of the result and the toggle bit stays lowest: 0x81 becomes
  // 0x8001, which is negative as a SHORT.
  return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}
SHORT GetAsyncKeyState(int vk) { return SHORT(GetKeyState(vk) & 0x8000); }

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  POINT native;
  // The backend's own position wins; the stored point, set by input events and SetCursorPos, is
  // the fallback.
  if (Backend().CursorPos(native)) {
    *p = native;
    return TRUE;
  }
  TGuard g(S().Lock);
  *p = S().Cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  TGuard g(S().Lock);
  S().Cursor = POINT{x, y};
  return TRUE;
}

namespace {
// One handle per cursor: the system cursors, then the program's resource cursors.
constexpr uintptr_t kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                        32645, 32646, 32648, 32649, 32650, 32651};
constexpr uintptr_t kResourceCursors[] = {106, 107, 135};
// The addresses of these bytes serve as the handles, and their contents are not used. A handle's
// index also selects its shape in CursorShapeOf.
char gCursorHandles[std::size(kSystemCursors) + std::size(kResourceCursors)];
}  // namespace
// The name is read as an integer id, not as a string. A null instance searches the system ids, any
// other the resource ids, whose handles follow the system ones: id 107 gets index 14 + 1 = 15,
// which CursorShapeOf maps to Split107.
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name) {
  const auto id = reinterpret_cast<uintptr_t>(name);
  if (!instance) {
    for (size_t i = 0; i < std::size(kSystemCursors); ++i)
      if (kSystemCursors[i] == id) return &gCursorHandles[i];
  } else {
    for (size_t i = 0; i < std::size(kResourceCursors); ++i)
      if (kResourceCursors[i] == id) return &gCursorHandles[std::size(kSystemCursors) + i];
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}
TCursorShape CursorShapeOf(HCURSOR cursor) {
  // The order must match the two id tables, system cursors first. The assertion below catches a
  // differing count but not a wrong order.
  static constexpr TCursorShape kShapes[] = {
      TCursorShape::Arrow,    TCursorShape::IBeam,    TCursorShape::Wait,   TCursorShape::Cross,
      TCursorShape::UpArrow,  TCursorShape::SizeNWSE, TCursorShape::SizeNESW, TCursorShape::SizeWE,
      TCursorShape::SizeNS,   TCursorShape::SizeAll,  TCursorShape::No,     TCursorShape::Hand,
      TCursorShape::AppStarting, TCursorShape::Help,  TCursorShape::Split106, TCursorShape::Split107,
      TCursorShape::Split135};
  static_assert(std::size(kShapes) == std::size(gCursorHandles));
  const char* c = static_cast<const char*>(static_cast<const void*>(cursor));
  // A handle from outside the array, null included, shows the arrow.
  if (c < gCursorHandles || c >= gCursorHandles + std::size(gCursorHandles)) return TCursorShape::Arrow;
  return kShapes[size_t(c - gCursorHandles)];
}

HCURSOR GetCursor() {
  TGuard g(S().Lock);
  return S().CurrentCursor;
}
HCURSOR SetCursor(HCURSOR cursor) {
  TGuard g(S().Lock);
  S().CursorRemoved = cursor == nullptr;
  return std::exchange(S().CurrentCursor, cursor);
}
int ShowCursor(BOOL show) {
  TGuard g(S().Lock);
  // Each call moves the counter by one, so hides and shows nest, and the new count is returned.
  return show ? ++S().CursorCount : --S().CursorCount;
}
UINT GetDoubleClickTime() { return UINT(kDoubleClickMs); }

// ---- hooks ----------------------------------------------------------------------------------------------------
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
  if (kind != WH_KEYBOARD_LL || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto hook = std::make_shared<THook>(THook{proc});
  TGuard g(S().Lock);
  // The newest hook goes to the front and is therefore called first. The list owns the hook; the
  // returned pointer serves as its handle.
  S().KeyboardHooks.insert(S().KeyboardHooks.begin(), hook);
  return hook.get();
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& s = S();
  TGuard g(s.Lock);
  for (auto it = s.KeyboardHooks.begin(); it != s.KeyboardHooks.end(); ++it)
    if (it->get() == hook) {
      // Erasing drops the list's reference only. A call in progress holds its own shared pointer,
      // so a hook may remove itself while it runs.
      s.KeyboardHooks.erase(it);
      return TRUE;
    }
  return FALSE;
}

// Finds the hook after the given one, which is the next older. The end of the list or a hook no
// longer in it gives 0. The call is made after the lock is released, on a reference that keeps the
// hook alive.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<THook> next;
  {
    auto& s = S();
    TGuard g(s.Lock);
    auto& hooks = s.KeyboardHooks;
    for (size_t i = 0; i < hooks.size(); ++i)
      if (hooks[i].get() == hook) {
        if (i + 1 < hooks.size()) next = hooks[i + 1];
        break;
      }
  }
  if (!next) return 0;
  return next->Proc->Function(next->Proc->Context, code, wParam, lParam);
}

// ---- input -------------------------------------------------------------------------------------------------------
namespace {
// The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10, so of two
// adjoining windows just one contains the shared edge.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

HWND WindowFromScreenPoint(POINT p) {
  auto& s = S();
  TGuard g(s.Lock);
  for (HWND top : s.ZOrder) {
    auto w = Find(top);
    if (!w || !(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) continue;
    if (!Contains(w->Rect, p)) continue;
    // descend into the children under the point, front first; hidden and disabled ones
    // are passed over
    HWND found = top;
    for (bool descended = true; descended;) {
      descended = false;
      auto parent = Find(found);
      // A point on a window's frame or scroll bar stays with that window, because its children are
      // searched only for points in the client area.
      if (!parent || !Contains(ClientScreenRect(parent), p)) break;
      for (HWND ch : parent->Children) {
        auto c = Find(ch);
        if (!c || !(c->Style & WS_VISIBLE) || (c->Style & WS_DISABLED)) continue;
        if (Contains(ScreenRect(c), p)) {
          found = ch;
          descended = true;
          break;
        }
      }
    }
    return found;
  }
  return nullptr;
}

}  // namespace

HWND WindowFromPoint(POINT point) { return WindowFromScreenPoint(point); }

namespace {

// The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
// From 0x00 a press gives 0x81, a repeat 0x81, the release 0x01 and the next press 0x80. Callers
// hold the state lock.
void SetKey(UINT vk, bool down) {
  auto& k = S().Keys[vk & 0xFF];
  if (down) {
    if (!(k & 0x80)) k ^= 1;
    k |= 0x80;
  } else {
    k &= uint8_t(~0x80);
  }
}

// Keys go to the focus window, else the active one (state lock held).
HWND KeyTarget() { return S().Focus ? S().Focus : S().Active; }

// WM_NCMOUSEMOVE and the WM_NC button messages lie this far below their client forms.
constexpr UINT kNonClientShift = WM_MOUSEMOVE - WM_NCMOUSEMOVE;

// A pointer event over a child's non-client band (its scroll bars), or one while a scroll bar
// holds the pointer, arrives in its non-client form: the hit-test code and the screen point.
void QueueMouse(HWND target, UINT msg, WPARAM flags, POINT screen) {
  bool band = false;
  LRESULT hit = HTCLIENT;
  // While a scroll bar holds the pointer, the point may lie anywhere, so the code comes from the
  // recorded bar and not from a hit test.
  if (ScrollBarTracking() == target) {
    band = true;
    TGuard g(S().Lock);
    hit = S().ScrollBar == SB_VERT ? HTVSCROLL : HTHSCROLL;
  } else if (auto w = Find(target)) {
    bool capture;
    {
      TGuard g(S().Lock);
      capture = S().Capture != nullptr;
      // A capture switches the band test off, so events then arrive in client form even over the
      // band.
      band = !capture && w->Nc != RECT{} && !Contains(ClientScreenRect(w), screen);
    }
    if (band) hit = Send(target, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y));
  }
  if (band && msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) {
    // The shift is 0x200 - 0xA0 = 0x160, so WM_LBUTTONDOWN, 0x201, becomes 0xA1, WM_NCLBUTTONDOWN.
    // The hit code takes the place of the MK_ flags.
    QueueInput(target, msg - kNonClientShift, WPARAM(hit), MakeLParam(screen.x, screen.y), screen);
    return;
  }
  POINT c = screen;
  ScreenToClient(target, &c);
  QueueInput(target, msg, flags, MakeLParam(c.x, c.y), screen);
}

// The window a mouse event goes to: the capture window, else the one under the point; the
// cursor moves to the point first.
HWND MouseTarget(POINT screen) {
  HWND target;
  {
    TGuard g(S().Lock);
    S().Cursor = screen;
    target = S().Capture;
  }
  return target ? target : WindowFromScreenPoint(screen);
}
}  // namespace

// The hooks run before the key state changes or a message is queued, so they can still stop the
// event, and they see the state from before it.
void UserInputKey(UINT vk, bool down, bool extended) {
  auto& s = S();
  // The generic key goes into the message; the sided one into the key state as well.
  UINT generic = vk, sided = 0;
  switch (vk) {
    // A right Shift yields VK_SHIFT for the message and VK_RSHIFT for the state. A Shift, Control
    // or Alt that arrives without a side counts as the left one.
    case VK_LSHIFT: case VK_RSHIFT: generic = VK_SHIFT; sided = vk; break;
    case VK_LCONTROL: case VK_RCONTROL: generic = VK_CONTROL; sided = vk; break;
    case VK_LMENU: case VK_RMENU: generic = VK_MENU; sided = vk; break;
    case VK_SHIFT: sided = VK_LSHIFT; break;
    case VK_CONTROL: sided = VK_LCONTROL; break;
    case VK_MENU: sided = VK_LMENU; break;
    default: break;
  }
  bool altDown;
  {
    TGuard g(s.Lock);
    // Keys still holds the state before this event, so a press or release of Alt itself has to be
    // added by hand.
    altDown = (s.Keys[VK_MENU] & 0x80) != 0 || generic == VK_MENU;
    if (!down && generic == VK_MENU) altDown = false;
  }
  KBDLLHOOKSTRUCT ll;
  ll.vkCode = sided ? sided : vk;
  ll.flags = (extended ? LLKHF_EXTENDED : 0) | (altDown ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
  ll.time = DWORD(Now());
  std::shared_ptr<THook> first;
  {
    TGuard g(s.Lock);
    if (!s.KeyboardHooks.empty()) first = s.KeyboardHooks.front();
  }
  // Only the newest hook is called here; it reaches the older ones through CallNextHookEx. A
  // nonzero result drops the event, so GetKeyState does not see the key change either.
  if (first) {
    const WPARAM kind = down ? (altDown ? WM_SYSKEYDOWN : WM_KEYDOWN) : (altDown ? WM_SYSKEYUP : WM_KEYUP);
    if (first->Proc->Function(first->Proc->Context, HC_ACTION, kind, LPARAM(reinterpret_cast<intptr_t>(&ll))) != 0)
      return;
  }
  HWND target;
  bool wasDown, ctrl;
  {
    TGuard g(s.Lock);
    // This must be read before SetKey, since it becomes the previous-state bit that tells a repeat
    // from a first press.
    wasDown = (s.Keys[generic] & 0x80) != 0;
    SetKey(generic, down);
    if (sided) SetKey(sided, down);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) {
      const bool any = (s.Keys[VK_LSHIFT] | s.Keys[VK_RSHIFT]) & 0x80;
      // Releasing one Shift has just cleared the generic key, which must stay down while the other
      // Shift is held.
      if (!down && any) SetKey(VK_SHIFT, true);
    }
    ctrl = (s.Keys[VK_CONTROL] & 0x80) != 0;
    target = KeyTarget();
  }
  if (!target) return;
  // Alt together with Control counts as ordinary input, while F10 is a system key even without
  // Alt.
  const bool sys = (altDown && !ctrl) || generic == VK_F1 + 9 /* F10 */;
  // The low word is a repeat count of 1, bit 24 marks an extended key, 29 Alt, 30 a key that was
  // down before and 31 a release. A plain auto-repeat gives 0x40000001, a plain release
  // 0xC0000001.
  QueueInput(target, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), generic,
          LPARAM(1 | (extended ? (1 << 24) : 0) | (altDown ? (1 << 29) : 0) |
                 ((down ? wasDown : true) ? (1 << 30) : 0) | (down ? 0 : (1u << 31))));
}

void UserInputChar(char16_t ch) {
  HWND target;
  {
    TGuard g(S().Lock);
    target = KeyTarget();
  }
  if (target) QueueInput(target, WM_CHAR, ch, 1);
}

void UserInputMouseMove(POINT screen) {
  if (HWND target = MouseTarget(screen)) QueueMouse(target, WM_MOUSEMOVE, MouseKeyFlags(), screen);
}

void UserInputMouseButton(int button, bool down, POINT screen) {
  if (button < 0 || button > 2) return;
  static const UINT vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  auto& s = S();
  {
    TGuard g(s.Lock);
    // The state changes before the flags are built, so a press carries its own MK_ flag and a
    // release does not. It changes even when no window is hit.
    SetKey(vks[button], down);
  }
  HWND target = MouseTarget(screen);
  if (!target) return;
  UINT msg = down ? downs[button] : downs[button] + 1;
  if (down) {
    HWND top = TopLevelOf(target);
    // An inactive window is asked first and is activated only if it answers MA_ACTIVATE. The click
    // is queued either way, provided the target still exists afterwards.
    if (top && top != GetActiveWindow() && SendMessageW(target, WM_MOUSEACTIVATE, WPARAM(reinterpret_cast<uintptr_t>(top)), 0) == MA_ACTIVATE)
      SetActiveWindow(top);
    auto w = Find(target);
    if (!w) return;
    const uint64_t now = Now();
    TGuard g(s.Lock);
    TClick& last = s.LastClick;
    // The class must ask for double clicks, and window and button must match the last press. After
    // a press at (100, 100), one at (102, 98) in time counts, while one at (103, 100) does not.
    const bool dbl = (w->Class->Wc.style & CS_DBLCLKS) && last.Wnd == target && last.Button == button &&
                     now - last.Time <= kDoubleClickMs && std::abs(screen.x - last.Pt.x) <= 2 &&
                     std::abs(screen.y - last.Pt.y) <= 2;
    if (dbl) {
      msg = downs[button] + 2;
      // Forgetting the press makes a third quick click a plain one, not a second double click.
      last = TClick{};
    } else {
      last = TClick{target, button, now, screen};
    }
  }
  QueueMouse(target, msg, MouseKeyFlags(), screen);
}

void UserInputWheel(int delta, POINT screen) {
  HWND target;
  {
    TGuard g(S().Lock);
    S().Cursor = screen;
    target = KeyTarget();
  }
  // The wheel goes to the window that gets the keys; the one under the pointer is used only when
  // there is neither focus nor active window.
  if (!target) target = WindowFromScreenPoint(screen);
  if (!target) return;
  // The casts keep a negative delta inside the high word: -120 becomes 0xFF88, and with Control
  // held the value is 0xFF880008.
  QueueInput(target, WM_MOUSEWHEEL, WPARAM((uint32_t(uint16_t(int16_t(delta))) << 16) | uint32_t(MouseKeyFlags())),
          MakeLParam(screen.x, screen.y), screen);
}

void UserInputActivate(HWND wnd, bool active) {
  if (!Find(wnd)) return;
  // A loss reported for a window that is no longer active is ignored, so a late report does not
  // deactivate its successor.
  if (active) SetActiveWindow(wnd);
  else if (GetActiveWindow() == wnd) SetActiveWindow(nullptr);
}

void UserInputClose(HWND wnd) {
  // The close request is queued as a system command, so the window's own handling decides what
  // happens.
  if (Find(wnd)) PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void UserInputBounds(HWND wnd, const RECT& r) {
  RECT now;
  // A report that matches the known rectangle ends here, so bounds the backend reports back after
  // a sync start no further round.
  if (!GetWindowRect(wnd, &now) || now == r) return;
  RECT wanted = r;
  // A size change is offered to the window first; what it answers is what the window gets
  // (and what the native window is set back to).
  if (wanted.right - wanted.left != now.right - now.left || wanted.bottom - wanted.top != now.bottom - now.top)
    Send(wnd, WM_SIZING, WMSZ_BOTTOMRIGHT, LPARAM(reinterpret_cast<intptr_t>(&wanted)));
  SetWindowPosOnGui(wnd, nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                    SWP_NOZORDER | SWP_NOACTIVATE);
}


/*
 * Turns raw key, mouse and wheel messages into handler calls with a shift state. Each decoder
 * answers false, without calling its handler, for a message of another kind, so a window procedure
 * can try them in turn. A key handler may change the key, and the change is written back into the
 * message.
 */
#include "ZoDir/Application2/winInput.h"

#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxUnits.h"

UINT WheelMessage = WM_MOUSEWHEEL;

namespace {
TUnitRegistration gWinInputUnit(1413, "winInput", [] { WheelMessage = RegisterWindowMessageW(u"MSWHEEL_ROLLMSG"); });

bool Down(UINT vk) { return (GetKeyState(int(vk)) & 0x8000) != 0; }
// The 16-bit cast keeps the sign, since a position can lie left of or above the origin: 0xFFFB
// gives -5.
int32_t LowSigned(uintptr_t v) { return int16_t(uint16_t(v & 0xFFFF)); }
int32_t HighSigned(uintptr_t v) { return int16_t(uint16_t((v >> 16) & 0xFFFF)); }

WPARAM CurrentMouseKeys() {
  WPARAM k = 0;
  if (Down(VK_SHIFT)) k |= MK_SHIFT;
  if (Down(VK_CONTROL)) k |= MK_CONTROL;
  if (Down(VK_LBUTTON)) k |= MK_LBUTTON;
  if (Down(VK_RBUTTON)) k |= MK_RBUTTON;
  if (Down(VK_MBUTTON)) k |= MK_MBUTTON;
  return k;
}

void ReportKey(HWND wnd, const TWndMessage& msg, uint16_t& key, int32_t kind, const TKeyHandlerFn& handler) {
  const uint32_t shift = KeyShiftState(msg.LParam);
  // A non-Unicode window delivers characters as ANSI code page bytes, so they are widened to
  // UTF-16 here. With Ctrl down, or when the conversion fails, the value stays as it came.
  if (kind == 2 && !(shift & 0x08) && !IsWindowUnicode(wnd)) {
    const char byte = char(key & 0xFF);
    char16_t wide = 0;
    if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1) == 1) key = uint16_t(wide);
  }
  handler(shift, key, kind);
}
}  // namespace

uint32_t MouseShiftState(WPARAM keys) {
  uint32_t s = 0;
  if (keys & MK_SHIFT) s |= 0x02;
  if (keys & MK_CONTROL) s |= 0x08;
  if (keys & MK_LBUTTON) s |= 0x10;
  if (keys & MK_RBUTTON) s |= 0x20;
  if (keys & MK_MBUTTON) s |= 0x40;
  if (Down(VK_LWIN) || Down(VK_RWIN)) s |= 0x01;
  if (Down(VK_MENU)) s |= 0x04;
  return s;
}

uint32_t KeyShiftState(LPARAM lParam) {
  uint32_t s = 0;
  if (Down(VK_LWIN) || Down(VK_RWIN)) s |= 0x01;
  if (Down(VK_SHIFT)) s |= 0x02;
  if (Down(VK_CONTROL)) s |= 0x08;
  // Alt comes from the message's context bit, not from the key state.
  if (lParam & (1 << 29)) s |= 0x04;
  return s;
}

bool DecodeKeyMessage(HWND wnd, TWndMessage& msg, const TKeyHandlerFn& handler) {
  int32_t kind;
  switch (msg.Msg) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: kind = 1; break;
    case WM_KEYUP: case WM_SYSKEYUP: kind = 0; break;
    case WM_CHAR: case WM_SYSCHAR: kind = 2; break;
    default: return false;
  }
  // Kept apart because the handler may change key, while the Ctrl test below needs the key that
  // was pressed.
  const uint16_t original = uint16_t(msg.WParam & 0xFFFF);
  uint16_t key = original;
  ReportKey(wnd, msg, key, kind, handler);
  // Ctrl with a letter gives no character message of its own: report one for the letter.
  if (kind == 1 && (KeyShiftState(msg.LParam) & 0x08) && original >= 'A' && original <= 'Z') {
    uint16_t ch = original;
    ReportKey(wnd, msg, ch, 2, handler);
  }
  // Only the low word is replaced; a change made in the extra character call is dropped.
  msg.WParam = (msg.WParam & ~WPARAM(0xFFFF)) | key;
  return true;
}

bool DecodeMouseMessage(HWND, const TWndMessage& msg, const TMouseHandlerFn& handler) {
  int32_t button, action;
  switch (msg.Msg) {
    case WM_MOUSEMOVE: button = 0; action = 0; break;
    case WM_LBUTTONDOWN: button = 1; action = 1; break;
    case WM_LBUTTONUP: button = 1; action = 2; break;
    case WM_LBUTTONDBLCLK: button = 1; action = 3; break;
    case WM_RBUTTONDOWN: button = 4; action = 1; break;
    case WM_RBUTTONUP: button = 4; action = 2; break;
    case WM_RBUTTONDBLCLK: button = 4; action = 3; break;
    case WM_MBUTTONDOWN: button = 5; action = 1; break;
    case WM_MBUTTONUP: button = 5; action = 2; break;
    case WM_MBUTTONDBLCLK: button = 5; action = 3; break;
    default: return false;
  }
  const uint32_t shift = MouseShiftState(msg.WParam);
  const int32_t x = LowSigned(uintptr_t(msg.LParam)), y = HighSigned(uintptr_t(msg.LParam));
  // Windows sends the double-click message in place of the second button-down, so a press is
  // reported first and the release that follows has its match.
  if (action == 3) handler(shift, x, y, button, 1);
  handler(shift, x, y, button, action);
  return true;
}

bool DecodeWheelMessage(HWND wnd, const TWndMessage& msg, const TWheelHandlerFn& handler) {
  int32_t delta;
  uint32_t shift;
  if (msg.Msg == WM_MOUSEWHEEL) {
    delta = HighSigned(msg.WParam);
    shift = MouseShiftState(msg.WParam & 0xFFFF);
  } else if (msg.Msg == WheelMessage) {
    delta = int32_t(uint32_t(msg.WParam));
    shift = MouseShiftState(CurrentMouseKeys());
  } else {
    return false;
  }
  // Wheel messages carry screen coordinates, unlike the other mouse messages; without a window
  // they are passed on unconverted.
  POINT p{LowSigned(uintptr_t(msg.LParam)), HighSigned(uintptr_t(msg.LParam))};
  if (wnd) ScreenToClient(wnd, &p);
  // Counts whole notches of 120: 240 gives 2, -120 gives -1 and 60 gives 0.
  handler(shift, p.x, p.y, delta / WHEEL_DELTA);
  return true;
}

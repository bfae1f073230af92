// Decoding of key, mouse and wheel messages into the framework's calls with a shift state
// (0x01 Windows key, 0x02 Shift, 0x04 Alt, 0x08 Ctrl, 0x10 left, 0x20 right, 0x40 middle
// button). Mouse buttons: 1 left, 4 right, 5 middle; actions: 0 move, 1 down, 2 up,
// 3 double-click; key kinds: 0 up, 1 down, 2 character.
#pragma once

#include "ZoDir/Win32/winHooks.h"

#include <functional>

using TKeyHandlerFn = std::function<void(uint32_t shift, uint16_t& key, int32_t kind)>;
using TMouseHandlerFn = std::function<void(uint32_t shift, int32_t x, int32_t y, int32_t button, int32_t action)>;
using TWheelHandlerFn = std::function<void(uint32_t shift, int32_t x, int32_t y, int32_t delta)>;

uint32_t MouseShiftState(WPARAM keys);
uint32_t KeyShiftState(LPARAM lParam);
bool DecodeKeyMessage(HWND wnd, TWndMessage& msg, const TKeyHandlerFn& handler);
bool DecodeMouseMessage(HWND wnd, const TWndMessage& msg, const TMouseHandlerFn& handler);
bool DecodeWheelMessage(HWND wnd, const TWndMessage& msg, const TWheelHandlerFn& handler);

// A second message number accepted as a wheel message ("MSWHEEL_ROLLMSG": the whole wParam is
// the delta, lParam the screen position).
extern UINT WheelMessage;

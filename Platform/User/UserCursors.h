// What the cursor handles of LoadCursorW stand for, and the program's own cursors drawn in
// code: 32 x 32 monochrome, hot spot (9, 9). The SDL backend shows them as SDL system cursors
// and cursors made from these bits.
#pragma once

#include "Platform/User/UserWindows.h"

#include <array>
#include <cstdint>

enum class TCursorShape {
  Arrow, IBeam, Wait, Cross, UpArrow, SizeNWSE, SizeNESW, SizeWE, SizeNS, SizeAll, No, Hand, AppStarting, Help,
  Split106,  // one vertical bar with arrows to the left and right
  Split107,  // two vertical bars with arrows to the left and right
  Split135,  // two horizontal bars with arrows up and down
};

// The shape of a handle from LoadCursorW; the arrow for null or a handle it did not give.
TCursorShape CursorShapeOf(HCURSOR cursor);

inline constexpr int kResourceCursorSide = 32;
inline constexpr int kResourceCursorHotSpot = 9;
// The bits of a resource cursor shape, rows of 4 bytes from the top, the high bit leftmost:
// data 1 with mask 1 is black, data 0 with mask 1 white, mask 0 transparent. False for the
// system shapes.
using TCursorBits = std::array<uint8_t, kResourceCursorSide * kResourceCursorSide / 8>;
bool ResourceCursorBits(TCursorShape shape, TCursorBits& data, TCursorBits& mask);

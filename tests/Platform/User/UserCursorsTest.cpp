/*
 * Checks how cursor handles map to shapes and how the program's own cursors are drawn. The second
 * half reads two 32 x 32 one-bit images pixel by pixel: the mask says what is opaque, and the data
 * says which opaque pixels are black.
 */
#include "Platform/User/UserCursors.h"

#include <gtest/gtest.h>

namespace {

// Each row takes 4 bytes with the leftmost pixel in the highest bit: (9,1) is byte 5, bit 0x40.
bool Bit(const TCursorBits& b, int x, int y) { return b[size_t(y * 4 + x / 8)] & (0x80 >> (x % 8)); }

TEST(Cursors, HandlesTellTheirShapes) {
  EXPECT_EQ(CursorShapeOf(LoadCursorW(nullptr, IDC_HAND)), TCursorShape::Hand);
  EXPECT_EQ(CursorShapeOf(LoadCursorW(nullptr, IDC_SIZEWE)), TCursorShape::SizeWE);
  EXPECT_EQ(CursorShapeOf(LoadCursorW(nullptr, IDC_HELP)), TCursorShape::Help);
  auto own = [](uintptr_t id) {
    return CursorShapeOf(LoadCursorW(GetModuleInstance(), reinterpret_cast<const char16_t*>(id)));
  };
  EXPECT_EQ(own(106), TCursorShape::Split106);
  EXPECT_EQ(own(107), TCursorShape::Split107);
  EXPECT_EQ(own(135), TCursorShape::Split135);
  EXPECT_EQ(CursorShapeOf(nullptr), TCursorShape::Arrow);
  // The address of a local was never handed out as a cursor, so it falls back to the arrow just as
  // null does.
  int other = 0;
  EXPECT_EQ(CursorShapeOf(&other), TCursorShape::Arrow);
}

TEST(Cursors, TheProgramsOwnAreDrawnAroundTheirHotSpot) {
  TCursorBits data, mask;
  // The arrow has no drawn image of its own, so no bits are given.
  EXPECT_FALSE(ResourceCursorBits(TCursorShape::Arrow, data, mask));
  struct TCase {
    TCursorShape Shape;
    int InkX[3], InkY[3];   // black pixels: a bar and both arrow tips
    int ClearX, ClearY;     // a transparent pixel between bar and tip
  };
  const TCase cases[] = {
      {TCursorShape::Split106, {9, 1, 17}, {9, 9, 9}, 5, 3},
      {TCursorShape::Split107, {7, 1, 17}, {9, 9, 9}, 9, 3},
      {TCursorShape::Split135, {9, 9, 9}, {7, 1, 17}, 3, 9},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(ResourceCursorBits(c.Shape, data, mask));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(Bit(data, c.InkX[i], c.InkY[i]) && Bit(mask, c.InkX[i], c.InkY[i]))
          << int(c.Shape) << " " << c.InkX[i] << "," << c.InkY[i];
    }
    EXPECT_FALSE(Bit(mask, c.ClearX, c.ClearY)) << int(c.Shape);
    // every black pixel is inside the mask, with a white rim; nothing beyond the 19-pixel box
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        if (Bit(data, x, y)) {
          EXPECT_TRUE(Bit(mask, x, y));
        }
        if (x > 19 || y > 19) {
          EXPECT_FALSE(Bit(mask, x, y));
        }
      }
    // One pixel past the first tip, up from (9,1) for Split135 and left from (1,9) for the others,
    // is opaque but not black, hence white.
    EXPECT_TRUE(Bit(mask, c.InkX[1] - (c.Shape == TCursorShape::Split135 ? 0 : 1),
                    c.InkY[1] - (c.Shape == TCursorShape::Split135 ? 1 : 0)));  // rim beyond the tip
    EXPECT_FALSE(Bit(data, c.InkX[1] - (c.Shape == TCursorShape::Split135 ? 0 : 1),
                     c.InkY[1] - (c.Shape == TCursorShape::Split135 ? 1 : 0)));
  }
}

}  // namespace

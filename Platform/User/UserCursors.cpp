/*
 * Draws three splitter cursors by rule instead of from stored images. One function decides whether
 * a pixel is black, measured from the hot spot; the other scans the square and packs the answers
 * into two bit planes. Black pixels are set in both planes, the rim in the mask alone.
 */
#include "Platform/User/UserCursors.h"

#include <cstdlib>

namespace {

bool Ink(TCursorShape shape, int x, int y) {
  const int h = kResourceCursorHotSpot;
  // An arrow head of 4 pixels pointing away from the centre, and a shaft to the bars.
  auto horizontalArrows = [&](int gapLeft, int gapRight) {
    const int dy = std::abs(y - h);
    // The head widens by one row each side per column: one pixel at the tip, seven at x = h - 5.
    if (x >= h - 8 && x <= h - 8 + 3 && dy <= x - (h - 8)) return true;  // left head, tip at x = h - 8
    if (x <= h + 8 && x >= h + 8 - 3 && dy <= (h + 8) - x) return true;  // right head
    if (y == h && ((x > h - 8 + 3 && x < h - gapLeft) || (x < h + 8 - 3 && x > h + gapRight))) return true;
    return false;
  };
  switch (shape) {
    case TCursorShape::Split106:
      if (x == h && y >= h - 7 && y <= h + 7) return true;
      return horizontalArrows(1, 1);
    case TCursorShape::Split107:
      if ((x == h - 2 || x == h + 2) && y >= h - 7 && y <= h + 7) return true;
      return horizontalArrows(2, 2);
    case TCursorShape::Split135: {
      if ((y == h - 2 || y == h + 2) && x >= h - 7 && x <= h + 7) return true;
      const int dx = std::abs(x - h);
      if (y >= h - 8 && y <= h - 8 + 3 && dx <= y - (h - 8)) return true;
      if (y <= h + 8 && y >= h + 8 - 3 && dx <= (h + 8) - y) return true;
      return x == h && ((y > h - 8 + 3 && y < h - 2) || (y < h + 8 - 3 && y > h + 2));
    }
    default:
      return false;
  }
}

}  // namespace

bool ResourceCursorBits(TCursorShape shape, TCursorBits& data, TCursorBits& mask) {
  // Other shapes are refused before the caller's arrays are touched.
  if (shape != TCursorShape::Split106 && shape != TCursorShape::Split107 && shape != TCursorShape::Split135)
    return false;
  data.fill(0);
  mask.fill(0);
  const int n = kResourceCursorSide;
  // Eight pixels a byte, leftmost in the high bit: x = 10 sets 0x20 in the row's second byte.
  auto set = [&](TCursorBits& bits, int x, int y) { bits[size_t(y * (n / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8)); };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      if (Ink(shape, x, y)) {
        set(data, x, y);
        set(mask, x, y);
        continue;
      }
      // A white rim of one pixel around the black.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (x + dx >= 0 && x + dx < n && y + dy >= 0 && y + dy < n && Ink(shape, x + dx, y + dy)) {
            set(mask, x, y);
            // One black neighbour is enough; this ends both loops.
            dx = dy = 2;
          }
    }
  return true;
}

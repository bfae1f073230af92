// Foundations of the GDI engine: 16.16 fixed-point arithmetic used for every coordinate of the
// affine rasterizer (and by the glyph vectorizer and the affine image drawer).
#pragma once

#include "ZoDir/Win32/oxFloatTypes.h"

#include <cstdint>

// A pair of 16.16 fixed-point values (a real number times 65536 in a signed 32-bit integer).
struct TFixedPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// a / 65536 as a single.
float FixedToFloat(int32_t a);
// The integer nearest to x * 65536 - 0.5, ties to even: floor(x * 65536) unless the scaled
// value is a whole number k, which gives k for even k and k - 1 for odd k. The low 32 bits of
// the 64-bit result; values outside the 64-bit range and non-finite values give 0.
int32_t FloatToFixed(float x);
TFixedPoint PointToFixed(const TFloatPoint& p);
// a + b, wrapping in 32 bits.
inline int32_t AddFixed(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline TFixedPoint AddFixedPoints(const TFixedPoint& a, const TFixedPoint& b) {
  return TFixedPoint{AddFixed(a.x, b.x), AddFixed(a.y, b.y)};
}

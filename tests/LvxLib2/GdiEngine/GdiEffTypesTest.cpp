/*
 * Pins the conversion between floats and 16.16 fixed point: rounding, wrap-around, refused values
 * and point arithmetic.
 */
#include "LvxLib2/GdiEngine/GdiEffTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FixedPoint, FloatToFixedTiesAndFloors) {
  // The expected values follow from scaling by 65536, taking off one half and rounding ties to
  // even. A scaled 3 becomes 2.5 and gives 2, a scaled 2 becomes 1.5 and also gives 2, and -1
  // becomes -1.5 and gives -2.
  struct Case { float x; int32_t want; } cases[] = {
      {0.5f, 32768},           {-0.25f, -16384},
      {3.0f / 65536, 2},       {2.0f / 65536, 2},
      {1.0f, 65536},           {1.0f + 1.0f / 65536, 65536},
      {0.0f, 0},               {-1.0f / 65536, -2},
      {1.5f / 65536, 1},       {-1.5f / 65536, -2},
      {-3.0f / 65536, -4},     {32767.0f, 32767 * 65536},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToFixed(c.x), c.want) << c.x;
}

TEST(FixedPoint, FloatToFixedKeepsLow32BitsAndRefusesNonFinite) {
  // 65536 * 65536 = 2^32 (even): its low 32 bits are 0; 2^32 + 2^16 -> low bits 65536.
  EXPECT_EQ(FloatToFixed(65536.0f), 0);
  EXPECT_EQ(FloatToFixed(65537.0f), 65536);
  EXPECT_EQ(FloatToFixed(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(FloatToFixed(std::numeric_limits<float>::infinity()), 0);
  // This input is finite, but scaled it no longer fits a 64-bit integer, and it gives 0 too.
  EXPECT_EQ(FloatToFixed(3.0e38f), 0);
}

TEST(FixedPoint, FixedToFloatAndPoints) {
  EXPECT_EQ(FixedToFloat(65536), 1.0f);
  EXPECT_EQ(FixedToFloat(-32768), -0.5f);
  EXPECT_EQ(FixedToFloat(1), 1.0f / 65536);
  // 0x7FFFFFFF / 65536 is not representable in single precision: one rounding.
  EXPECT_EQ(FixedToFloat(0x7FFFFFFF), float(2147483647.0 / 65536.0));
  const TFixedPoint p = PointToFixed(TFloatPoint{0.5f, -0.25f});
  EXPECT_EQ(p.x, 32768);
  EXPECT_EQ(p.y, -16384);
  const TFixedPoint s = AddFixedPoints(p, TFixedPoint{1, 2});
  EXPECT_EQ(s.x, 32769);
  EXPECT_EQ(s.y, -16382);
  // The sum wraps to the lowest value instead of saturating.
  EXPECT_EQ(AddFixed(0x7FFFFFFF, 1), int32_t(0x80000000u));
}

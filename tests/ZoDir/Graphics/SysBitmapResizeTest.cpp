/*
 * Checks fitting a size into a box with its proportions kept, and stretching part of a 32-bit
 * bitmap into a rectangle of another. The inputs are small enough to work the expected pixels out
 * by hand.
 */
#include "ZoDir/Graphics/SysBitmapResize.h"

#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

TEST(BitmapResize, FitSizeInBox) {
  struct TCase {
    int w, h, bw, bh;
    SIZE want;
  };
  for (const TCase& c : {TCase{400, 300, 100, 100, {100, 75}}, TCase{300, 400, 100, 100, {75, 100}},
                         TCase{1000, 1, 100, 100, {100, 1}}, TCase{1, 1000, 100, 100, {1, 100}},
                         TCase{50, 40, 100, 100, {100, 80}}})
    EXPECT_EQ(FitSizeInBox(c.w, c.h, c.bw, c.bh), c.want) << c.w << "x" << c.h;
}

TEST(BitmapResize, StretchEndpointsAndOneColumn) {
  TOwned<TSysBitmap> src(CreateSysBitmap(3, 1, pfA8R8G8B8));
  src->Row32(0)[0] = TFColorA{0, 0, 0, 255};
  src->Row32(0)[1] = TFColorA{100, 0, 0, 255};
  src->Row32(0)[2] = TFColorA{200, 0, 0, 0};
  TOwned<TSysBitmap> dst(CreateSysBitmap(5, 1, pfA8R8G8B8));
  // Five columns from three step by (3 - 1) / (5 - 1) = 0.5, so columns 0, 2 and 4 fall exactly on
  // source columns 0, 1 and 2.
  StretchBitmapRect32(dst.get(), src.get(), RECT{0, 0, 5, 1}, 0x00ABCDEFu, RECT{0, 0, 3, 1});
  EXPECT_EQ(dst->Row32(0)[0], (TFColorA{0, 0, 0, 255}));
  EXPECT_EQ(dst->Row32(0)[2], (TFColorA{100, 0, 0, 255}));
  EXPECT_EQ(dst->Row32(0)[4], (TFColorA{0xEF, 0xCD, 0xAB, 0}));  // alpha 0: the transparent colour
  // A single column has no such step, since 1 - 1 = 0 cannot divide.
  TOwned<TSysBitmap> one(CreateSysBitmap(1, 1, pfA8R8G8B8));
  StretchBitmapRect32(one.get(), src.get(), RECT{0, 0, 1, 1}, 0, RECT{0, 0, 3, 1});
  EXPECT_EQ(one->Row32(0)[0], (TFColorA{0, 0, 0, 255}));
  // Partly outside the target: clipped.
  StretchBitmapRect32(dst.get(), src.get(), RECT{-4, -2, 9, 3}, 0, RECT{0, 0, 3, 1});
}

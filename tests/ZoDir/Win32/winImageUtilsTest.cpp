/*
 * Scales solid-colour pictures into a box and checks the resulting DIBs for size, depth and
 * pixels. Each picture goes through CreateFittedDib, and the DIB is then wrapped as a bitmap so
 * that its rows can be read. The uniform fill makes the expected pixel the same wherever the
 * scaler samples.
 */
#include "ZoDir/Win32/winImageUtils.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

namespace {
TImage* Picture(int w, int h, TCommonPixelFormat* format, uint8_t value, uint8_t alpha = 255) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  const int bpp = format->BytesPerPixel;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * bpp; ++i) b->ScanLine(y)[i] = bpp == 4 && i % 4 == 3 ? alpha : value;
  return WrapBitmapAsImage(b, true, u"picture");
}
}  // namespace

TEST(FittedDib, LevelAndSize) {
  struct TCase {
    int w, h;
    bool noEnlarging;
    int level;
    SIZE want;
  };
  // The box is 100 by 100. 400x300 is bound by its width, so its height is 300 * 100 / 400 = 75.
  // 40000x2 would get a height of 0.005, which must still come out as one row.
  for (const TCase& c : {TCase{400, 300, true, 1, {100, 75}}, TCase{50, 40, true, 0, {50, 40}},
                         TCase{50, 40, false, 0, {100, 80}}, TCase{100, 75, true, 0, {100, 75}},
                         // wider than 16.16 samples reach: the first level that fits
                         TCase{40000, 2, true, 1, {100, 1}}}) {
    EXPECT_EQ(FittedDibLevel(c.w, c.h, 100, 100), c.level) << c.w << "x" << c.h;
    TOwned<TImage> image(Picture(c.w, c.h, pfR8G8B8, 90));
    TOwned<TFastDIB> dib(CreateFittedDib(image.get(), 100, 100, RGB(1, 2, 3), c.noEnlarging, false));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->Width, c.want.cx) << c.w << "x" << c.h;
    EXPECT_EQ(dib->AbsHeight, c.want.cy) << c.w << "x" << c.h;
    EXPECT_EQ(dib->Bpp, 24);
    TOwned<TDibBitmap> view(WrapFastDIB(dib.get(), false));
    for (int y = 0; y < view->Height; ++y)
      for (int x = 0; x < view->Width; ++x) ASSERT_EQ(view->Row24(y)[x], (TFColor{90, 90, 90})) << c.w << "x" << c.h << " at " << x << "," << y;
  }
  // 70000 >> 16 is 1, hence level 16 for a 1x1 box. In the huge box the sample range decides:
  // level 1 leaves 35000, above 32767, and level 2 leaves 17500.
  EXPECT_EQ(FittedDibLevel(70000, 70000, 1, 1), 16);
  EXPECT_EQ(FittedDibLevel(70000, 70000, 100000, 100000), 2);
  EXPECT_EQ(CreateFittedDib(nullptr, 10, 10, 0, false, false), nullptr);
}

// A picture with alpha: 32 bits with the background under alpha 0, or forced to 24 bits on the
// opaque background.
TEST(FittedDib, AlphaPictures) {
  TOwned<TImage> clear(Picture(40, 40, pfA8R8G8B8, 200, 0));
  TOwned<TFastDIB> dib32(CreateFittedDib(clear.get(), 20, 20, RGB(10, 20, 30), false, false));
  ASSERT_NE(dib32, nullptr);
  EXPECT_EQ(dib32->Bpp, 32);
  TOwned<TDibBitmap> v32(WrapFastDIB(dib32.get(), false));
  // Blue comes first in a row, so RGB(10, 20, 30) reads back as 30, 20, 10.
  EXPECT_EQ(v32->Row32(5)[5], (TFColorA{30, 20, 10, 0}));
  TOwned<TFastDIB> dib24(CreateFittedDib(clear.get(), 20, 20, RGB(10, 20, 30), false, true));
  ASSERT_NE(dib24, nullptr);
  EXPECT_EQ(dib24->Bpp, 24);
  TOwned<TDibBitmap> v24(WrapFastDIB(dib24.get(), false));
  EXPECT_EQ(v24->Row24(5)[5], (TFColor{30, 20, 10}));
}

/*
 * Exercises bitmap creation, copying, cropping, filling, pixel reading and colour adjustment on
 * small pictures whose pixel values give away their coordinates. Two kinds of bitmap are compared
 * throughout: TDirectBitmap, reached through Row, and scan-line bitmaps, reached through ScanLine,
 * Row24 and Row32; TSysDirectWrapper is a scan-line bitmap around a direct one. They differ on bad
 * arguments, where a scan-line bitmap returns 0 and a direct one raises EAbort. Rectangles are
 * clipped to the bitmap in both. Misuse is also logged, which TDebugCapture collects while it is
 * in scope.
 */
#include "ZoDir/Graphics/Lvx_HSL_RGBUnit.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A 32-bit bitmap whose pixel (x, y) is x + 16 * y in blue and green, 255 alpha.
TOwned<TSysBitmap> Numbered(int w, int h, TCommonPixelFormat* f = nullptr) {
  // Pixels are written through Row32, so a format passed in must have 32 bits. With x below 16
  // each value names one pixel: 52 is x = 4, y = 3.
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, f ? f : pfA8R8G8B8));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Row32(y)[x] = TFColorA{uint8_t(x + 16 * y), uint8_t(x + 16 * y), 0, 255};
  return b;
}
}  // namespace

TEST(Bitmap, CreateSysBitmapIsAnOwningZeroedWrapper) {
  TOwned<TSysBitmap> b(CreateSysBitmap(10, 10, pfA8R8G8B8));
  auto* w = dynamic_cast<TSysDirectWrapper*>(b.get());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->OwnsBitmap());
  // The same address means that the wrapper adds no second buffer; writes through either object
  // reach the same pixels.
  EXPECT_EQ(w->DirectBitmap()->Row(0), b->ScanLine(0));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b->Row32(y)[x], TFColorA{});
  EXPECT_STREQ(b->BitmapClass()->Name, "TSysDirectWrapper");
}

TEST(Bitmap, FactoryChainByClass) {
  struct TCase {
    TBitmapClass Wanted;
    const char* Made;  // null: nobody serves it
  };
  const TCase cases[] = {
      {nullptr, "TSysDirectWrapper"},
      {TBitmap::StaticClass(), "TSysDirectWrapper"},  // the last link asked first
      {TSysBitmap::StaticClass(), "TSysDirectWrapper"},
      {TSysDirectWrapper::StaticClass(), "TSysDirectWrapper"},
      {TDirectBitmap::StaticClass(), "TDirectBitmap"},
      {TCropBitmap::StaticClass(), nullptr},
  };
  for (const auto& c : cases) {
    // The caller owns the result. A null class means no preference, and TCropBitmap gets null
    // although it descends from TSysBitmap, as no link in the chain makes one.
    TOwned<TBitmap> b(BitmapFactoryHook(4, 3, pfR8G8B8, {}, nullptr, c.Wanted));
    if (!c.Made) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr) << c.Made;
    EXPECT_STREQ(b->ClassName(), c.Made);
    EXPECT_EQ(b->Width, 4);
    EXPECT_EQ(b->PixelFormat, pfR8G8B8);
  }
  // The first argument is the possible descendant and the second the ancestor.
  EXPECT_TRUE(ClassInheritsFrom(TCropBitmap::StaticClass(), TSysBitmap::StaticClass()));
  EXPECT_FALSE(ClassInheritsFrom(TSysBitmap::StaticClass(), TCropBitmap::StaticClass()));
}

TEST(Bitmap, CopyWithClippingAndConversion) {
  auto src = Numbered(8, 8);
  TOwned<TSysBitmap> dst(CreateSysBitmap(4, 4, pfR8G8B8));
  // Clipping to the 4 x 4 target leaves columns and rows 0 to 2, fed by source 5 to 7. Pixel (2,
  // 2) is therefore source (7, 7), 7 + 16 * 7 = 119, while column 3 is never written and stays
  // zero.
  dst->CopyRect(RECT{-5, -5, 3, 3}, src.get(), POINT{0, 0});
  // (0, 0) takes the source point plus (5, 5); the 3 x 3 block is converted to 24 bits.
  EXPECT_EQ(dst->Row24(0)[0], (TFColor{5 + 80, 5 + 80, 0}));
  EXPECT_EQ(dst->Row24(2)[2], (TFColor{7 + 112, 7 + 112, 0}));
  EXPECT_EQ(dst->Row24(0)[3], TFColor{});
  // A direct bitmap copies from a scan-line one and back, through CreateCopy.
  TOwned<TBitmap> direct(src->CreateCopy(pfR8G8B8, TDirectBitmap::StaticClass()));
  ASSERT_NE(direct, nullptr);
  TFColor px[2];
  // The result counts bytes, not pixels: two pixels of 3 bytes give 6.
  EXPECT_EQ(direct->GetPixels24(px, 0, 6, 7, 2), 6);
  EXPECT_EQ(px[1], (TFColor{7 + 112, 7 + 112, 0}));
  TOwned<TBitmap> clone(direct->Clone());
  EXPECT_STREQ(clone->ClassName(), "TDirectBitmap");
  TOwned<TBitmap> back(clone->CreateCopy(pfA8R8G8B8, nullptr));
  // Pixel (4, 3) is 4 + 48 = 52. The alpha was lost in the 24-bit copy and comes back as 255.
  EXPECT_EQ(static_cast<TSysBitmap*>(back.get())->Row32(3)[4], (TFColorA{52, 52, 0, 255}));
}

TEST(Bitmap, ProgressStopsCopyAndStillGetsTheFinalOne) {
  auto src = Numbered(3, 4);
  TOwned<TSysBitmap> dst(CreateSysBitmap(3, 4, pfA8R8G8B8));
  std::vector<float> calls;
  dst->OnProgress = [&](float f) {
    calls.push_back(f);
    // Returning false stops the copy. The call with 0 returns true, the call with 0.25 after one
    // of four rows returns false, and the closing call with 1 arrives regardless.
    return calls.size() < 2;
  };
  dst->CopyFrom(src.get());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], 0);
  EXPECT_FLOAT_EQ(calls[1], 0.25f);
  EXPECT_EQ(calls[2], 1);
  EXPECT_EQ(dst->Row32(0)[1].b, 1);
  EXPECT_EQ(dst->Row32(1)[1].b, 0) << "rows after the stop keep their content";
}

TEST(Bitmap, CropsAreViews) {
  auto src = Numbered(6, 5);
  // The rectangle is cut to the 6 x 5 source, leaving columns 4 to 5 and rows 3 to 4. Crop pixel
  // (1, 1) is thus source pixel (5, 4), and writing to it changes the source.
  TOwned<TCropBitmap> crop(new TCropBitmap(RECT{4, 3, 10, 10}, false, src.get()));
  EXPECT_EQ(crop->Width, 2);
  EXPECT_EQ(crop->Height, 2);
  EXPECT_EQ(crop->Row32(0)[0].b, 4 + 48);
  crop->Row32(1)[1].r = 99;
  EXPECT_EQ(src->Row32(4)[5].r, 99);
  TDebugCapture capture;
  // x = 7 lies beyond the width of 6, so nothing is left after clipping and the constructor raises
  // EAbort.
  EXPECT_THROW(TCropBitmap(RECT{7, 0, 9, 2}, false, src.get()), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines().back().find("TCropBitmap.Create - Bitmap is Empty"), std::string::npos);
}

TEST(Bitmap, GetPixelsChecksEverything) {
  auto b = Numbered(4, 2);
  uint8_t buf[10] = {};
  // Only the whole pixels that fit after the offset: (10 - 1) / 4 = 2.
  EXPECT_EQ(b->GetPixels(buf, 1, 0, 1, 4), 8);
  EXPECT_EQ(buf[1], 16);
  EXPECT_EQ(buf[5], 17);
  // Start points outside the bitmap, and the offset beyond the buffer below, give 0 bytes and no
  // exception.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 2}}) EXPECT_EQ(b->GetPixels(buf, 0, x, y, 1), 0);
  EXPECT_EQ(b->GetPixels(buf, 11, 0, 0, 1), 0);
  TDebugCapture capture;
  // A direct bitmap treats the same mistakes as misuse and does not shorten a request to fit the
  // buffer either.
  TDirectBitmap d(4, 2, pfA8R8G8B8);
  EXPECT_THROW(d.GetPixels(buf, 0, 4, 0, 1), EAbort);
  EXPECT_THROW(d.GetPixels(buf, 4, 0, 0, 2), EAbort);  // 8 bytes from 4 do not fit in 10
  EXPECT_THROW(d.GetPixels24(std::span<TFColor>(), 0, 0, 0, 1), EAbort);
}

TEST(Bitmap, Fills) {
  struct TCase {
    const char* Format;
    TColor32 Color;
    uint32_t Direct, Sys;  // the first pixel read little-endian
  };
  // Red sets the top five colour bits, 31 << 11 = 0xF800 or 31 << 10 = 0x7C00. For Y8 the average
  // is (0x30 + 0x60 + 0x90) / 3 = 0x60, while the scan-line path stores the alpha, 0xFF.
  const TCase cases[] = {
      {"B5G6R5", 0xFFFF0000u, 0xF800, 0xF800},
      {"B5G5R5X1", 0xFFFF0000u, 0x7C00, 0x7C00},
      {"R8G8B8", 0xFF102030u, 0x102030, 0x102030},
      {"A8R8G8B8", 0x80102030u, 0x80102030u, 0x80102030u},
      {"Y8", 0xFF306090u, 0x60, 0xFF},  // direct: grey average; scan-line: through Y = alpha
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    TCommonPixelFormat* f = PixelFormatByName(c.Format);
    TDirectBitmap d(5, 3, f);
    d.FillRect(RECT{1, 1, 9, 2}, c.Color);
    uint32_t v = 0;
    // Pixel 1 is the first one inside the rectangle. v is cleared before each copy because formats
    // below 32 bits overwrite only its low bytes.
    std::memcpy(&v, d.Row(1) + f->BytesPerPixel, size_t(f->BytesPerPixel));
    EXPECT_EQ(v, c.Direct);
    v = 0;
    std::memcpy(&v, d.Row(0) + f->BytesPerPixel, size_t(f->BytesPerPixel));
    EXPECT_EQ(v, 0u);
    TOwned<TSysBitmap> s(CreateSysBitmap(2000, 2, f));  // wider than the pattern
    // The left edge is cut to 0 and the bottom to 2. The right edge is exclusive, so 1998 is the
    // last pixel filled and 1999 must stay zero.
    s->FillRect(RECT{-3, 1, 1999, 5}, c.Color);
    v = 0;
    std::memcpy(&v, s->ScanLine(1) + 1998 * f->BytesPerPixel, size_t(f->BytesPerPixel));
    EXPECT_EQ(v, c.Sys);
    v = 0;
    std::memcpy(&v, s->ScanLine(1) + 1999 * f->BytesPerPixel, size_t(f->BytesPerPixel));
    EXPECT_EQ(v, 0u);
  }
}

TEST(Bitmap, ClipBlitRects) {
  struct TCase {
    int32_t In[6];
    bool Ok;
    int32_t Out[6];
  };
  // x, y, w, h, sx, sy; destination 10 x 10, source 8 x 6
  const TCase cases[] = {
      {{-5, -5, 8, 8, 0, 0}, true, {0, 0, 3, 1, 5, 5}},
      {{2, 3, 20, 20, 0, 0}, true, {2, 3, 8, 6, 0, 0}},
      {{0, 0, 4, 4, -2, -1}, true, {2, 1, 2, 3, 0, 0}},
      {{10, 0, 4, 4, 0, 0}, false, {}},
      {{-4, 0, 4, 4, 0, 0}, false, {}},
      {{0, 0, 4, 4, 8, 0}, false, {}},
  };
  for (const auto& c : cases) {
    int32_t v[6];
    std::copy(std::begin(c.In), std::end(c.In), v);
    // All six values are changed in place. In the first case cutting 5 off the left and top moves
    // the source to (5, 5) and leaves 3 x 3, then the source height of 6 leaves a single row. In
    // the third, a source start of (-2, -1) moves the target to (2, 1) and shrinks 4 x 4 to 2 x 3.
    const bool ok = ClipBlitRects(v[0], v[1], v[2], v[3], v[4], v[5], SIZE{10, 10}, SIZE{8, 6});
    EXPECT_EQ(ok, c.Ok) << c.In[0] << "," << c.In[4];
    if (ok) {
      EXPECT_TRUE(std::equal(v, v + 6, c.Out)) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
    }
  }
}

TEST(Bitmap, AllocationSizesAreChecked) {
  // 65500 x 65500 x 3 is about 12.9 billion bytes, which would wrap to a small number in 32 bits.
  // The case with 0x7FFFFFFF comes close to 2^64 and no longer fits a signed 64-bit value.
  EXPECT_THROW(CheckedBitmapBytes(65500, 65500, 3), EOutOfMemory);
  EXPECT_THROW(CheckedBitmapBytes(-1, 2, 3), EOutOfMemory);
  EXPECT_THROW(CheckedBitmapBytes(0x7FFFFFFF, 0x7FFFFFFF, 4), EOutOfMemory);
  EXPECT_EQ(CheckedBitmapBytes(1920, 1080, 4), 1920u * 1080 * 4);
  try {
    TOwned<TSysBitmap> b(CreateSysBitmap(65500, 65500, pfR8G8B8));
    FAIL();
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Bitmap too large: 65500 x 65500 pixels of 3 bytes");
  }
}

TEST(Bitmap, AdjustHSL) {
  auto b = Numbered(4, 4);
  b->Row32(0)[0] = TFColorA{10, 200, 60, 77};
  auto ref = Numbered(4, 4);
  ref->Row32(0)[0] = b->Row32(0)[0];
  // With all three shifts at zero the pixel must come back exactly, without rounding from a trip
  // through HSL.
  AdjustHSL(b.get(), RECT{0, 0, 4, 4}, nullptr, 0, 0, 0);
  EXPECT_EQ(b->Row32(0)[0], ref->Row32(0)[0]);
  AdjustHSL(b.get(), RECT{0, 0, 4, 4}, nullptr, 360, 0, 0);  // 256 steps: the same hue
  for (int x = 0; x < 4; ++x) {
    EXPECT_NEAR(b->Row32(0)[x].g, ref->Row32(0)[x].g, 2);
    EXPECT_NEAR(b->Row32(0)[x].r, ref->Row32(0)[x].r, 2);
  }
  EXPECT_EQ(b->Row32(0)[0].a, 77);
  // Full desaturation gives grey of the lightness; full lightness white.
  AdjustHSL(b.get(), RECT{0, 0, 1, 1}, nullptr, 0, -100, 0);
  EXPECT_EQ(b->Row32(0)[0].r, b->Row32(0)[0].g);
  EXPECT_EQ(b->Row32(0)[0].g, b->Row32(0)[0].b);
  AdjustHSL(b.get(), RECT{1, 0, 2, 1}, nullptr, 0, 0, 100);
  EXPECT_EQ(b->Row32(0)[1], (TFColorA{255, 255, 255, 255}));
  // Pure red shifted by 120 degrees becomes pure green.
  b->Row32(1)[0] = TFColorA{0, 0, 255, 255};
  AdjustHSL(b.get(), RECT{0, 1, 1, 2}, nullptr, 120, 0, 0);
  // At 256 steps to the circle, 120 degrees is 85.33 steps, so exact values of 0 and 255 are not
  // demanded.
  EXPECT_LE(b->Row32(1)[0].r, 1);
  EXPECT_GE(b->Row32(1)[0].g, 250);
}

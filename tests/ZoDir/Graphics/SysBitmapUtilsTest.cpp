/*
 * Checks pixel operations on 24-bit and 32-bit bitmaps: resizing, halving, rotating, deriving
 * alpha, recolouring, tiling and blending. Grey builds a small bitmap from rows of numbers, the
 * operation under test runs, and Channel0 turns the result back into rows, so a whole picture fits
 * one expectation. Where alpha or separate colours matter, pixels are accessed directly. Several
 * tests carry one bitmap through a chain of operations, so the order of steps shapes the expected
 * values.
 */
#include "ZoDir/Graphics/SysBitmapUtils.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// A bitmap from rows of grey values (all colour channels alike, alpha as given).
TOwned<TSysBitmap> Grey(const std::vector<std::vector<int>>& rows, TCommonPixelFormat* f, uint8_t alpha = 255) {
  // The first row sets the width, so rows must not be empty and no later row may be shorter.
  const int h = int(rows.size()), w = int(rows[0].size());
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, f));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->ScanLine(y) + x * f->BytesPerPixel;
      p[0] = p[1] = p[2] = uint8_t(rows[size_t(y)][size_t(x)]);
      // A 24-bit pixel ends after p[2]; p[3] would be the next pixel's first byte, or lie past the
      // last pixel of the row.
      if (f->BytesPerPixel == 4) p[3] = alpha;
    }
  return b;
}
// Reads only the first byte of each pixel, which is enough where all colour channels are alike, as
// Grey makes them.
std::vector<std::vector<int>> Channel0(TSysBitmap* b) {
  std::vector<std::vector<int>> out(size_t(b->Height));
  for (int y = 0; y < b->Height; ++y)
    for (int x = 0; x < b->Width; ++x) out[size_t(y)].push_back(b->ScanLine(y)[x * b->PixelFormat->BytesPerPixel]);
  return out;
}
using TRows = std::vector<std::vector<int>>;
}  // namespace

TEST(BitmapUtils, ResizeBilinear) {
  // Half a pixel in, (size - 1) steps: 0 255 into four columns.
  auto src = Grey({{0, 255}}, pfR8G8B8);
  TOwned<TSysBitmap> dst(CreateSysBitmap(4, 1, pfR8G8B8));
  ResizeBilinear24(src.get(), dst.get());
  // Column i samples position 0.5 + i * (2 - 1) / 4, that is 0.5, 0.75, 1 and 1.25. The mixes
  // 127.5 and 191.25 lose their fractions, and past column 1 the edge value repeats.
  EXPECT_EQ(Channel0(dst.get()), (TRows{{127, 191, 255, 255}}));
  // The same size is not an identity.
  auto same = Grey({{0, 255}}, pfR8G8B8);
  ResizeBilinear24(src.get(), same.get());
  EXPECT_EQ(Channel0(same.get()), (TRows{{127, 255}}));
  // A single pixel fills everything; white stays white.
  auto one = Grey({{77}}, pfA8R8G8B8, 200);
  TOwned<TSysBitmap> big(CreateSysBitmap(5, 3, pfA8R8G8B8));
  ResizeBilinear32(one.get(), big.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big->Row32(y)[x], (TFColorA{77, 77, 77, 200}));
  auto white = Grey({{255, 255, 255}, {255, 255, 255}}, pfA8R8G8B8);
  // The mixing weights must add up to a full one at each position; a sum slightly short would cut
  // 255 down to 254.
  ResizeBilinear32(white.get(), big.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big->Row32(y)[x], (TFColorA{255, 255, 255, 255}));
}

TEST(BitmapUtils, ResizeBilinear32MatchesThe24BitForm) {
  // The four-channel path computes the same sums as the three-channel one.
  TOwned<TSysBitmap> s24(CreateSysBitmap(37, 23, pfR8G8B8)), s32(CreateSysBitmap(37, 23, pfA8R8G8B8));
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const TFColor c{uint8_t(x * 7 + y), uint8_t(255 - x * 3), uint8_t(x * y)};
      s24->Row24(y)[x] = c;
      s32->Row32(y)[x] = TFColorA{c.b, c.g, c.r, uint8_t(x * 11 + y * 5)};
    }
  for (auto [w, h] : {std::pair{100, 61}, {13, 7}, {37, 23}}) {
    TOwned<TSysBitmap> d24(CreateSysBitmap(w, h, pfR8G8B8)), d32(CreateSysBitmap(w, h, pfA8R8G8B8));
    ResizeBilinear24(s24.get(), d24.get());
    ResizeBilinear32(s32.get(), d32.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TFColor c = d24->Row24(y)[x];
        const TFColorA a = d32->Row32(y)[x];
        ASSERT_EQ((TFColor{a.b, a.g, a.r}), c) << x << "," << y;
      }
  }
}

TEST(BitmapUtils, ResizeBilinearWideSourceStepsIn64Bits) {
  // 39,999 * 65,536 does not fit 32 bits; column 1 of the result must sample column 20,000.
  TOwned<TSysBitmap> src(CreateSysBitmap(40000, 1, pfA8R8G8B8));
  src->Row32(0)[20000] = TFColorA{9, 8, 7, 6};
  TOwned<TSysBitmap> dst(CreateSysBitmap(2, 1, pfA8R8G8B8));
  // The step is 39,999 / 2 = 19,999.5, and 0.5 + 19,999.5 lands exactly on 20,000, so the marked
  // pixel comes back unmixed.
  ResizeBilinear32(src.get(), dst.get());
  EXPECT_EQ(dst->Row32(0)[1], (TFColorA{9, 8, 7, 6}));
}

TEST(BitmapUtils, HalveFilterAtTheEdges) {
  auto src = Grey({{0, 16, 32}, {48, 64, 80}, {96, 112, 128}}, pfR8G8B8);
  TOwned<TSysBitmap> dst(CreateSysBitmap(2, 2, pfR8G8B8));
  HalveBitmap24(src.get(), dst.get());
  // Destination (x, y) is the 1-2-1 by 1-2-1 average around source (2x, 2y), with outside
  // neighbours replaced by the nearest edge pixel. For (1, 0) the columns read are 1, 2, 2 and the
  // rows 0, 0, 1: 16 * 1.75 + 48 * 0.25 = 40.
  EXPECT_EQ(Channel0(dst.get()), (TRows{{16, 40}, {88, 112}}));
  // One column wide: every destination column reads column 0.
  auto narrow = Grey({{0}, {16}, {32}, {48}}, pfA8R8G8B8);
  TOwned<TSysBitmap> half(CreateSysBitmap(2, 2, pfA8R8G8B8));
  HalveBitmap32(narrow.get(), half.get());
  EXPECT_EQ(Channel0(half.get()), (TRows{{4, 4}, {32, 32}}));
  EXPECT_EQ(half->Row32(1)[1].a, 255);
  TDebugCapture capture;
  EXPECT_THROW(HalveBitmap24(narrow.get(), half.get()), EAbort);
}

TEST(BitmapUtils, HalveInteriorMatchesTheClampedFilter) {
  // An odd width puts the last centre on the last column, so its right neighbour is clamped; with
  // 40 the last centre is 38 and column 39 exists. The height 9 clamps at the bottom as well.
  for (const int w : {11, 40}) {
    const int h = 9;
    TRows rows(h, std::vector<int>(size_t(w)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rows[size_t(y)][size_t(x)] = (x * 37 + y * 91 + x * y * 13) % 256;
    auto at = [&](int x, int y) { return rows[size_t(std::clamp(y, 0, h - 1))][size_t(std::clamp(x, 0, w - 1))]; };
    for (TCommonPixelFormat* f : {pfA8R8G8B8, pfR8G8B8}) {
      auto src = Grey(rows, f);
      TOwned<TSysBitmap> dst(CreateSysBitmap((w + 1) / 2, (h + 1) / 2, f));
      f == pfR8G8B8 ? HalveBitmap24(src.get(), dst.get()) : HalveBitmap32(src.get(), dst.get());
      for (int y = 0; y < dst->Height; ++y)
        for (int x = 0; x < dst->Width; ++x) {
          const int X = 2 * x, Y = 2 * y;
          const int s = at(X - 1, Y - 1) + 2 * at(X, Y - 1) + at(X + 1, Y - 1) + 2 * at(X - 1, Y) + 4 * at(X, Y) +
                        2 * at(X + 1, Y) + at(X - 1, Y + 1) + 2 * at(X, Y + 1) + at(X + 1, Y + 1);
          // The weights add up to 16, and the division drops the remainder, so a filter that
          // rounds would fail here.
          for (int k = 0; k < 3; ++k)  // colour channels; alpha is 255 throughout
            ASSERT_EQ(dst->ScanLine(y)[x * f->BytesPerPixel + k], s / 16) << x << "," << y << " " << f->Name;
        }
    }
  }
  auto white = Grey(TRows(5, std::vector<int>(7, 255)), pfR8G8B8);
  TOwned<TSysBitmap> wd(CreateSysBitmap(4, 3, pfR8G8B8));
  HalveBitmap24(white.get(), wd.get());
  EXPECT_EQ(Channel0(wd.get()), TRows(3, std::vector<int>(4, 255)));
}

TEST(BitmapUtils, HalveStopsWhenTheSourceSaysSo) {
  auto src = Grey({{100, 100}, {100, 100}}, pfR8G8B8);
  src->OnProgress = [](float) { return false; };
  TOwned<TSysBitmap> dst(CreateSysBitmap(1, 1, pfR8G8B8));
  // The halving must ask the source's callback before it writes the only row; the pixel then still
  // has its initial zeros.
  HalveBitmap24(src.get(), dst.get());
  EXPECT_EQ(dst->Row24(0)[0], TFColor{});
}

TEST(BitmapUtils, Rotations) {
  auto src = Grey({{1, 2, 3}, {4, 5, 6}}, pfR8G8B8);
  TOwned<TSysBitmap> cw(CreateSysBitmap(2, 3, pfR8G8B8)), ccw(CreateSysBitmap(2, 3, pfR8G8B8));
  Rotate90CWBitmap24(src.get(), cw.get());
  // Clockwise, the left column read from the bottom up becomes the top row: 4 1.
  // Counter-clockwise, the right column read downwards does: 3 6.
  EXPECT_EQ(Channel0(cw.get()), (TRows{{4, 1}, {5, 2}, {6, 3}}));
  Rotate90CCWBitmap24(src.get(), ccw.get());
  EXPECT_EQ(Channel0(ccw.get()), (TRows{{3, 6}, {2, 5}, {1, 4}}));
  auto odd = Grey({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, pfA8R8G8B8);
  Rotate180Bitmap32(odd.get());
  // In place, the middle row of an odd height has no partner and must be reversed within itself: 4
  // 5 6 gives 6 5 4.
  EXPECT_EQ(Channel0(odd.get()), (TRows{{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}));
  auto even = Grey({{1, 2}, {3, 4}}, pfR8G8B8);
  Rotate180Bitmap24(even.get());
  EXPECT_EQ(Channel0(even.get()), (TRows{{4, 3}, {2, 1}}));
  auto src32 = Grey({{1, 2, 3}, {4, 5, 6}}, pfA8R8G8B8);
  TOwned<TSysBitmap> cw32(CreateSysBitmap(2, 3, pfA8R8G8B8));
  Rotate90CWBitmap32(src32.get(), cw32.get());
  EXPECT_EQ(Channel0(cw32.get()), (TRows{{4, 1}, {5, 2}, {6, 3}}));
  TDebugCapture capture;
  EXPECT_THROW(Rotate90CWBitmap24(src.get(), src.get()), EAbort);  // wrong size
  EXPECT_THROW(Rotate90CWBitmap32(src.get(), cw.get()), EAbort);   // wrong depth
}

TEST(BitmapUtils, AlphaDerivations) {
  auto src = Grey({{0, 1}}, pfR8G8B8);
  src->Row24(0)[1] = TFColor{50, 100, 200};
  TOwned<TSysBitmap> dst(CreateSysBitmap(2, 1, pfA8R8G8B8));
  AlphaFromBrightness(src.get(), dst.get());
  EXPECT_EQ(dst->Row32(0)[0], (TFColorA{0, 0, 0, 1}));  // black: alpha 1, not 0
  // The largest channel, 200, becomes the alpha, and the colours are scaled by 255 / 200: 50 gives
  // 63.75, stored as 63, and 100 gives 127.5, stored as 127. For black that divisor would be zero.
  EXPECT_EQ(dst->Row32(0)[1], (TFColorA{63, 127, 255, 200}));
  auto greys = Grey({{10, 90}}, pfR8G8B8);
  greys->Row24(0)[0] = TFColor{12, 10, 11};  // grey within 2 levels
  AlphaFromBrightness(greys.get(), dst.get());
  EXPECT_EQ(dst->Row32(0)[0], (TFColorA{255, 255, 255, 12}));
  EXPECT_EQ(dst->Row32(0)[1], (TFColorA{255, 255, 255, 90}));

  auto inPlace = Grey({{0, 128}}, pfA8R8G8B8);
  AlphaFromBrightnessInPlace(inPlace.get(), false);
  EXPECT_EQ(inPlace->Row32(0)[0], (TFColorA{0, 0, 0, 1}));
  EXPECT_EQ(inPlace->Row32(0)[1], (TFColorA{255, 255, 255, 128}));

  bool grey = false;
  auto a = Grey({{5, 5}, {5, 5}}, pfA8R8G8B8, 0);
  EXPECT_TRUE(HasUniformAlpha(a.get(), grey));
  EXPECT_TRUE(grey);
  a->Row32(1)[1].a = 255;
  EXPECT_FALSE(HasUniformAlpha(a.get(), grey));
  a->Row32(1)[1].a = 7;
  EXPECT_FALSE(HasUniformAlpha(a.get(), grey));
  auto opaque = Grey({{5, 5}}, pfA8R8G8B8, 255);
  opaque->Row32(0)[1].r = 50;
  EXPECT_TRUE(HasUniformAlpha(opaque.get(), grey));
  EXPECT_FALSE(grey);
  opaque->OnProgress = [](float) { return false; };
  // A stopped scan must answer false: the pixels not looked at could differ.
  EXPECT_FALSE(HasUniformAlpha(opaque.get(), grey));
}

TEST(BitmapUtils, ColourLooks) {
  auto b = Grey({{0, 255, 0}}, pfA8R8G8B8, 99);
  b->Row32(0)[2] = TFColorA{0, 0, 255, 40};
  GrayscaleBitmap(b.get());
  // Weighted grey, not the plain average: 0.299 * 255 = 76.2, where the average would be 85. Alpha
  // stays 40.
  EXPECT_EQ(b->Row32(0)[2], (TFColorA{76, 76, 76, 40}));
  SepiaBitmap(b.get());
  EXPECT_EQ(b->Row32(0)[0], (TFColorA{29, 36, 45, 99}));
  EXPECT_EQ(b->Row32(0)[1], (TFColorA{255, 255, 255, 99}));
  auto c = Grey({{0}}, pfA8R8G8B8, 200);
  c->Row32(0)[0] = TFColorA{10, 20, 60, 200};
  GrayByAverage(c.get());
  EXPECT_EQ(c->Row32(0)[0], (TFColorA{30, 30, 30, 200}));
  MakeDisabledLook(c.get());
  // The grey 30 comes from the call before; here only the alpha changes, from 200 to a quarter.
  EXPECT_EQ(c->Row32(0)[0], (TFColorA{30, 30, 30, 50}));
  GrayByAverage(nullptr);
  auto rgb = Grey({{10}}, pfR8G8B8);
  MakeDisabledLook(rgb.get());  // not 4 bytes per pixel: nothing
  EXPECT_EQ(rgb->Row24(0)[0], (TFColor{10, 10, 10}));
  FillRGBWhite(c.get());
  EXPECT_EQ(c->Row32(0)[0], (TFColorA{255, 255, 255, 50}));

  auto s = Grey({{10, 10}, {10, 99}}, pfA8R8G8B8);
  EXPECT_FALSE(IsSingleColor(s.get()));
  s->Row32(1)[1].a = 0;  // invisible pixels do not count
  EXPECT_TRUE(IsSingleColor(s.get()));
  SetAlphaInRect(s.get(), RECT{1, -5, 9, 1}, 33);
  EXPECT_EQ(s->Row32(0)[1].a, 33);
  EXPECT_EQ(s->Row32(0)[0].a, 255);
  EXPECT_EQ(s->Row32(1)[1].a, 0);
  SetAlphaInRect(s.get(), RECT{5, 5, 9, 9}, 1);  // wholly outside: nothing
  EXPECT_EQ(s->Row32(1)[0].a, 255);
}

TEST(BitmapUtils, Tiling) {
  auto tex = Grey({{1, 2, 9}, {3, 4, 9}}, pfA8R8G8B8);
  auto dst = Grey(TRows(8, std::vector<int>(8, 0)), pfA8R8G8B8);
  // The pattern is anchored at the area's corner (1, 1), not at the clip. Column 4 reads tile
  // column (4 - 1) % 2 = 1 and row 3 reads tile row 0, which gives 2. The nines lie outside the
  // tile rectangle and must not appear.
  TileBitmapInRect(dst.get(), tex.get(), RECT{1, 1, 8, 8}, RECT{0, 0, 2, 2}, RECT{4, 3, 7, 5});
  // Tile edges at 1, 3, 5, 7 in both directions; only the clip is drawn.
  EXPECT_EQ(Channel0(dst.get())[3], (std::vector<int>{0, 0, 0, 0, 2, 1, 2, 0}));
  EXPECT_EQ(Channel0(dst.get())[4], (std::vector<int>{0, 0, 0, 0, 4, 3, 4, 0}));
  EXPECT_EQ(Channel0(dst.get())[5], std::vector<int>(8, 0));
  EXPECT_EQ(Channel0(dst.get())[2], std::vector<int>(8, 0));
  TileBitmapInRect(dst.get(), tex.get(), RECT{1, 1, 8, 8}, RECT{0, 0, 0, 2}, RECT{0, 0, 8, 8});  // empty tile
}

TEST(BitmapUtils, BlendTableEndPoints) {
  const TBlendEntry* t = BlendTable();
  struct TCase {
    int Da, Sa;
    uint32_t Ra, Dw, Rec;
  };
  for (const TCase& c : {TCase{0, 0, 0, 0, 0}, TCase{255, 255, 255, 0, 4113}, TCase{255, 0, 255, 255, 4113},
                         TCase{0, 255, 255, 0, 4113}, TCase{128, 128, 192, 63, 5461}}) {
    // The index is destination alpha * 256 + source alpha. For 128 over 128 the result alpha is
    // 128 + 128 - 128 * 128 / 255 = 191.75, stored as 192, and the destination's share is 128 *
    // 127 / 255 = 63.7, stored as 63.
    const TBlendEntry& e = t[c.Da * 256 + c.Sa];
    EXPECT_EQ(e.ResultAlpha, c.Ra) << c.Da << "," << c.Sa;
    EXPECT_EQ(e.DestWeight, c.Dw);
    EXPECT_EQ(e.Reciprocal, c.Rec);
  }
  EXPECT_EQ(BlendTable(), t);
}

TEST(BitmapUtils, AlphaBlend) {
  auto dst = Grey({{100, 100}, {100, 100}}, pfA8R8G8B8);
  auto src = Grey({{200, 200}, {200, 200}}, pfA8R8G8B8, 0);
  EXPECT_TRUE(AlphaBlendBitmap(dst.get(), 0, 0, 2, 2, src.get(), 0, 0));
  EXPECT_EQ(dst->Row32(0)[0], (TFColorA{100, 100, 100, 255}));  // transparent source
  src->Row32(0)[0].a = 128;
  src->Row32(0)[1].a = 255;
  EXPECT_TRUE(AlphaBlendBitmap(dst.get(), 0, 0, 2, 2, src.get(), 0, 0));
  // 100 + (200 - 100) * 128 / 255 = 150.2, and an opaque destination stays opaque.
  EXPECT_EQ(dst->Row32(0)[0], (TFColorA{150, 150, 150, 255}));
  EXPECT_EQ(dst->Row32(0)[1], (TFColorA{200, 200, 200, 255}));
  // Over a transparent destination it copies; the same colour stays within one level.
  auto clear = Grey({{7}}, pfA8R8G8B8, 0);
  EXPECT_TRUE(AlphaBlendBitmap(clear.get(), 0, 0, 1, 1, src.get(), 0, 0));
  // The colour is not multiplied by alpha: 200 stays 200 beside alpha 128, and the old 7 has no
  // part in it.
  EXPECT_EQ(clear->Row32(0)[0], (TFColorA{200, 200, 200, 128}));
  auto same = Grey({{200}}, pfA8R8G8B8);
  EXPECT_TRUE(AlphaBlendBitmap(same.get(), 0, 0, 1, 1, src.get(), 0, 0));
  EXPECT_NEAR(same->Row32(0)[0].g, 200, 1);
  // Clipping: the source point moves with a negative destination; fully outside is false.
  EXPECT_TRUE(AlphaBlendBitmap(dst.get(), -1, 1, 2, 2, src.get(), 0, 0));
  EXPECT_EQ(dst->Row32(1)[0], (TFColorA{200, 200, 200, 255}));
  EXPECT_FALSE(AlphaBlendBitmap(dst.get(), 2, 0, 2, 2, src.get(), 0, 0));
  EXPECT_FALSE(AlphaBlendBitmap(dst.get(), 0, 0, 2, 2, src.get(), 5, 0));
}

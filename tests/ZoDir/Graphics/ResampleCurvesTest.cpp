/*
 * Checks the bitmap resampler, the tone curve tables and the parameters of frame animations. The
 * resampler tests use one-byte bitmaps, so filter weights, the optional lookup table and edge
 * handling show directly in the pixel values. The curve and animation tests concentrate on bad
 * input: a refused curve stream must leave the identity, and unusable duration text or grid sizes
 * must fall back to bounded defaults.
 */
#include "ZoDir/Graphics/CurvesUnit.h"
#include "ZoDir/Graphics/ImageAnimation.h"
#include "ZoDir/Graphics/Resample.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/ovStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
TOwned<TSysBitmap> A8(int w, int h, uint8_t v) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, pfA8));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = v;
  return b;
}
const TResampleFilter& BSpline() { return ResampleFilters[BSplineFilterIndex]; }
}  // namespace

TEST(Resample, BSplineBlursTwoByTwoAndKeepsConstants) {
  auto src = A8(2, 2, 0);
  src->ScanLine(0)[0] = 255;
  auto dst = A8(2, 2, 0);
  // Source and target have equal sizes, yet the filter must still run rather than fall back to a
  // plain copy.
  ResampleBitmap(src.get(), dst.get(), BSpline().Filter, 2.0f, 1.0f, nullptr, {});
  EXPECT_LT(dst->ScanLine(0)[0], 255);  // blurred, not copied
  EXPECT_GT(dst->ScanLine(1)[1], 0);
  // A constant 255 comes back as 255, with and without a table (highest index 4,094).
  auto white = A8(5, 4, 255);
  auto out = A8(7, 6, 0);
  ResampleBitmap(white.get(), out.get(), BSpline().Filter, 2.0f, 1.0f, nullptr, {});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(out->ScanLine(y)[x], 255);
  // Only entry 4094 is nonzero, so reading 77 proves that full white maps to exactly that index
  // and stays within the 4096 entries.
  std::vector<uint8_t> table(4096, 0);
  table[4094] = 77;
  ResampleBitmap(white.get(), out.get(), BSpline().Filter, 2.0f, 1.0f, nullptr, table);
  EXPECT_EQ(out->ScanLine(3)[3], 77);
}

TEST(Resample, WideSupportOnTinySourceStaysInside) {
  // Lanczos3 on two pixels reaches past the reflected range: every index is clamped.
  auto src = A8(2, 2, 200);
  auto dst = A8(9, 9, 0);
  // No pixel values are compared, as the test only asks that each filter completes at a widening
  // and a narrowing setting.
  for (const TResampleFilter& f : ResampleFilters) {
    ResampleBitmap(src.get(), dst.get(), f.Filter, f.Support, 4.0f, nullptr, {});
    ResampleBitmap(src.get(), dst.get(), f.Filter, f.Support, 0.1f, nullptr, {});
  }
  SUCCEED();
}

// One side of a single pixel is enough to refuse the source, even though the other has five.
TEST(Resample, TooSmallSourceRaises) {
  auto src = A8(1, 5, 0);
  auto dst = A8(2, 2, 0);
  try {
    ResampleBitmap(src.get(), dst.get(), BSpline().Filter, 2.0f, 1.0f, nullptr, {});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Source bitmap too small");
  }
}

TEST(Curves, PresetsAndRefusals) {
  TCurvesData c;
  c.SetPreset(0);
  EXPECT_EQ(c.Name, "Linear");
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.GetValue(uint8_t(i)), i);
  c.SetPreset(1);
  EXPECT_EQ(c.Name, "Cone");
  EXPECT_EQ(c.GetValue(0), 0);
  EXPECT_EQ(c.GetValue(128), 255);
  EXPECT_EQ(c.GetValue(255), 0);
  const auto cone = c.Table;
  // 10 is the first number past the presets 0 to 9. It clears the name and number but leaves the
  // curve in use.
  c.SetPreset(10);  // keeps the table
  EXPECT_EQ(c.PresetNumber, -1);
  EXPECT_EQ(c.Name, "");
  EXPECT_EQ(c.Table, cone);
  c.SetPreset(3);  // entries below the first point's x take its y
  EXPECT_EQ(c.GetValue(0), 63);
  EXPECT_EQ(c.GetValue(255), 255);
  for (int n = 0; n < 10; ++n) c.SetPreset(n);
  // A count or coordinate out of range resets to the identity.
  TOwned<TMemoryStream> s = MakeOwned<TMemoryStream>();
  // Values are 16 bits, high byte first: a count of 2, the point (0, 0), then 1, 0 = 256, one past
  // the largest coordinate.
  const uint8_t bad[] = {0, 2, 0, 0, 0, 0, 1, 0, 0, 0};  // x = 256
  s->Write(bad, sizeof bad, sizeof bad, 0);
  // Writing left the position at the end, so loading needs a rewind.
  s->SetPosition(0);
  EXPECT_FALSE(c.LoadFromStream(s.get()));
  EXPECT_EQ(c.GetValue(7), 7);
}

TEST(ImageAnimation, DurationsAndFrames) {
  struct TCase {
    const char16_t* text;
    int frames;
    std::vector<int32_t> want;
  };
  // A short list repeats its last duration for the remaining frames. Blanks are accepted before a
  // number but not after it: "5 ,6" loses even its valid 5 and gives the default 100.
  for (const TCase& t : std::vector<TCase>{{u"100,200", 4, {100, 200, 200, 200}},
                                           {u"100,x,300", 3, {100, 100, 100}},
                                           {u"", 2, {100, 100}},
                                           {u" 5,\t6", 2, {5, 6}},
                                           {u"5 ,6", 2, {100, 100}}}) {
    TImageAnimationParams p;
    p.Columns = 4;
    p.FrameCount = t.frames;
    ParseFrameDurations(t.text, p);
    EXPECT_EQ(p.Durations, t.want) << int(t.frames);
  }
  TImageAnimationParams huge;
  huge.Columns = 2;
  huge.Rows = 3;
  // The frame count is limited by the grid, here 2*3 = 6. The million by million grid below has
  // more cells than 32 bits can count, so MaxAnimationFrames must take over.
  huge.FrameCount = 2000000000;
  ParseFrameDurations(u"1", huge);
  EXPECT_EQ(huge.Durations.size(), 6u);
  huge.Columns = huge.Rows = 1000000;
  ParseFrameDurations(u"1", huge);
  EXPECT_EQ(huge.Durations.size(), size_t(MaxAnimationFrames));
  // Cells use whole-number division: 250/3 = 83, so column 2 spans 166 to 249 and the last pixel
  // column belongs to no frame. On the next line, column and row counts of 0 and -1 act as 1.
  EXPECT_EQ(GetAnimationFrameRect(250, 100, 3, 2, 2, 1), (RECT{166, 50, 249, 100}));
  EXPECT_EQ(GetAnimationFrameRect(250, 100, 0, -1, 0, 0), (RECT{0, 0, 250, 100}));
  TImageAnimationParams a, b;
  EXPECT_TRUE(SameAnimationParams(a, b));
  b.Durations = {1};
  EXPECT_FALSE(SameAnimationParams(a, b));
}

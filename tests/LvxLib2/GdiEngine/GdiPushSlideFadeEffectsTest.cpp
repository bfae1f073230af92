/*
 * Checks the routines that blend two byte rows against a slow integer formula, then the push,
 * slide and fade effects that replace source 2 by source 1 in a result picture. The blend tests
 * run the same loops over each routine that is present. The effect tests construct an effect on a
 * result and two sources, call Step with values between StepMin and StepMax and compare pixels.
 * Effects keep state between steps, such as the fade's RowPhase, so the order of the Step calls
 * matters.
 */
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace effect_fixtures;

namespace {

struct TRoutine {
  const char* Name;
  TBlendRowProc Proc;
};
std::vector<TRoutine> Routines() {
  std::vector<TRoutine> r{{"plain", BlendRowPlain}};
  // The pointer can be null; the tests below then run the plain routine alone.
  if (BlendRowSSE2) r.push_back({"sse2", BlendRowSSE2});
  return r;
}

// Gives b + floor((a - b) * alpha / 256), so alpha 0 gives b and 256 gives a. Integer division
// truncates towards zero, hence the second branch: a = 0, b = 255, alpha = 1 has floor -1 and
// result 254, where truncation would give 255.
int32_t Expected(int32_t a, int32_t b, int32_t alpha) {
  const int32_t p = (a - b) * alpha;
  // floor division by 256 of a possibly negative product
  return b + (p >= 0 ? p / 256 : -((-p + 255) / 256));
}

}  // namespace

TEST(BlendRow, EveryByteAndAlphaForBothRoutines) {
  std::vector<uint8_t> a(65536), b(65536), out(65536 + 32);
  // Index 0x1234 gives a = 0x34 and b = 0x12, so the 65536 positions hold each pair of bytes once.
  for (int32_t i = 0; i < 65536; ++i) a[size_t(i)] = uint8_t(i & 255), b[size_t(i)] = uint8_t(i >> 8);
  for (const TRoutine& r : Routines())
    for (int32_t alpha = 0; alpha <= 256; ++alpha) {
      r.Proc(out.data(), a.data(), b.data(), 65536, alpha);
      int32_t wrong = 0;
      for (int32_t i = 0; i < 65536; ++i)
        if (out[size_t(i)] != Expected(a[size_t(i)], b[size_t(i)], alpha)) ++wrong;
      ASSERT_EQ(wrong, 0) << r.Name << " alpha " << alpha;
    }
}

TEST(BlendRow, RowLengthsAtUnalignedAddressesTouchOnlyTheRow) {
  std::mt19937 rng(5);
  // Aligned bases make offset the true misalignment. The last row byte written is at most 15 + 1 +
  // 66 = 82, which leaves 0xA5 bytes behind it to show an overrun.
  alignas(16) uint8_t a[128], b[128], out[128];
  for (const TRoutine& r : Routines())
    for (int32_t offset = 0; offset < 16; ++offset)
      for (int32_t count = 0; count <= 67; ++count) {
        for (int32_t i = 0; i < 128; ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(rng()), out[i] = 0xA5;
        const int32_t alpha = int32_t(rng() % 257);
        r.Proc(out + offset + 1, a + offset, b + (offset + 3) % 16, count, alpha);
        for (int32_t i = 0; i < 128; ++i) {
          const int32_t k = i - offset - 1;
          const int32_t want = (k >= 0 && k < count) ? Expected(a[offset + k], b[(offset + 3) % 16 + k], alpha) : 0xA5;
          ASSERT_EQ(out[i], want) << r.Name << " offset " << offset << " count " << count << " byte " << i;
        }
      }
}

TEST(BlendRow, StartUpChoiceFollowsTheProcessorBit) {
  if (BlendRowSSE2 && (CPUFeatures.Flags & cfSSE2)) EXPECT_EQ(BlendRow, BlendRowSSE2);
  else EXPECT_EQ(BlendRow, BlendRowPlain);
}

// The ranges follow the 21 by 13 picture: 0 to 20 across, 0 to 12 vertically. Slide kinds 2 and 4
// run downwards, so StepMin can exceed StepMax, and the unknown slide kind 5 yields mode 0 with an
// empty range.
TEST(GdiPushSlideFade, ConstructorsSetModeAndRange) {
  TTriple t(21, 13);
  struct Case {
    std::function<TGdiPushSlideFadeEffects*()> Make;
    int32_t Mode, Min, Max;
  } cases[] = {
      {[&] { return new TGdiPush(t.Result.get(), t.S1.get(), t.S2.get(), 1); }, 1, 0, 20},
      {[&] { return new TGdiPush(t.Result.get(), t.S1.get(), t.S2.get(), 2); }, 2, 0, 12},
      {[&] { return new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), 1); }, 3, 0, 20},
      {[&] { return new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), 2); }, 6, 20, 0},
      {[&] { return new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), 3); }, 4, 0, 12},
      {[&] { return new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), 4); }, 7, 12, 0},
      {[&] { return new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), 5); }, 0, 0, 0},
      {[&] { return new TGdiFade(t.Result.get(), t.S1.get(), t.S2.get()); }, 5, 0, 256},
  };
  for (const Case& c : cases) {
    TOwned<TGdiPushSlideFadeEffects> e(c.Make());
    EXPECT_EQ(e->Mode, c.Mode);
    EXPECT_EQ(e->StepMin, c.Min);
    EXPECT_EQ(e->StepMax, c.Max);
    EXPECT_FALSE(e->RowPhase);
  }
}

TEST(GdiPushSlideFade, FreshSlideShowsSource2) {
  for (int32_t kind = 1; kind <= 4; ++kind) {
    TTriple t(19, 11);
    TOwned<TGdiSlide> e = MakeOwned<TGdiSlide>(t.Result.get(), t.S1.get(), t.S2.get(), kind);
    EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S2)) << kind;
  }
}

// Where the entering line of source 1 lies at the first step, and the whole picture at the last.
TEST(GdiPushSlideFade, FirstAndLastSteps) {
  const int32_t W = 19, H = 11;
  struct Case {
    bool Push;
    int32_t Kind;
  } cases[] = {{true, 1}, {true, 2}, {false, 1}, {false, 2}, {false, 3}, {false, 4}};
  for (const Case& c : cases) {
    TTriple t(W, H);
    TOwned<TGdiPushSlideFadeEffects> e(c.Push ? static_cast<TGdiPushSlideFadeEffects*>(
                                                    new TGdiPush(t.Result.get(), t.S1.get(), t.S2.get(), c.Kind))
                                              : new TGdiSlide(t.Result.get(), t.S1.get(), t.S2.get(), c.Kind));
    // The last step comes first, so the step back to StepMin has to bring source 2 back over a
    // result that is wholly source 1.
    e->Step(float(e->StepMax));
    EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S1)) << c.Push << c.Kind;
    e->Step(float(e->StepMin));
    const bool vertical = c.Push ? c.Kind == 2 : c.Kind >= 3;
    // The one line of source 1: push and slide 1, 3 enter at the left / bottom; slide 2, 4 at the
    // right / top. The push shows source 1's far line there; the slides too.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        bool fromS1 = false;
        int32_t sx = x, sy = y;
        // With W = 19, push 1 shows source 1's column 18 in column 0 and source 2's columns 0 to
        // 17 after it; a slide leaves source 2 in place.
        if (!vertical) {
          const bool right = !c.Push && c.Kind == 2;
          fromS1 = right ? x == W - 1 : x == 0;
          if (fromS1) sx = right ? 0 : W - 1;
          else if (c.Push) sx = x - 1;
        } else {
          const bool top = !c.Push && c.Kind == 4;
          fromS1 = top ? y == 0 : y == H - 1;
          if (fromS1) sy = top ? H - 1 : 0;
          else if (c.Push) sy = y + 1;
        }
        ASSERT_TRUE(SamePixel(*t.Result, x, y, fromS1 ? *t.S1 : *t.S2, sx, sy))
            << c.Push << " kind " << c.Kind << " at " << x << "," << y;
      }
  }
}

TEST(GdiPushSlideFade, FadeEndsAndRowPhases) {
  const int32_t W = 9, H = 7;
  TTriple t(W, H);
  TOwned<TGdiFade> e = MakeOwned<TGdiFade>(t.Result.get(), t.S1.get(), t.S2.get());
  // With a changed source one step blends every row, yet RowPhase still flips, so two steps return
  // it to false before the interlaced part.
  t.S1->WholeChanged = true;
  e->Step(256);
  EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S1));
  EXPECT_TRUE(e->RowPhase);
  e->Step(0);
  EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S2));
  EXPECT_TRUE(t.S1->WholeChanged);  // the effect never clears the flags
  // Still sources: first the even scan lines (the bottom row is scan line 0), then the odd ones.
  t.S1->WholeChanged = false;
  ASSERT_FALSE(e->RowPhase);
  e->Step(256);
  for (int32_t y = 0; y < H; ++y)
    EXPECT_TRUE(SamePixel(*t.Result, 0, y, (H - 1 - y) % 2 == 0 ? *t.S1 : *t.S2, 0, y)) << y;
  e->Step(256);
  EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S1));
}

TEST(GdiPushSlideFade, StepsOutsideTheRangeStayInThePicture) {
  TTriple t(13, 9);
  for (int32_t kind = 1; kind <= 2; ++kind) {
    TOwned<TGdiPush> e = MakeOwned<TGdiPush>(t.Result.get(), t.S1.get(), t.S2.get(), kind);
    for (float v : {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) e->Step(v);
  }
  TOwned<TGdiFade> f = MakeOwned<TGdiFade>(t.Result.get(), t.S1.get(), t.S2.get());
  t.S1->WholeChanged = true;
  f->Step(5000);
  EXPECT_EQ(Pixels(*t.Result), Pixels(*t.S1));
}

#include "LvxLib2/LvxViewer/ovFrameInterpolation.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameInterpolator, EvenStepsPassUnchangedThroughWarmUpFillingAndSmoothing) {
  TFrameInterpolator f;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(f.Interpolate(10.0 * i), 10.0 * i) << i;
}

TEST(FrameInterpolator, SmoothingStartsWithTheFortyNinthCall) {
  TFrameInterpolator f;
  // Uneven steps: 16 warm-up calls and 32 filling calls return their input.
  double x = 0;
  for (int i = 0; i < 48; ++i) {
    x += (i % 2) ? 5 : 15;
    ASSERT_EQ(f.Interpolate(x), x) << i;
  }
  // The ring now holds 32 steps alternating 15 and 5 (the first 16 calls record none).
  const double prev = f.Output();
  const double raw = x + 15;
  const double predicted = prev + 320.0 / 32;
  EXPECT_DOUBLE_EQ(f.Interpolate(raw), predicted + (raw - predicted) / 6);
}

TEST(FrameInterpolator, AJumpMovesByTheAverageStepAndASixthOfTheGap) {
  TFrameInterpolator f;
  double x = 0;
  for (int i = 0; i < 60; ++i, x += 10) f.Interpolate(x);
  x -= 10;
  const double raw = x + 110;  // one step of 10 plus a jump of 100
  const double predicted = x + (31 * 10.0 + 110) / 32;
  double out = f.Interpolate(raw);
  EXPECT_DOUBLE_EQ(out, predicted + (raw - predicted) / 6);
  // The jump stays in the average for 32 frames (the output runs ahead meanwhile); once it has
  // left the ring the output settles on the input again.
  for (int i = 1; i <= 100; ++i) out = f.Interpolate(raw + 10 * i);
  EXPECT_LT(std::abs(raw + 1000 - out), 0.01);
}

TEST(FrameInterpolator, HoldPassesThroughUntilOneCallAfterTheReleaseAndKeepsTheRing) {
  TFrameInterpolator f;
  // A hold during warm-up does not use it up.
  f.Hold(true);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(f.Interpolate(1000.0 + i * 7), 1000.0 + i * 7);
  f.Hold(false);
  EXPECT_TRUE(f.Held());
  EXPECT_EQ(f.Interpolate(5000), 5000);  // passes through, then the hold ends
  EXPECT_FALSE(f.Held());
  // Still 16 warm-up calls and 32 filling calls before smoothing.
  double x = 5000;
  for (int i = 0; i < 48; ++i) {
    x += (i % 2) ? 5 : 15;
    ASSERT_EQ(f.Interpolate(x), x) << i;
  }
  EXPECT_NE(f.Interpolate(x + 40), x + 40);

  // Holding after smoothing started: raw values while held and for one call after release.
  f.Hold(true);
  EXPECT_EQ(f.Interpolate(90000), 90000);
  EXPECT_EQ(f.Interpolate(90013), 90013);
  f.Hold(false);
  EXPECT_EQ(f.Interpolate(90021), 90021);
  // Smoothed again with the ring kept: its step is taken against the last value passed through.
  const double out = f.Interpolate(90031);
  EXPECT_NE(out, 90031);
  EXPECT_GT(out, 90021);
  // Hold(false) without a hold does nothing.
  f.Hold(false);
  EXPECT_FALSE(f.Held());
}

}  // namespace

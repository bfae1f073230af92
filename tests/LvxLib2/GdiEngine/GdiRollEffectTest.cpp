#include "LvxLib2/GdiEngine/GdiRollEffect.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace effect_fixtures;

namespace {

constexpr float kPi = 3.14159265f;

TRollBlock Block(float radius, float angle, bool back = false) {
  TRollBlock b;
  b.Radius = radius;
  b.Angle = angle;
  b.UseBackColour = back;
  b.BackColour[0] = 1, b.BackColour[1] = 254, b.BackColour[2] = 3;
  return b;
}

}  // namespace

TEST(RollEaseTable, TopOfTheCylinder) {
  EXPECT_EQ(RollEaseTable[0], 0);
  EXPECT_EQ(RollEaseTable[155], 177);
  EXPECT_EQ(RollEaseTable[255], 255);
}

TEST(GdiRollEffect, KindsSetModeDirectionAndRange) {
  TTriple t(40, 30);
  const float R = 6;
  const int32_t diagFirst = int32_t(5.0 - 6 / 1.4142136);
  struct Case { int32_t Kind, Mode, Direction, Min, Max; } cases[] = {
      {1, 2, 1, -6, 40}, {2, 2, -1, 0, 46}, {3, 1, -1, 0, 36}, {4, 1, 1, -6, 30},
      {5, 0, 1, diagFirst, 39}, {6, 0, 1, diagFirst, 39}, {7, 0, -1, 39, diagFirst}, {8, 0, -1, 39, diagFirst}};
  for (const Case& c : cases) {
    TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(R, kPi), t.Result.get(), t.S1.get(), t.S2.get(), c.Kind);
    EXPECT_EQ(e->Mode, c.Mode) << c.Kind;
    EXPECT_EQ(e->Direction, c.Direction) << c.Kind;
    EXPECT_EQ(e->StepMin, c.Min) << c.Kind;
    EXPECT_EQ(e->StepMax, c.Max) << c.Kind;
    EXPECT_EQ(e->LastPosition, e->StepMin);
    EXPECT_EQ(e->Frontier, e->StepMax);
    EXPECT_FLOAT_EQ(e->OuterMargin, e->ProjRadius + 8);
  }
}

TEST(GdiRollEffect, AngleAboveThreeQuarterTurnIsCapped) {
  TTriple t(20, 20);
  TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(4, 2 * kPi), t.Result.get(), t.S1.get(), t.S2.get(), 1);
  EXPECT_FLOAT_EQ(e->Block.Angle, 4.712389f);
  EXPECT_NEAR(e->TailSlope, 0.0f, 1e-6f);
}

// A radius of 0 or less has no cylinder and a huge one walks far past the picture: kept to
// 1..4 max(W, H), a non-finite one becomes 1.
TEST(GdiRollEffect, RadiusIsKeptInRange) {
  TTriple t(20, 10);
  struct Case { float Radius, Want; } cases[] = {{0, 1}, {-5, 1}, {std::numeric_limits<float>::quiet_NaN(), 1},
                                                 {std::numeric_limits<float>::infinity(), 1}, {1e30f, 80}, {7.5f, 7.5f}};
  for (const Case& c : cases)
    for (int32_t kind = 1; kind <= 8; ++kind) {
      TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(c.Radius, kPi), t.Result.get(), t.S1.get(), t.S2.get(), kind);
      EXPECT_FLOAT_EQ(e->Block.Radius, c.Want);
      EXPECT_TRUE(std::isfinite(e->InvRadius));
      for (float v : {float(e->StepMin), 0.0f, float(e->StepMax), 1e9f, -1e9f}) e->Step(v);
    }
}

TEST(GdiRollEffect, KindOneAtItsEnds) {
  TTriple t(40, 12);
  TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(8, kPi), t.Result.get(), t.S1.get(), t.S2.get(), 1);
  e->Step(float(e->StepMin));
  // Every wound line lands on a column from -8 to 0: column 0 shows the top of the roll; the
  // rest is source 2, through the restore band (shade 0) up to 24 columns past the cylinder.
  for (int32_t y = 0; y < 12; ++y) {
    EXPECT_FALSE(SamePixel(*t.Result, 0, y, *t.S2, 0, y));
    for (int32_t x = 1; x < 40; ++x)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = At(*t.S2, x, y)[k];
        ASSERT_EQ(At(*t.Result, x, y)[k], x <= 24 ? v * 255 / 256 : v) << x << "," << y;
      }
  }
  e->Step(float(e->StepMax));
  EXPECT_TRUE(Pixels(*t.Result) == Pixels(*t.S1));
}

// The contact line has shade 0: its bytes become v * 255 div 256 (255 gives 254), as do the
// restore band's.
TEST(GdiRollEffect, ContactLineAndRestoreBandTakeShadeZero) {
  TTriple t(60, 9);
  FillColour(*t.S1, 255, 255, 255);
  FillColour(*t.S2, 255, 128, 0);
  // A quarter turn: the tail stays at the top of the cylinder instead of running back.
  TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(5, kPi / 2), t.Result.get(), t.S1.get(), t.S2.get(), 1);
  e->Step(20);
  for (int32_t y = 0; y < 9; ++y) {
    EXPECT_EQ(At(*t.Result, 20, y)[0], 254);
    // Just past the cylinder (p + R) the restore band shows source 2 shaded by 0.
    const uint8_t* r = At(*t.Result, 26, y);
    EXPECT_EQ(r[0], 254);
    EXPECT_EQ(r[1], 127);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(At(*t.Result, 10, y)[0], 255);  // flat behind the cylinder
  }
}

// The far side is shown only where the sheet winds past a quarter turn. The sources have no
// green, so any green byte comes from the (shaded) back colour.
TEST(GdiRollEffect, BackColourOnlyPastAQuarterTurn) {
  for (int32_t kind = 1; kind <= 8; ++kind)
    // (The single nearest to pi / 2 lies above it and already shows the far side.)
    for (float angle : {1.5707963f, kPi}) {
      TTriple t(48, 40);
      FillColour(*t.S1, 200, 0, 200);
      FillColour(*t.S2, 100, 0, 100);
      TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(6, angle, true), t.Result.get(), t.S1.get(), t.S2.get(), kind);
      bool green = false;
      for (int32_t i = 0; i <= 10; ++i) {
        e->Step(float(e->StepMin) + float(e->StepMax - e->StepMin) * float(i) / 10.0f);
        for (int32_t y = 0; y < t.Result->Height; ++y)
          for (int32_t x = 0; x < t.Result->Width; ++x) green = green || At(*t.Result, x, y)[1] != 0;
      }
      EXPECT_EQ(green, angle > 1.5707963267948966) << "kind " << kind << " angle " << angle;
    }
}

// One run forwards then backwards draws the frames of a fresh effect at each value, except
// that going back leaves the previous restore band (source 2 at shade 0) beyond the cells the
// backward rule refreshes: there a byte may be v * 255 div 256 instead of v. The diagonal kinds
// 5 and 6 are compared on the way forward: going back, a cell exactly 8 lines ahead of the
// contact line is copied from both sources, and its row that no diagonal walk reaches keeps
// source 2. (Kinds 7 and 8 start from a position that is a step value, so a fresh effect's
// first step differs from a run's by design.)
TEST(GdiRollEffect, RunMatchesFresh) {
  for (int32_t kind = 1; kind <= 6; ++kind) {
    const int32_t W = 37, H = 29;
    TTriple t(W, H);
    TOwned<TGdiRollEffect> run = MakeOwned<TGdiRollEffect>(Block(7, kPi), t.Result.get(), t.S1.get(), t.S2.get(), kind);
    const int32_t a = run->StepMin, b = run->StepMax;
    std::vector<int32_t> values = {a, a + (b - a) / 3, b, a + (b - a) / 3, a};
    if (kind >= 5) values.resize(3);
    for (int32_t v : values) {
      run->Step(float(v));
      TTriple fresh(W, H);
      TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(7, kPi), fresh.Result.get(), fresh.S1.get(), fresh.S2.get(), kind);
      e->Step(float(v));
      const std::vector<uint8_t> got = Pixels(*t.Result), want = Pixels(*fresh.Result);
      int32_t different = 0;
      for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && got[i] != want[i] * 255 / 256) ++different;
      EXPECT_EQ(different, 0) << "kind " << kind << " at " << v;
      if (v != a) {
        EXPECT_TRUE(got == want) << "kind " << kind << " at " << v;
      }
    }
  }
}

// A half turn: the tail runs back over the laid-down part and shows its far side. The roll
// variant's angle, capped to three quarters of a turn, leaves the tail on line p - R, where the
// line from the far edge lands first and wins, at the top of the cylinder: shade 177.
TEST(GdiRollEffect, TailOfHalfAndThreeQuarterTurns) {
  const int32_t W = 80, H = 6, p = 40;
  {
    TTriple t(W, H);
    FillColour(*t.S1, 200, 0, 200);
    FillColour(*t.S2, 100, 0, 100);
    TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(5, kPi, true), t.Result.get(), t.S1.get(), t.S2.get(), 1);
    e->Step(float(p));
    for (int32_t x : {p - 1, p - 10, p - 20}) EXPECT_NE(At(*t.Result, x, 0)[1], 0) << x;  // the back colour
    EXPECT_EQ(At(*t.Result, p - 30, 0)[1], 0);  // beyond the tail's reach: flat source 1
  }
  {
    TTriple t(W, H);
    TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(Block(5, 2 * kPi), t.Result.get(), t.S1.get(), t.S2.get(), 1);
    e->Step(float(p));
    for (int32_t y = 0; y < H; ++y)
      for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(At(*t.Result, p - 5, y)[k], At(*t.S1, W - 1, y)[k] * 78 / 256) << y;
  }
}

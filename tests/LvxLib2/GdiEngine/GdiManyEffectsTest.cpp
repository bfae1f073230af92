#include "LvxLib2/GdiEngine/GdiManyEffects.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace effect_fixtures;

namespace {

using TMake = std::function<TGdiManyEffects*(TTriple&, int32_t soft)>;
struct TNamedWipe {
  const char* Name;
  TMake Make;
  bool WholeAtLast;  // the last step shows source 1 everywhere
};

std::vector<TNamedWipe> AllWipes() {
  auto R = [](TTriple& t) { return t.Result.get(); };
  std::vector<TNamedWipe> v;
  v.push_back({"circle", [=](TTriple& t, int32_t s) {
                 return new TGdiCircle(s, R(t), t.S1.get(), t.S2.get(), t.Result->Width / 2, t.Result->Height / 2,
                                       t.Result->Width, t.Result->Height);
               }, true});
  for (int32_t k = 1; k <= 4; ++k) {
    v.push_back({"line", [=](TTriple& t, int32_t s) {
                   return new TGdiLine(s, R(t), t.S1.get(), t.S2.get(), k, t.Result->Width, t.Result->Height);
                 }, k >= 3});
    v.push_back({"double line", [=](TTriple& t, int32_t s) {
                   return new TGdiDoubleLine(s, R(t), t.S1.get(), t.S2.get(), k, t.Result->Width, t.Result->Height);
                 }, false});
  }
  v.push_back({"square", [=](TTriple& t, int32_t s) {
                 return new TGdiSquare(s, R(t), t.S1.get(), t.S2.get(), t.Result->Width, t.Result->Height);
               }, false});
  v.push_back({"rectangle", [=](TTriple& t, int32_t s) {
                 return new TGdiRectangle(s, R(t), t.S1.get(), t.S2.get(), t.Result->Width, t.Result->Height);
               }, true});
  v.push_back({"arrow", [=](TTriple& t, int32_t s) {
                 return new TGdiArrow(s, R(t), t.S1.get(), t.S2.get(), t.Result->Width, t.Result->Height);
               }, true});
  for (int32_t k = 1; k <= 8; ++k)
    v.push_back({"broom", [=](TTriple& t, int32_t s) {
                   return new TGdiBroom(s, 6, R(t), t.S1.get(), t.S2.get(), k, t.Result->Width, t.Result->Height);
                 }, true});
  v.push_back({"random", [=](TTriple& t, int32_t) { return new TGdiRandomEffect(4, 3, 50, R(t), t.S1.get(), t.S2.get()); },
               false});
  return v;
}

}  // namespace

TEST(EaseTable, RisesSlowlySteeplyAndSlowly) {
  const int32_t head[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(EaseTable[i], head[i]) << i;
  EXPECT_EQ(EaseTable[127], 126);
  EXPECT_EQ(EaseTable[128], 129);
  EXPECT_EQ(EaseTable[255], 255);
  for (size_t i = 1; i < 256; ++i) EXPECT_LE(EaseTable[i - 1], EaseTable[i]);
}

// The first step shows source 2 where the range starts a whole edge before the map (the radial,
// angle and random maps). The linear, band, axis and frame maps start at minus the soft edge,
// one pixel short of that: their nearest pixels are already faintly blended (or, with no soft
// edge, the pixels of threshold 0 show source 1). The straight, radial, frame and angle wipes end
// on source 1.
TEST(GdiManyEffects, FirstStepShowsSource2AndLastShowsSource1) {
  for (const TNamedWipe& w : AllWipes())
    for (int32_t soft : {0, 4}) {
      TTriple t(45, 31);
      TOwned<TGdiManyEffects> e(w.Make(t, soft));
      e->Step(float(e->StepMin));
      const std::string name = w.Name;
      const bool wholeEdgeBefore = name == "circle" || name == "arrow" || name == "broom" || name == "random";
      if (wholeEdgeBefore) {
        EXPECT_TRUE(Pixels(*t.Result) == Pixels(*t.S2)) << w.Name << " soft " << soft;
      }
      if (w.WholeAtLast) {
        e->Step(float(e->StepMax));
        EXPECT_TRUE(Pixels(*t.Result) == Pixels(*t.S1)) << w.Name << " soft " << soft;
      }
    }
}

TEST(GdiManyEffects, DiagonalLineStopsShortOfTheFarCorner) {
  TTriple t(100, 100);
  TOwned<TGdiLine> e = MakeOwned<TGdiLine>(0, t.Result.get(), t.S1.get(), t.S2.get(), 1, 100, 100);
  EXPECT_EQ(e->EdgeSteps, 1);
  EXPECT_EQ(e->StepMax, 99);
  e->Step(99);
  EXPECT_TRUE(SamePixel(*t.Result, 0, 0, *t.S2, 0, 0));
  for (auto [x, y] : {std::pair{1, 0}, {0, 1}}) {
    EXPECT_FALSE(SamePixel(*t.Result, x, y, *t.S1, x, y));
    EXPECT_FALSE(SamePixel(*t.Result, x, y, *t.S2, x, y));
  }
  // x + y = 2 lies exactly on the front: i = 0 shows source 1.
  for (auto [x, y] : {std::pair{2, 0}, {1, 1}, {0, 2}, {5, 7}}) EXPECT_TRUE(SamePixel(*t.Result, x, y, *t.S1, x, y));
}

TEST(GdiManyEffects, RangesOfTheirKinds) {
  TTriple t(40, 30);
  TOwned<TGdiCircle> outside = MakeOwned<TGdiCircle>(2, t.Result.get(), t.S1.get(), t.S2.get(), -30, 15, 40, 30);
  EXPECT_EQ(outside->StepMin, 30 - 3);  // starts at the nearest point of the picture
  EXPECT_EQ(outside->StepMax, int32_t(std::sqrt(70.0 * 70 + 15 * 15)));
  TOwned<TGdiBroom> b4 = MakeOwned<TGdiBroom>(0, 10, t.Result.get(), t.S1.get(), t.S2.get(), 4, 40, 30);
  const int32_t t1 = int32_t(std::atan(10.0 / 20) * 180 / 3.14159265358979);
  EXPECT_EQ(b4->StepMin, t1 + 270 - b4->EdgeSteps);
  EXPECT_EQ(b4->StepMax, 450 - t1);
  // Right of the origin the angles continue past 360.
  EXPECT_GT(b4->Threshold(39, 0), 360 * 256 * b4->EdgeScale);
}

TEST(GdiManyEffects, RandomRangeBySharpness) {
  RandomEffectSeed = [] { return 3u; };
  TTriple t(64, 64);
  struct Case { int32_t Sharpness; int64_t Range; } cases[] = {{100, 1000000}, {3, 300}, {0, 1}, {-7, 1}, {99, 9900}};
  for (const Case& c : cases) {
    TOwned<TGdiRandomEffect> e = MakeOwned<TGdiRandomEffect>(8, 8, c.Sharpness, t.Result.get(), t.S1.get(), t.S2.get());
    int32_t hi = 0;
    for (const auto& col : e->Blocks)
      for (int32_t v : col) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, c.Range) << c.Sharpness;
        hi = std::max(hi, v);
      }
    if (c.Range > 1000) {
      EXPECT_GT(hi, c.Range / 2) << c.Sharpness;
    }
    EXPECT_EQ(e->StepMax, hi);
  }
}

// Counts below 1 would divide by zero, and counts above the picture size would grow the map
// without bound.
TEST(GdiManyEffects, RandomCountsAreKeptToThePicture) {
  TTriple t(20, 10);
  struct Case { int32_t Cols, Rows, WantCols, WantRows; } cases[] = {
      {0, 0, 1, 1}, {-5, 3, 1, 3}, {1000000, 2000000000, 20, 10}, {20, 10, 20, 10}};
  for (const Case& c : cases) {
    TOwned<TGdiRandomEffect> e = MakeOwned<TGdiRandomEffect>(c.Cols, c.Rows, 50, t.Result.get(), t.S1.get(), t.S2.get());
    EXPECT_EQ(int32_t(e->Blocks.size()), c.WantCols);
    EXPECT_EQ(int32_t(e->Blocks[0].size()), c.WantRows);
    EXPECT_GE(e->MapWidth, 20);
    EXPECT_LE(e->MapWidth, 40);
    e->Step(float(e->StepMax));
  }
}

TEST(GdiManyEffects, NegativeSoftEdgeIsNone) {
  TTriple t(16, 16);
  TOwned<TGdiLine> e = MakeOwned<TGdiLine>(-40, t.Result.get(), t.S1.get(), t.S2.get(), 3, 16, 16);
  EXPECT_EQ(e->EdgeSteps, 1);
  EXPECT_EQ(e->StepMin, 0);
  TOwned<TGdiArrow> a = MakeOwned<TGdiArrow>(-40, t.Result.get(), t.S1.get(), t.S2.get(), 16, 16);
  EXPECT_EQ(a->EdgeSteps, 1);
}

// Extreme project values: every conversion saturates, NaN gives 0, and a step stays in the
// picture.
TEST(GdiManyEffects, ExtremeValuesSaturate) {
  TTriple t(9, 1);
  const int32_t big = std::numeric_limits<int32_t>::max();
  std::vector<std::function<TGdiManyEffects*()>> makers = {
      [&] { return new TGdiCircle(big, t.Result.get(), t.S1.get(), t.S2.get(), big, -big, 9, 1); },
      [&] { return new TGdiCircle(3, t.Result.get(), t.S1.get(), t.S2.get(), 4, 0, 9, 0); },  // output height 0
      [&] { return new TGdiLine(3, t.Result.get(), t.S1.get(), t.S2.get(), 1, 0, 0); },
      [&] { return new TGdiRectangle(3, t.Result.get(), t.S1.get(), t.S2.get(), big, big); },
      [&] { return new TGdiBroom(5, big, t.Result.get(), t.S1.get(), t.S2.get(), 1, 9, 1); },  // H div 2 = 0
      [&] { return new TGdiBroom(5, 0, t.Result.get(), t.S1.get(), t.S2.get(), 2, 9, 1); },
      [&] { return new TGdiBroom(5, -big, t.Result.get(), t.S1.get(), t.S2.get(), 5, 0, 0); },
      [&] { return new TGdiArrow(big, t.Result.get(), t.S1.get(), t.S2.get(), 0, 1); },
  };
  for (auto& make : makers) {
    TOwned<TGdiManyEffects> e(make());
    for (float v : {float(e->StepMin), 0.0f, float(e->StepMax), std::numeric_limits<float>::quiet_NaN()}) e->Step(v);
  }
  EXPECT_EQ(NearestToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(NearestToInt32(1e300), INT32_MAX);
  EXPECT_EQ(NearestToInt32(-1e300), INT32_MIN);
  EXPECT_EQ(NearestToInt32(2.5), 2);
  EXPECT_EQ(NearestToInt32(-3.5), -4);
}

// A repeated value keeps the pixels, marks the edge cells and nothing else; source changes
// still come through.
TEST(GdiManyEffects, RepeatedStepChangesOnlyEdgeCells) {
  TTriple t(64, 16);
  TOwned<TGdiLine> e = MakeOwned<TGdiLine>(3, t.Result.get(), t.S1.get(), t.S2.get(), 4, 64, 16);
  e->Step(30);
  const std::vector<uint8_t> before = Pixels(*t.Result);
  t.Result->ClearCells();
  e->Step(30);
  EXPECT_EQ(Pixels(*t.Result), before);
  // The edge spans columns 30..34: cells 3 and 4.
  for (int32_t c = 0; c < t.Result->CellColumns(); ++c)
    EXPECT_EQ(t.Result->Cells[size_t(c)][0].Changed, c == 3 || c == 4) << c;
  // A changed cell of source 1 far behind the front is copied again.
  FillColour(*t.S1, 1, 2, 3);
  t.S1->MarkDirty(RECT{0, 0, 8, 8});
  t.Result->ClearCells();
  e->Step(30);
  EXPECT_TRUE(t.Result->Cells[0][0].Changed);
  EXPECT_TRUE(SamePixel(*t.Result, 5, 5, *t.S1, 5, 5));
  EXPECT_FALSE(SamePixel(*t.Result, 5, 9, *t.S1, 5, 9));
}

/*
 * Checks path rasterizing through exact pixel coverage, along with the callback sorter, the bitmap
 * helper and the smoother that share this test program. Most raster tests build a TPath, flatten
 * it into a TOutline, and let TRasterizer hand finished rows to TCoverageGrid::Paint through the
 * outline's RowPainter. The grid then holds numbers that can be worked out by hand, with 256 for a
 * fully covered pixel. Later tests run the same path through the cell scan and the sorted scan and
 * demand identical output. The painter must be set before Rasterize, and an outline used for a
 * second shape is reset first.
 */
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/VectorGraphics/ovRasterizer.h"
#include "ZoDir/VectorGraphics/ovRasterizerUtils.h"
#include "ZoDir/VectorGraphics/ovSort2.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Rasterizes into a coverage grid and records every painted row.
struct TCoverageGrid {
  int32_t W, H;
  std::vector<int32_t> cov;
  // This list and ranges grow together, one entry each per paint call, so index i in both
  // describes the same call. The hash test at the end relies on that.
  std::vector<int32_t> paintedRows;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  // The product is formed in int32_t before it is widened, so the sides must stay small; the
  // largest grid here is 330 by 260, or 85800 cells.
  TCoverageGrid(int32_t w, int32_t h) : W(w), H(h), cov(size_t(w * h), 0) {}
  int32_t At(int32_t x, int32_t y) const { return cov[size_t(y * W + x)]; }
  std::vector<int32_t> Row(int32_t y) const { return {cov.begin() + y * W, cov.begin() + (y + 1) * W}; }
  // The last column comes before the first in the parameter list, while ranges stores them as
  // first, last. Both ends are inclusive.
  static void Paint(void* data, TOutline*, int32_t y, const uint16_t* coverage, int32_t last, int32_t first) {
    auto* g = static_cast<TCoverageGrid*>(data);
    g->paintedRows.push_back(y);
    g->ranges.emplace_back(first, last);
    // Coverage is indexed by the absolute column, not from first. Adding instead of assigning
    // makes a row painted twice visible: a full pixel would read 512 and fail the comparison.
    for (int32_t x = first; x <= last; ++x) g->cov[size_t(y * g->W + x)] += coverage[x];
  }
};

// Copying the point keeps path units equal to pixels, so expected coverage can be read straight
// off the coordinates in a test.
void Identity(void*, const TFloatPoint& s, TFloatPoint& o) { o = s; }

// Builds one move, the lines and a close per contour. A contour needs at least one point, because
// c[0] is read again for the close.
TPath Polygon(std::initializer_list<std::vector<TFloatPoint>> contours) {
  TPath p;
  for (const auto& c : contours) {
    for (size_t i = 0; i < c.size(); ++i) AddPathElement(p, c[i].x, c[i].y, i == 0 ? pcMoveTo : pcLineTo);
    AddPathElement(p, c[0].x, c[0].y, pcClose);
  }
  return p;
}

// Lists the four corners from the left top by way of the right top; the close adds the left side.
// Reversing the order keeps the area but flips the sign of the winding, which is how the tests cut
// holes.
std::vector<TFloatPoint> Rect(float l, float t, float r, float b, bool reverse = false) {
  std::vector<TFloatPoint> v = {{l, t}, {r, t}, {r, b}, {l, b}};
  if (reverse) std::reverse(v.begin(), v.end());
  return v;
}

// Flattens and rasterizes with fresh objects, so no state passes between calls. A refused path
// leaves the grid all zero with no painted rows; a caller that passes no ok pointer sees the
// refusal only that way.
TCoverageGrid Render(const TPath& path, int32_t w, int32_t h, bool evenOdd, bool* ok = nullptr) {
  TCoverageGrid g(w, h);
  auto outline = MakeOwned<TOutline>();
  auto rasterizer = MakeOwned<TRasterizer>();
  outline->Reset();
  outline->EvenOdd = evenOdd;
  // The painter keeps a plain pointer to the local grid. That holds because the outline is done
  // painting before g is returned.
  outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &g};
  const bool r = FlattenPath(path, *outline, TPathTransform{&Identity, nullptr});
  if (ok) *ok = r;
  if (r) rasterizer->Rasterize(outline.get(), w, h);
  return g;
}

using Rows = std::vector<std::vector<int32_t>>;
Rows AllRows(const TCoverageGrid& g) {
  Rows r;
  for (int32_t y = 0; y < g.H; ++y) r.push_back(g.Row(y));
  return r;
}

}  // namespace

TEST(Rasterizer, SquareTriangleRingExactCoverageUnderBothRules) {
  const TPath square = Polygon({Rect(0, 0, 2, 2)});
  const TPath triangle = Polygon({{{0, 0}, {4, 0}, {0, 4}}});
  // The hole runs the other way: empty under both rules.
  const TPath ring = Polygon({Rect(0, 0, 4, 4), Rect(1, 1, 3, 3, true)});
  // The winding number is 0 or a single turn everywhere in these shapes, and in the ring's hole
  // the two turns cancel to 0. Nonzero and even-odd must therefore give the same numbers.
  for (bool evenOdd : {false, true}) {
    EXPECT_EQ(AllRows(Render(square, 4, 4, evenOdd)),
              (Rows{{256, 256, 0, 0}, {256, 256, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    // The hypotenuse is sampled at the middle of each sub-scan-line with ties to even, which
    // makes every diagonal pixel exactly half covered.
    EXPECT_EQ(AllRows(Render(triangle, 4, 4, evenOdd)),
              (Rows{{256, 256, 256, 128}, {256, 256, 128, 0}, {256, 128, 0, 0}, {128, 0, 0, 0}}));
    EXPECT_EQ(AllRows(Render(ring, 4, 4, evenOdd)),
              (Rows{{256, 256, 256, 256}, {256, 0, 0, 256}, {256, 0, 0, 256}, {256, 256, 256, 256}}));
  }
}

TEST(Rasterizer, OverlapFilledByNonzeroEmptyUnderEvenOdd) {
  // Columns 1 and 2 lie in both rectangles and have winding 2. Nonzero fills them, still at 256
  // and not 512, while even-odd counts 2 as outside.
  const TPath two = Polygon({Rect(0, 0, 3, 1), Rect(1, 0, 4, 1)});
  EXPECT_EQ(Render(two, 4, 1, false).Row(0), (std::vector<int32_t>{256, 256, 256, 256}));
  EXPECT_EQ(Render(two, 4, 1, true).Row(0), (std::vector<int32_t>{256, 0, 0, 256}));
}

TEST(Rasterizer, PartialPixelsAndTouchedRange) {
  // The rectangle covers the right half of column 0 and the left half of column 1, 0.5 * 256 = 128
  // each. The reported range must stop at column 1, and row 1 must get no paint call.
  TCoverageGrid g = Render(Polygon({Rect(0.5f, 0, 1.5f, 1)}), 4, 2, false);
  EXPECT_EQ(g.Row(0), (std::vector<int32_t>{128, 128, 0, 0}));
  EXPECT_EQ(g.paintedRows, std::vector<int32_t>{0});
  EXPECT_EQ(g.ranges, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
  // A quarter pixel: 4 sub-columns by 4 sub-scan-lines.
  g = Render(Polygon({Rect(2.25f, 1.5f, 2.5f, 1.75f)}), 4, 2, false);
  // A quarter of the width times a quarter of the height is 0.25 * 0.25 * 256 = 16.
  EXPECT_EQ(g.Row(1), (std::vector<int32_t>{0, 0, 16, 0}));
}

TEST(Rasterizer, ContoursSeparatedVerticallyPaintTheirOwnRows) {
  // A dot ending half way down row 0 over a stem starting at row 2.
  TCoverageGrid g = Render(Polygon({Rect(0, 0, 1, 0.5f), Rect(0, 2, 1, 4)}), 2, 4, false);
  // Row 1 must be absent from the list: an untouched row gets no call at all, not a call with zero
  // coverage.
  EXPECT_EQ(g.paintedRows, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(AllRows(g), (Rows{{128, 0}, {0, 0}, {256, 0}, {256, 0}}));
  // Both in row 0 with a gap between them: one paint of the summed coverage.
  g = Render(Polygon({Rect(0, 0, 1, 0.25f), Rect(0, 0.5f, 1, 2)}), 1, 2, false);
  // Row 0 appears once although two contours touch it. Their heights of 0.25 and 0.5 add up to 64
  // + 128 = 192 before the painter is called.
  EXPECT_EQ(g.paintedRows, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(AllRows(g), (Rows{{64 + 128}, {256}}));
}

TEST(Rasterizer, ClipsOutsideTheBitmap) {
  // The left side lies at -1, outside the bitmap, but must still open the fill; otherwise the
  // visible columns would stay empty. The right side at 6 is cut off at column 3.
  TCoverageGrid g = Render(Polygon({Rect(-1, -1, 6, 2)}), 4, 4, false);
  EXPECT_EQ(AllRows(g), (Rows{{256, 256, 256, 256}, {256, 256, 256, 256}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
  // Only the left half of column 0 and the lower half of row 3 lie inside, so 0.5 * 0.5 * 256 = 64
  // remains. Rows from 4 down must not reach the painter, which does not check its bounds.
  g = Render(Polygon({Rect(-3, 3.5f, 0.5f, 9)}), 4, 4, false);
  EXPECT_EQ(g.Row(3), (std::vector<int32_t>{64, 0, 0, 0}));
  EXPECT_EQ(g.paintedRows, std::vector<int32_t>{3});
  // These lie beyond the lower right corner, to the left, above, and directly below the bitmap.
  // None may cause even an empty paint call.
  for (auto r : {Rect(5, 5, 6, 6), Rect(-5, 0, -1, 4), Rect(0, -4, 4, -1), Rect(0, 4, 4, 8)})
    EXPECT_TRUE(Render(Polygon({r}), 4, 4, false).paintedRows.empty());
}

TEST(Rasterizer, HorizontalLinesAddNoEdgeAndMalformedPathsAreRefused) {
  auto outline = MakeOwned<TOutline>();
  outline->Reset();
  // Both the line and the closing line back to the start run along y = 1. They cross no scan line,
  // so they cannot change the winding and need no edge.
  outline->MoveTo({0, 1});
  outline->AddPoint({3, 1});
  outline->Close();
  EXPECT_EQ(outline->Count(), 0);

  struct Case { std::vector<TPathElement> elements; } cases[] = {
      {{{0, 0, pcLineTo}, {1, 1, pcLineTo}}},                              // no move first
      {{{0, 0, pcMoveTo}, {1, 1, pcLineTo}, {0, 0, pcClose}, {1, 0, pcLineTo}}},  // no move after close
      {{{0, 0, pcMoveTo}, {1, 1, pcQuadratic}}},                           // quadratic cut short
      {{{0, 0, pcMoveTo}, {1, 1, pcCubic}, {2, 2, pcCubic}}},              // cubic cut short
      {{{0, 0, pcMoveTo}, {1, 1, 7}}},                                     // unknown command
  };
  for (const auto& c : cases) {
    TPath p;
    for (const auto& e : c.elements) AddPathElement(p, e.x, e.y, e.command);
    bool ok = true;
    TDebugCapture capture;
    const TCoverageGrid g = Render(p, 4, 4, false, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(g.paintedRows.empty());
    // A malformed path is reported by the return value alone. Unlike the assertion in AddPoint, it
    // must write no debug line.
    EXPECT_TRUE(capture.Lines().empty());
  }
}

TEST(Rasterizer, AddPointWithoutContourFailsTheAssertion) {
  auto outline = MakeOwned<TOutline>();
  TDebugCapture capture;
  // The outline is new and has had no MoveTo, so there is no start point to draw from.
  EXPECT_THROW(outline->AddPoint({1, 1}), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  // The unit path and the line number are part of the compared text, so the assertion must go on
  // reporting exactly these values.
  EXPECT_NE(capture.Lines()[0].find("TOutline.AddPoint Error: No Start Point or Closed Outline' "
                                    "(ZoDir\\VectorGraphics\\ovRasterizer, line: 166)"),
            std::string::npos);
}

TEST(Rasterizer, NonFinitePointsAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  TPath p;
  AddPathElement(p, 0, 0, pcMoveTo);
  AddPathElement(p, nan, 1, pcLineTo);
  AddPathElement(p, 2, 0, pcLineTo);
  AddPathElement(p, 2, 2, pcLineTo);
  // With this element and the NaN point gone, the corners 0,0, 2,0, 2,2 and 0,2 remain, which is
  // the 2 by 2 square in the expected rows.
  AddPathElement(p, inf, 5, pcQuadratic);
  AddPathElement(p, 0, 2, pcLineTo);
  AddPathElement(p, 0, 0, pcClose);
  // A contour starting at a non-finite point is dropped whole.
  AddPathElement(p, nan, nan, pcMoveTo);
  // Without their move these lines would follow a close, a sequence that is refused and would
  // leave the whole grid empty. They have to vanish with their start point so that the first
  // contour still paints.
  AddPathElement(p, 3, 3, pcLineTo);
  AddPathElement(p, 4, 4, pcLineTo);
  EXPECT_EQ(AllRows(Render(p, 4, 4, false)),
            (Rows{{256, 256, 0, 0}, {256, 256, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(Rasterizer, HugeCoordinatesClampAndStayBounded) {
  // A pixel has 16 sub-pixels, so this value is far beyond 32 bits and is clamped. The limits are
  // symmetric: the lower one is -2147483647, whose negation still fits in an int32_t.
  EXPECT_EQ(ToSubPixel(1.0e12f), 2147483647);
  EXPECT_EQ(ToSubPixel(-1.0e12f), -2147483647);
  EXPECT_EQ(ToSubPixel(0.03125f), 0);   // 0.5 sub-pixel: ties to even
  EXPECT_EQ(ToSubPixel(0.09375f), 2);   // 1.5
  auto outline = MakeOwned<TOutline>();
  outline->Reset();
  outline->MoveTo({0, 0});
  // Control points at 1e30 would keep the halving going far too long if it ended only once the
  // chords are short. The bound on the edge count shows that it stops earlier.
  FlattenCubic(*outline, {0, 0}, {1e30f, -1e30f}, {-1e30f, 1e30f}, {3, 3});
  outline->Close();
  EXPECT_LE(outline->Count(), 65537);
  TCoverageGrid g(8, 8);
  outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &g};
  auto rasterizer = MakeOwned<TRasterizer>();
  rasterizer->Rasterize(outline.get(), 8, 8);  // must simply finish
  for (int32_t v : g.cov) EXPECT_LE(v, 256);
}

TEST(Rasterizer, FlatteningKeepsChordsShortAndEndsOnTheCurve) {
  auto outline = MakeOwned<TOutline>();
  outline->Reset();
  outline->MoveTo({0, 0});
  FlattenQuadratic(*outline, {0, 0}, {20, 40}, {40, 0});
  // Halving until both chord sides are below 2 pixels: 40 pixels of rise need more than 20
  // pieces per side, never more than 64 for this curve.
  EXPECT_GT(outline->Count(), 20);
  EXPECT_LE(outline->Count(), 128);
  // At t = 0.5 the weights are 1/4, 1/2 and 1/4: x = 20 / 2 + 40 / 4 = 20 and y = 40 / 2 = 20.
  const TFloatPoint mid = QuadraticBezier({0, 0}, {20, 40}, {40, 0}, 0.5f);
  EXPECT_FLOAT_EQ(mid.x, 20.0f);
  EXPECT_FLOAT_EQ(mid.y, 20.0f);
  // The weights at the middle are 1/8, 3/8, 3/8 and 1/8: x = 30 * 3/8 + 30 / 8 = 15 and y = 60 *
  // 3/8 = 22.5.
  const TFloatPoint c = CubicBezier({0, 0}, {0, 30}, {30, 30}, {30, 0}, 0.5f);
  EXPECT_FLOAT_EQ(c.x, 15.0f);
  EXPECT_FLOAT_EQ(c.y, 22.5f);
  // A filled circle of radius 3 made from four cubics covers about pi * 9 pixels (less the
  // segments cut off by chords of up to 2 pixels).
  const float k = 3 * 0.5523f;
  TPath p;
  AddPathElement(p, 6, 3, pcMoveTo);
  // Each quarter circle takes three cubic elements, two control points and the end point. The last
  // end point equals the start at 6,3, so the contour comes back to its start without a close.
  const float pts[][2] = {{6, 3 + k}, {3 + k, 6}, {3, 6}, {3 - k, 6}, {0, 3 + k}, {0, 3},
                          {0, 3 - k}, {3 - k, 0}, {3, 0}, {3 + k, 0}, {6, 3 - k}, {6, 3}};
  for (const auto& q : pts) AddPathElement(p, q[0], q[1], pcCubic);
  const TCoverageGrid g = Render(p, 6, 6, false);
  double sum = 0;
  for (int32_t v : g.cov) sum += v;
  EXPECT_NEAR(sum / 256.0, 3.14159 * 9, 1.0);
}

// ---- callback sorter ---------------------------------------------------------------------------

namespace {
// The sorter sees indexes only. It reaches the values through these two callbacks and the data
// pointer, so they alone decide what is compared and moved.
struct TSortData {
  std::vector<int32_t> v;
  static int32_t Compare(void* d, int32_t i, int32_t j) {
    auto* s = static_cast<TSortData*>(d);
    return s->v[size_t(i)] < s->v[size_t(j)] ? -1 : s->v[size_t(i)] > s->v[size_t(j)] ? 1 : 0;
  }
  static void Exchange(void* d, int32_t i, int32_t j) {
    auto* s = static_cast<TSortData*>(d);
    std::swap(s->v[size_t(i)], s->v[size_t(j)]);
  }
};
}  // namespace

TEST(CallbackSorter, AllSortsOrderRangesAndShakerCountsInversions) {
  std::mt19937 rng(7);
  for (int32_t n : {0, 1, 2, 3, 16, 17, 40, 257}) {
    for (int rep = 0; rep < 4; ++rep) {
      TSortData d;
      // The last repetition draws only 0, 1 or 2, which fills the longer arrays with equal values.
      for (int32_t i = 0; i < n; ++i) d.v.push_back(int32_t(rng() % (rep == 3 ? 3 : 1000)));
      std::vector<int32_t> want = d.v;
      std::sort(want.begin(), want.end());
      // Counts pairs that stand in the wrong order; equal values do not count. For 3, 1, 2 the
      // result is 2. Exchanging two neighbours that are out of order removes exactly one such
      // pair, which ties the shaker sort's result to this number.
      int64_t inversions = 0;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) inversions += d.v[size_t(i)] > d.v[size_t(j)];
      TCallbackSorter s;
      InitCallbackSorter(s, &TSortData::Exchange, &d, &TSortData::Compare, &d);
      for (int kind = 0; kind < 4; ++kind) {
        TSortData c = d;
        // Each algorithm sorts its own copy. Both pointers must move to it together, or
        // comparisons would read d while the exchanges change c.
        s.CompareData = s.ExchangeData = &c;
        if (kind == 0) {
          SortRange(s, 0, n - 1);
        } else if (kind == 1) {
          // For n = 0 the upper bound is -1. The quicksort is called only with at least one
          // element, while the other three must accept the empty range.
          if (n > 0) QuickSortRange(s, 0, n - 1);
        } else if (kind == 2) {
          SelectionSortRange(s, 0, n - 1);
        } else {
          EXPECT_EQ(ShakerSortRange(s, 0, n - 1), inversions);
        }
        EXPECT_EQ(c.v, want) << "n=" << n << " kind=" << kind;
      }
    }
  }
  // Only the given range moves.
  TSortData d{{9, 5, 4, 3, 0}};
  TCallbackSorter s;
  InitCallbackSorter(s, &TSortData::Exchange, &d, &TSortData::Compare, &d);
  // Both bounds are inclusive. The 9 in front and the 0 behind would change places if the sort
  // reached past its range.
  SortRange(s, 1, 3);
  EXPECT_EQ(d.v, (std::vector<int32_t>{9, 3, 4, 5, 0}));
}

// ---- TRasterHelper ---------------------------------------------------------------------------

#include "ZoDir/Graphics/ovPixelFormat.h"

TEST(RasterHelper, PaintsInTheColourWithCoverageAsAlpha) {
  auto h = MakeOwned<TRasterHelper>();
  // The value reads alpha, red, green, blue from the top byte down, while TFColorA is written blue
  // first. Half coverage turns alpha 0xC0 = 192 into 96 = 0x60 and leaves the colour bytes alone.
  h->Color = 0xC0336699;
  h->BeginPaint(4, 4);
  EXPECT_TRUE(h->DrawPath(Polygon({Rect(0, 0, 2, 2)}), false));
  EXPECT_TRUE(h->DrawPath(Polygon({Rect(2.5f, 3, 3.5f, 4)}), true));
  TPath bad;
  AddPathElement(bad, 0, 0, pcLineTo);
  // A refused path does not end the painting: EndPaint below still delivers the bitmap with both
  // rectangles.
  EXPECT_FALSE(h->DrawPath(bad, false));
  TOwned<TDirectBitmap> b(h->EndPaint());
  // The lambda captures b by reference, so after the reset further down the same px reads the
  // second bitmap.
  auto px = [&](int x, int y) { return reinterpret_cast<TFColorA*>(b->Row(y))[x]; };
  EXPECT_EQ(px(0, 0), (TFColorA{0x99, 0x66, 0x33, 0xC0}));
  EXPECT_EQ(px(1, 1), (TFColorA{0x99, 0x66, 0x33, 0xC0}));
  EXPECT_EQ(px(2, 0), (TFColorA{0x99, 0x66, 0x33, 0}));  // the background: the colour, alpha 0
  EXPECT_EQ(px(2, 3), (TFColorA{0x99, 0x66, 0x33, 0x60}));  // half covered: half the alpha
  EXPECT_EQ(px(3, 3), (TFColorA{0x99, 0x66, 0x33, 0x60}));
  // An explicit background, and the transform.
  h->Transform = TRasterTransform{[](void*, TRasterHelper*, const TFloatPoint& s, TFloatPoint& o) {
                                    // Doubling makes the 1 by 1 rectangle cover 2 by 2 pixels.
                                    // Pixel 1,1 is therefore painted, and 2,2 is the first on the
                                    // diagonal to show the background.
                                    o = TFloatPoint{s.x * 2, s.y * 2};
                                  },
                                  nullptr};
  h->Color = 0xFFFFFFFF;
  h->BeginPaint(4, 4, 0xFF000000);
  h->DrawPath(Polygon({Rect(0, 0, 1, 1)}), false);
  b.reset(h->EndPaint());
  EXPECT_EQ(px(1, 1), (TFColorA{255, 255, 255, 255}));
  EXPECT_EQ(px(2, 2), (TFColorA{0, 0, 0, 255}));
}

TEST(RasterHelper, MisuseFailsTheAssertions) {
  auto h = MakeOwned<TRasterHelper>();
  // The cases share one helper and their order matters. The first needs a helper with no painting
  // open, and the second fails without opening one. The third opens a bitmap before its second
  // call fails, and the fourth draws while that bitmap is open.
  struct Case { std::function<void()> call; const char* text; } cases[] = {
      {[&] { h->EndPaint(); }, "'No Previous Call of TRasterHelper.BeginPaint' (ZoDir\\VectorGraphics\\ovRasterizerUtils, line: 167)"},
      {[&] { h->BeginPaint(0, 3); }, "'TRasterHelper.BeginPaint: W or H = 0' (ZoDir\\VectorGraphics\\ovRasterizerUtils, line: 154)"},
      {[&] { h->BeginPaint(2, 2); h->BeginPaint(2, 2); }, "'Previous TRasterHelper.BeginPaint not Closed' (ZoDir\\VectorGraphics\\ovRasterizerUtils, line: 150)"},
      {[&] { h->Transform.Code = nullptr; h->DrawPath(TPath(), false); }, "line: 247"},
  };
  for (auto& c : cases) {
    TDebugCapture capture;
    EXPECT_THROW(c.call(), EAbort);
    ASSERT_FALSE(capture.Lines().empty());
    EXPECT_NE(capture.Lines()[0].find(c.text), std::string::npos) << capture.Lines()[0];
  }
  // The bitmap from the third case is still pending, so the helper is taken out of its owner and
  // freed by hand. After the failed free it must remain usable: EndPaint releases the bitmap, and
  // only then does FreeObject succeed.
  TRasterHelper* raw = h.release();
  {
    TDebugCapture capture;
    EXPECT_THROW(FreeObject(raw), EAbort);  // a bitmap is still pending
    EXPECT_NE(capture.Lines().at(0).find("line: 136"), std::string::npos);
  }
  FreeObject(raw->EndPaint());
  FreeObject(raw);
}

// ---- the area-cell scan against the sorted sub-scan-line scan --------------------------------

namespace {

// Scales first and shifts afterwards, so dx and dy are in pixels whatever the scale.
struct TPlacement {
  float scale, dx, dy;
  static void Map(void* data, const TFloatPoint& s, TFloatPoint& o) {
    auto* p = static_cast<TPlacement*>(data);
    o = TFloatPoint{s.x * p->scale + p->dx, s.y * p->scale + p->dy};
  }
};

// Rasterizes the path once with each scan (the cell scan also in its SSE2 form); expects the same
// painted rows, ranges and coverage. Returns whether the automatic choice took the cell scan.
bool ExpectSameScans(const TPath& path, int32_t w, int32_t h, bool evenOdd, TPlacement place) {
  // Grid 0 belongs to the automatic choice, grid 1 to the sorted scan forced by ExactOnly, and
  // grid 2 to the SSE2 form. The first is the reference for the other two.
  TCoverageGrid grids[3] = {TCoverageGrid(w, h), TCoverageGrid(w, h), TCoverageGrid(w, h)};
  bool cells = false;
  for (int k = 0; k < 3; ++k) {
    auto outline = MakeOwned<TOutline>();
    auto rasterizer = MakeOwned<TRasterizer>();
    rasterizer->ExactOnly = k == 1;
    rasterizer->Sse2Only = k == 2;
    outline->EvenOdd = evenOdd;
    outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &grids[k]};
    // A refused path also returns false, so callers count it as not having taken the cell scan.
    if (!FlattenPath(path, *outline, TPathTransform{&TPlacement::Map, &place})) return false;
    rasterizer->Rasterize(outline.get(), w, h);
    if (k == 0) cells = rasterizer->UsedCells();
    EXPECT_FALSE(k == 1 && rasterizer->UsedCells());
  }
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(grids[0].cov, grids[k].cov);
    EXPECT_EQ(grids[0].paintedRows, grids[k].paintedRows);
    EXPECT_EQ(grids[0].ranges, grids[k].ranges);
  }
  return cells;
}

}  // namespace

TEST(Rasterizer, CellScanEqualsSortedScanOnInstalledGlyphs) {
  int32_t renders = 0, cellRenders = 0;
  for (const char16_t* face : {u"Arial", u"Times New Roman", u"DejaVu Sans"}) {
    TFontParams f;
    f.Face = face;
    f.Size = 72;
    TOwned<TCachedVectorText> text(BuildCachedVectorText(f, {u"Hamburgefonstiv QW@&%8 0123 \u00e9\u00df\u00c5g"}));
    ASSERT_NE(text, nullptr);
    for (int32_t g = 0; g < text->GetGlyphCount(0); ++g) {
      TPath path;
      text->GetLineGlyphPath(0, g, path);
      // Without elements the box below would keep its start values of 1e9 and -1e9 and give a
      // meaningless bitmap size.
      if (path.count == 0) continue;
      float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
      for (int32_t i = 0; i < path.count; ++i) {
        // The box takes in each element, curve control points included, so it can be larger than
        // the visible outline.
        l = std::min(l, path.elements[size_t(i)].x), r = std::max(r, path.elements[size_t(i)].x);
        t = std::min(t, path.elements[size_t(i)].y), b = std::max(b, path.elements[size_t(i)].y);
      }
      for (float s : {0.1f, 0.25f, 0.5f, 1.0f, 1.7f, 4.0f}) {
        // Moves the scaled box so that its left side lands at 1.3 and its top at 1.6. Both are
        // fractions of a pixel, so the glyph does not sit on the pixel grid.
        const TPlacement place{s, 1.3f - l * s, 1.6f - t * s};
        // Sometimes a bitmap narrower and lower than the glyph, to clip it on the right and below.
        const int32_t w = int32_t((r - l) * s) + (g % 3 == 0 ? 0 : 4);
        const int32_t h = int32_t((b - t) * s) + (g % 4 == 0 ? 0 : 4);
        for (bool evenOdd : {false, true}) {
          ++renders;
          // At small scales the size can be cut to 0 when no margin is added; the bitmap must be
          // at least one pixel each way.
          if (ExpectSameScans(path, std::max(w, 1), std::max(h, 1), evenOdd, place)) ++cellRenders;
        }
      }
    }
  }
  // Ordinary glyphs take the cell scan.
  EXPECT_GT(renders, 500);
  EXPECT_GT(cellRenders, renders * 9 / 10);
}

TEST(Rasterizer, CellScanEqualsSortedScanOnRandomPolygons) {
  std::mt19937 rng(16);
  // Coordinates reach 3 pixels beyond the 12 by 12 bitmap on each side, so clipping is exercised
  // in all directions.
  std::uniform_real_distribution<float> coord(-3.0f, 15.0f), fine(0.0f, 1.0f);
  int32_t cells = 0, sorted = 0;
  const TPlacement place{1.0f, 0.0f, 0.0f};
  for (int32_t round = 0; round < 600; ++round) {
    TPath p;
    const int32_t contours = 1 + int32_t(rng() % 3);
    for (int32_t c = 0; c < contours; ++c) {
      const int32_t n = 3 + int32_t(rng() % 8);
      if (round % 2 == 0) {
        // Self-overlapping: any points.
        for (int32_t i = 0; i < n; ++i) AddPathElement(p, coord(rng), coord(rng), i == 0 ? pcMoveTo : pcLineTo);
      } else {
        // Star-shaped around a centre, sometimes reversed: simple contours that may overlap each other.
        const float cx = coord(rng), cy = coord(rng);
        const bool reverse = rng() % 2 == 0;
        for (int32_t i = 0; i < n; ++i) {
          // Each point stays within the first 0.8 of its own slot, so the angles keep their order.
          // With n = 5, point 2 lies between 0.4 and 0.56 of a turn. The minus sign walks the
          // circle the other way and flips the winding.
          const float a = (float(i) + fine(rng) * 0.8f) / float(n) * 6.2831853f * (reverse ? -1.0f : 1.0f);
          const float radius = 0.3f + 5.0f * fine(rng);
          AddPathElement(p, cx + radius * std::cos(a), cy + radius * std::sin(a), i == 0 ? pcMoveTo : pcLineTo);
        }
      }
      AddPathElement(p, 0, 0, pcClose);
    }
    if (ExpectSameScans(p, 12, 12, round % 3 == 0, place)) ++cells;
    else ++sorted;
  }
  // Both counts are checked because the comparison proves little if nearly all rounds end up in
  // the same scan.
  EXPECT_GT(cells, 100);
  EXPECT_GT(sorted, 100);
}

TEST(Rasterizer, OverlapsAndMixedWindingSignsTakeTheSortedScan) {
  const TPlacement place{1.0f, 0.0f, 0.0f};
  // Winding 2 where the squares overlap, and +1 beside -1 in one pixel.
  EXPECT_FALSE(ExpectSameScans(Polygon({Rect(0, 0, 3, 1), Rect(1, 0, 4, 1)}), 4, 1, false, place));
  // In pixel 1 the first shape covers a quarter and the reversed one a half. Summing signed areas
  // would give 64 - 128, while the true coverage is 64 + 128 = 192.
  EXPECT_FALSE(ExpectSameScans(Polygon({Rect(0, 0, 1.25f, 1), Rect(1.5f, 0, 3, 1, true)}), 4, 1, false, place));
  // A hole running the other way and touching squares stay on the cell scan.
  EXPECT_TRUE(ExpectSameScans(Polygon({Rect(0, 0, 4, 4), Rect(1, 1, 3, 3, true)}), 4, 4, false, place));
  EXPECT_TRUE(ExpectSameScans(Polygon({Rect(0, 0, 1.5f, 2), Rect(2, 0, 3.5f, 2)}), 4, 2, true, place));
}

TEST(Rasterizer, APainterThatRaisesLeavesNoCoverageForTheNextOutline) {
  struct TRaise {
    static void Paint(void*, TOutline*, int32_t, const uint16_t*, int32_t, int32_t) { throw Exception("stop"); }
  };
  for (bool exact : {false, true}) {
    auto outline = MakeOwned<TOutline>();
    auto rasterizer = MakeOwned<TRasterizer>();
    rasterizer->ExactOnly = exact;
    outline->RowPainter = TRowPainter{&TRaise::Paint, nullptr};
    ASSERT_TRUE(FlattenPath(Polygon({Rect(0.5f, 0, 3.5f, 3)}), *outline, TPathTransform{&Identity, nullptr}));
    // The exception leaves Rasterize in the middle of its work, after coverage for columns 0 to 3
    // was gathered. The same rasterizer is used again below, so leftovers would show up in the
    // next grid.
    EXPECT_THROW(rasterizer->Rasterize(outline.get(), 4, 4), Exception);
    TCoverageGrid g(4, 4);
    outline->Reset();
    outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &g};
    ASSERT_TRUE(FlattenPath(Polygon({Rect(0, 3, 1, 4)}), *outline, TPathTransform{&Identity, nullptr}));
    rasterizer->Rasterize(outline.get(), 4, 4);
    EXPECT_EQ(AllRows(g), (Rows{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {256, 0, 0, 0}}));
    // The range is checked too, since a stale one could widen the paint call while adding only
    // zeros, which the coverage comparison would miss.
    EXPECT_EQ(g.ranges, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  }
}

TEST(TSmoother, EasesInAndOutAroundALinearStretch) {
  TSmoother s;
  s.Setup(1000, 0, 1000, 0, 100);
  // The first three Setup arguments are the lengths of the easing in, the linear part and the
  // easing out. Half way through the easing in gives 50 * 0.5 * 0.5 = 12.5, and the mirrored point
  // at 1500 gives 100 - 12.5 = 87.5. Times outside the span hold the end values.
  const std::pair<float, float> cases[] = {{-5, 0}, {0, 0}, {500, 12.5f}, {1000, 50}, {1500, 87.5f}, {2000, 100}, {5000, 100}};
  for (auto [t, v] : cases) EXPECT_FLOAT_EQ(s.Value(t), v) << t;
  s.Setup(0, 1000, 0, 10, 20);
  EXPECT_FLOAT_EQ(s.Value(500), 15);
  s.Setup(0, 0, 0, 10, 20);  // a span of zero length jumps to the end
  EXPECT_FLOAT_EQ(s.Value(0), 10);
  EXPECT_FLOAT_EQ(s.Value(0.5f), 20);
}

// Coverage, painted rows and their ranges of a fixed set of outlines (rings of curved and
// straight pieces, large enough for several bands of rows, partly clipped) stay what they were
// when the scans were written: a hash of everything both scans paint.
TEST(Rasterizer, CoverageOfFixedOutlinesIsUnchanged) {
  uint64_t hash = 1469598103934665603ull;
  // The xor comes before the multiplication, so the result depends on the order of the values as
  // well as on the values themselves.
  auto mix = [&](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
  uint32_t seed = 12345;
  int32_t cellRenders = 0;
  // Unsigned overflow wraps by definition, so this sequence is the same on each platform, unlike
  // the results of the standard distributions. Adding, dropping or moving a draw changes the
  // outlines that follow and with them the hash.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t round = 0; round < 40; ++round) {
    TPath p;
    const float cx = float(next() % 4000) / 10.0f - 50.0f, cy = float(next() % 3000) / 10.0f - 40.0f;
    for (int32_t ring = 0; ring < 2; ++ring) {
      const float radius = ring == 0 ? 20.0f + float(next() % 2000) / 10.0f : 0.0f;
      const float inner = float(next() % 60) / 100.0f + 0.2f;
      const float rr = ring == 0 ? radius : radius * inner;
      const int32_t n = 5 + int32_t(next() % 9);
      for (int32_t i = 0; i < n; ++i) {
        const float a = float(i) / float(n) * 6.2831853f * (ring == 0 ? 1.0f : -1.0f);
        const float x = cx + rr * std::cos(a), y = cy + rr * std::sin(a) * 0.8f;
        if (i == 0) {
          AddPathElement(p, x, y, pcMoveTo);
        } else if (i % 3 == 1) {
          // On the first ring this angle lies half way back to the previous point, and the factor
          // 1.2 places the control point further out, so the piece bulges outward.
          const float b = a - 3.1415926f / float(n);
          AddPathElement(p, cx + rr * 1.2f * std::cos(b), cy + rr * 1.2f * std::sin(b), pcQuadratic);
          AddPathElement(p, x, y, pcQuadratic);
        } else {
          AddPathElement(p, x, y, pcLineTo);
        }
      }
      AddPathElement(p, 0, 0, pcClose);
    }
    for (bool exact : {false, true}) {
      TCoverageGrid g(330, 260);
      auto outline = MakeOwned<TOutline>();
      auto rasterizer = MakeOwned<TRasterizer>();
      rasterizer->ExactOnly = exact;
      outline->EvenOdd = round % 5 == 4;
      outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &g};
      ASSERT_TRUE(FlattenPath(p, *outline, TPathTransform{&Identity, nullptr}));
      rasterizer->Rasterize(outline.get(), g.W, g.H);
      if (rasterizer->UsedCells()) {
        ++cellRenders;
        // The SSE2 form of the cell scan paints the same.
        TCoverageGrid g2(g.W, g.H);
        // The outline is scanned a second time without being flattened again, so Rasterize must
        // leave its edges fit for reuse.
        outline->RowPainter = TRowPainter{&TCoverageGrid::Paint, &g2};
        rasterizer->Sse2Only = true;
        rasterizer->Rasterize(outline.get(), g.W, g.H);
        EXPECT_EQ(g2.cov, g.cov);
        EXPECT_EQ(g2.ranges, g.ranges);
      }
      for (int32_t v : g.cov) mix(uint32_t(v));
      // Rows and ranges go into the hash beside the coverage, so an extra paint call or a wider
      // range is noticed even if it adds only zeros.
      for (size_t i = 0; i < g.paintedRows.size(); ++i) {
        mix(uint32_t(g.paintedRows[i]));
        mix(uint32_t(g.ranges[i].first));
        mix(uint32_t(g.ranges[i].second));
      }
    }
  }
  // The value covers the generator, the flattening and both scans together, so a deliberate change
  // in one of them needs a new constant.
  EXPECT_EQ(hash, 10145912477313790917ull);
  EXPECT_GT(cellRenders, 20);
}

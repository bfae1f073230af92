/*
 * Implements wipes that compare a moving front with a precomputed threshold per pixel. A
 * constructor stores the surfaces, fixes the edge width and step range, and fills the map from a
 * distance, an angle or random draws; BuildMap then condenses it into a lowest and highest value
 * per 8x8 cell. Step converts the step value into the same fixed-point units, uses the cell ranges
 * to decide which cells to copy whole, and blends the rest row by row. The edge width must be
 * final before the map is built, because the thresholds are scaled by it. PreviousStep links one
 * step to the next.
 */
#include "LvxLib2/GdiEngine/GdiManyEffects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <emmintrin.h>
#define LVX_WIPE_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LVX_WIPE_AVX2 1
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;

// Two mirrored parabolas: entry 64 is 4096 / 128 = 32 and entry 191 is 255 - 32 = 223. They meet
// in the middle with 126 at index 127 and 129 at index 128.
constexpr std::array<int32_t, 256> MakeEaseTable() {
  std::array<int32_t, 256> t{};
  for (int32_t i = 0; i < 128; ++i) {
    t[size_t(i)] = i * i / 128;
    t[size_t(255 - i)] = 255 - i * i / 128;
  }
  return t;
}

// Division truncates toward zero, so an empty height gives Div(-1, 2) = 0 and not a negative last
// step.
int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

}  // namespace

// kEdgeWeights is derived from this table, while the AVX2 path calculates the same curve by
// itself. A change of the ease has to be made in both, or pixels of one row would blend
// differently.
const std::array<int32_t, 256> EaseTable = MakeEaseTable();

// An empty function is allowed too: TGdiRandomEffect then seeds with 0.
std::function<uint32_t()> RandomEffectSeed = [] {
  return uint32_t(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
};

int32_t NearestToInt32(double x) {
  // NaN fails both comparisons below and would reach the cast, where the conversion is undefined.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::nearbyint(x));
}

int32_t SaturateToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// ---- common set-up ----------------------------------------------------------------------------

void TGdiManyEffects::Setup(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1,
                            TGdiEffSurface* source2, int32_t w, int32_t h) {
  Result = result;
  Source1 = source1;
  Source2 = source2;
  // The sum is 64-bit so that the largest soft edge saturates and does not overflow. A soft edge
  // of 0 gives 1 step, which keeps the division in SetEdgeSteps valid.
  SetEdgeSteps(SaturateToInt32(int64_t(std::max(softEdge, 0)) + 1));
  // Weight of a horizontal result pixel against a vertical one once the result is stretched to w x
  // h. A 400x300 result shown at 800x300 gives 300 * 800 / (400 * 300) = 2, so distances look even
  // in the output.
  Aspect = float(double(int64_t(result->Height) * w) / double(int64_t(result->Width) * h));
  OriginX = result->Width / 2;
  OriginY = result->Height / 2;
  ResizeMap(8 * result->CellColumns(), 8 * result->CellRows());
}

void TGdiManyEffects::SetRange(double first, double last) {
  StepMin = TruncToInt32(first);
  StepMax = TruncToInt32(last);
}

// EdgeScale goes into both the thresholds and the front, so a call after BuildMap would leave the
// two in different units. TGdiArrow and TGdiBroom call this a second time, before their maps, to
// change the edge from pixels to degrees.
void TGdiManyEffects::SetEdgeSteps(int32_t steps) {
  EdgeSteps = steps;
  EdgeScale = 1.0f / float(steps);
}

void TGdiManyEffects::ResizeMap(int32_t width, int32_t height) {
  MapWidth = std::max(width, 0);
  MapHeight = std::max(height, 0);
  Thresholds.assign(size_t(MapWidth) * size_t(MapHeight), 0);
}

void TGdiManyEffects::BuildMap(const std::function<int32_t(int32_t x, int32_t y)>& t) {
  for (int32_t y = 0; y < MapHeight; ++y)
    for (int32_t x = 0; x < MapWidth; ++x) Thresholds[size_t(y) * size_t(MapWidth) + size_t(x)] = t(x, y);
  // Step decides by the cell ranges alone which cells to touch, so they have to be rebuilt
  // whenever thresholds change.
  BuildCellRanges();
}

void TGdiManyEffects::BuildCellRanges() {
  const int32_t cols = Result->CellColumns(), rows = Result->CellRows();
  CellRanges.assign(size_t(cols), std::vector<TCellRange>(size_t(rows)));
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      TCellRange& range = CellRanges[size_t(c)][size_t(r)];
      // The map can end inside a cell, since the random effect sizes it by blocks: 20 pixels in 5
      // columns give a map 20 wide, while the third cell would end at 24.
      for (int32_t y = 8 * r; y < std::min(8 * r + 8, MapHeight); ++y)
        for (int32_t x = 8 * c; x < std::min(8 * c + 8, MapWidth); ++x) {
          const int32_t t = Threshold(x, y);
          range.Lowest = std::min(range.Lowest, t);
          range.Highest = std::max(range.Highest, t);
        }
    }
}

// Angles run clockwise in degrees from straight up: right is 90, down 180, left 270. With aspect
// 1, an offset of (10, 10) gives 45 + 90 = 135. The extra turn moves the right half to 360..540,
// so that a sweep from the left over the top to the right keeps rising and does not drop from 360
// to 0.
void TGdiManyEffects::BuildAngleMap(bool addTurnRight) {
  const double aspect = Aspect, scale = 256.0 * double(EdgeScale);
  BuildMap([&](int32_t x, int32_t y) {
    // Widened before subtracting, because the broom's origin can sit at the limits of int32.
    const double dx = double(int64_t(x) - OriginX), dy = double(int64_t(y) - OriginY);
    double angle;
    // Avoids dividing by a zero dx. The origin itself and the pixels straight above it count as
    // 360, the end of the turn.
    if (dx == 0) angle = y > OriginY ? 180.0 : 360.0;
    else if (dx > 0) angle = std::atan(dy / (aspect * dx)) * kDegrees + 90.0 + (addTurnRight ? 360.0 : 0.0);
    else angle = std::atan(dy / (aspect * dx)) * kDegrees + 270.0;
    return NearestToInt32(angle * scale);
  });
}

// ---- the maps ----------------------------------------------------------------------------------

TGdiCircle::TGdiCircle(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                       int32_t originX, int32_t originY, int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  OriginX = originX;
  OriginY = originY;
  // With 10 edge steps a distance of 50 becomes 50 * 25.6 = 1280, which is also the front that
  // Step computes for step 50.
  const double aspect = Aspect, scale = 256.0 * double(EdgeScale);
  const int64_t W = result->Width, H = result->Height, ox = originX, oy = originY;
  // How far the centre lies outside the picture on each axis, 0 when inside: for a width of 100, a
  // centre at -20 gives 20 and one at 130 gives 30.
  const double ex = double(ox < 0 ? -ox : (ox > W ? ox - W : 0)), ey = double(oy < 0 ? -oy : (oy > H ? oy - H : 0));
  const double near = std::sqrt((aspect * ex) * (aspect * ex) + ey * ey);
  // The farthest corner takes the longer side on each axis: with width 100 and centre 30 that is
  // 70.
  const double fx = double(std::max(ox, W - ox)), fy = double(std::max(oy, H - oy));
  const double far = std::sqrt((aspect * fx) * (aspect * fx) + fy * fy);
  // Starting a full edge width before the nearest point keeps the circle invisible at first: with
  // near 0 and 10 edge steps the front is at -256, and threshold 0 lies 256 past it, where source
  // 1 has weight 0. At far the front has reached the last corner.
  SetRange(double(near - EdgeSteps), double(far));
  BuildMap([&](int32_t x, int32_t y) {
    const double dx = double(int64_t(x) - ox), dy = double(int64_t(y) - oy);
    return NearestToInt32(std::sqrt((aspect * dx) * (aspect * dx) + dy * dy) * scale);
  });
}

TGdiLine::TGdiLine(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                   int32_t kind, int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  int32_t a = 0, b = 0;
  double k = 1;
  int64_t last = 0;
  switch (kind) {
    // The diagonal kinds halve the sum of both distances and the range alike: an output of 400x300
    // ends at 698 / 2 = 349. An unknown kind leaves all thresholds and the last step at 0.
    case 1: a = 1, b = 1, k = 0.5, last = Div(int64_t(w) + h - 2, 2); break;
    case 2: a = 1, b = -1, k = 0.5, last = Div(int64_t(w) + h - 2, 2); break;
    case 3: a = 0, b = -1, k = 1, last = int64_t(h) - 1; break;
    case 4: a = -1, b = 0, k = 1, last = int64_t(w) - 1; break;
    default: break;
  }
  // Begins one step short of a full edge width: with 10 edge steps the front is at -230, so
  // threshold 0 already shows source 1 with weight 5 of 256.
  SetRange(-double(EdgeSteps - 1), double(SaturateToInt32(last)));
  // A positive coefficient measures back from the far edge: in kind 1 the value falls to 0 at x =
  // Width, y = Height.
  const double c = a > 0 ? result->Width : 0, d = b > 0 ? result->Height : 0;
  const double aspect = Aspect, scale = 256.0 * double(EdgeScale) * k;
  BuildMap([&](int32_t x, int32_t y) {
    return NearestToInt32(((c - double(a) * x) * aspect + d - double(b) * y) * scale);
  });
}

TGdiDoubleLine::TGdiDoubleLine(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1,
                               TGdiEffSurface* source2, int32_t kind, int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  const double aspect = Aspect;
  const int32_t ox = OriginX, oy = OriginY;
  if (kind == 1 || kind == 2) {
    // The sign chooses the diagonal on which dy + a * aspect * dx is 0: 1 gives the one rising to
    // the right, -1 the one falling to the right.
    const double a = kind == 1 ? 1.0 : -1.0;
    SetRange(-double(EdgeSteps - 1), double(SaturateToInt32(Div(int64_t(w) + h - 2, 4))));
    BuildMap([&](int32_t x, int32_t y) {
      const double dx = double(x - ox), dy = double(y - oy);
      return NearestToInt32(0.5 * double(EdgeScale) * std::abs(dy + a * aspect * dx) * 256.0);
    });
  } else {
    // Kind 3 measures just the vertical distance, any other value that gets here just the
    // horizontal one. For a 400x300 output the last step is 149 in kind 3 and 199 in kind 4.
    const double p = kind == 3 ? 1.0 : 0.0, q = kind == 3 ? 0.0 : aspect;
    const int64_t last = kind == 3 ? Div(int64_t(h) - 1, 2) : (kind == 4 ? Div(int64_t(w) - 1, 2) : 0);
    SetRange(-double(EdgeSteps - 1), double(SaturateToInt32(last)));
    BuildMap([&](int32_t x, int32_t y) {
      const double dx = double(x - ox), dy = double(y - oy);
      return SaturateToInt32(int64_t(NearestToInt32(p * double(EdgeScale) * 256.0 * std::abs(dy))) +
                             NearestToInt32(q * double(EdgeScale) * 256.0 * std::abs(dx)));
    });
  }
}

TGdiSquare::TGdiSquare(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                       int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  SetRange(-double(EdgeSteps - 1), double(SaturateToInt32(Div(int64_t(w) + h - 2, 4))));
  // Half the sum of both distances is constant along a rhombus: with aspect 1, offsets of 60 and
  // 40 give 50. The corners of a 400x300 picture come to 175, next to the last step 698 / 4 = 174.
  const double p = 0.5, q = 0.5 * double(Aspect);
  const int32_t ox = OriginX, oy = OriginY;
  BuildMap([&](int32_t x, int32_t y) {
    const double dx = double(x - ox), dy = double(y - oy);
    return SaturateToInt32(int64_t(NearestToInt32(p * double(EdgeScale) * 256.0 * std::abs(dy))) +
                           NearestToInt32(q * double(EdgeScale) * 256.0 * std::abs(dx)));
  });
}

TGdiRectangle::TGdiRectangle(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1,
                             TGdiEffSurface* source2, int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  // The extra step brings the front to the centre: 400x300 gives 299 / 2 + 1 = 150, the same as
  // the distance from the centre to the nearest border.
  SetRange(-double(EdgeSteps - 1),
               double(SaturateToInt32(Div(std::min(int64_t(w) - 1, int64_t(h) - 1), 2) + 1)));
  const double aspect = Aspect, scale = 256.0 * double(EdgeScale);
  const int32_t ox = OriginX, oy = OriginY;
  BuildMap([&](int32_t x, int32_t y) {
    const double dx = std::abs(double(x - ox)), dy = std::abs(double(y - oy));
    // Distance to the nearest border, 0 on the border and largest in the middle, so source 1
    // closes in from all four sides.
    return NearestToInt32(std::min(aspect * (ox - dx), oy - dy) * scale);
  });
}

namespace {
// trunc(2 atan((s / 2) / r)) in degrees.
int32_t AngularEdge(double s, double r) { return TruncToInt32(2.0 * std::atan((s / 2.0) / r) * kDegrees); }
int32_t TruncDegrees(double ratio) { return TruncToInt32(std::atan(ratio) * kDegrees); }
}  // namespace

TGdiArrow::TGdiArrow(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                     int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  const double qx = result->Width / 4, qy = result->Height / 4;
  // Thresholds are angles here, so the edge becomes the angle its length spans at a quarter of the
  // diagonal. A 400x300 result gives a radius of 125, and a soft edge of 20 spans 9 degrees, hence
  // 10 edge steps.
  SetEdgeSteps(AngularEdge(double(EdgeSteps - 1), std::sqrt(qx * qx + qy * qy)) + 1);
  SetRange(-double(EdgeSteps), 360);
  BuildAngleMap(false);
}

TGdiBroom::TGdiBroom(int32_t softEdge, int32_t offset, TGdiEffSurface* result, TGdiEffSurface* source1,
                     TGdiEffSurface* source2, int32_t kind, int32_t w, int32_t h) {
  Setup(softEdge, result, source1, source2, w, h);
  const int64_t W = result->Width, H = result->Height, b = offset;
  const int64_t left = -b - 1, right = W + b, above = -b - 1, below = H + b;
  int64_t ox = W / 2, oy = H / 2;
  double r1 = 0, r2 = 0;  // the ratios of t1 and t2
  switch (kind) {
    // t1 is the angle between the vertical and the corners of the near edge, seen from the origin;
    // leaving it out of the range skips directions that miss the picture. An offset of 150 beside
    // a height of 300 gives ratio 1 and 45 degrees, so kind 1 sweeps from 225, less the edge, to
    // 315.
    case 1: ox = right, oy = H / 2, r1 = double(b) / double(H / 2); break;
    case 2: ox = left, oy = H / 2, r1 = double(b) / double(H / 2); break;
    case 3: ox = W / 2, oy = above, r1 = double(b) / double(W / 2); break;
    case 4: ox = W / 2, oy = below, r1 = double(b) / double(W / 2); break;
    case 5: ox = right, oy = below; break;
    case 6: ox = right, oy = above; break;
    case 7: ox = left, oy = below; break;
    case 8: ox = left, oy = above; break;
    default: break;
  }
  // From a corner origin the two outermost picture corners are seen at different angles, hence two
  // ratios, one for the side along the height and one for the side along the width.
  if (kind >= 5 && kind <= 8) r1 = double(b) / double(H + b), r2 = double(b) / double(W + b);
  OriginX = SaturateToInt32(ox);
  OriginY = SaturateToInt32(oy);
  // Saved before SetEdgeSteps replaces the pixel width with degrees; E below has to be read after
  // that call.
  const int32_t soft = EdgeSteps - 1;
  const double s = (kind == 1 || kind == 2) ? double(NearestToInt32(double(soft) / double(Aspect))) : double(soft);
  const double rx = double(W / 2 - int64_t(OriginX)), ry = double(H / 2 - int64_t(OriginY));
  SetEdgeSteps(AngularEdge(s, std::sqrt(rx * rx + ry * ry)) + 1);
  const int64_t t1 = kind >= 1 && kind <= 8 ? TruncDegrees(r1) : 0, t2 = kind >= 5 && kind <= 8 ? TruncDegrees(r2) : 0;
  const int64_t E = EdgeSteps;
  int64_t first = 0, last = 0;
  switch (kind) {
    case 1: first = t1 + 180 - E, last = 360 - t1; break;
    case 2: first = t1 - E, last = 180 - t1; break;
    case 3: first = t1 + 90 - E, last = 270 - t1; break;
    // This sweep passes straight up, so its end lies beyond 360 and BuildAngleMap must add the
    // turn to the right half.
    case 4: first = t1 + 270 - E, last = 450 - t1; break;
    case 5: first = t2 + 270 - E, last = 360 - t1; break;
    case 6: first = t1 + 180 - E, last = 270 - t2; break;
    case 7: first = t1 - E, last = 90 - t2; break;
    case 8: first = t2 + 90 - E, last = 180 - t1; break;
    default: break;
  }
  SetRange(double(first), double(last));
  BuildAngleMap(kind == 4);
}

TGdiRandomEffect::TGdiRandomEffect(int32_t columns, int32_t rows, int32_t sharpness, TGdiEffSurface* result,
                                   TGdiEffSurface* source1, TGdiEffSurface* source2) {
  Result = result;
  Source1 = source1;
  Source2 = source2;
  EdgeSteps = 0;
  // With this scale the factor 256 in Step cancels out: a step value is the front itself and the
  // drawn numbers are thresholds directly. SetEdgeSteps is not used because 0 steps would divide
  // by zero.
  EdgeScale = 1.0f / 256.0f;
  const int32_t W = result->Width, H = result->Height;
  columns = std::clamp(columns, 1, std::max(W, 1));
  rows = std::clamp(rows, 1, std::max(H, 1));
  // The edge is 256 values wide, so a wider range leaves fewer blocks fading at once. A sharpness
  // of 50 draws from 0..4999; 0 or less draws nothing but 0, and all blocks fade together.
  const int64_t range = std::clamp<int64_t>(sharpness == 100 ? 1000000 : int64_t(sharpness) * 100, 1, 1000000);
  // Rounded up so that the blocks cover the picture: width 100 in 30 columns gives blocks of 4 and
  // a map of 120. A width of 0 gives 0 and an empty map, so the division by BlockWidth below is
  // not reached.
  BlockWidth = (W - 1) / columns + 1;
  BlockHeight = (H - 1) / rows + 1;
  std::mt19937 random(RandomEffectSeed ? RandomEffectSeed() : 0u);
  std::uniform_int_distribution<int32_t> draw(0, int32_t(range - 1));
  Blocks.assign(size_t(columns), std::vector<int32_t>(size_t(rows)));
  int32_t lowest = std::numeric_limits<int32_t>::max(), highest = std::numeric_limits<int32_t>::min();
  // Values are drawn column by column; another order would give a different pattern for the same
  // seed.
  for (auto& column : Blocks)
    for (int32_t& v : column) {
      v = draw(random);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  // Starts where even the lowest block has weight 0 and ends where the highest has 256, so no
  // progress is spent outside the values really drawn.
  SetRange(double(int64_t(lowest) - 256), double(highest));
  ResizeMap(BlockWidth * columns, BlockHeight * rows);
  BuildMap([&](int32_t x, int32_t y) { return Blocks[size_t(x / BlockWidth)][size_t(y / BlockHeight)]; });
}

// ---- the step ---------------------------------------------------------------------------------

namespace {

// destination[i] := b[i] + floor((a[i] - b[i]) * weight[i] / 256), weights 0..256 (256 gives a,
// 0 gives b).
void BlendWeighted(uint8_t* destination, const uint8_t* a, const uint8_t* b, const uint16_t* weight, int32_t count) {
  int32_t i = 0;
#ifdef LVX_WIPE_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + i));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + i + 8));
    // Low 16 bits of the product, shifted as unsigned words: the floor modulo 256.
    const __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)), w0), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)), w1), 8);
    // The byte addition wraps, which restores negative differences: a = 10, b = 20, weight 128
    // gives -1280, kept as 64256, shifted to 251, and 20 + 251 wraps to 15. The words are at most
    // 255 after the shift, so packing does not clip them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), vb));
  }
#endif
  for (; i < count; ++i)
    destination[i] = uint8_t(b[i] + (((int32_t(a[i]) - int32_t(b[i])) * int32_t(weight[i])) >> 8));
}

// The weight of source 1 by the distance i of a threshold past the front: 256 before the edge,
// 256 - ease on it, 0 after it; index i + 1 for i in -1..256.
const std::array<uint16_t, 258> kEdgeWeights = [] {
  std::array<uint16_t, 258> w{};
  w[0] = 256;
  // Falls from 256 at i = 0 through 224 at i = 64 to 1 at i = 255.
  for (size_t i = 0; i < 256; ++i) w[i + 1] = uint16_t(256 - EaseTable[i]);
  w[257] = 0;
  return w;
}();

#ifdef LVX_WIPE_AVX2
// BlendEdgePixelsAvx2 is compiled for AVX2 whatever the build's target, so it may run only when
// this is true.
const bool gWipeAvx2 = __builtin_cpu_supports("avx2");

// The edge row 16 pixels a step, the weights computed from the thresholds in registers:
// i = clamp(t - A, -1, 256); weight 256 - i * i div 128 below 128, 1 + (255 - i)^2 div 128 from
// 128, 0 at 256 (the table above). Needs A - 1 and A + 256 in the int32 range. Returns the
// pixels done (a multiple of 16).
__attribute__((target("avx2"))) int32_t BlendEdgePixelsAvx2(uint8_t* destination, const uint8_t* a,
                                                            const uint8_t* b, const int32_t* t, int32_t count,
                                                            int32_t A) {
  // Thresholds are clamped before the front is subtracted, because the plain difference of two
  // int32 values could overflow.
  const __m256i low = _mm256_set1_epi32(A - 1), high = _mm256_set1_epi32(A + 256), front = _mm256_set1_epi32(A);
  const __m256i k127 = _mm256_set1_epi16(127), k255 = _mm256_set1_epi16(255), k256 = _mm256_set1_epi16(256),
                k1 = _mm256_set1_epi16(1);
  // Word k of weight vector m (bytes 8m..8m+7 of eight pixels) is the weight of pixel (8m + k) / 3.
  const __m128i spread0 = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
  // Pixel 2 straddles the first and second vector and pixel 5 the second and third: this one holds
  // the weights of pixels 2, 3, 3, 3, 4, 4, 4, 5.
  const __m128i spread1 = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
  const __m128i spread2 = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
  const __m128i zero = _mm_setzero_si128();
  auto blend16 = [&](uint8_t* d, const uint8_t* pa, const uint8_t* pb, __m128i w0, __m128i w1) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)), w0), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)), w1), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_add_epi8(_mm_packus_epi16(lo, hi), vb));
  };
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i t0 = _mm256_sub_epi32(
        _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x)), low), high),
        front);
    const __m256i t1 = _mm256_sub_epi32(
        _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x + 8)), low), high),
        front);
    // The pack works within 128-bit halves and leaves the quarters in the order 0, 2, 1, 3; the
    // permutation restores pixel order. Values of -1..256 pass the pack unchanged.
    const __m256i i = _mm256_permute4x64_epi64(_mm256_packs_epi32(t0, t1), 0xD8);
    const __m256i upper = _mm256_cmpgt_epi16(i, k127);
    // The upper half is mirrored so that one square serves both: i = 200 gives j = 55, 3025 / 128
    // = 23 and weight 24, as in the table. For i = -1 the square shifts to 0 and the weight is
    // 256.
    const __m256i j = _mm256_blendv_epi8(i, _mm256_sub_epi16(k255, i), upper);
    const __m256i square = _mm256_srli_epi16(_mm256_mullo_epi16(j, j), 7);
    // For i = 256 the formula would give 1, so the mask forces that weight to 0.
    const __m256i w = _mm256_andnot_si256(
        _mm256_cmpeq_epi16(i, k256),
        _mm256_blendv_epi8(_mm256_sub_epi16(k256, square), _mm256_add_epi16(k1, square), upper));
    const __m128i wl = _mm256_castsi256_si128(w), wh = _mm256_extracti128_si256(w, 1);
    const size_t o = size_t(x) * 3;
    blend16(destination + o, a + o, b + o, _mm_shuffle_epi8(wl, spread0), _mm_shuffle_epi8(wl, spread1));
    // Sixteen pixels are 48 bytes; this middle block takes the end of pixel 5 to pixel 7 from the
    // low weights and pixels 8 to 10 from the high ones.
    blend16(destination + o + 16, a + o + 16, b + o + 16, _mm_shuffle_epi8(wl, spread2),
            _mm_shuffle_epi8(wh, spread0));
    blend16(destination + o + 32, a + o + 32, b + o + 32, _mm_shuffle_epi8(wh, spread1),
            _mm_shuffle_epi8(wh, spread2));
  }
  return x;
}
#endif

}  // namespace

void TGdiManyEffects::BlendEdgeRow(int32_t y, int32_t x0, int32_t x1, int64_t A) {
  int32_t n = x1 - x0;
  const int32_t* t = Thresholds.data() + size_t(y) * size_t(MapWidth) + size_t(x0);
  const size_t o = size_t(x0) * 3;
  uint8_t* destination = Result->Row(y) + o;
  const uint8_t* a = Source1->Row(y) + o;
  const uint8_t* b = Source2->Row(y) + o;
#ifdef LVX_WIPE_AVX2
  // A is 64-bit and may sit at the int32 limits, where the clamp bounds would not fit; such rows
  // take the scalar path whole.
  if (gWipeAvx2 && A - 1 >= std::numeric_limits<int32_t>::min() && A + 256 <= std::numeric_limits<int32_t>::max()) {
    const int32_t done = BlendEdgePixelsAvx2(destination, a, b, t, n, int32_t(A));
    t += done, destination += 3 * size_t(done), a += 3 * size_t(done), b += 3 * size_t(done), n -= done;
  }
#endif
  if (n <= 0) return;
  if (int32_t(EdgeWeights.size()) < 3 * n) EdgeWeights.resize(size_t(3 * n));
  uint16_t* w = EdgeWeights.data();
  for (int32_t x = 0; x < n; ++x) {
    // A threshold of 1400 against a front of 1280 gives i = 120, ease 112 and weight 144.
    const int64_t i = std::clamp<int64_t>(int64_t(t[x]) - A, -1, 256);
    const uint16_t v = kEdgeWeights[size_t(i + 1)];
    w[3 * x] = v, w[3 * x + 1] = v, w[3 * x + 2] = v;
  }
  BlendWeighted(destination, a, b, w, 3 * n);
}

void TGdiManyEffects::Step(float value) {
  CurrentStep = TruncToInt32(value);
  // PreviousStep stays as it was on these early returns, so the next step that draws still covers
  // the whole distance moved.
  if (!Result || !Source1 || !Source2 || !Result->DIB || !Source1->DIB || !Source2->DIB) return;
  const int32_t W = Result->Width, H = Result->Height;
  if (Source1->Width != W || Source2->Width != W || Source1->Height != H || Source2->Height != H) return;
  const int32_t cols = Result->CellColumns(), rows = Result->CellRows();
  if (int32_t(CellRanges.size()) != cols || Source1->CellColumns() != cols || Source2->CellColumns() != cols ||
      Source1->CellRows() != rows || Source2->CellRows() != rows)
    return;
  const int64_t A = NearestToInt32(256.0 * double(CurrentStep) * double(EdgeScale));
  const int64_t P = NearestToInt32(256.0 * double(PreviousStep) * double(EdgeScale));
  // Spans the thresholds touched by the old or the new edge: going from step 40 to 50 with 10 edge
  // steps gives fronts 1024 and 1280, so 1024..1536.
  const int64_t lo = std::min(A, P), hi = std::max(A, P) + 256;
  // Hidden sources, and the result's cells from the sources'.
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      const TCellRange& range = CellRanges[size_t(c)][size_t(r)];
      TEffCell& s1 = Source1->Cells[size_t(c)][size_t(r)];
      TEffCell& s2 = Source2->Cells[size_t(c)][size_t(r)];
      // Such a cell lies wholly ahead of both edges and shows source 2, so changes in source 1
      // need no copy; the next line is the mirror case.
      if (range.Lowest > hi) s1.Changed = false;
      if (range.Highest < lo) s2.Changed = false;
      Result->Cells[size_t(c)][size_t(r)].Changed = s1.Changed || s2.Changed;
    }
  std::vector<uint8_t> edge(static_cast<size_t>(cols));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int64_t lowest = CellRanges[size_t(c)][size_t(r)].Lowest, highest = CellRanges[size_t(c)][size_t(r)].Highest;
      TEffCell& s1 = Source1->Cells[size_t(c)][size_t(r)];
      TEffCell& s2 = Source2->Cells[size_t(c)][size_t(r)];
      if (lowest <= hi && highest >= lo) Result->Cells[size_t(c)][size_t(r)].Changed = true;
      enum { None, Forward, Backward, Edge } state = None;
      // The tests overwrite each other and Edge must come last. With fronts 1024 and 1280, a cell
      // of 1100..1200 stays Forward and is copied whole from source 1, while one of 1200..1300
      // still meets the edge and has to be blended.
      if (A > P && lowest <= A && highest >= P) state = Forward;
      if (A <= P && lowest <= P + 256 && highest >= A + 256) state = Backward;
      if (lowest <= A + 256 && highest >= A) state = Edge;
      edge[size_t(c)] = state == Edge;
      switch (state) {
        case Forward: s1.Changed = true, s2.Changed = false; break;
        case Backward: s2.Changed = true, s1.Changed = false; break;
        // Both marks are cleared so that the copies at the end do not replace the blended pixels.
        case Edge: s1.Changed = false, s2.Changed = false; break;
        case None: break;
      }
    }
    // The pixels of each run of edge cells, row by row.
    for (int32_t c = 0; c < cols;) {
      if (!edge[size_t(c)]) {
        ++c;
        continue;
      }
      // Neighbouring edge cells are joined because one cell is 8 pixels wide and the AVX2 loop
      // needs 16: cells 2 to 4 become one run from x = 16 to 40.
      const int32_t c0 = c;
      while (c < cols && edge[size_t(c)]) ++c;
      const int32_t x0 = 8 * c0, x1 = std::min(8 * c, W), y1 = std::min(8 * r + 8, H);
      if (x1 > x0)
        for (int32_t y = 8 * r; y < y1; ++y) BlendEdgeRow(y, x0, x1, A);
    }
  }
  // By now a cell has at most one source marked, so the order of the two copies does not matter.
  Source1->CopyDirtyCells(Result->DIB);
  Source2->CopyDirtyCells(Result->DIB);
  // Set last, since the comparison above needs the front that is still on the result.
  PreviousStep = CurrentStep;
}

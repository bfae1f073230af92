#include "LvxLib2/GdiEngine/GdiRollEffect.h"

#include "LvxLib2/GdiEngine/GdiManyEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <emmintrin.h>
#define LVX_ROLL_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LVX_ROLL_AVX2 1
#endif

namespace {

constexpr std::array<int32_t, 256> MakeRollEaseTable() {
  std::array<int32_t, 256> t{};
  for (int32_t i = 0; i < 128; ++i) {
    t[size_t(i)] = i * i / 128;
    t[size_t(255 - i)] = 255 - i * i / 128;
  }
  return t;
}

constexpr float kSqrt2 = 1.4142136f;
constexpr float kArcSqrt2 = 1.414214f;
constexpr float kMaxAngle = 4.712389f;
constexpr double kHalfPi = 1.5707963267948966;

// destination[i] := (source[i] * factor[i]) div 256, factors 0..255.
void ShadeBytes(uint8_t* destination, const uint8_t* source, const uint16_t* factor, int32_t count) {
  int32_t i = 0;
#ifdef LVX_ROLL_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(factor + i))), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(factor + i + 8))), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) destination[i] = uint8_t((int32_t(source[i]) * factor[i]) >> 8);
}

// The same with one factor for every byte.
void ShadeBytes(uint8_t* destination, const uint8_t* source, uint16_t factor, int32_t count) {
  int32_t i = 0;
#ifdef LVX_ROLL_SSE2
  const __m128i zero = _mm_setzero_si128(), f = _mm_set1_epi16(int16_t(factor));
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), f), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), f), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) destination[i] = uint8_t((int32_t(source[i]) * factor) >> 8);
}

#ifdef LVX_ROLL_AVX2
const bool gRollAvx2 = __builtin_cpu_supports("avx2");

// destination pixel k := pixel at byte offset[k] of the source row, each byte times factor[k]
// div 256, eight pixels a step (each gathered as four bytes: every offset must leave one byte
// after its pixel). Returns the pixels done (a multiple of 8).
__attribute__((target("avx2"))) int32_t GatherShadeAvx2(uint8_t* destination, const uint8_t* row,
                                                        const int32_t* offset, const int32_t* factor, int32_t count) {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF), oddBytes = _mm256_set1_epi32(int32_t(0xFF00FF00u));
  // Each lane's four pixels to its first twelve bytes, then the two lanes' twelve together.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i first6 = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + k)), 1);
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factor + k));
    const __m256i fw = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
    const __m256i even = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(px, evenBytes), fw), 8);
    const __m256i odd = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(px, 8), fw), oddBytes);
    const __m256i shaded = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_or_si256(even, odd), pack), join);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(destination + size_t(k) * 3), first6, shaded);
  }
  return k;
}
#endif

// The diagonal walk's pixels, two neighbours at a time: each byte v of the six at p becomes
// (v f) div 256, in 16-bit lanes.
inline uint64_t Shade6(const uint8_t* p, uint64_t f) {
  constexpr uint64_t lanes = 0x00FF00FF00FF00FFull;
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, p, 4);
  std::memcpy(&high, p + 4, 2);
  const uint64_t v = low | uint64_t(high) << 32;
  return ((((v & lanes) * f) >> 8) & lanes) | ((((v >> 8) & lanes) * f) & (lanes << 8));
}
inline void Store3(uint8_t* o, uint64_t v) {
  const uint16_t low = uint16_t(v);
  std::memcpy(o, &low, 2);
  o[2] = uint8_t(v >> 16);
}
inline void Store6(uint8_t* o, uint64_t v) {
  const uint32_t low = uint32_t(v);
  const uint16_t high = uint16_t(v >> 32);
  std::memcpy(o, &low, 4);
  std::memcpy(o + 4, &high, 2);
}

// The near side along the walk (step bytes from one i to the next): a pixel and its
// neighbour, side by side in both pictures.
void NearSideRun(const uint8_t* src, uint8_t* dst, int64_t count, int64_t step, uint64_t f) {
  for (; count > 0; --count, src += step, dst += step) Store6(dst, Shade6(src, f));
}

// The far side: the pixel (src) and its neighbour one column along the roll go to the pixel
// (dst) and to the one a row along (dst + across). One of those and the other of the next i
// lie side by side in a row, so they are written together: with kAcrossBeforeNext the
// neighbour of the next i follows the pixel, else the next pixel follows the neighbour. The
// half left alone at either end is written only when asked (first, last).
template <bool kBack, bool kForward, bool kAcrossBeforeNext>
void FarSideRun(const uint8_t* src, uint8_t* dst, int64_t count, int64_t step, int64_t across, uint64_t f,
                uint64_t backPair, bool first, bool last) {
  auto halves = [&](const uint8_t* p, uint64_t& self, uint64_t& next) {
    const uint64_t pair = kBack ? backPair : Shade6(kForward ? p : p - 3, f);
    self = kForward ? pair & 0xFFFFFF : pair >> 24;
    next = kForward ? pair >> 24 : pair & 0xFFFFFF;
  };
  uint64_t self, next, self2, next2;
  halves(src, self, next);
  if (kAcrossBeforeNext) {
    if (first) Store3(dst + across, next);
    for (; count > 1; --count, dst += step, self = self2) {
      halves(src += step, self2, next2);
      Store6(dst, self | next2 << 24);
    }
    if (last) Store3(dst, self);
  } else {
    if (first) Store3(dst, self);
    for (; count > 1; --count, dst += step, next = next2) {
      halves(src += step, self2, next2);
      Store6(dst + across, next | self2 << 24);
    }
    if (last) Store3(dst + across, next);
  }
}

// The same, the case chosen at run time.
void FarSideRun(const uint8_t* src, uint8_t* dst, int64_t count, int64_t step, int64_t across, bool back, bool forward,
                bool acrossBeforeNext, uint64_t f, uint64_t backPair, bool first, bool last) {
  using TRun = void (*)(const uint8_t*, uint8_t*, int64_t, int64_t, int64_t, uint64_t, uint64_t, bool, bool);
  static constexpr TRun runs[8] = {FarSideRun<false, false, false>, FarSideRun<false, false, true>,
                                   FarSideRun<false, true, false>,  FarSideRun<false, true, true>,
                                   FarSideRun<true, false, false>,  FarSideRun<true, false, true>,
                                   FarSideRun<true, true, false>,   FarSideRun<true, true, true>};
  runs[(back ? 4 : 0) + (forward ? 2 : 0) + (acrossBeforeNext ? 1 : 0)](src, dst, count, step, across, f, backPair,
                                                                           first, last);
}

}  // namespace

const std::array<int32_t, 256> RollEaseTable = MakeRollEaseTable();

TGdiRollEffect::TGdiRollEffect(const TRollBlock& block, TGdiEffSurface* result, TGdiEffSurface* source1,
                               TGdiEffSurface* source2, int32_t kind) {
  Result = result;
  Source1 = source1;
  Source2 = source2;
  Block = block;
  Kind = kind;
  const int32_t W = result->Width, H = result->Height;
  // A radius of 0 or less has no cylinder, and a huge one walks far beyond the picture.
  const float maxRadius = 4.0f * float(std::max({W, H, 1}));
  if (!std::isfinite(Block.Radius)) Block.Radius = 1;
  Block.Radius = std::clamp(Block.Radius, 1.0f, maxRadius);
  if (Block.Angle > 4.712388980384689858) Block.Angle = kMaxAngle;
  const float R = Block.Radius, A = Block.Angle;
  const double diagonalFirst = double(W - H) / 2.0 - double(R / kSqrt2);
  switch (kind) {
    case 1: Mode = rmHorizontal, Direction = 1, SetStepRange(-R, float(W)); break;
    case 2: Mode = rmHorizontal, Direction = -1, SetStepRange(0, R + float(W)); break;
    case 3: Mode = rmVertical, Direction = -1, SetStepRange(0, R + float(H)); break;
    case 4: Mode = rmVertical, Direction = 1, SetStepRange(-R, float(H)); break;
    case 5: Mode = rmDiagonal, Direction = 1, DiagonalSense = 1, SetStepRange(float(diagonalFirst), float(W - 1)); break;
    case 6: Mode = rmDiagonal, Direction = 1, DiagonalSense = -1, SetStepRange(float(diagonalFirst), float(W - 1)); break;
    case 7: Mode = rmDiagonal, Direction = -1, DiagonalSense = 1, SetStepRange(float(W - 1), float(diagonalFirst)); break;
    case 8: Mode = rmDiagonal, Direction = -1, DiagonalSense = -1, SetStepRange(float(W - 1), float(diagonalFirst)); break;
    default: Kind = 0; break;
  }
  switch (Kind) {  // the row of pixel i of diagonal line n
    case 5: RowBase = int64_t(H) - 1 - W, RowN = 1, RowI = -1; break;
    case 6: RowBase = W, RowN = -1, RowI = 1; break;
    case 7: RowBase = int64_t(H) - 1, RowN = -1, RowI = 1; break;
    default: RowBase = 0, RowN = 1, RowI = -1; break;
  }
  InvRadius = 1.0f / R;
  WrapLength = R * A;
  ProjRadius = Mode == rmDiagonal ? R / kSqrt2 : R;
  TailSlope = Mode == rmDiagonal ? float(std::cos(double(A))) / kSqrt2 : float(std::cos(double(A)));
  OuterMargin = ProjRadius + 8;
  Margin = 8;
  LastPosition = StepMin;
  Frontier = StepMax;
}

TGdiRollEffect::TLanding TGdiRollEffect::Land(int64_t h, int64_t p) const {
  const int64_t s = Direction;
  const float d = Mode == rmDiagonal ? float(std::llabs(h - p)) * kArcSqrt2 : float(std::llabs(h - p));
  const float theta = std::min(d * InvRadius, Block.Angle);
  const float sn = float(std::sin(double(theta)));
  TLanding l;
  l.D = p + s * NearestToInt32(double(ProjRadius) * double(sn));
  if (d > WrapLength) l.D += s * NearestToInt32(double(d - WrapLength) * double(TailSlope));
  l.FarSide = double(theta) > kHalfPi;
  const int32_t index = NearestToInt32(double(std::abs(sn)) * double(Block.ShadeTop - Block.ShadeBottom));
  l.Shade = RollEaseTable[size_t(std::clamp(index, 0, 255))];
  return l;
}

void TGdiRollEffect::PlanAxisLine(int32_t which, int64_t h, int64_t d, int32_t shade) {
  const int64_t lines = int64_t(Plan.size());
  if (h < 0 || h >= lines || d < 0 || d >= lines) return;
  Plan[size_t(d)] = TLinePlan{which, int32_t(h), shade};
}

void TGdiRollEffect::DrawAxisPlan() {
  const int32_t W = Result->Width, H = Result->Height;
  auto sourceOf = [&](const TLinePlan& l) { return l.Which == lpSource2 ? Source2 : Source1; };
  if (Mode == rmVertical) {
    std::vector<uint8_t> back(size_t(W) * 3);
    for (int32_t x = 0; x < W; ++x) std::memcpy(back.data() + 3 * x, Block.BackColour, 3);
    for (int32_t d = 0; d < H; ++d) {
      const TLinePlan& l = Plan[size_t(d)];
      if (l.Which == lpNone) continue;
      const uint8_t* in = l.Which == lpBack ? back.data() : sourceOf(l)->Row(l.Line);
      ShadeBytes(Result->Row(d), in, uint16_t(255 - l.Shade), 3 * W);
    }
    return;
  }
#ifdef LVX_ROLL_AVX2
  if (gRollAvx2) {
    DrawHorizontalPlanAvx2();
    return;
  }
#endif
  // Horizontal: the planned columns row by row, gathered into a row and shaded 16 bytes a step.
  std::vector<uint16_t> factor(size_t(W) * 3);
  std::vector<uint8_t> gathered(size_t(W) * 3 + 1);
  const uint8_t back[4] = {Block.BackColour[0], Block.BackColour[1], Block.BackColour[2], 0};
  for (int32_t d = 0; d < W; ++d) {
    const uint16_t f = uint16_t(255 - Plan[size_t(d)].Shade);
    factor[size_t(3 * d)] = factor[size_t(3 * d + 1)] = factor[size_t(3 * d + 2)] = f;
  }
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row1 = Source1->Row(y);
    const uint8_t* row2 = Source2->Row(y);
    uint8_t* out = Result->Row(y);
    for (int32_t d = 0; d < W;) {
      if (Plan[size_t(d)].Which == lpNone) {
        ++d;
        continue;
      }
      const int32_t d0 = d;
      for (; d < W && Plan[size_t(d)].Which != lpNone; ++d) {
        const TLinePlan& l = Plan[size_t(d)];
        uint8_t* g = gathered.data() + size_t(d - d0) * 3;
        if (l.Which == lpBack) {
          std::memcpy(g, back, 4);
        } else {
          const uint8_t* px = (l.Which == lpSource2 ? row2 : row1) + size_t(l.Line) * 3;
          // Four bytes a pixel (the next pixel overwrites the fourth), three at the row's end.
          if (l.Line < W - 1) std::memcpy(g, px, 4);
          else g[0] = px[0], g[1] = px[1], g[2] = px[2];
        }
      }
      ShadeBytes(out + size_t(d0) * 3, gathered.data(), factor.data() + size_t(d0) * 3, 3 * (d - d0));
    }
  }
}

#ifdef LVX_ROLL_AVX2
void TGdiRollEffect::DrawHorizontalPlanAvx2() {
  const int32_t W = Result->Width, H = Result->Height;
  // The plan as spans of one kind: source pixels gathered eight at a time (a pixel in the
  // last column is read as three bytes, alone), the back colour from a row shaded once.
  struct TSpan {
    int32_t First, Last;  // columns, Last excluded
    int32_t Which;
    bool Gather;
  };
  std::vector<TSpan> spans;
  std::vector<int32_t> offset(static_cast<size_t>(W)), factor(static_cast<size_t>(W));
  std::vector<uint8_t> back(size_t(W) * 3);
  for (int32_t d = 0; d < W; ++d) {
    const TLinePlan& l = Plan[size_t(d)];
    const int32_t f = 255 - l.Shade;
    offset[size_t(d)] = 3 * l.Line, factor[size_t(d)] = f;
    for (int32_t k = 0; k < 3; ++k) back[size_t(3 * d + k)] = uint8_t((int32_t(Block.BackColour[k]) * f) >> 8);
    if (l.Which == lpNone) continue;
    const bool gather = l.Which != lpBack && l.Line < W - 1;
    if (!spans.empty() && spans.back().Last == d && spans.back().Which == l.Which && spans.back().Gather == gather)
      spans.back().Last = d + 1;
    else
      spans.push_back(TSpan{d, d + 1, l.Which, gather});
  }
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row1 = Source1->Row(y);
    const uint8_t* row2 = Source2->Row(y);
    uint8_t* out = Result->Row(y);
    for (const TSpan& span : spans) {
      uint8_t* o = out + size_t(span.First) * 3;
      const int32_t n = span.Last - span.First;
      if (span.Which == lpBack) {
        std::memcpy(o, back.data() + size_t(span.First) * 3, size_t(n) * 3);
        continue;
      }
      const uint8_t* row = span.Which == lpSource2 ? row2 : row1;
      int32_t k = span.Gather ? GatherShadeAvx2(o, row, offset.data() + span.First, factor.data() + span.First, n) : 0;
      for (; k < n; ++k) {
        const uint8_t* px = row + offset[size_t(span.First + k)];
        const int32_t f = factor[size_t(span.First + k)];
        o[3 * k] = uint8_t((px[0] * f) >> 8), o[3 * k + 1] = uint8_t((px[1] * f) >> 8),
                  o[3 * k + 2] = uint8_t((px[2] * f) >> 8);
      }
    }
  }
}
#endif

bool TGdiRollEffect::Walk(int64_t h, int64_t d, int64_t& first, int64_t& last) const {
  const int64_t W = Result->Width, H = Result->Height;
  // Kinds 5 and 7 leave out the bottom row, 6 and 8 the top row.
  const bool climbs = DiagonalSense > 0;
  const int64_t rowLow = climbs ? 0 : 1, rowHigh = climbs ? H - 2 : H - 1;
  first = INT64_MIN, last = INT64_MAX;
  for (const int64_t n : {h, d}) {
    first = std::max(first, -n), last = std::min(last, W - 1 - n);
    const int64_t base = DiagonalRow(n, 0);
    if (Kind == 5 || Kind == 8) first = std::max(first, base - rowHigh), last = std::min(last, base - rowLow);
    else first = std::max(first, rowLow - base), last = std::min(last, rowHigh - base);
  }
  return first <= last;
}

void TGdiRollEffect::DiagonalLineCopy(int64_t h, int64_t d, int32_t shade, bool farSide, bool useBack,
                                      int64_t skipFirst, int64_t skipLast, TLineMark* mark) {
  int64_t first, last;
  if (!Walk(h, d, first, last)) {
    if (mark) mark->First = 0, mark->Last = -1;
    return;
  }
  if (mark) mark->First = first, mark->Last = last;
  TDiagonalCopy c;
  c.H = h, c.D = d, c.First = first, c.Last = last, c.SkipFirst = skipFirst, c.SkipLast = skipLast;
  c.Shade = shade, c.FarSide = farSide, c.Back = farSide && useBack;
  // The wound sheet (with its marks) comes from source 1, the restore band from source 2.
  c.FromSource1 = mark != nullptr;
  // The stretch where none of the walk's tests bites: the successor is in the walk and the
  // neighbours lie in the picture.
  const int64_t s = Direction, W = Result->Width, H = Result->Height;
  int64_t a = first, b = last;
  if (s > 0) b = std::min(b, last - 1);
  else a = std::max(a, first + 1);
  a = std::max({a, -h - s, -d - s}), b = std::min({b, W - 1 - h - s, W - 1 - d - s});
  if (farSide) {
    // Row of the far-side neighbour: RowBase + RowN d + up + RowI i, kept in 0..H - 1.
    const int64_t base = RowBase + RowN * d + (DiagonalSense > 0 ? -1 : 1);
    if (RowI > 0) a = std::max(a, -base), b = std::min(b, H - 1 - base);
    else a = std::max(a, base - (H - 1)), b = std::min(b, base);
  }
  c.FastFirst = a, c.FastLast = b;
  // Every row the copy can write: the walk's rows and one more on each side (the far-side
  // neighbours and the pixel beside the walk's end).
  const int64_t r0 = DiagonalRow(d, first), r1 = DiagonalRow(d, last);
  c.RowLow = std::min(r0, r1) - 1, c.RowHigh = std::max(r0, r1) + 1;
  Copies.push_back(c);
}

void TGdiRollEffect::DrawDiagonalCopy(const TDiagonalCopy& c, int64_t y0, int64_t y1) {
  const int64_t h = c.H, d = c.D, first = c.First, last = c.Last;
  const bool farSide = c.FarSide, back = c.Back;
  const TGdiEffSurface* source = c.FromSource1 ? Source1 : Source2;
  const int64_t s = Direction;
  const bool climbs = DiagonalSense > 0;  // kinds 5 and 7
  const int64_t up = climbs ? -1 : 1;  // the far side's neighbour row
  const int64_t edgeRow = climbs ? 0 : Result->Height - 1;
  auto inBand = [y0, y1](int64_t y) { return y >= y0 && y < y1; };
  // Offsets into the DIBs (all three have one layout): the next i is one pixel right and one
  // row along the line; a row down is one scan line back in the bottom-up DIB.
  const int64_t W = Result->Width, H = Result->Height, stride = Result->DIB->BytesPerRow;
  uint8_t* const out = Result->DIB->Bits;
  const uint8_t* const in = source->DIB->Bits;
  const int32_t f = 255 - c.Shade;
  const uint8_t* const backColour = Block.BackColour;
  auto put = [f](uint8_t* o, const uint8_t* px) {
    o[0] = uint8_t((px[0] * f) >> 8), o[1] = uint8_t((px[1] * f) >> 8), o[2] = uint8_t((px[2] * f) >> 8);
  };
  const int64_t nextI = 3 - RowI * stride;
  // One pixel of the walk with every test: the ends of the walk and of the picture, and the
  // band (only the writes to its rows are made).
  auto pixel = [&](int64_t i) {
    const int64_t sx = h + i, dx = d + i, dy = DiagonalRow(d, i);
    const uint8_t* const src = in + (H - 1 - DiagonalRow(h, i)) * stride + 3 * sx;
    uint8_t* const dst = out + (H - 1 - dy) * stride + 3 * dx;
    const bool here = inBand(dy);
    if (here) put(dst, back ? backColour : src);
    const bool successor = i + s >= first && i + s <= last;
    if (sx + s < 0 || sx + s >= W) return;
    const uint8_t* neighbour = src + 3 * s;
    if (!farSide) {
      if (here && (successor || dy == edgeRow) && dx + s >= 0 && dx + s < W) put(dst + 3 * s, neighbour);
    } else if (successor && dy + up >= 0 && dy + up < H && inBand(dy + up)) {
      put(dst - up * stride, back ? backColour : neighbour);
    }
  };
  // The i whose writes can reach the band: the pixel itself (and its neighbour in its row)
  // in it, or on the far side the neighbour one row along up.
  auto rowsToI = [&](int64_t base, int64_t& lo, int64_t& hi) {
    if (RowI > 0) lo = y0 - base, hi = y1 - 1 - base;
    else lo = base - (y1 - 1), hi = base - y0;
  };
  int64_t selfLo, selfHi, acrossLo, acrossHi;
  rowsToI(RowBase + RowN * d, selfLo, selfHi);
  rowsToI(RowBase + RowN * d + up, acrossLo, acrossHi);
  int64_t reachLo = selfLo, reachHi = selfHi;
  // The fast stretch within the band. On the far side the neighbours' rows are the pixels'
  // rows one i along, so only the half at each end of a stretch can miss the band.
  int64_t a = std::max(c.FastFirst, selfLo), b = std::min(c.FastLast, selfHi);
  if (farSide) {
    reachLo = std::min(selfLo, acrossLo), reachHi = std::max(selfHi, acrossHi);
    a = c.FastFirst, b = c.FastLast;
  }
  auto selfIn = [&](int64_t i) { return i >= selfLo && i <= selfHi; };
  auto acrossIn = [&](int64_t i) { return i >= acrossLo && i <= acrossHi; };
  uint64_t backPair = 0;
  if (back) {
    const uint8_t two[6] = {backColour[0], backColour[1], backColour[2], backColour[0], backColour[1], backColour[2]};
    backPair = Shade6(two, uint64_t(f));
  }
  const int64_t across = -up * stride;
  const bool acrossBeforeNext = up == -RowI;
  auto interior = [&](int64_t lo, int64_t hi) {
    const uint8_t* src = in + (H - 1 - DiagonalRow(h, lo)) * stride + 3 * (h + lo);
    uint8_t* dst = out + (H - 1 - DiagonalRow(d, lo)) * stride + 3 * (d + lo);
    const int64_t count = hi - lo + 1;
    if (!farSide) {
      if (s < 0) src -= 3, dst -= 3;
      NearSideRun(src, dst, count, nextI, uint64_t(f));
      return;
    }
    // The halves at the ends, whose rows are the band's only when they are the pixel's or
    // the neighbour's own.
    const bool first = acrossBeforeNext ? acrossIn(lo) : selfIn(lo);
    const bool last = acrossBeforeNext ? selfIn(hi) : acrossIn(hi);
    FarSideRun(src, dst, count, nextI, across, back, s > 0, acrossBeforeNext, uint64_t(f), backPair, first, last);
  };
  // The stretches outside the skipped one, each its careful ends around the fast middle.
  auto run = [&](int64_t lo, int64_t hi) {
    lo = std::max(lo, reachLo), hi = std::min(hi, reachHi);
    if (lo > hi) return;
    const int64_t mid0 = std::max(lo, a), mid1 = std::min(hi, b);
    if (mid0 > mid1) {
      for (int64_t i = lo; i <= hi; ++i) pixel(i);
      return;
    }
    for (int64_t i = lo; i < mid0; ++i) pixel(i);
    interior(mid0, mid1);
    for (int64_t i = mid1 + 1; i <= hi; ++i) pixel(i);
  };
  if (c.SkipFirst > c.SkipLast) {
    run(first, last);
  } else {
    run(first, std::min(last, c.SkipFirst - 1));
    run(std::max(first, c.SkipLast + 1), last);
  }
  // The end where the walk stops, in the picture's first column on that side.
  const int64_t i = s > 0 ? first : last;
  if (i >= c.SkipFirst && i <= c.SkipLast) return;
  const int64_t sx = h + i, sy = DiagonalRow(h, i), dx = d + i, dy = DiagonalRow(d, i);
  if (dx != (s > 0 ? 0 : Result->Width - 1)) return;
  const int64_t beside = climbs ? 1 : -1;
  if (!Inside(sx, sy + beside)) return;
  const uint8_t* px = Pixel(source, sx, sy + beside);
  if (!farSide) {
    if (Inside(dx, dy + beside) && inBand(dy + beside)) Put(dx, dy + beside, px, c.Shade);
  } else if (Inside(dx - s, dy) && inBand(dy)) {
    Put(dx - s, dy, back ? Block.BackColour : px, c.Shade);
  }
}

void TGdiRollEffect::PrefetchDiagonalCopy(const TDiagonalCopy& c, int64_t y0, int64_t y1) const {
  if (c.RowHigh < y0 || c.RowLow >= y1) return;
  const int64_t base = RowBase + RowN * c.D;
  int64_t lo = RowI > 0 ? y0 - base : base - (y1 - 1), hi = RowI > 0 ? y1 - 1 - base : base - y0;
  lo = std::max(lo, c.First), hi = std::min(hi, c.Last);
  if (lo > hi) return;
  const TGdiEffSurface* source = c.FromSource1 ? Source1 : Source2;
  const int64_t stride = Result->DIB->BytesPerRow, nextI = 3 - RowI * stride;
  const uint8_t* src = source->DIB->Bits + (Result->Height - 1 - DiagonalRow(c.H, lo)) * stride + 3 * (c.H + lo);
  for (int64_t i = lo; i <= hi; ++i, src += nextI) __builtin_prefetch(src);
}

void TGdiRollEffect::DrawDiagonal() {
  const int32_t W = Result->Width, H = Result->Height;
  const int32_t cols = Result->CellColumns(), rows = Result->CellRows();
  // Band by band of rows: first every cell from its source, then every planned line copy in
  // its order, restricted to the band. The band's
  // rows stay in the cache while the lines cross them, and each pixel receives its writes in
  // the order of the copies as a whole.
  constexpr int32_t kBandRows = 128;
  constexpr size_t kPrefetchAhead = 12;
  for (int32_t y0 = 0; y0 < H; y0 += kBandRows) {
    const int32_t y1 = std::min(H, y0 + kBandRows);
    for (int32_t r = y0 / 8; r < rows && 8 * r < y1; ++r) {
      Runs.clear();
      const uint8_t* const sources = CellSource.data() + size_t(r) * size_t(cols);
      for (int32_t c = 0; c < cols; ++c) {
        const TGdiEffSurface* from = sources[c] == 2 ? Source2 : Source1;
        const int32_t x0 = 8 * c, x1 = std::min(W, 8 * c + 8);
        if (!Runs.empty() && Runs.back().From == from) Runs.back().Last = x1;
        else Runs.push_back(TCopyRun{x0, x1, from});
      }
      for (int32_t y = std::max(y0, 8 * r); y < std::min(y1, 8 * r + 8); ++y) {
        uint8_t* row = Result->Row(y);
        for (const TCopyRun& run : Runs)
          std::memcpy(row + size_t(run.First) * 3, run.From->Row(y) + size_t(run.First) * 3,
                      size_t(run.Last - run.First) * 3);
      }
    }
    for (size_t k = 0; k < Copies.size(); ++k) {
      // The source pixels some copies ahead, which the lines so far have not brought in (every
      // other copy: neighbouring lines share most of their cache lines).
      if (k % 2 == 0 && k + kPrefetchAhead < Copies.size()) PrefetchDiagonalCopy(Copies[k + kPrefetchAhead], y0, y1);
      const TDiagonalCopy& c = Copies[k];
      if (c.RowHigh >= y0 && c.RowLow < y1) DrawDiagonalCopy(c, y0, y1);
    }
  }
  Source1->ClearCells();
  Source2->ClearCells();
}

void TGdiRollEffect::MarkCells(int64_t C, int64_t P, int64_t F) {
  const int64_t s = Direction;
  const int64_t nearLine = s > 0 ? std::max(C, P) : std::min(C, P);
  const int64_t farLine = s > 0 ? std::min({F, C, P}) : std::max({F, C, P});
  const bool backward = s * (P - C) > 0;
  const double outer = OuterMargin;
  const int32_t cols = Result->CellColumns(), rows = Result->CellRows();
  const int64_t W = Result->Width, H = Result->Height;
  // g = (gc c + gr r + g0) div 2, cut toward zero.
  int64_t gc = 16, gr = 0, g0 = 0;
  switch (Mode) {
    case rmHorizontal: break;
    case rmVertical: gc = 0, gr = 16; break;
    default:
      switch (Kind) {
        case 5: gc = 8, gr = 8, g0 = W - H; break;
        case 6: gc = 8, gr = -8, g0 = W - 1; break;
        case 7: gc = 8, gr = -8, g0 = H - 1; break;
        default: gc = 8, gr = 8; break;
      }
  }
  if (Mode == rmDiagonal) {
    // Every cell shows one source or the other, so the result changes everywhere; the cells'
    // sources go to a row-major table for the band drawing, which then clears the sources'
    // grids.
    CellSource.assign(size_t(cols) * size_t(rows), 1);
    for (int32_t c = 0; c < cols; ++c) {
      TEffCell* const outColumn = Result->Cells[size_t(c)].data();
      for (int32_t r = 0; r < rows; ++r) {
        const int64_t g = (gc * c + gr * r + g0) / 2;
        const bool second = s * (g - C) > 8 || (backward && double(s * (g - P)) < outer && s * (g - C) >= 8);
        if (second) CellSource[size_t(r) * size_t(cols) + size_t(c)] = 2;
        outColumn[r].Changed = true;
      }
    }
    return;
  }
  for (int32_t c = 0; c < cols; ++c) {
    TEffCell* const s1Column = Source1->Cells[size_t(c)].data();
    TEffCell* const s2Column = Source2->Cells[size_t(c)].data();
    TEffCell* const outColumn = Result->Cells[size_t(c)].data();
    for (int32_t r = 0; r < rows; ++r) {
      TEffCell& s1 = s1Column[r];
      TEffCell& s2 = s2Column[r];
      TEffCell& out = outColumn[r];
      const int64_t g = (gc * c + gr * r + g0) / 2;
      const bool inBand = double(s * (g - nearLine)) < outer && s * (g - farLine) >= -8;
      if (s * (g - C) >= 8) s1.Changed = false;
      if (double(s * (g - nearLine)) < outer) s2.Changed = false;
      if (inBand) out.Changed = true;
      if (!backward && s * (g - C) < 8 && s * (g - F) >= -8) s1.Changed = true;
      if (backward && double(s * (g - P)) < outer && s * (g - C) >= 16) s2.Changed = true;
      // The result shows what either source brings in.
      out.Changed = out.Changed || s1.Changed || s2.Changed;
    }
  }
}

void TGdiRollEffect::Step(float value) {
  if (Kind < 1 || Kind > 8 || !Result || !Source1 || !Source2 || !Result->DIB || !Source1->DIB || !Source2->DIB) return;
  const int32_t W = Result->Width, H = Result->Height;
  if (Source1->Width != W || Source2->Width != W || Source1->Height != H || Source2->Height != H) return;
  if (W <= 0 || H <= 0) return;
  // The line copies address the three pictures alike: 24 bits, one row layout.
  for (const TGdiEffSurface* p : {Source1, Source2})
    if (p->DIB->Bpp != 24 || p->DIB->BytesPerRow != Result->DIB->BytesPerRow) return;
  if (Result->DIB->Bpp != 24) return;
  const int64_t s = Direction;
  const bool diagonal = Mode == rmDiagonal;
  if (diagonal) {
    Rows.resize(size_t(H) * 3);
    for (int32_t y = 0; y < H; ++y)
      Rows[size_t(y)] = Result->Row(y), Rows[size_t(H + y)] = Source1->Row(y), Rows[size_t(2 * H + y)] = Source2->Row(y);
  }
  // A value outside the range would walk lines far beyond the picture.
  const int64_t x = std::clamp(TruncToInt32(value), std::min(StepMin, StepMax), std::max(StepMin, StepMax));
  const int64_t p = s > 0 ? x : (diagonal ? int64_t(W) - x - 1 : int64_t(StepMax) - x - 1);
  const int64_t farEdge = diagonal ? (s > 0 ? StepMax : 0) : (s > 0 ? int64_t(StepMax) - 1 : StepMin);
  // Frontier: the farthest line the sheet reaches from this position.
  {
    const float e = diagonal ? float(std::llabs(farEdge - p)) * kArcSqrt2 : float(std::llabs(farEdge - p));
    int64_t reach;
    if (e > WrapLength)
      reach = p + s * NearestToInt32(double(ProjRadius) * std::sin(double(Block.Angle))) +
              s * NearestToInt32(double(e - WrapLength) * double(TailSlope));
    else
      reach = p + s * NearestToInt32(double(ProjRadius) * std::sin(double(e * InvRadius)));
    Frontier = SaturateToInt32(s > 0 ? std::min<int64_t>(Frontier, reach) : std::max<int64_t>(Frontier, reach));
  }
  MarkCells(p, LastPosition, Frontier);
  // The diagonal mode copies the changed cells band by band together with its lines.
  if (!diagonal) {
    Source1->CopyDirtyCells(Result->DIB);
    Source2->CopyDirtyCells(Result->DIB);
  }
  Copies.clear();
  Frontier = int32_t(s * 10000);
  // The restore band: source 2 just beyond the cylinder.
  if (!diagonal) {
    Plan.assign(size_t(Mode == rmHorizontal ? W : H), TLinePlan{});
    const double R = Block.Radius, edge = double(p) + double(s) * R;
    for (int64_t q = p + int64_t(double(s) * R); double(s) * (double(q) - edge) <= 24; q += s)
      if (q >= 0 && q < StepMax) PlanAxisLine(lpSource2, q, q, 0);
  } else {
    const double edge = double(p) + double(s) * double(ProjRadius);
    for (int64_t q = p + s * NearestToInt32(ProjRadius); double(s) * (double(q) - edge) <= 16; q += s)
      DiagonalLineCopy(q, q, 0, false, false, 1, 0, nullptr);
  }
  // The wound part, from the far edge back to the contact line; the first line to land wins.
  int64_t windowLow = 0, windowHigh = diagonal ? W : (Mode == rmHorizontal ? W : H);
  if (diagonal) {
    if (s > 0) windowLow = -std::max(0, H - W);
    else windowHigh = int64_t(W) + std::max(0, H - W);
  }
  Marks.assign(size_t(windowHigh - windowLow), TLineMark{});
  const int64_t lines = Mode == rmHorizontal ? W : H;
  for (int64_t h = farEdge; s * (h - p) >= 0; h -= s) {
    if (diagonal || (h >= 0 && h < lines)) {
      const TLanding l = Land(h, p);
      if (l.D >= windowLow && l.D < windowHigh) {
        if (s * (int64_t(Frontier) - l.D) > 0) Frontier = SaturateToInt32(l.D);
        TLineMark& mark = Marks[size_t(l.D - windowLow)];
        if (!diagonal) {
          if (!mark.Written) {
            PlanAxisLine(l.FarSide && Block.UseBackColour ? lpBack : lpSource1, h, l.D, l.Shade);
            mark.Written = true;
          }
        } else if (!mark.Written) {
          mark.Written = true, mark.FarSide = l.FarSide, mark.Source = int32_t(h);
          DiagonalLineCopy(h, l.D, l.Shade, l.FarSide, Block.UseBackColour, 1, 0, &mark);
        } else if (mark.FarSide && !l.FarSide) {
          // The near side fills what the shorter far-side line left open.
          TLineMark covered = mark;
          DiagonalLineCopy(h, l.D, l.Shade, false, false, covered.First, covered.Last, &covered);
        }
      }
    }
  }
  if (diagonal) DrawDiagonal();
  else DrawAxisPlan();
  LastPosition = SaturateToInt32(p);
}

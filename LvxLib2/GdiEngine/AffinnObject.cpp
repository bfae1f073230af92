/*
 * Draws pictures and gradient boxes, placed by an origin and two axes, into a 24-bit surface in
 * bands eight rows high, repainting only changed cells. A frame starts with NextFrame, which keeps
 * the previous list for comparison; the setters and AddDrawing then describe the new frame, and
 * Composite finds the differences, marks cells and paints from the first drawing to the last.
 * SetFrame turns the axes into 16.16 source steps, and ComputeSpans gives each band outer and
 * inner bounds. PaintCells joins neighbouring changed cells into runs, which DrawZones splits into
 * checked edge pixels and unchecked interior pixels for the span routines. Boxes take the gradient
 * routine instead and need no source bitmap.
 */
#include "LvxLib2/GdiEngine/AffinnObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

int32_t CeilToInt(float x) {
  // NaN and out-of-range values are dealt with before the cast, because converting them to an
  // integer is undefined in C++.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  const int32_t t = int32_t(x);
  return float(t) == x ? t : t + 1;
}

namespace {

// Start value for the searches in ComputeSpans. A line that meets no edge keeps left = 10000 and
// right = -10000, and this reversed pair reads as an empty span.
constexpr double kNoEdge = 10000.0;

// Lets callers add to a 32-bit value in 64 bits and bring the sum back without overflow, as for
// the exclusive right edges.
int32_t Sat32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A double as a single, kept to the single range (out-of-range values become infinite).
float ToSingle(double v) {
  // NaN fails both range tests and reaches the cast unchanged.
  if (v > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (v < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(v);
}

bool Finite(const TFloatPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The integer part of a 16.16 value: the upper 16 bits as a signed number.
inline int32_t IntPart(int32_t f) { return int16_t(uint16_t(uint32_t(f) >> 16)); }
// The fraction is never negative and pairs with the rounded-down IntPart: -0.5 is 0xFFFF8000,
// which splits into -1 and 0x8000. Interpolation therefore works the same way left of zero.
inline int32_t FracPart(int32_t f) { return int32_t(uint32_t(f) & 0xFFFF); }

// ---- span routines --------------------------------------------------------------------------------

enum class TSampling { Nearest, CentredClamped, CentredUnchecked, GridClamped, GridUnchecked };

// A read-only view of the source for one span run. Callers count y from the top while Lines starts
// with the bottom row, so Pixel flips the row: with H = 50, y = 0 reads Lines[49]. Pixel checks no
// bounds; the caller tests InRect or clamps first.
struct TSpanSource {
  uint8_t* const* Lines;  // scan lines in memory order (bottom-up)
  int32_t W, H;
  RECT Rect;
  const uint8_t* Pixel(int32_t x, int32_t y, int32_t bpp) const {
    return Lines[size_t(H - 1 - y)] + size_t(x) * size_t(bpp);
  }
  bool InRect(int32_t x, int32_t y) const { return x >= Rect.left && x < Rect.right && y >= Rect.top && y < Rect.bottom; }
};

// t + floor(w * (p - t) / 256)
inline uint8_t Blend(uint8_t t, int32_t p, int32_t w) { return uint8_t(t + ((w * (p - t)) >> 8)); }

// Case picks the source of the blend weight: 0 the pixel's alpha, 1 none (plain copy), 2 alpha
// times opacity, 3 opacity alone. The target has three bytes per pixel and stores no alpha.
template <int Case>
inline void WritePixel(uint8_t* t, int32_t b, int32_t g, int32_t r, int32_t a, int32_t o) {
  int32_t w;
  if constexpr (Case == 0) {
    if (a == 0) return;
    // Full alpha is copied, since Blend divides by 256 and would fall short: blending 255 over 0
    // with weight 255 gives 254.
    if (a == 255) {
      t[0] = uint8_t(b), t[1] = uint8_t(g), t[2] = uint8_t(r);
      return;
    }
    w = a;
  } else if constexpr (Case == 1) {
    t[0] = uint8_t(b), t[1] = uint8_t(g), t[2] = uint8_t(r);
    return;
  } else if constexpr (Case == 2) {
    if (a == 0) return;
    // Full alpha takes the opacity itself, because the product would lose a step: (255 * 200) >> 8
    // is 199, not 200.
    w = a == 255 ? o : (a * o) >> 8;
  } else {
    w = o;
  }
  t[0] = Blend(t[0], b, w);
  t[1] = Blend(t[1], g, w);
  t[2] = Blend(t[2], r, w);
}

// Interpolates along u in the upper pair (a, b) and the lower pair (c, d), then along v between
// the two results. With a = 0, b = c = 100, d = 200, fu = 0x8000 and fv = 0x4000, upper is 50,
// lower is 150 and the result is 75. Byte inputs keep every product within 32 bits.
inline int32_t Lerp2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t fu, int32_t fv) {
  const int32_t upper = (a * 65536 + fu * (b - a)) >> 16;
  const int32_t lower = (c * 65536 + fu * (d - c)) >> 16;
  return (upper * (65536 - fv) + fv * lower) >> 16;
}

inline int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// One pixel: sample at (u, v) and write. Solid routines interpolate only the alpha and write
// the solid colour.
template <int Case, TSampling S, bool Solid>
inline void SpanPixel(const TSpanSource& src, uint8_t* t, int32_t u, int32_t v, int32_t o, const TBGRColour& solid) {
  // Cases 0 and 2 read four bytes per pixel, 1 and 3 read three, so the case must match the
  // bitmap's depth. PaintableSource checks the depth against HasAlpha before painting.
  constexpr int32_t bpp = (Case == 0 || Case == 2) ? 4 : 3;
  constexpr bool alpha = bpp == 4;
  const int32_t iu = IntPart(u), iv = IntPart(v);
  if constexpr (S == TSampling::Nearest) {
    if (!src.InRect(iu, iv)) return;
    const uint8_t* p = src.Pixel(iu, iv, bpp);
    if constexpr (Solid) WritePixel<Case>(t, solid.b, solid.g, solid.r, p[3], o);
    else WritePixel<Case>(t, p[0], p[1], p[2], alpha ? p[3] : 255, o);
    return;
  } else {
    constexpr bool checked = S == TSampling::CentredClamped || S == TSampling::GridClamped;
    constexpr bool centred = S == TSampling::CentredClamped || S == TSampling::CentredUnchecked;
    if constexpr (checked) {
      // Edge runs also cover pixels just outside the slanted or fractional border of the picture;
      // these leave the target untouched.
      if (!src.InRect(iu, iv)) return;
    }
    int32_t i0, j0, fu, fv;
    if constexpr (centred) {
      // Pixel centres lie at .5, so the sample point is moved back by half a pixel. For u = 10.25
      // this gives i0 = 9 and fu = 0.75: pixel 10, whose centre is a quarter away, gets three
      // quarters of the weight.
      fu = (FracPart(u) + 0x8000) & 0xFFFF;
      fv = (FracPart(v) + 0x8000) & 0xFFFF;
      i0 = iu - 1 + (FracPart(u) >= 0x8000);
      j0 = iv - 1 + (FracPart(v) >= 0x8000);
    } else {
      fu = FracPart(u);
      fv = FracPart(v);
      i0 = iu;
      j0 = iv;
    }
    // Centred samples repeat the border pixels; grid samples repeat the last column and row.
    // The interior zones need neither, and there the bounds only keep a frame that rounding
    // carried past the bitmap inside its memory.
    const int32_t i1 = Clamp(i0 + 1, src.W - 1), j1 = Clamp(j0 + 1, src.H - 1);
    // Clamped only after i1 and j1 were taken from the raw values. At the left border i0 = -1 then
    // gives the pair 0, 0, which repeats the border pixel; clamping first would give 0, 1.
    i0 = Clamp(i0, src.W - 1);
    j0 = Clamp(j0, src.H - 1);
    const uint8_t* a = src.Pixel(i0, j0, bpp);
    const uint8_t* b = src.Pixel(i1, j0, bpp);
    const uint8_t* c = src.Pixel(i0, j1, bpp);
    const uint8_t* d = src.Pixel(i1, j1, bpp);
    if constexpr (Solid) {
      WritePixel<Case>(t, solid.b, solid.g, solid.r, Lerp2(a[3], b[3], c[3], d[3], fu, fv), o);
    } else {
      const int32_t pa = alpha ? Lerp2(a[3], b[3], c[3], d[3], fu, fv) : 255;
      WritePixel<Case>(t, Lerp2(a[0], b[0], c[0], d[0], fu, fv), Lerp2(a[1], b[1], c[1], d[1], fu, fv),
                       Lerp2(a[2], b[2], c[2], d[2], fu, fv), pa, o);
    }
  }
}

#if defined(__x86_64__)
// Asked once at start-up, so that the AVX2 functions are entered only on processors that have
// these instructions.
const bool gHasAvx2 = __builtin_cpu_supports("avx2");

// x + floor(w (y - x) / 65536) in each 16-bit lane, w taken unsigned (0..65535) and
// |y - x| at most 255.
__attribute__((target("avx2"))) inline __m256i Lerp16Avx2(__m256i x, __m256i y, __m256i w) {
  const __m256i delta = _mm256_sub_epi16(y, x);
  // mulhi reads the weight as signed, so 0x8000 counts as -32768. With a delta of 100 the high
  // half is -50, and adding the delta back gives the wanted 50. The arithmetic shift by 15 builds
  // the mask that selects those lanes.
  const __m256i high = _mm256_add_epi16(_mm256_mulhi_epi16(w, delta), _mm256_and_si256(_mm256_srai_epi16(w, 15), delta));
  return _mm256_add_epi16(x, high);
}

// The interior smooth routine of an opaque 24-bit source at full opacity, eight pixels a step,
// with the same integer arithmetic as SpanPixel (every intermediate fits in 32 bits). The
// source pixels are read as 4 bytes each: a step that would read past the pixel data stops the
// run. Returns the pixels done (a multiple of 8).
__attribute__((target("avx2"))) int32_t BilinearRun24(const TFastDIB& s, uint8_t* t, int32_t u, int32_t v,
                                                      int32_t du, int32_t dv, int32_t count, bool centred) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
  __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
  // Multiplied as unsigned, so that a large step wraps instead of overflowing a signed integer.
  const __m256i stepU = _mm256_set1_epi32(int32_t(uint32_t(du) * 8u));
  const __m256i stepV = _mm256_set1_epi32(int32_t(uint32_t(dv) * 8u));
  // Subtracting half a pixel up front yields the same index and fraction as the centred branch of
  // SpanPixel; grid sampling subtracts nothing.
  const __m256i shift = _mm256_set1_epi32(centred ? 0x8000 : 0);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i wMax = _mm256_set1_epi32(s.Width - 1), hMax = _mm256_set1_epi32(s.AbsHeight - 1);
  const __m256i stride = _mm256_set1_epi32(s.BytesPerRow);
  // The last byte offset at which a four-byte read still ends inside the pixel data.
  const __m256i lastRead = _mm256_set1_epi32(s.Size - 4);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  // Each pixel's 16-bit weight to the four words of its channels, for the pixels that the
  // byte unpacking puts in the low and the high half of each lane.
  const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4,
                                            5, 4, 5, 4, 5, 4, 5);
  const __m256i spreadHi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9,
                                            8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
  // Drops the fourth byte of each pixel, which belongs to the next source pixel, and closes up the
  // rest: four pixels become 12 bytes.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const int* bits = reinterpret_cast<const int*>(s.Bits);
#define LVX_CLAMP8(x, hi) _mm256_min_epi32(_mm256_max_epi32((x), zero), (hi))
  int32_t done = 0;
  for (; done + 8 <= count; done += 8, t += 24) {
    const __m256i us = _mm256_sub_epi32(uu, shift), vs = _mm256_sub_epi32(vv, shift);
    const __m256i fu = _mm256_and_si256(us, low16), fv = _mm256_and_si256(vs, low16);
    const __m256i i0 = _mm256_srai_epi32(us, 16), j0 = _mm256_srai_epi32(vs, 16);
    const __m256i c0 = LVX_CLAMP8(i0, wMax), c1 = LVX_CLAMP8(_mm256_add_epi32(i0, one), wMax);
    const __m256i x0 = _mm256_add_epi32(_mm256_slli_epi32(c0, 1), c0), x1 = _mm256_add_epi32(_mm256_slli_epi32(c1, 1), c1);
    // Rows are stored bottom-up, so the clamped row is subtracted from the last row index before
    // it is scaled to a byte offset.
    const __m256i r0 = _mm256_mullo_epi32(_mm256_sub_epi32(hMax, LVX_CLAMP8(j0, hMax)), stride);
    const __m256i r1 = _mm256_mullo_epi32(_mm256_sub_epi32(hMax, LVX_CLAMP8(_mm256_add_epi32(j0, one), hMax)), stride);
    const __m256i oa = _mm256_add_epi32(r0, x0), ob = _mm256_add_epi32(r0, x1);
    const __m256i oc = _mm256_add_epi32(r1, x0), od = _mm256_add_epi32(r1, x1);
    const __m256i far = _mm256_max_epi32(_mm256_max_epi32(oa, ob), _mm256_max_epi32(oc, od));
    // Leaves before anything of this step is written or advanced, so the caller's scalar loop can
    // resume exactly at pixel number done.
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(far, lastRead))) break;
    const __m256i a = _mm256_i32gather_epi32(bits, oa, 1), b = _mm256_i32gather_epi32(bits, ob, 1);
    const __m256i c = _mm256_i32gather_epi32(bits, oc, 1), d = _mm256_i32gather_epi32(bits, od, 1);
    // Per channel up := A + floor(fu (B - A) / 65536), low likewise from C and D, and the
    // result up + floor(fv (low - up) / 65536): the same values as (A 65536 + fu (B - A)) >> 16
    // and (up (65536 - fv) + fv low) >> 16. In 16-bit lanes, the high half of a signed product
    // with a weight of 32768 or more lacks one delta, which is added back.
    const __m256i fuLo = _mm256_shuffle_epi8(fu, spreadLo), fuHi = _mm256_shuffle_epi8(fu, spreadHi);
    const __m256i fvLo = _mm256_shuffle_epi8(fv, spreadLo), fvHi = _mm256_shuffle_epi8(fv, spreadHi);
    const __m256i upLo = Lerp16Avx2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), fuLo);
    const __m256i upHi = Lerp16Avx2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), fuHi);
    const __m256i dnLo = Lerp16Avx2(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero), fuLo);
    const __m256i dnHi = Lerp16Avx2(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero), fuHi);
    const __m256i out = _mm256_packus_epi16(Lerp16Avx2(upLo, dnLo, fvLo), Lerp16Avx2(upHi, dnHi, fvHi));
    const __m128i p0 = _mm_shuffle_epi8(_mm256_castsi256_si128(out), pack);
    const __m128i p1 = _mm_shuffle_epi8(_mm256_extracti128_si256(out, 1), pack);
    // Each half is stored as 8 + 4 bytes, 24 in all. A full 16-byte store would overwrite target
    // pixels beyond the eight of this step.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t), p0);
    const int32_t w0 = _mm_extract_epi32(p0, 2);
    std::memcpy(t + 8, &w0, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 12), p1);
    const int32_t w1 = _mm_extract_epi32(p1, 2);
    std::memcpy(t + 20, &w1, 4);
    uu = _mm256_add_epi32(uu, stepU);
    vv = _mm256_add_epi32(vv, stepV);
  }
#undef LVX_CLAMP8
  return done;
}
#endif

// The common frame: rows of the band, columns clipped to the target, the 16.16 source point of
// the first pixel advanced by StepX along a row and StepY from row to row.
template <int Case, TSampling S, bool Solid>
void SpanRoutine(TAffinn& d, int32_t band, int32_t x0, int32_t x1) {
  TGdiEffSurface* target = d.Target;
  const TFastDIB* s = d.Source;
  if (!target || !target->DIB || !s) return;
  const int32_t y0 = band * 8, y1 = std::min(y0 + 8, target->Height);
  const int32_t xs = std::max(x0, 0), xe = std::min(x1, target->Width);
  // Clipping comes before the start point is computed, so a run that begins left of the target
  // starts at the source position of column 0.
  if (y0 < 0 || y0 >= y1 || xs >= xe) return;
  const TSpanSource src{s->Scanlines.data(), s->Width, s->AbsHeight, d.SourceRect};
  // The 0.5 offsets sample at the centre of the target pixel. The start is worked out afresh for
  // each band, so rounding errors of the fixed-point steps do not build up over the whole picture.
  const TFixedPoint start =
      PointToFixed(FrameToLocal2D(d.Frame, TFloatPoint{float(double(xs) + 0.5), float(double(y0) + 0.5)}));
  const int32_t o = d.Opacity;
  const TBGRColour solid = d.SolidColour;
  const TFixedPoint sx = d.StepX, sy = d.StepY;
  TFixedPoint row = start;
#if defined(__x86_64__)
  // The eight-pixel routine addresses the pixels by 32-bit offsets from the first row in memory.
  [[maybe_unused]] const bool fast = gHasAvx2 && s->Bpp == 24 && s->Width > 0 && s->AbsHeight > 0 &&
                                     s->Size >= 4 && s->Scanlines[0] == s->Bits &&
                                     int64_t(s->BytesPerRow) * s->AbsHeight <= int64_t(s->Size);
#endif
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* t = target->Row(y) + size_t(xs) * 3;
    int32_t u = row.x, v = row.y;
    int32_t x = xs;
#if defined(__x86_64__)
    // Only opaque, full-opacity interior runs qualify: the vector routine has no rectangle test,
    // no alpha and no blending.
    if constexpr (Case == 1 && !Solid && (S == TSampling::CentredUnchecked || S == TSampling::GridUnchecked)) {
      if (fast) {
        const int32_t n = BilinearRun24(*s, t, u, v, sx.x, sx.y, xe - xs, S == TSampling::CentredUnchecked);
        // The vector routine finishes a multiple of eight pixels, possibly none. Target pointer
        // and source position move on by the same n, and the loop below draws the remainder.
        x += n;
        t += size_t(n) * 3;
        u = int32_t(uint32_t(u) + uint32_t(sx.x) * uint32_t(n));
        v = int32_t(uint32_t(v) + uint32_t(sx.y) * uint32_t(n));
      }
    }
#endif
    for (; x < xe; ++x, t += 3) {
      SpanPixel<Case, S, Solid>(src, t, u, v, o, solid);
      u = AddFixed(u, sx.x);
      v = AddFixed(v, sx.y);
    }
    row = AddFixedPoints(row, sy);
  }
}

// Paints one band of a box. DrawZones is not involved here, so the routine clips to the band's
// outer bounds itself and tests each pixel against SourceRect.
template <int Case>
void GradientRoutine(TAffinn& d, int32_t band, int32_t x0, int32_t x1) {
  TGdiEffSurface* target = d.Target;
  if (!target || !target->DIB || band < 0 || size_t(band) >= d.Bands.size()) return;
  const TBlockString& bs = d.Bands[size_t(band)];
  const int32_t y0 = band * 8, y1 = std::min(y0 + 8, target->Height);
  const int64_t xs = std::max<int64_t>({x0, TruncToInt32(bs.OuterLeft), 0});
  const int64_t xe = std::min<int64_t>({x1, int64_t(TruncToInt32(bs.OuterRight)) + 1, target->Width});
  if (y0 >= y1 || xs >= xe) return;
  const TFixedPoint start =
      PointToFixed(FrameToLocal2D(d.Frame, TFloatPoint{float(double(xs) + 0.5), float(double(y0) + 0.5)}));
  // Distance of the first pixel from the gradient's start, measured along its direction. For a box
  // 100 wide with direction (1, 0), local column 0 lies 0.5 past the start at -0.5; a channel
  // running from 0 to 200 then begins at 0.5 * 200 / 100 = 1.
  const float g = float(float(IntPart(start.x)) - d.GradientStart.x) * d.GradientDir.x +
                  float(float(IntPart(start.y)) - d.GradientStart.y) * d.GradientDir.y;
  const uint8_t ca[4] = {d.ColourA.r, d.ColourA.g, d.ColourA.b, d.ColourA.a};
  const uint8_t cb[4] = {d.ColourB.r, d.ColourB.g, d.ColourB.b, d.ColourB.a};
  int32_t rowStart[4];
  for (int c = 0; c < 4; ++c)
    rowStart[c] = FloatToFixed(float(ca[c]) + g * float(int32_t(cb[c]) - int32_t(ca[c])) * d.GradientScale);
  const RECT sr = d.SourceRect;
  const int32_t o = d.Opacity;
  TFixedPoint pos = start;
  // Turns a 16.16 channel into a byte. The clamp is needed because the ramp is also stepped
  // outside the box, and rounding can carry it past either end.
  auto byte = [](int32_t f) -> int32_t { return f < 0 ? 0 : (f >= (1 << 24) ? 255 : f >> 16); };
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* t = target->Row(y) + size_t(xs) * 3;
    int32_t ch[4] = {rowStart[0], rowStart[1], rowStart[2], rowStart[3]};
    int32_t u = pos.x, v = pos.y;
    for (int64_t x = xs; x < xe; ++x, t += 3) {
      const int32_t iu = IntPart(u), iv = IntPart(v);
      if (iu >= sr.left && iu < sr.right && iv >= sr.top && iv < sr.bottom) {
        const int32_t r = byte(ch[0]), gg = byte(ch[1]), b = byte(ch[2]), a = byte(ch[3]);
        if constexpr (Case == 1) {
          t[0] = uint8_t(b), t[1] = uint8_t(gg), t[2] = uint8_t(r);
        } else {
          const int32_t w = Case == 3 ? o : (Case == 0 ? a : (a * o) >> 8);
          t[0] = Blend(t[0], b, w);
          t[1] = Blend(t[1], gg, w);
          t[2] = Blend(t[2], r, w);
        }
      }
      // Channels and position advance even for pixels outside the box; otherwise the colour would
      // lag behind once the run enters it.
      for (int c = 0; c < 4; ++c) ch[c] = AddFixed(ch[c], d.GradientSteps[size_t(c)].x);
      u = AddFixed(u, d.StepX.x);
      v = AddFixed(v, d.StepX.y);
    }
    for (int c = 0; c < 4; ++c) rowStart[c] = AddFixed(rowStart[c], d.GradientSteps[size_t(c)].y);
    pos = AddFixedPoints(pos, d.StepY);
  }
}

// Slots 0 to 3 hold the edge routines for cases 0 to 3, slots 4 to 7 the interior ones, which is
// the layout DrawZones indexes. Solid reaches only cases 0 and 2, because the other two have no
// alpha to shape the colour with.
template <TSampling Edge, TSampling Interior, bool Solid = false>
void FillSlots(std::array<TSpanRoutine, 8>& slots) {
  slots[0] = &SpanRoutine<0, Edge, Solid>;
  slots[1] = &SpanRoutine<1, Edge, false>;
  slots[2] = &SpanRoutine<2, Edge, Solid>;
  slots[3] = &SpanRoutine<3, Edge, false>;
  slots[4] = &SpanRoutine<0, Interior, Solid>;
  slots[5] = &SpanRoutine<1, Interior, false>;
  slots[6] = &SpanRoutine<2, Interior, Solid>;
  slots[7] = &SpanRoutine<3, Interior, false>;
}

void MarkBands(TAffinn& d) {
  if (!d.Target) return;
  for (size_t k = 0; k < d.Bands.size(); ++k) {
    const TBlockString& b = d.Bands[k];
    // The outer right bound is inclusive and the rectangle's right side exclusive, hence the + 1:
    // a bound of 109.5 gives 110.
    d.Target->MarkDirty(RECT{TruncToInt32(b.OuterLeft), Sat32(int64_t(k) * 8),
                             Sat32(int64_t(TruncToInt32(b.OuterRight)) + 1), Sat32(int64_t(k) * 8 + 8)});
  }
}

}  // namespace

// ---- TAffinn ------------------------------------------------------------------------------------------

TAffinn::TAffinn() { FrameStamp = 0; }

// The edge strips are owned. The source is freed only if it is not shared, so SharedSource must be
// set when another holder keeps the bitmap.
void TAffinn::Dispose() {
  for (TAffinn*& strip : EdgeStrips) FreeAndNil(strip);
  if (!SharedSource) FreeAndNil(Source);
  TCommonObject::Dispose();
}

void TAffinn::SetSource(TFastDIB* dib) {
  // Assigned before SetSourceRect, which clips against it. Only the pointer is replaced; an
  // earlier bitmap is not freed here.
  Source = dib;
  SetSourceRect(RECT{0, 0, dib ? dib->Width : 0, dib ? dib->AbsHeight : 0});
  HasAlpha = dib && dib->Bpp == 32;
}

void TAffinn::SetSourceRect(const RECT& rect) {
  SourceRect = rect;
  // A box has no source, so its rectangle is kept as given.
  if (Source) {
    SourceRect.left = std::max<LONG>(SourceRect.left, 0);
    SourceRect.top = std::max<LONG>(SourceRect.top, 0);
    SourceRect.right = std::min<LONG>(SourceRect.right, Source->Width);
    SourceRect.bottom = std::min<LONG>(SourceRect.bottom, Source->AbsHeight);
  }
}

void TAffinn::SetTarget(TGdiEffSurface* surface) {
  // With the same surface the bands are kept, because AddDrawing still needs them to mark the
  // place the drawing is leaving.
  if (surface == Target) return;
  Target = surface;
  BandCount = surface ? surface->CellRows() : 0;
  Bands.assign(size_t(BandCount), TBlockString{});
  // Puts every band far left of the surface, so marking the old area of a drawing that was never
  // placed touches no visible column.
  SetAllBands(-10000.0);
}

void TAffinn::SetHasAlpha(bool value) {
  // With a source the bitmap's depth decides, and the value passed in is ignored.
  if (!Source) HasAlpha = value;
}

// Refills all eight slots with picture routines, so for a solid-coloured drawing SetSolidColour
// must come after this call.
void TAffinn::SetMode(bool smooth, bool edgeMode) {
  if (smooth != Smooth || edgeMode != EdgeMode) Modified = true;
  Smooth = smooth;
  EdgeMode = edgeMode;
  if (!smooth) FillSlots<TSampling::Nearest, TSampling::Nearest>(SpanSlots);
  else if (!edgeMode) FillSlots<TSampling::CentredClamped, TSampling::CentredUnchecked>(SpanSlots);
  else FillSlots<TSampling::GridClamped, TSampling::GridUnchecked>(SpanSlots);
}

void TAffinn::SetOpacity(float percent) {
  const double scaled = double(percent) * 255.0 / 100.0;
  // Truncates after scaling: 50 percent is 127.5 and becomes 127. NaN counts as invisible.
  const int32_t o = std::isnan(scaled) ? 0 : int32_t(std::clamp(std::trunc(scaled), 0.0, 255.0));
  if (o != Opacity) Modified = true;
  // Tested against the old opacity, so it is set only on the step from visible to invisible.
  // Composite then marks the area once more, and what lies beneath is repainted.
  if (o == 0 && Opacity > 0) Vanished = true;
  Opacity = o;
}

// Uses SourceRect for start and length, so the rectangle must be set first. The per-pixel steps
// are derived later in SetFrame; Modified makes AddDrawing go there even if the box has not moved.
void TAffinn::SetGradient(const TBGRAColour& a, const TBGRAColour& b, const TFloatPoint& direction) {
  if (!(a == ColourA) || !(b == ColourB) || direction.x != GradientDir.x || direction.y != GradientDir.y)
    Modified = true;
  ColourA = a;
  ColourB = b;
  GradientDir = direction;
  const RECT& r = SourceRect;
  // A negative direction starts from the opposite side. For columns 0 to 99 the start is then
  // 99.5, and column 99 lies 0.5 along the ramp, just as column 0 does in the forward direction.
  GradientStart.x = direction.x < 0 ? float(r.right) - 0.5f : (direction.x > 0 ? float(r.left) - 0.5f : 0.0f);
  GradientStart.y = direction.y < 0 ? float(r.bottom) - 0.5f : (direction.y > 0 ? float(r.top) - 0.5f : 0.0f);
  const float len = std::fabs(direction.x) * float(int64_t(r.right) - r.left) +
                    std::fabs(direction.y) * float(int64_t(r.bottom) - r.top);
  // A zero direction has no length to divide by. The projected distance is then 0 everywhere, and
  // the box shows ColourA throughout.
  GradientScale = len == 0 ? 1.0f : 1.0f / len;
}

void TAffinn::SetSolidColour(const TBGRColour& colour) {
  if (!(colour == SolidColour)) Modified = true;
  SolidColour = colour;
  // Only the alpha-reading slots are replaced. The solid routines use centred sampling, whatever
  // mode was set before.
  SpanSlots[0] = &SpanRoutine<0, TSampling::CentredClamped, true>;
  SpanSlots[2] = &SpanRoutine<2, TSampling::CentredClamped, true>;
  SpanSlots[4] = &SpanRoutine<0, TSampling::CentredUnchecked, true>;
  SpanSlots[6] = &SpanRoutine<2, TSampling::CentredUnchecked, true>;
}

void TAffinn::SetFrame(const TFloatPoint& origin, const TFloatPoint& axisU, const TFloatPoint& axisV) {
  auto fixAxis = [](TFloatPoint a) {
    // An axis collapsed to nothing gets a tiny length, which keeps the inverse of the frame
    // computable.
    if (std::fabs(a.x) < 1e-7f && std::fabs(a.y) < 1e-7f) a = TFloatPoint{1e-7f, 1e-7f};
    return a;
  };
  Origin = origin;
  AxisU = fixAxis(axisU);
  AxisV = fixAxis(axisV);
  Frame.Origin = Origin;
  Frame.U = AxisU;
  Frame.V = AxisV;
  double det = double(AxisU.x) * AxisV.y - double(AxisV.x) * AxisU.y;
  // Parallel axes have no inverse either. The replacement only avoids a division by zero;
  // ComputeSpans finds the equal slopes and leaves the drawing empty.
  if (det == 0) det = 1e-7;
  Frame.InvDet = 1.0 / det;
  // Source distance covered by one target pixel to the right, and below it by one pixel down. A
  // picture at double size, with U = (2, 0) and V = (0, 2), steps by 0.5, which is 0x8000.
  StepX = PointToFixed(FrameVectorToLocal2D(Frame, TFloatPoint{1, 0}));
  StepY = PointToFixed(FrameVectorToLocal2D(Frame, TFloatPoint{0, 1}));
  const uint8_t ca[4] = {ColourA.r, ColourA.g, ColourA.b, ColourA.a};
  const uint8_t cb[4] = {ColourB.r, ColourB.g, ColourB.b, ColourB.a};
  for (size_t c = 0; c < 4; ++c) {
    const float t = float(int32_t(cb[c]) - int32_t(ca[c]));
    // Channel change per unit of the box's own coordinates. The next lines carry it through the
    // inverse frame to a change per target pixel, so the ramp turns and scales with the box.
    const float gx = t * GradientDir.x * GradientScale, gy = t * GradientDir.y * GradientScale;
    const TFloatPoint step{ToSingle((double(gx) * AxisV.y - double(gy) * AxisU.y) * Frame.InvDet),
                           ToSingle((double(gy) * AxisU.x - double(gx) * AxisV.x) * Frame.InvDet)};
    GradientSteps[c] = PointToFixed(step);
  }
  // Set even if the caller changed nothing else: a new frame alone must make Composite mark the
  // new area.
  Modified = true;
  ComputeSpans(0);
}

void TAffinn::SetAllBands(double value) {
  for (TBlockString& b : Bands) b = TBlockString{value, value, value, value};
}

// Runs twice: with inset 0 it finds the outer bounds, then it calls itself with inset 1 for the
// inner ones, measured on a rectangle one source pixel smaller on each side. Inside the inner
// bounds the span routines can skip the rectangle test.
void TAffinn::ComputeSpans(int32_t inset) {
  // A frame that is not finite draws nothing.
  if (!Finite(Origin) || !Finite(AxisU) || !Finite(AxisV) || !std::isfinite(Frame.InvDet)) {
    // Bounds of -1 give runs that end at column 0, so nothing is drawn.
    SetAllBands(-1.0);
    return;
  }
  // Change of x per unit of y along each axis. A horizontal axis would divide by zero, so a very
  // steep factor stands in for it.
  const double eU = AxisU.y != 0 ? double(AxisU.x) / AxisU.y : double(AxisU.x) * 1000000.0;
  const double eV = AxisV.y != 0 ? double(AxisV.x) / AxisV.y : double(AxisV.x) * 1000000.0;
  // Both axes point along the same line, so the shape has no area.
  if (eU == eV) {
    SetAllBands(-1.0);
    return;
  }
  const double l = double(SourceRect.left) + inset, t = double(SourceRect.top) + inset;
  const double r = double(SourceRect.right) - inset, b = double(SourceRect.bottom) - inset;
  // A source one pixel wide has l = 1 and r = 0 at inset 1. The reversed inner bounds make
  // DrawZones treat the whole span as edge.
  if (r < l || b < t) {
    for (TBlockString& band : Bands) {
      band.InnerLeft = kNoEdge;
      band.InnerRight = -kNoEdge;
    }
    return;
  }
  struct TPt { double x, y; };
  auto corner = [&](double x, double y) {
    // The - 0.5 converts to pixel indices, since pixel x has its centre at x + 0.5.
    return TPt{double(Origin.x) + x * AxisU.x + y * AxisV.x - 0.5, double(Origin.y) + x * AxisU.y + y * AxisV.y - 0.5};
  };
  const TPt c1 = corner(l, t), c2 = corner(r, b), c3 = corner(r, t), c4 = corner(l, b);
  struct TEdge { TPt a, b; double e; };
  const TEdge edges[4] = {{c1, c3, eU}, {c4, c2, eU}, {c1, c4, eV}, {c3, c2, eV}};
  const TPt corners[4] = {c1, c2, c3, c4};
  // Leftmost and rightmost crossing of the outline with the horizontal line at y.
  auto extent = [&](double y, double& lo, double& hi) {
    lo = kNoEdge;
    hi = -kNoEdge;
    for (const TEdge& e : edges) {
      if (y < std::min(e.a.y, e.b.y) || y > std::max(e.a.y, e.b.y)) continue;
      const double x = e.e * y + (e.a.x - e.e * e.a.y);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  };
  for (size_t k = 0; k < Bands.size(); ++k) {
    const double y0 = 8.0 * double(k), y1 = y0 + 8.0;
    double topMin, topMax, botMin, botMax;
    extent(y0, topMin, topMax);
    extent(y1, botMin, botMax);
    // Outer bounds take the wider of the band's top and bottom lines, inner bounds the narrower.
    // The shape is convex, so a column inside it on both lines is inside all the way between. If
    // either line misses the shape, the inner pair is reversed and the band has no interior.
    double ol = std::min(topMin, botMin), il = std::max(topMin, botMin);
    double ir = std::min(topMax, botMax), orr = std::max(topMax, botMax);
    // A corner between the two lines can stick out further than both crossings, as the side tip of
    // a rotated picture does.
    for (const TPt& c : corners)
      if (c.y > y0 && c.y < y1) {
        ol = std::min(ol, c.x);
        orr = std::max(orr, c.x);
      }
    TBlockString& band = Bands[k];
    if (inset == 0) {
      const bool bad = std::isnan(ol) || std::isnan(orr);
      band.OuterLeft = bad ? -1.0 : ol;
      band.OuterRight = bad ? -1.0 : orr;
    } else {
      const bool bad = std::isnan(il) || std::isnan(ir);
      band.InnerLeft = bad ? -1.0 : il;
      band.InnerRight = bad ? -1.0 : ir;
    }
  }
  if (inset == 0) ComputeSpans(1);
}

void TAffinn::MarkArea() { MarkBands(*this); }

// Guards the unchecked reads of the span routines. The size limit comes from IntPart, which
// returns a signed 16-bit coordinate, so columns and rows beyond 32767 could not be addressed.
bool TAffinn::PaintableSource() const {
  if (!Source || Source->Width > 32767 || Source->AbsHeight > 32767) return false;
  if (Source->Scanlines.size() != size_t(Source->AbsHeight)) return false;
  return Source->Bpp == (HasAlpha ? 32 : 24);
}

// Splits a run into left edge, interior and right edge. A 100 x 50 picture at (10, 4) in its own
// size has outer bounds 9.5 and 109.5 and inner bounds 10.5 and 108.5 in band 1. This gives
// columns 9 to 10 as edge, 11 to 107 as interior and 108 to 109 as edge; column 9 then fails the
// rectangle test.
void TAffinn::DrawZones(int32_t s, int32_t band, int32_t x0, int32_t x1) {
  if (band < 0 || size_t(band) >= Bands.size() || s < 0 || s > 3) return;
  const TBlockString& bs = Bands[size_t(band)];
  if (double(x1) < bs.OuterLeft) return;
  const int64_t ol = TruncToInt32(bs.OuterLeft), orr = int64_t(TruncToInt32(bs.OuterRight)) + 1;
  const int64_t il = CeilToInt(ToSingle(bs.InnerLeft)), ir = TruncToInt32(bs.InnerRight);
  auto run = [&](TSpanRoutine routine, int64_t a, int64_t b) {
    if (routine && a < b) routine(*this, band, Sat32(a), Sat32(b));
  };
  run(SpanSlots[size_t(s)], std::max<int64_t>(x0, ol), std::min<int64_t>({il, x1, orr}));
  run(SpanSlots[size_t(s) + 4], std::max<int64_t>(il, x0), std::min<int64_t>(x1, ir));
  // The min(il, x1) term matters when the interior is empty and il exceeds ir: the first run has
  // already drawn up to there, and starting at ir would blend those pixels twice.
  run(SpanSlots[size_t(s)], std::max<int64_t>({x0, ir, std::min<int64_t>(il, x1)}), std::min<int64_t>(x1, orr));
}

void TAffinn::DrawGradient(int32_t s, int32_t band, int32_t x0, int32_t x1) {
  switch (s) {
    case 0: GradientRoutine<0>(*this, band, x0, x1); break;
    case 1: GradientRoutine<1>(*this, band, x0, x1); break;
    case 2: GradientRoutine<2>(*this, band, x0, x1); break;
    case 3: GradientRoutine<3>(*this, band, x0, x1); break;
    default: break;
  }
}

// The index is the drawing's place in the layer's list. Composite stores the index of an opaque
// drawing in the cells it covers, so with Fill = 2 drawings 0 and 1 are skipped there, while 2 and
// later ones paint.
void TAffinn::PaintCells(int32_t index) {
  if (!Target || Opacity <= 0) return;
  if (!IsBox && !PaintableSource()) return;
  const int32_t s = SpanCase();
  const int32_t cols = Target->CellColumns(), rows = Target->CellRows();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols;) {
      auto paints = [&](int32_t col) {
        const TEffCell& cell = Target->Cells[size_t(col)][size_t(r)];
        return cell.Changed && cell.Fill <= index;
      };
      if (!paints(c)) {
        ++c;
        continue;
      }
      const int32_t c0 = c;
      while (c < cols && paints(c)) ++c;
      if (IsBox) DrawGradient(s, r, 8 * c0, 8 * c);
      else DrawZones(s, r, 8 * c0, 8 * c);
    }
}

// Builds four thin 32-bit bitmaps from the border pixels: strips 0 and 1 from the first and last
// column, 2 and 3 from source lines h - 1 and 0. Each border pixel appears twice, once with its
// alpha and once with alpha 0. Smooth sampling between the two thus fades the edge without
// changing its colour.
template <bool Alpha>
void TAffinn::BuildEdgeStrips() {
  if (!Source) return;
  const int32_t w = Source->Width, h = Source->AbsHeight, bpp = Alpha ? 4 : 3;
  auto pixel = [&](int32_t x, int32_t line, uint8_t* out, bool opaque) {
    const uint8_t* p = Source->ScanLine(line) + size_t(x) * size_t(bpp);
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    out[3] = opaque ? (Alpha ? p[3] : 255) : 0;
  };
  const int32_t sizes[4][2] = {{2, h + 2}, {2, h + 2}, {std::max(w - 1, 0), 2}, {std::max(w - 1, 0), 2}};
  for (size_t i = 0; i < 4; ++i) {
    // Earlier strips are freed first, so the build can be repeated after the source has changed.
    FreeAndNil(EdgeStrips[i]);
    TOwned<TFastDIB> dib = MakeOwned<TFastDIB>();
    dib->SetSize(sizes[i][0], sizes[i][1], 32);
    // The first and last line of the two column strips are never written below and stay fully
    // transparent, so these strips fade at their ends as well.
    for (uint8_t* line : dib->Scanlines) std::fill(line, line + size_t(dib->Width) * 4, uint8_t(0));
    if (w > 0 && h > 0) {
      if (i < 2) {
        const int32_t x = i == 0 ? 0 : w - 1;
        for (int32_t r = 1; r <= h; ++r) {
          uint8_t* line = dib->ScanLine(r);
          pixel(x, r - 1, line, i == 1);
          pixel(x, r - 1, line + 4, i == 0);
        }
      } else {
        const int32_t srcLine = i == 2 ? h - 1 : 0;
        for (int32_t x = 0; x < w - 1; ++x) {
          pixel(x, srcLine, dib->ScanLine(0) + size_t(x) * 4, i == 2);
          pixel(x, srcLine, dib->ScanLine(1) + size_t(x) * 4, i == 3);
        }
      }
    }
    TAffinn* strip = new TAffinn();
    // The strip takes over the bitmap from the owning pointer.
    strip->SetSource(dib.release());
    EdgeStrips[i] = strip;
  }
}

void TAffinn::BuildEdgeStrips24() {
  // The template argument fixes the bytes read per pixel, so another depth is refused here.
  if (Source && Source->Bpp == 24) BuildEdgeStrips<false>();
}
void TAffinn::BuildEdgeStrips32() {
  if (Source && Source->Bpp == 32) BuildEdgeStrips<true>();
}

// ---- TAffinnType ---------------------------------------------------------------------------------------

TAffinnType::TAffinnType(TGdiEffSurface* surface) : Surface(surface) {}

// The layer owns its surface but not the drawings; the lists only refer to them.
void TAffinnType::Dispose() {
  FreeAndNil(Surface);
  LastDrawings.clear();
  Drawings.clear();
  TCommonObject::Dispose();
}

// Must run before the new frame's setters: it clears the change flags of the drawings just shown,
// and a change made earlier would be lost. These drawings must stay alive until the next
// DetectChanges, which may still call them to mark their old area.
void TAffinnType::NextFrame() {
  if (Surface) Surface->ClearCells();
  LastDrawings = Drawings;
  for (TAffinn* d : LastDrawings) {
    d->Modified = false;
    d->Vanished = false;
  }
  Drawings.clear();
}

void TAffinnType::AddDrawing(TAffinn* d, const TFloatPoint& origin, const TFloatPoint& axisU, const TFloatPoint& axisV) {
  if (!d) return;
  // Comes before any marking, because a new surface resets the bands.
  d->SetTarget(Surface);
  Drawings.push_back(d);
  // Exact comparison: an unmoved, unchanged drawing costs only its span recomputation.
  if (SameFloatPoint(d->Origin, origin) && SameFloatPoint(d->AxisU, axisU) && SameFloatPoint(d->AxisV, axisV) &&
      !d->Modified) {
    d->ComputeSpans(0);
    return;
  }
  // Marks the old place before SetFrame overwrites the bands. The new place is marked by
  // Composite, so a moved drawing has both repainted.
  d->MarkArea();
  d->SetFrame(origin, axisU, axisV);
}

// Compares the lists by position, because a change of order alters what covers what. If A, B, C
// becomes A, C, then C now stands where B was and counts as modified, and the area of the missing
// B is marked.
bool TAffinnType::DetectChanges() {
  ListChanged = false;
  for (size_t i = 0; i < LastDrawings.size(); ++i) {
    TAffinn* old = LastDrawings[i];
    if (i < Drawings.size() && Drawings[i] != old) Drawings[i]->Modified = true;
    if (std::find(Drawings.begin(), Drawings.end(), old) == Drawings.end()) {
      old->MarkArea();
      ListChanged = true;
    }
  }
  for (size_t i = LastDrawings.size(); i < Drawings.size(); ++i) Drawings[i]->Modified = true;
  for (TAffinn* d : Drawings)
    if (d->Modified) ListChanged = true;
  if (Drawings.size() != LastDrawings.size()) ListChanged = true;
  return ListChanged;
}

void TAffinnType::Composite() {
  DetectChanges();
  HasVisible = std::any_of(Drawings.begin(), Drawings.end(), [](TAffinn* d) { return d->Opacity > 0; });
  // Goes on if anything is visible even when the lists match; PaintCells then still limits itself
  // to changed cells.
  if (!ListChanged && !HasVisible) return;
  for (size_t j = 0; j < Drawings.size(); ++j) {
    TAffinn* d = Drawings[j];
    // A drawing that has just vanished needs its area marked although it will not be painted
    // itself.
    if (!(d->Vanished || (d->Modified && d->Opacity > 0))) continue;
    d->MarkArea();
    // Only a drawing without alpha at full opacity hides what lies below. The inner bounds are
    // used, so its partly covered border cells still show the drawings beneath.
    if (!d->HasAlpha && d->Opacity == 255 && Surface)
      for (size_t k = 0; k < d->Bands.size(); ++k) {
        const TBlockString& b = d->Bands[k];
        Surface->SetCellFill(RECT{Sat32(int64_t(TruncToInt32(b.InnerLeft)) + 1), Sat32(int64_t(k) * 8),
                                  Sat32(int64_t(TruncToInt32(b.InnerRight)) - 7), Sat32(int64_t(k) * 8 + 8)},
                             int32_t(j));
      }
  }
  // Called after the drawings have marked their cells and before painting, so cells the handler
  // marks are included in this frame.
  if (OnComposite) OnComposite(*this);
  // Ascending order puts later drawings on top of earlier ones.
  for (size_t k = 0; k < Drawings.size(); ++k)
    if (Drawings[k]->Opacity > 0) Drawings[k]->PaintCells(int32_t(k));
}

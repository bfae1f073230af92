/*
 * Works on the pixels of scan-line bitmaps: it scales, turns, recolours, tiles and blends them,
 * and derives grey, sepia and mask pictures from an image. The scaling and turning code is
 * templated on pixel size or pixel type, and the public functions pick the instance. Many of the
 * row loops report through DoProgress, and a false answer ends them early with the work partly
 * done. Grey and sepia pictures run an in-place filter on a copy of level 0, while the mask first
 * inspects the picture to choose its derivation. Blending shares one lazily built table, kept
 * until the unit's finalizer frees it.
 */
#include "ZoDir/Graphics/SysBitmapUtils.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// ---- bilinear resize ---------------------------------------------------------------------------
// Column samples: byte offsets of the two columns and the fraction, computed once per call.
struct TColumn {
  uint32_t Off0, Off1, Frac;
};

// Both bitmaps must hold N bytes a pixel, since offsets and pointer steps are scaled by N. Samples
// start half a source pixel in and advance by (size - 1) / destination size. Reducing 4 columns to
// 2 gives a step of 98304: x = 0 mixes columns 0 and 1 equally, and x = 1 falls exactly on column
// 2.
template <int N>
void ResizeBilinear(TSysBitmap* src, TSysBitmap* dst) {
  const int32_t sw = src->Width, sh = src->Height, dw = dst->Width, dh = dst->Height;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // 16.16 steps in 64 bits: sources wider or taller than 32,768 pixels would overflow 32.
  const int64_t stepX = (int64_t(sw - 1) * 65536) / dw;
  const int64_t stepY = (int64_t(sh - 1) * 65536) / dh;
  std::vector<TColumn> cols(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x) {
    const int64_t sx = 32768 + x * stepX;
    const uint32_t x0 = uint32_t(sx >> 16);
    // The last sample lies below sw - 0.5, so x0 stays inside the source and only its right
    // neighbour can fall outside. The edge column is then used twice, which also covers a source
    // one pixel wide.
    const uint32_t x1 = int64_t(x0) + 1 < sw ? x0 + 1 : x0;
    cols[size_t(x)] = TColumn{x0 * N, x1 * N, uint32_t(sx & 65535)};
  }
  for (int32_t y = 0; y < dh; ++y) {
    const int64_t sy = 32768 + y * stepY;
    const int32_t y0 = int32_t(sy >> 16);
    const int32_t y1 = y0 < sh - 1 ? y0 + 1 : y0;
    const uint32_t fy = uint32_t(sy & 65535);
    // The two weights add up to 65537, not 65536. A flat area still keeps its value, because v *
    // 65537 >> 16 is v for a byte, and the largest sum, 255 * 65537, stays below 2^24.
    const uint32_t wTop = 65536 - fy, wBottom = fy + 1;
    const uint8_t* r0 = src->ScanLine(y0);
    const uint8_t* r1 = src->ScanLine(y1);
    uint8_t* d = dst->ScanLine(y);
    const TColumn* c = cols.data();
#if defined(__SSE2__)
    if constexpr (N == 4) {
      // Weights split into a high part (w >> 8, at most 256) and a low part (w & 255), so that
      // 16-bit multiply-adds give the exact 32-bit sums of the formula.
      const __m128i zero = _mm_setzero_si128();
      for (int32_t x = 0; x < dw; ++x, d += 4, ++c) {
        // The largest product, 65536 * 65535, just fits in unsigned 32 bits. Taking the left
        // weight as the remainder keeps the row's total exact whatever the shift drops.
        const uint32_t wTR = (wTop * c->Frac) >> 16, wTL = wTop - wTR;
        const uint32_t wBR = (wBottom * c->Frac) >> 16, wBL = wBottom - wBR;
        uint32_t v00, v01, v10, v11;
        std::memcpy(&v00, r0 + c->Off0, 4);
        std::memcpy(&v01, r0 + c->Off1, 4);
        std::memcpy(&v10, r1 + c->Off0, 4);
        std::memcpy(&v11, r1 + c->Off1, 4);
        // Channels of the left and right pixel side by side: B0 B1 G0 G1 R0 R1 A0 A1.
        const __m128i top = _mm_unpacklo_epi8(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v00)), _mm_cvtsi32_si128(int(v01))), zero);
        const __m128i bottom = _mm_unpacklo_epi8(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v10)), _mm_cvtsi32_si128(int(v11))), zero);
        // The left weight goes in the low half of each lane and the right weight in the high half,
        // matching the interleaved pixels. A weight of 40000 splits into 156 and 64, as 156 * 256
        // + 64 restores it.
        const __m128i tHi = _mm_set1_epi32(int((wTL >> 8) | (wTR >> 8) << 16));
        const __m128i tLo = _mm_set1_epi32(int((wTL & 255) | (wTR & 255) << 16));
        const __m128i bHi = _mm_set1_epi32(int((wBL >> 8) | (wBR >> 8) << 16));
        const __m128i bLo = _mm_set1_epi32(int((wBL & 255) | (wBR & 255) << 16));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(top, tHi), _mm_madd_epi16(bottom, bHi));
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(top, tLo), _mm_madd_epi16(bottom, bLo));
        // Shifting the high sum by 8 and adding the low sum rebuilds the full weighted total
        // before the final >> 16.
        const __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), lo), 16);
        // The sums are at most 255 here, so the saturating packs only narrow the lanes and alter
        // no value.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(packed));
        std::memcpy(d, &out, 4);
      }
      // This ends the row, not a pixel: the loop over x is complete, and the scalar code below
      // must not run over it again.
      continue;
    }
#endif
    if constexpr (N == 4) {
      // Two channels per 64-bit word (blue and red, green and alpha) in 32-bit lanes: every
      // product and sum stays below 2^24, so the lanes never carry into each other.
      auto spread = [](const uint8_t* p, uint64_t& br, uint64_t& ga) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // Red moves from bit 16 to bit 32, leaving 24 free bits above blue for the weighted sum.
        // Green and alpha are laid out the same way in ga.
        br = uint64_t(v & 0xFF) | uint64_t(v & 0xFF0000) << 16;
        ga = uint64_t(v >> 8 & 0xFF) | uint64_t(v >> 24) << 32;
      };
      for (int32_t x = 0; x < dw; ++x, d += 4, ++c) {
        const uint64_t wTR = (wTop * c->Frac) >> 16, wTL = wTop - wTR;
        const uint64_t wBR = (wBottom * c->Frac) >> 16, wBL = wBottom - wBR;
        uint64_t br00, ga00, br01, ga01, br10, ga10, br11, ga11;
        spread(r0 + c->Off0, br00, ga00);
        spread(r0 + c->Off1, br01, ga01);
        spread(r1 + c->Off0, br10, ga10);
        spread(r1 + c->Off1, br11, ga11);
        const uint64_t br = br00 * wTL + br01 * wTR + br10 * wBL + br11 * wBR;
        const uint64_t ga = ga00 * wTL + ga01 * wTR + ga10 * wBL + ga11 * wBR;
        // After weighting, the integer part of each channel sits 16 bits above its lane's start,
        // at bits 16 and 48.
        const uint32_t out = uint32_t(br >> 16 & 0xFF) | uint32_t(ga >> 16 & 0xFF) << 8 |
                             uint32_t(br >> 48 & 0xFF) << 16 | uint32_t(ga >> 48 & 0xFF) << 24;
        std::memcpy(d, &out, 4);
      }
      continue;
    }
    for (int32_t x = 0; x < dw; ++x, d += N, ++c) {
      const uint32_t wTR = (wTop * c->Frac) >> 16, wTL = wTop - wTR;
      const uint32_t wBR = (wBottom * c->Frac) >> 16, wBL = wBottom - wBR;
      const uint8_t *p00 = r0 + c->Off0, *p01 = r0 + c->Off1, *p10 = r1 + c->Off0, *p11 = r1 + c->Off1;
      for (int k = 0; k < N; ++k)
        d[k] = uint8_t((p00[k] * wTL + p01[k] * wTR + p10[k] * wBL + p11[k] * wBR) >> 16);
    }
  }
}

// ---- 2:1 reduction -----------------------------------------------------------------------------
template <int N>
void Halve(TSysBitmap* src, TSysBitmap* dst) {
  // Each result weighs a 3 by 3 block centred on source pixel (2x, 2y) by 1 2 1 in both
  // directions. The weights total 16, removed by one >> 4 at the end, so the vertical pass loses
  // no precision. A lone 255 at the centre gives 255 * 4 / 16, cut to 63.
  const int32_t sw = src->Width, sh = src->Height, dw = dst->Width, dh = dst->Height;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Columns of the 1 2 1 filter, clamped to the source.
  std::vector<uint32_t> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw)), c2(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x) {
    // At x = 0 the columns -1, 0, 1 become 0, 0, 1, so the edge pixel is counted again instead of
    // reading outside the row.
    c0[size_t(x)] = uint32_t(std::clamp(2 * x - 1, 0, sw - 1)) * N;
    c1[size_t(x)] = uint32_t(std::clamp(2 * x, 0, sw - 1)) * N;
    c2[size_t(x)] = uint32_t(std::clamp(2 * x + 1, 0, sw - 1)) * N;
  }
  // The vertical 1 2 1 sums of the three rows, then the horizontal filter over them.
  std::vector<uint16_t> v(size_t(sw) * N + 8);  // room for 8-byte loads past the last column
  const float step = 1.0f / float(dh);
  for (int32_t y = 0; y < dh; ++y) {
    if (!src->DoProgress(float(y) * step)) return;
    const uint8_t* a = src->ScanLine(std::clamp(2 * y - 1, 0, sh - 1));
    const uint8_t* b = src->ScanLine(std::clamp(2 * y, 0, sh - 1));
    const uint8_t* c = src->ScanLine(std::clamp(2 * y + 1, 0, sh - 1));
    uint16_t* vs = v.data();
    const size_t n = size_t(sw) * N;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Whole blocks of 16 bytes are handled here, channel boundaries being irrelevant to a vertical
    // sum. The scalar loop continues from i with the remaining bytes, or does the entire row
    // without SSE2.
    for (; i + 16 <= n; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vc, zero)),
                                       _mm_slli_epi16(_mm_unpacklo_epi8(vb, zero), 1));
      const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vc, zero)),
                                       _mm_slli_epi16(_mm_unpackhi_epi8(vb, zero), 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i + 8), hi);
    }
#endif
    for (; i < n; ++i) vs[i] = uint16_t(a[i] + 2 * b[i] + c[i]);
    uint8_t* d = dst->ScanLine(y);
    int32_t x = 0;
    // The interior needs no clamping: columns 2x - 1 .. 2x + 1 lie inside the source.
    const int32_t inner = std::min(dw, sw / 2);
    if (inner > 1) {
      // Pixel 0 would read column -1, so it takes the clamped offsets before the pointer loops
      // start at x = 1.
      for (int k = 0; k < N; ++k) d[k] = uint8_t((vs[c0[0] + k] + 2 * vs[c1[0] + k] + vs[c2[0] + k]) >> 4);
      x = 1;
      const uint16_t* p = vs + N;  // column 2x - 1 for x = 1
      uint8_t* q = d + N;
#if defined(__SSE2__)
      // One pixel's channels in the low 16-bit lanes of a 64-bit load (3-channel loads read one
      // lane more, which the padded sums allow).
      for (; x < inner; ++x, p += 2 * N, q += N) {
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + N));
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * N));
        const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(l, r), _mm_slli_epi16(m, 1)), 4);
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
        // Exactly N bytes are stored, so a 24-bit write does not spill past the end of the row.
        std::memcpy(q, &out, N);
      }
#endif
      for (; x < inner; ++x, p += 2 * N, q += N)
        for (int k = 0; k < N; ++k) q[k] = uint8_t((p[k] + 2 * p[N + k] + p[2 * N + k]) >> 4);
    }
    // Picks up at whatever x the interior loops reached. When inner is 0 or 1 that is still 0, and
    // the whole row is done here with clamped offsets.
    for (; x < dw; ++x) {
      uint8_t* q = d + size_t(x) * N;
      for (int k = 0; k < N; ++k)
        q[k] = uint8_t((vs[c0[size_t(x)] + k] + 2 * vs[c1[size_t(x)] + k] + vs[c2[size_t(x)] + k]) >> 4);
    }
  }
  src->DoProgress(1);
}

// ---- rotations ---------------------------------------------------------------------------------
template <class T>
void Rotate180(TSysBitmap* b) {
  // Works in place by swapping mirrored pixels between the outermost rows and moving inward. For a
  // height of 5 it swaps rows 0 and 4, then 1 and 3, and reverses row 2 on its own. Stopping
  // midway leaves the outer rows turned and the inner ones untouched.
  const int32_t w = b->Width, h = b->Height;
  // Only half the rows are visited as top, so a step of 2 / h makes the progress run over the full
  // range.
  const float step = h > 0 ? 2.0f / float(h) : 0;
  int32_t top = 0, bottom = h - 1;
  for (; top < bottom; ++top, --bottom) {
    if (!b->DoProgress(float(top) * step)) return;
    T* r0 = reinterpret_cast<T*>(b->ScanLine(top));
    T* r1 = reinterpret_cast<T*>(b->ScanLine(bottom));
    for (int32_t x = 0; x < w; ++x) std::swap(r0[x], r1[w - 1 - x]);
  }
  if (top == bottom) {
    T* r = reinterpret_cast<T*>(b->ScanLine(top));
    std::reverse(r, r + w);
  }
  b->DoProgress(1);
}

// Builds each destination row from one source column, so the sizes must be swapped and the bitmaps
// distinct, as columns are still read while rows are written. In a source 3 wide and 2 high, pixel
// (0, 0) goes to column 1 of row 0 clockwise, and to column 0 of row 2 counterclockwise.
template <class T>
void Rotate90(TSysBitmap* src, TSysBitmap* dst, bool clockwise, int32_t bits) {
  LVX_ASSERT(src->PixelFormat->BitsPerPixel == bits && dst->PixelFormat->BitsPerPixel == bits,
             "Rotate90 - Invalid Pixel Format");
  LVX_ASSERT(dst->Width == src->Height && dst->Height == src->Width, "Rotate90 - Invalid Bitmap Size");
  const int32_t sw = src->Width, sh = src->Height;
  const float step = sw > 0 ? 1.0f / float(sw) : 0;
  for (int32_t j = 0; j < dst->Height; ++j) {
    if (!src->DoProgress(float(j) * step)) return;
    T* d = reinterpret_cast<T*>(dst->ScanLine(j));
    if (clockwise) {
      for (int32_t i = 0; i < sh; ++i) d[i] = reinterpret_cast<const T*>(src->ScanLine(sh - 1 - i))[j];
    } else {
      const int32_t col = sw - 1 - j;
      for (int32_t i = 0; i < sh; ++i) d[i] = reinterpret_cast<const T*>(src->ScanLine(i))[col];
    }
  }
  src->DoProgress(1);
}

// Formats are compared by pointer, so a 32-bit bitmap with another format object does not pass.
// This is stricter than the bytes-per-pixel tests used by the other functions.
void AssertFormat(TSysBitmap* b, TCommonPixelFormat* f, const char* what) {
  LVX_ASSERT(b && b->PixelFormat == f, std::string(what) + " - Invalid Pixel Format");
}

// Allows the channels to differ by at most 2, so (100, 102, 101) counts as grey and (100, 103,
// 101) does not.
bool IsGrey(const TFColorA& p) {
  auto d = [](int a, int b) { return a > b ? a - b : b - a; };
  return d(p.r, p.g) < 3 && d(p.r, p.b) < 3 && d(p.g, p.b) < 3;
}

// Takes the largest channel as alpha and scales the colour up by it, so that drawing over black
// gives roughly the old colour. (100, 50, 0) becomes (255, 127, 0) with alpha 100. With white set,
// the colour is dropped and only the brightness remains, as alpha.
void BrightnessToAlpha(TFColorA& p, bool white) {
  uint32_t a = std::max({p.r, p.g, p.b});
  // Keeps the divisions below from dividing by zero; a black pixel therefore ends with alpha 1.
  if (a <= 1) a = 1;
  if (white) {
    p.r = p.g = p.b = 255;
  } else {
    p.r = uint8_t(p.r * 255u / a);
    p.g = uint8_t(p.g * 255u / a);
    p.b = uint8_t(p.b * 255u / a);
  }
  p.a = uint8_t(a);
}

// Runs f over every pixel of a 32-bit bitmap, with progress per row; false when stopped.
template <class F>
bool ForEachPixel32(TSysBitmap* b, F f) {
  const float step = b->Height > 0 ? 1.0f / float(b->Height) : 0;
  for (int32_t y = 0; y < b->Height; ++y) {
    if (!b->DoProgress(float(y) * step)) return false;
    TFColorA* p = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x) f(p[x]);
  }
  b->DoProgress(1);
  return true;
}

// The weights add up to 1024, so the shift by 10 keeps white at 255 and the result always fits a
// byte.
inline uint32_t GreyOf(const TFColorA& p) { return (306u * p.r + 601u * p.g + 117u * p.b) >> 10; }

// ---- the blend table ---------------------------------------------------------------------------
std::mutex gBlendLock;
// Set only after the table is completely filled, so a non-null pointer can be read without taking
// gBlendLock. The lock serves just to keep two threads from building at once.
std::atomic<TBlendEntry*> gBlendTable{nullptr};

}  // namespace

void ResizeBilinear24(TSysBitmap* source, TSysBitmap* dest) { ResizeBilinear<3>(source, dest); }
void ResizeBilinear32(TSysBitmap* source, TSysBitmap* dest) { ResizeBilinear<4>(source, dest); }

void HalveBitmap24(TSysBitmap* source, TSysBitmap* dest) {
  LVX_ASSERT(BytesPerPixel(source) == 3 && BytesPerPixel(dest) == 3, "HalveBitmap24 - Invalid Pixel Format");
  Halve<3>(source, dest);
}
void HalveBitmap32(TSysBitmap* source, TSysBitmap* dest) {
  LVX_ASSERT(BytesPerPixel(source) == 4 && BytesPerPixel(dest) == 4, "HalveBitmap32 - Invalid Pixel Format");
  Halve<4>(source, dest);
}

void Rotate180Bitmap24(TSysBitmap* b) {
  LVX_ASSERT(b->PixelFormat->BitsPerPixel == 24, "Rotate180Bitmap24 - Invalid Pixel Format");
  Rotate180<TFColor>(b);
}
void Rotate180Bitmap32(TSysBitmap* b) {
  LVX_ASSERT(b->PixelFormat->BitsPerPixel == 32, "Rotate180Bitmap32 - Invalid Pixel Format");
  Rotate180<TFColorA>(b);
}
void Rotate90CWBitmap24(TSysBitmap* s, TSysBitmap* d) { Rotate90<TFColor>(s, d, true, 24); }
void Rotate90CWBitmap32(TSysBitmap* s, TSysBitmap* d) { Rotate90<TFColorA>(s, d, true, 32); }
void Rotate90CCWBitmap24(TSysBitmap* s, TSysBitmap* d) { Rotate90<TFColor>(s, d, false, 24); }
void Rotate90CCWBitmap32(TSysBitmap* s, TSysBitmap* d) { Rotate90<TFColorA>(s, d, false, 32); }

void SetAlphaInRect(TSysBitmap* b, const RECT& rect, uint8_t alpha) {
  LVX_ASSERT(b && BytesPerPixel(b) == 4, "SetAlphaInRect - Invalid Pixel Format");
  const int32_t l = std::max<int32_t>(rect.left, 0), t = std::max<int32_t>(rect.top, 0);
  const int32_t r = std::min<int32_t>(rect.right, b->Width), btm = std::min<int32_t>(rect.bottom, b->Height);
  // Returning on an empty intersection also keeps the progress step below from dividing by zero.
  if (l >= r || t >= btm) return;
  const float step = 1.0f / float(btm - t);
  for (int32_t y = t; y < btm; ++y) {
    if (!b->DoProgress(float(y - t) * step)) return;
    TFColorA* p = b->Row32(y);
    for (int32_t x = l; x < r; ++x) p[x].a = alpha;
  }
  b->DoProgress(1);
}

// Needs two passes, because one coloured pixel anywhere changes how every pixel is written. The
// first pass settles whether the picture is grey and stops at the first coloured pixel. The second
// writes white with brightness as alpha for a grey picture, or scaled colours otherwise. Each pass
// accounts for half of the progress.
void AlphaFromBrightness(TSysBitmap* source, TSysBitmap* dest) {
  AssertFormat(source, pfR8G8B8, "AlphaFromBrightness");
  AssertFormat(dest, pfA8R8G8B8, "AlphaFromBrightness");
  LVX_ASSERT(source->Width == dest->Width && source->Height == dest->Height, "AlphaFromBrightness - Invalid Size");
  const int32_t w = source->Width, h = source->Height;
  const float step = h > 0 ? 0.5f / float(h) : 0;
  bool grey = true;
  for (int32_t y = 0; y < h && grey; ++y) {
    if (!source->DoProgress(float(y) * step)) return;
    const TFColor* s = source->Row24(y);
    for (int32_t x = 0; x < w && grey; ++x) grey = IsGrey(TFColorA{s[x].b, s[x].g, s[x].r, 0});
  }
  for (int32_t y = 0; y < h; ++y) {
    if (!source->DoProgress(0.5f + float(y) * step)) return;
    const TFColor* s = source->Row24(y);
    TFColorA* d = dest->Row32(y);
    for (int32_t x = 0; x < w; ++x) {
      d[x] = TFColorA{s[x].b, s[x].g, s[x].r, 0};
      BrightnessToAlpha(d[x], grey);
    }
  }
  source->DoProgress(1);
}

// False means a partial alpha, a mix of 0 and 255, or a stop through DoProgress. In those cases
// allGrey covers only the pixels seen so far, so rely on it only after true. An empty bitmap gives
// true with allGrey set.
bool HasUniformAlpha(TSysBitmap* b, bool& allGrey) {
  AssertFormat(b, pfA8R8G8B8, "HasUniformAlpha");
  allGrey = true;
  bool seen0 = false, seen255 = false;
  const float step = b->Height > 0 ? 1.0f / float(b->Height) : 0;
  for (int32_t y = 0; y < b->Height; ++y) {
    if (!b->DoProgress(float(y) * step)) return false;
    const TFColorA* p = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x) {
      if (allGrey && !IsGrey(p[x])) allGrey = false;
      if (p[x].a == 0) seen0 = true;
      else if (p[x].a == 255) seen255 = true;
      else return false;
      if (seen0 && seen255) return false;
    }
  }
  b->DoProgress(1);
  return true;
}

void AlphaFromBrightnessInPlace(TSysBitmap* b, bool makeWhite) {
  AssertFormat(b, pfA8R8G8B8, "AlphaFromBrightnessInPlace");
  ForEachPixel32(b, [makeWhite](TFColorA& p) { BrightnessToAlpha(p, makeWhite); });
}

// Compares red, green and blue exactly and skips pixels of alpha 0, whose colour does not show. A
// bitmap without visible pixels counts as single-coloured, and a stop through DoProgress gives
// false.
bool IsSingleColor(TSysBitmap* b) {
  AssertFormat(b, pfA8R8G8B8, "IsSingleColor");
  bool any = false;
  TFColorA first{};
  const float step = b->Height > 0 ? 1.0f / float(b->Height) : 0;
  for (int32_t y = 0; y < b->Height; ++y) {
    if (!b->DoProgress(float(y) * step)) return false;
    const TFColorA* p = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x) {
      if (p[x].a == 0) continue;
      if (!any) {
        first = p[x];
        any = true;
      } else if (p[x].r != first.r || p[x].g != first.g || p[x].b != first.b) {
        return false;
      }
    }
  }
  b->DoProgress(1);
  return true;
}

void FillRGBWhite(TSysBitmap* b) {
  AssertFormat(b, pfA8R8G8B8, "FillRGBWhite");
  ForEachPixel32(b, [](TFColorA& p) { p.r = p.g = p.b = 255; });
}

void GrayscaleBitmap(TSysBitmap* b) {
  AssertFormat(b, pfA8R8G8B8, "GrayscaleBitmap");
  ForEachPixel32(b, [](TFColorA& p) { p.r = p.g = p.b = uint8_t(GreyOf(p)); });
}

// Tints the grey value with one set of slopes below 102 and another from there on. Black becomes
// red 45, green 36, blue 29; grey 128 becomes 169, 146, 125; white stays at 255 in all three.
// Alpha is left alone.
void SepiaBitmap(TSysBitmap* b) {
  AssertFormat(b, pfA8R8G8B8, "SepiaBitmap");
  ForEachPixel32(b, [](TFColorA& p) {
    const int32_t g = int32_t(GreyOf(p));
    int32_t green, blue, red;
    if (g < 102) {
      green = ((g * 106) >> 7) + 36;
      blue = green - 7 - ((g * 24) >> 7);
      red = green + 9 + ((g * 27) >> 7);
    } else {
      green = ((g * 110) >> 7) + 36;
      blue = green - 43 + ((g * 22) >> 7);
      red = green + 47 - ((g * 24) >> 7);
    }
    p.r = uint8_t(std::clamp(red, 0, 255));
    p.g = uint8_t(std::clamp(green, 0, 255));
    p.b = uint8_t(std::clamp(blue, 0, 255));
  });
}

// Uses the plain mean, so pure red becomes 85 where GreyOf gives 76. Unlike GrayscaleBitmap, it
// returns quietly on a null bitmap or another pixel size, and reports no progress.
void GrayByAverage(TSysBitmap* b) {
  if (!b || BytesPerPixel(b) != 4) return;
  for (int32_t y = 0; y < b->Height; ++y) {
    TFColorA* p = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x) p[x].r = p[x].g = p[x].b = uint8_t((p[x].r + p[x].g + p[x].b) / 3);
  }
}

void MakeDisabledLook(TSysBitmap* b) {
  if (!b || BytesPerPixel(b) != 4) return;
  for (int32_t y = 0; y < b->Height; ++y) {
    TFColorA* p = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x) {
      p[x].r = p[x].g = p[x].b = uint8_t((p[x].r + p[x].g + p[x].b) / 3);
      // A quarter of the alpha is kept, so an opaque pixel drops to 63.
      p[x].a = uint8_t(p[x].a >> 2);
    }
  }
}

void TileBitmapInRect(TSysBitmap* dest, TSysBitmap* texture, const RECT& anchor, const RECT& textureRect,
                      const RECT& clip) {
  LVX_ASSERT(dest && texture && BytesPerPixel(dest) == 4 && BytesPerPixel(texture) == 4,
             "TileBitmapInRect - Invalid Pixel Format");
  const RECT region{std::max(anchor.left, clip.left), std::max(anchor.top, clip.top),
                    std::min(anchor.right, clip.right), std::min(anchor.bottom, clip.bottom)};
  const int32_t tw = textureRect.right - textureRect.left, th = textureRect.bottom - textureRect.top;
  // An empty texture rectangle has nothing to repeat.
  if (IsRectEmpty(region) || tw <= 0 || th <= 0) return;
  // Finds the tile that covers the region's left edge, so tiles wholly left of the clip are not
  // visited. With anchor.left 10, tiles 20 wide and a region starting at 75, firstX is 70 and the
  // first part is copied from texture column 5.
  const int32_t firstX = anchor.left + (region.left - anchor.left) / tw * tw;
  const int32_t firstY = anchor.top + (region.top - anchor.top) / th * th;
  // The counters are 64-bit so that stepping past a region near the int32_t limit cannot overflow
  // and loop on.
  for (int64_t ty = firstY; ty < region.bottom; ty += th) {
    for (int64_t tx = firstX; tx < region.right; tx += tw) {
      const RECT part{int32_t(std::max<int64_t>(tx, region.left)), int32_t(std::max<int64_t>(ty, region.top)),
                      int32_t(std::min<int64_t>(tx + tw, region.right)),
                      int32_t(std::min<int64_t>(ty + th, region.bottom))};
      dest->CopyRect(part, texture,
                     POINT{textureRect.left + int32_t(part.left - tx), textureRect.top + int32_t(part.top - ty)});
    }
  }
}

// The result stays owned by this unit and must not be freed or kept beyond its finalizer.
const TBlendEntry* BlendTable() {
  // This acquire load pairs with the release store below, which makes the table's contents visible
  // along with its pointer.
  if (TBlendEntry* t = gBlendTable.load(std::memory_order_acquire)) return t;
  std::lock_guard<std::mutex> g(gBlendLock);
  // Another thread may have built the table while this one waited for the lock, so it is tested
  // again.
  if (TBlendEntry* t = gBlendTable.load(std::memory_order_relaxed)) return t;
  auto* t = new TBlendEntry[65536];
  for (uint32_t da = 0; da < 256; ++da)
    for (uint32_t sa = 0; sa < 256; ++sa) {
      TBlendEntry& e = t[da * 256 + sa];
      // For alphas 128 over 128 this gives 255 - 63 = 192, a destination weight of 63 and a
      // reciprocal of 5461. ResultAlpha is 0 only when both alphas are 0, which is the case the
      // reciprocal must guard.
      e.ResultAlpha = 255 - ((255 - sa) * (255 - da)) / 255;
      e.DestWeight = (da * (255 - sa)) / 255;
      e.Reciprocal = e.ResultAlpha ? ((1u << 20) + e.ResultAlpha / 2) / e.ResultAlpha : 0;
      // 4112 is the value for a result alpha of 255. It would turn white over opaque white into
      // 254, since 255 * 255 * 4112 falls just short of 255 * 2^20; 4113 gives 255.
      if (e.Reciprocal == 4112) e.Reciprocal = 4113;
    }
  gBlendTable.store(t, std::memory_order_release);
  return t;
}

bool AlphaBlendBitmap(TSysBitmap* dest, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                      int32_t sx, int32_t sy) {
  if (!dest || !source) return false;
  if (!ClipBlitRects(x, y, width, height, sx, sy, SIZE{dest->Width, dest->Height},
                     SIZE{source->Width, source->Height}))
    return false;
  const TBlendEntry* table = BlendTable();
  for (int32_t r = 0; r < height; ++r) {
    TFColorA* d = dest->Row32(y + r) + x;
    const TFColorA* s = source->Row32(sy + r) + sx;
    for (int32_t i = 0; i < width; ++i) {
      const uint32_t sa = s[i].a;
      if (sa == 0) continue;
      const uint32_t da = d[i].a;
      // An opaque source hides the destination, and a transparent destination has no colour to
      // contribute, so the source pixel is taken whole, alpha included.
      if (sa == 255 || da == 0) {
        d[i] = s[i];
        continue;
      }
      const TBlendEntry& e = table[da * 256 + sa];
      // Colours are not premultiplied, so the weighted sum must be divided by the result alpha;
      // the reciprocal and the shift by 20 do that without a division per pixel.
      d[i].b = uint8_t(((d[i].b * e.DestWeight + s[i].b * sa) * e.Reciprocal) >> 20);
      d[i].g = uint8_t(((d[i].g * e.DestWeight + s[i].g * sa) * e.Reciprocal) >> 20);
      d[i].r = uint8_t(((d[i].r * e.DestWeight + s[i].r * sa) * e.Reciprocal) >> 20);
      d[i].a = uint8_t(e.ResultAlpha);
    }
  }
  return true;
}

namespace {
// Exchanging with null leaves no dangling pointer behind, so a later BlendTable call would build a
// new table. Deleting null, when nothing was ever blended, does nothing.
void FiniSysBitmapUtils() { delete[] gBlendTable.exchange(nullptr); }
TUnitRegistration gSysBitmapUtilsUnit(2013, "SysBitmapUtils", nullptr, FiniSysBitmapUtils);
}  // namespace

// ---- derived pictures ----------------------------------------------------------------------------
namespace {
TSysBitmap* Level0Copy(TImage* picture, TCommonPixelFormat* format) {
  if (!picture) return nullptr;
  auto* level = dynamic_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(0, format, TSysBitmap::StaticClass()));
  if (!level) return nullptr;
  TSysBitmap* copy = CreateSysBitmap(level->Width, level->Height, format);
  // Carries the progress handler over, so that filters run on the copy report to the same receiver
  // as the level.
  copy->OnProgress = level->OnProgress;
  copy->CopyRect(RECT{0, 0, level->Width, level->Height}, level, POINT{0, 0});
  return copy;
}
}  // namespace

TImage* MakeGrayImage(TImage* picture, const WideString& name) {
  TSysBitmap* copy = Level0Copy(picture, pfA8R8G8B8);
  if (!copy) return nullptr;
  GrayscaleBitmap(copy);
  return WrapBitmapHook(copy, true, name);
}

TImage* MakeSepiaImage(TImage* picture, const WideString& name) {
  TSysBitmap* copy = Level0Copy(picture, pfA8R8G8B8);
  if (!copy) return nullptr;
  SepiaBitmap(copy);
  return WrapBitmapHook(copy, true, name);
}

// The checks run from format to alpha to colour, and their order matters. An opaque picture of one
// colour is masked by its brightness, because the uniform-alpha test comes before IsSingleColor.
TImage* MakeMaskImage(TImage* picture, const WideString& name) {
  if (!picture) return nullptr;
  auto* level = dynamic_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(0, nullptr, TSysBitmap::StaticClass()));
  if (!level) return nullptr;
  if (level->PixelFormat != pfA8R8G8B8) {
    if (level->PixelFormat != pfR8G8B8)
      level = dynamic_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(0, pfR8G8B8, TSysBitmap::StaticClass()));
    if (!level || level->PixelFormat != pfR8G8B8) return nullptr;
    TSysBitmap* mask = CreateSysBitmap(level->Width, level->Height, pfA8R8G8B8);
    mask->OnProgress = level->OnProgress;
    AlphaFromBrightness(level, mask);
    return WrapBitmapHook(mask, true, name);
  }
  bool allGrey = false;
  if (HasUniformAlpha(level, allGrey)) {
    TSysBitmap* copy = Level0Copy(picture, pfA8R8G8B8);
    // HasUniformAlpha has returned true, so allGrey describes the whole picture: grey turns white,
    // while a coloured picture keeps its scaled colours.
    AlphaFromBrightnessInPlace(copy, allGrey);
    return WrapBitmapHook(copy, true, name);
  }
  if (IsSingleColor(level)) {
    TSysBitmap* copy = Level0Copy(picture, pfA8R8G8B8);
    FillRGBWhite(copy);
    return WrapBitmapHook(copy, true, name);
  }
  // The picture already has a varying alpha and several colours, so no pixels are changed and only
  // the clone's name is set.
  TImage* same = picture->Clone();
  if (same) same->Params.Name = name;
  return same;
}

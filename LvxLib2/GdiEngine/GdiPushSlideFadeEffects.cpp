/*
 * Draws one step of a push, slide or cross-fade from source 2 to source 1 into a result surface.
 * Each constructor stores the surfaces, a step range and a mode, and Step then clamps the incoming
 * value to that range and switches on the mode. Pushes and slides go through CopyPixels, while the
 * fade goes through the BlendRow pointer, which InitPushSlideFade sets. Step overwrites the result
 * in place, so the only state carried from one call to the next in drawing is RowPhase.
 */
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"

#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <emmintrin.h>
#define LVX_BLEND_SSE2 1
#endif

// Alpha 0 yields b and 256 yields a exactly. With a = 10, b = 13, alpha = 128 the product is -384,
// the shift gives -2 rather than -1, and the result is 11.
void BlendRowPlain(uint8_t* destination, const uint8_t* a, const uint8_t* b, int32_t count, int32_t alpha) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = int32_t(a[i]) - int32_t(b[i]);
    destination[i] = uint8_t(int32_t(b[i]) + ((d * alpha) >> 8));  // arithmetic shift: floor
  }
}

#ifdef LVX_BLEND_SSE2
namespace {
// 16 bytes: the product (a - b) * alpha keeps its low 16 bits; shifted right by 8 as an unsigned word it
// is floor((a - b) * alpha / 256) modulo 256, which b then completes modulo 256.
inline __m128i Blend16(__m128i va, __m128i vb, __m128i k) {
  const __m128i zero = _mm_setzero_si128();
  // For a = 10, b = 13, alpha = 128 the word is 0xFE80, the logical shift leaves 254, and adding
  // 13 wraps to 11, the same as the plain routine.
  const __m128i lo =
      _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)), k), 8);
  const __m128i hi =
      _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)), k), 8);
  // The logical shift leaves words of 0..255, so the saturating pack changes none of them; the
  // byte add must be the wrapping one.
  return _mm_add_epi8(_mm_packus_epi16(lo, hi), vb);
}

void BlendRowVector(uint8_t* destination, const uint8_t* a, const uint8_t* b, int32_t count, int32_t alpha) {
  const __m128i k = _mm_set1_epi16(int16_t(alpha));
  int32_t i = 0;
  // Two blocks a step keep two independent chains in flight.
  for (; i + 32 <= count; i += 32) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), Blend16(a0, b0, k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 16), Blend16(a1, b1, k));
  }
  for (; i + 16 <= count; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                     Blend16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), k));
  // At most 15 bytes remain here; a count of 0 falls straight through.
  BlendRowPlain(destination + i, a + i, b + i, count - i, alpha);
}
}  // namespace
const TBlendRowProc BlendRowSSE2 = BlendRowVector;
constexpr bool kHaveSSE2Routine = true;
#else
const TBlendRowProc BlendRowSSE2 = nullptr;
constexpr bool kHaveSSE2Routine = false;
#endif

// Starts as the plain routine, so the pointer is callable even before the start-up choice is made.
TBlendRowProc BlendRow = BlendRowPlain;

namespace {

void InitPushSlideFade() {
  BlendRow = (kHaveSSE2Routine && (CPUFeatures.Flags & cfSSE2)) ? BlendRowSSE2 : BlendRowPlain;
}
TUnitRegistration gGdiPushSlideFadeEffectsUnit(3012, "GdiPushSlideFadeEffects", InitPushSlideFade);

// Copies count pixels of row y of the source from column sx to row y of the result at column dx.
inline void CopyPixels(TGdiEffSurface* result, int32_t y, int32_t dx, const TGdiEffSurface* source, int32_t sy,
                       int32_t sx, int32_t count) {
  // Step passes a count of 0 when one picture fills the whole row; a negative count would turn
  // into a huge size_t.
  if (count <= 0) return;
  std::memcpy(result->Row(y) + size_t(dx) * 3, source->Row(sy) + size_t(sx) * 3, size_t(count) * 3);
}

}  // namespace

void TGdiPushSlideFadeEffects::SetSurfaces(TGdiEffSurface* result, TGdiEffSurface* source1,
                                          TGdiEffSurface* source2) {
  Result = result;
  Source1 = source1;
  Source2 = source2;
}

// For kinds 1 and 2 result must not be null, since its size sets the range. Any other kind gives
// mode 0, which Step ignores.
TGdiPush::TGdiPush(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t kind) {
  SetSurfaces(result, source1, source2);
  if (kind == 1) SetStepRange(0, float(result->Width - 1));
  else if (kind == 2) SetStepRange(0, float(result->Height - 1));
  Mode = (kind == 1 || kind == 2) ? kind : 0;
}

// Kinds 2 and 4 run the range downwards, so StepMin is the larger end there. Surfaces must be
// non-null and source 2 at least as large as the result, because the copy below runs before Step's
// checks.
TGdiSlide::TGdiSlide(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t kind) {
  SetSurfaces(result, source1, source2);
  const float w1 = float(result->Width - 1), h1 = float(result->Height - 1);
  switch (kind) {
    case 1: SetStepRange(0, w1), Mode = 3; break;
    case 2: SetStepRange(w1, 0), Mode = 6; break;
    case 3: SetStepRange(0, h1), Mode = 4; break;
    case 4: SetStepRange(h1, 0), Mode = 7; break;
    default: Mode = 0; break;
  }
  for (int32_t y = 0; y < result->Height; ++y) CopyPixels(result, y, 0, source2, y, 0, result->Width);
}

TGdiFade::TGdiFade(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2) {
  SetSurfaces(result, source1, source2);
  // The upper end is 256, not 255, so that the last step reproduces source 1 exactly.
  SetStepRange(0, 256);
  Mode = 5;
}

void TGdiPushSlideFadeEffects::Step(float value) {
  // Keeps the truncated value before clamping, and does so even when the checks below return
  // early.
  CurrentStep = TruncToInt32(value);
  if (Mode < 1 || Mode > 7 || !Result || !Source1 || !Source2 || !Result->DIB || !Source1->DIB || !Source2->DIB) return;
  const int32_t W = Result->Width, H = Result->Height;
  // CopyPixels and BlendRow do no bounds checks, so equal sizes are what keeps their addresses
  // inside the pictures.
  if (Source1->Width != W || Source2->Width != W || Source1->Height != H || Source2->Height != H) return;
  Result->MarkAllChanged();
  if (W <= 0 || H <= 0) return;
  // A value outside the range would address pixels beyond the pictures.
  const int32_t S = std::clamp(CurrentStep, std::min(StepMin, StepMax), std::max(StepMin, StepMax));
  // M is the last column or row for modes 1 to 4; m is the same for modes 6 and 7, whose range is
  // reversed.
  const int32_t M = StepMax, m = StepMin;
  switch (Mode) {
    case 1:  // push from the left
      for (int32_t y = 0; y < H; ++y) {
        // With W = 100 and S = 29, source 1 columns 70..99 land in 0..29 and source 2 columns
        // 0..69 move to 30..99.
        CopyPixels(Result, y, 0, Source1, y, M - S, S + 1);
        CopyPixels(Result, y, S + 1, Source2, y, 0, M - S);
      }
      break;
    case 2:  // push from the bottom
      for (int32_t y = M - S; y <= M; ++y) CopyPixels(Result, y, 0, Source1, y - (M - S), 0, W);
      for (int32_t y = 0; y <= M - S - 1; ++y) CopyPixels(Result, y, 0, Source2, y + S + 1, 0, W);
      break;
    case 3:  // slide from the left
      for (int32_t y = 0; y < H; ++y) {
        CopyPixels(Result, y, 0, Source1, y, M - S, S + 1);
        // Unlike the push, source 2 is read at the column it is written to, so it stays still
        // while source 1 covers it.
        CopyPixels(Result, y, S + 1, Source2, y, S + 1, M - S);
      }
      break;
    case 4:  // slide from the bottom
      for (int32_t y = M - S; y <= M; ++y) CopyPixels(Result, y, 0, Source1, y - (M - S), 0, W);
      for (int32_t y = 0; y <= M - S - 1; ++y) CopyPixels(Result, y, 0, Source2, y, 0, W);
      break;
    case 6:  // slide from the right
      for (int32_t y = 0; y < H; ++y) {
        // S falls from W - 1 to 0: with W = 100 and S = 70, source 1 columns 0..29 land in 70..99.
        CopyPixels(Result, y, S, Source1, y, 0, m - S + 1);
        CopyPixels(Result, y, 0, Source2, y, 0, S);
      }
      break;
    case 7:  // slide from the top
      for (int32_t y = 0; y <= m - S; ++y) CopyPixels(Result, y, 0, Source1, y + S, 0, W);
      for (int32_t y = m - S + 1; y <= m; ++y) CopyPixels(Result, y, 0, Source2, y, 0, W);
      break;
    case 5: {  // cross-fade
      const int32_t bytes = W * 3;
      // A changed source needs every row blended again; otherwise half the rows are blended per
      // call and two calls cover the picture.
      if (Source1->WholeChanged || Source2->WholeChanged) {
        Source1->MarkAllChanged();
        Source2->MarkAllChanged();
        for (int32_t r = 0; r < H; ++r) BlendRow(Result->Row(r), Source1->Row(r), Source2->Row(r), bytes, S);
      } else {
        // Every second scan line of the bottom-up DIB: scan line k is row H - 1 - k.
        for (int32_t k = RowPhase ? 1 : 0; k < H; k += 2) {
          // With H = 5, phase false blends rows 4, 2, 0 and phase true rows 3, 1.
          const int32_t r = H - 1 - k;
          BlendRow(Result->Row(r), Source1->Row(r), Source2->Row(r), bytes, S);
        }
      }
      RowPhase = !RowPhase;
      break;
    }
    default: break;
  }
}

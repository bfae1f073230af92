// Push, slide and cross-fade transitions of the GDI engine, and the row blend routines of the
// fade. One class draws all three; its mode (set by the constructors) selects the picture.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include <cstdint>

// destination[i] := b[i] + floor((a[i] - b[i]) * alpha / 256) for count bytes, alpha 0..256.
using TBlendRowProc = void (*)(uint8_t* destination, const uint8_t* a, const uint8_t* b, int32_t count,
                               int32_t alpha);
// The per-byte routine, the reference of the vector one.
void BlendRowPlain(uint8_t* destination, const uint8_t* a, const uint8_t* b, int32_t count, int32_t alpha);
// 16 bytes a step through 16-bit words; the tail byte by byte. nullptr where the processor
// family has no such routine.
extern const TBlendRowProc BlendRowSSE2;
// Chosen at start-up: the SSE2 routine when the processor reports SSE2, else the plain one.
extern TBlendRowProc BlendRow;

class TGdiPushSlideFadeEffects : public TGdiEffect {
  LVX_CLASS(TGdiPushSlideFadeEffects)
public:
  void Step(float value) override;

  int32_t CurrentStep = 0;
  // 1 push right, 2 push up, 3 slide from the left, 4 slide from the bottom, 5 fade, 6 slide
  // from the right, 7 slide from the top; 0 draws nothing.
  int32_t Mode = 0;
  // Which half of the scan lines a fade of still pictures blends next.
  bool RowPhase = false;

protected:
  void SetSurfaces(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2);
};

class TGdiPush : public TGdiPushSlideFadeEffects {
  LVX_CLASS(TGdiPush)
public:
  // Kind 1 pushes from the left, kind 2 from the bottom.
  TGdiPush(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t kind);
};

class TGdiSlide : public TGdiPushSlideFadeEffects {
  LVX_CLASS(TGdiSlide)
public:
  // Kind 1 from the left, 2 from the right, 3 from the bottom, 4 from the top. The result starts
  // as a copy of source 2.
  TGdiSlide(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t kind);
};

class TGdiFade : public TGdiPushSlideFadeEffects {
  LVX_CLASS(TGdiFade)
public:
  TGdiFade(TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2);
};

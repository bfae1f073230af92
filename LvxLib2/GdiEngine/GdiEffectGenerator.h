// The GDI transition factory: turns a slide transition's effect number and variant into a
// software effect wired to the outgoing and incoming slide pictures and the result surface, and
// records the step values at progress 0 and 1.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"
#include "LvxLib2/GdiEngine/GdiRollEffect.h"

#include <cstdint>

class TEffectGenerator : public TCommonObject {
  LVX_CLASS(TEffectGenerator)
public:
  TEffectGenerator();
  // Frees the result surface only: the two sources belong to the drawer's slide layers.
  void Dispose() override;

  // A new effect for the effect number and the variant text ("1".."8", "a".."h"), or nullptr
  // when the catalogue has no such entry. Sets StepFrom and StepTo; marks the three surfaces
  // wholly changed whatever the result.
  TGdiEffect* CreateEffect(int32_t effect, const WideString& variant, int32_t softEdge);

  TGdiEffSurface* ResultSurface = nullptr;  // owned
  TGdiEffSurface* OutgoingSurface = nullptr;
  TGdiEffSurface* IncomingSurface = nullptr;
  int32_t OutputWidth = 0, OutputHeight = 0;
  TRollBlock RollBlock;
  int32_t MosaicDX = 0, MosaicDY = 0, MosaicSC = 0;
  int32_t BroomOffset = 0;
  int32_t CenterX = 0, CenterY = 0;
  float StepFrom = 0, StepTo = 0;
};

// The variant number of a variant text: "1".."8" give 1..8, "a".."h" 9..16; anything else 0.
int32_t VariantNumber(const WideString& variant);

// Nine-patches: a picture with four margins drawn scaled into any rectangle of a 32-bit bitmap;
// the corners keep their size, the edges stretch in one direction, the centre in both, and every
// pixel is blended over what is there.
#pragma once

#include "ZoDir/Graphics/ovBitmap.h"

struct NinePatch {
  TDirectBitmap* Picture = nullptr;  // "A8R8G8B8", owned
  RECT Patch{};
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint32_t Flags = 0;  // bit 0: the centre cell is one colour
};

void ClearNinePatch(NinePatch& patch);
void SetNinePatchBitmap(NinePatch& patch, TBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Negative margins count as 0. True when the centre cell is not empty and of one colour.
bool SetNinePatchRect(NinePatch& patch, TBitmap* bitmap, const RECT& source, int32_t left, int32_t top,
                      int32_t right, int32_t bottom);
void DrawNinePatch(TDirectBitmap* target, const RECT& dest, const NinePatch& patch);

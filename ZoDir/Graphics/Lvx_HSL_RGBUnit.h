// Hue, saturation and lightness adjustment of a region of an "A8R8G8B8" bitmap.
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"

// Shifts the hue by hue degrees (wrapping) and saturation and lightness by percent (clamped) in
// rect, which the caller keeps inside the bitmap. Nothing when all three are 0 or the bitmap is
// in another format. Alpha is kept. sender is handed to the load callback after each row.
void AdjustHSL(TSysBitmap* bitmap, const RECT& rect, TCommonObject* sender, int32_t hue, int32_t saturation,
               int32_t lightness);

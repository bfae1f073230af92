// An endpoint-aligned bilinear stretch between 32-bit bitmaps, and the fitting of a size into a box.
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"

// Stretches sourceRect of source into destRect of dest (both "A8R8G8B8"): the first and last
// destination pixels sample the first and last source pixels; results of alpha 0 become the
// transparent colour.
void StretchBitmapRect32(TSysBitmap* dest, TSysBitmap* source, const RECT& destRect, TColor32 transparent,
                         const RECT& sourceRect);
// The size fitted into the box keeping the aspect ratio; sides are at least 1.
SIZE FitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

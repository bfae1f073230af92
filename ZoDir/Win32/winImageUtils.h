// A DIB-section copy of an image fitted into a box, for picture previews.
#pragma once

#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/FastDIB.h"

// The mip level a preview of a width x height picture in the box draws from: the smallest level
// still larger than the box in both dimensions (level 0 when there is none), then the first
// level from there that the affine drawer can sample (no side beyond 32,767).
int32_t FittedDibLevel(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// The image scaled to fit the box (both sides at least 1) keeping its aspect: a 24-bit DIB drawn
// bilinearly (on the opaque background colour, a COLORREF, when the image has alpha), or with
// alpha and not forced to 24 bits a 32-bit DIB whose transparent pixels take the background
// colour with alpha 0. With noEnlarging a picture smaller than the box keeps its size. Null for
// a null image or a level that cannot be had; the caller owns the result.
TFastDIB* CreateFittedDib(TImage* image, int32_t boxWidth, int32_t boxHeight, COLORREF background, bool noEnlarging,
                          bool force24);

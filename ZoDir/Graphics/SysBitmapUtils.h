// Pixel-level operations on scan-line bitmaps: bilinear resizing, the 2:1 reduction of the mip
// chain, quarter and half turns, alpha derivations, grey, sepia and disabled looks, tiling and
// alpha blending. 24-bit forms take B, G, R pixels, 32-bit forms B, G, R, A; colours are never
// premultiplied.
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"

void ResizeBilinear24(TSysBitmap* source, TSysBitmap* dest);
void ResizeBilinear32(TSysBitmap* source, TSysBitmap* dest);
void HalveBitmap24(TSysBitmap* source, TSysBitmap* dest);
void HalveBitmap32(TSysBitmap* source, TSysBitmap* dest);
void Rotate180Bitmap24(TSysBitmap* bitmap);
void Rotate180Bitmap32(TSysBitmap* bitmap);
void Rotate90CWBitmap24(TSysBitmap* source, TSysBitmap* dest);
void Rotate90CWBitmap32(TSysBitmap* source, TSysBitmap* dest);
void Rotate90CCWBitmap24(TSysBitmap* source, TSysBitmap* dest);
void Rotate90CCWBitmap32(TSysBitmap* source, TSysBitmap* dest);

void SetAlphaInRect(TSysBitmap* bitmap, const RECT& rect, uint8_t alpha);
// Alpha from brightness: source "R8G8B8", destination "A8R8G8B8" of the same size.
void AlphaFromBrightness(TSysBitmap* source, TSysBitmap* dest);
// True when every alpha is 0 or every alpha is 255; allGrey tells whether the visited pixels
// were all grey.
bool HasUniformAlpha(TSysBitmap* bitmap, bool& allGrey);
void AlphaFromBrightnessInPlace(TSysBitmap* bitmap, bool makeWhite);
bool IsSingleColor(TSysBitmap* bitmap);
void FillRGBWhite(TSysBitmap* bitmap);
void GrayscaleBitmap(TSysBitmap* bitmap);
void SepiaBitmap(TSysBitmap* bitmap);
void GrayByAverage(TSysBitmap* bitmap);
void MakeDisabledLook(TSysBitmap* bitmap);
// Repeats textureRect of texture over anchor (tiles aligned to the anchor's corner), drawing
// only inside clip. Pixels are copied.
void TileBitmapInRect(TSysBitmap* dest, TSysBitmap* texture, const RECT& anchor, const RECT& textureRect,
                      const RECT& clip);
// Blends width x height source pixels from (sx, sy) over dest at (x, y); false when clipping
// leaves nothing.
bool AlphaBlendBitmap(TSysBitmap* dest, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                      int32_t sx, int32_t sy);

// One entry of the blend table (destination alpha * 256 + source alpha).
struct TBlendEntry {
  uint32_t ResultAlpha;
  uint32_t DestWeight;
  uint32_t Reciprocal;  // 2^20 / result alpha, rounded
};
// The table, built on first use.
const TBlendEntry* BlendTable();

class TImage;
// The derived pictures of the "Gray: ", "Sepia: " and "Mask: " names: new images named name, made
// from a loaded picture that stays the caller's. Null when the picture has no level 0.
// A grey or sepia copy of level 0 in "A8R8G8B8".
TImage* MakeGrayImage(TImage* picture, const WideString& name);
TImage* MakeSepiaImage(TImage* picture, const WideString& name);
// An "A8R8G8B8" mask whose alpha is the opacity: from the brightness of an opaque (or wholly
// transparent) picture, white over the picture's alpha for a single-coloured one, else the
// picture itself (a new image on its store). Formats other than "R8G8B8" and "A8R8G8B8" (16-bit
// pictures among them) are taken as "R8G8B8".
TImage* MakeMaskImage(TImage* picture, const WideString& name);

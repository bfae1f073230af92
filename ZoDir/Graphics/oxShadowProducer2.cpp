/*
 * Fetches level 0 of an image as 32-bit pixels, has the owned TDropShadow blur it into a mask of
 * one byte per pixel, and writes a new bitmap whose colour is constant and whose alpha comes from
 * the mask.
 */
#include "ZoDir/Graphics/oxShadowProducer2.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <cstring>

TShadowProducer::TShadowProducer() : FDropShadow(new TDropShadow()) {}

void TShadowProducer::Dispose() {
  FreeAndNil(FDropShadow);
  TCommonObject::Dispose();
}

TImage* TShadowProducer::MakeShadowImage(TImage* image) {
  if (!image) return nullptr;
  auto* level = dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass()));
  if (!level || BytesPerPixel(level) != 4) return nullptr;
  FDropShadow->SetRadius(Radius);
  TSysBitmap* mask = FDropShadow->MakeShadow(level);
  if (!mask) return nullptr;
  TSysBitmap* out = CreateSysBitmap(mask->Width, mask->Height, pfA8R8G8B8);
  const uint32_t rgb = Color & 0xFFFFFFu, alpha = Color >> 24;
  bool stop = false;
  for (int32_t y = 0; y < mask->Height; ++y) {
    // After a stop the remaining rows are cleared to transparent, since the bitmap is still
    // returned at its full height.
    if (stop) {
      std::memset(out->ScanLine(y), 0, size_t(out->Width) * 4);
      continue;
    }
    const uint8_t* m = mask->ScanLine(y);
    uint32_t* d = reinterpret_cast<uint32_t*>(out->ScanLine(y));
    for (int32_t x = 0; x < mask->Width; ++x) {
      const uint32_t v = m[x];
      // Mask 128 with opacity 128 gives 128 * 128 / 255 = 64.
      const uint32_t a = v == 0 ? 0 : v == 255 ? alpha : v * alpha / 255;
      d[x] = a << 24 | rgb;
    }
    if (OnAbort) OnAbort(this, stop);
  }
  return WrapBitmapHook(out, true, image->Params.Name);
}

/*
 * Makes a blurred alpha mask from a bitmap's coverage. The alpha is copied into a frame with a
 * margin, shrunk by the radius with a B-spline filter and enlarged again, which spreads the edges,
 * with an optional contour applied on the way up. The object keeps ownership of the result, and
 * the next call frees it.
 */
#include "ZoDir/Graphics/DropShadow2.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "ZoDir/Graphics/Resample.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <cmath>
#include <cstring>
#include <vector>

void TDropShadow::Dispose() {
  FreeAndNil(FReduced);
  FreeAndNil(FResult);
  TCommonObject::Dispose();
}

// A radius of 4 gives 10; zero or less counts as 1 and gives 3. The -1 marks a radius that cannot
// be used.
int32_t TDropShadow::Margin() const {
  const double r = FRadius > 0 ? FRadius : 1.0;
  if (!std::isfinite(r) || r > MaxGeneratedSide) return -1;
  return int32_t(std::ceil(2.5 * r));
}

TSysBitmap* TDropShadow::MakeShadow(TSysBitmap* bitmap) {
  const int32_t bpp = BytesPerPixel(bitmap);
  LVX_ASSERT(bpp == 1 || bpp == 4, "TDropShadow.MakeShadow - Invalid Pixel Format");
  FreeAndNil(FReduced);
  FreeAndNil(FResult);
  const double r = FRadius > 0 ? FRadius : 1.0;
  const int32_t m = Margin();
  if (m < 0) return nullptr;
  // Summed in 64 bits so that the size check sees the true size.
  const int64_t fw = int64_t(bitmap->Width) + 2 * int64_t(m), fh = int64_t(bitmap->Height) + 2 * int64_t(m);
  if (!GeneratedSizeFits(fw, fh)) return nullptr;
  TOwned<TSysBitmap> framed(CreateSysBitmap(int32_t(fw), int32_t(fh), pfA8));
  for (int32_t y = 0; y < int32_t(fh); ++y) std::memset(framed->ScanLine(y), 0, size_t(fw));
  for (int32_t y = 0; y < bitmap->Height; ++y) {
    const uint8_t* s = bitmap->ScanLine(y);
    uint8_t* d = framed->ScanLine(y + m) + m;
    if (bpp == 1) {
      std::memcpy(d, s, size_t(bitmap->Width));
    } else {
      for (int32_t x = 0; x < bitmap->Width; ++x) d[x] = s[4 * x + 3];
    }
    // Stopping early leaves the remaining rows transparent, as cleared above.
    if (!LoadCallback(this)) break;
  }
  // A framed width of 100 with radius 4 gives 26.
  const int32_t rw = int32_t(std::nearbyint(double(fw) / r)) + 1, rh = int32_t(std::nearbyint(double(fh) / r)) + 1;
  FReduced = CreateSysBitmap(rw, rh, pfA8);
  const TResampleFilter& filter = ResampleFilters[BSplineFilterIndex];
  ResampleBitmap(framed.get(), FReduced, filter.Filter, 2.0f, float(1.0 / r), this, {});
  std::vector<uint8_t> table;
  if (Contour.PresetNumber != 0) {
    Contour.Build();
    table.resize(4096);
    const float up = 16.058823f, down = 0.062271062f;
    // Interpolates the 256 contour entries over 4096 levels. Level 24 lies between entries 1 and
    // 2; if they hold 10 and 20, the result is 14.9, stored as 15.
    for (int32_t j = 0; j < 4096; ++j) {
      const int32_t p = int32_t(float(j) * down);
      const int32_t q = p < 255 ? p + 1 : 255;
      const float v = (float(Contour.Table[size_t(p)]) * (float(q) * up - float(j)) +
                       float(Contour.Table[size_t(q)]) * (float(j) - float(p) * up)) *
                      down;
      table[size_t(j)] = uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
    }
  }
  FResult = CreateSysBitmap(int32_t(fw), int32_t(fh), pfA8);
  ResampleBitmap(FReduced, FResult, filter.Filter, 2.0f, float(r), this, table);
  return FResult;
}

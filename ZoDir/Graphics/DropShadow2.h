// The blur of the shadow maker: the shape's alpha, framed by a margin, shrunk by the radius with
// the "B-Spline" filter and enlarged again, passing the contour on the way back.
#pragma once

#include "ZoDir/Graphics/CurvesUnit.h"
#include "ZoDir/Graphics/SysBitmap.h"

// The largest side and area of any generated picture.
inline constexpr int32_t MaxGeneratedSide = 16384;
inline constexpr int64_t MaxGeneratedPixels = int64_t(1) << 26;
// True when width x height is a picture a generator may make.
inline bool GeneratedSizeFits(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= MaxGeneratedSide && height <= MaxGeneratedSide &&
         width * height <= MaxGeneratedPixels;
}

class TDropShadow : public TCommonObject {
  LVX_CLASS(TDropShadow)
public:
  TDropShadow() = default;
  void Dispose() override;
  void SetRadius(double value) { FRadius = value + 1; }
  double Radius() const { return FRadius; }
  // The blurred mask of a 1- or 4-byte bitmap, (W + 2m) x (H + 2m) with m = ceil(2.5 r); the
  // drop shadow keeps it until the next call. Null when the radius is not finite or the framed
  // size is beyond the generated-picture cap.
  TSysBitmap* MakeShadow(TSysBitmap* bitmap);
  // The margin for the current radius (-1 when it is out of range).
  int32_t Margin() const;
  TCurvesData Contour;

private:
  TSysBitmap* FReduced = nullptr;
  TSysBitmap* FResult = nullptr;
  double FRadius = 0;
};

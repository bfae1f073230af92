// From paths to pixels: Bezier flattening into an outline, and the path painter that the
// vector text producer drives.
#pragma once

#include "ZoDir/VectorGraphics/ovRasterizer.h"
#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"
#include "ZoDir/Graphics/ovBitmap.h"

// Curve points, computed in extended precision.
TFloatPoint QuadraticBezier(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2, float t);
TFloatPoint CubicBezier(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2, const TFloatPoint& p3,
                        float t);

// Adds the curve from p0 (the outline's last point) as straight edges whose chords are shorter
// than 2 pixels in both directions (or as deep as the halving limit allows).
void FlattenQuadratic(TOutline& outline, const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2);
void FlattenCubic(TOutline& outline, const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2,
                  const TFloatPoint& p3);

// Maps a path point to outline coordinates.
struct TPathTransform {
  void (*Code)(void* data, const TFloatPoint& source, TFloatPoint& out) = nullptr;
  void* Data = nullptr;
};

// Feeds the path's elements into the outline (which the caller reset). False for a malformed
// path: a first command that is not a move, no move after a close, a Bezier command without
// enough elements, or an unknown command.
bool FlattenPath(const TPath& path, TOutline& outline, const TPathTransform& transform);

class TRasterHelper;

// Maps a path point to bitmap pixels for a TRasterHelper.
struct TRasterTransform {
  void (*Code)(void* data, TRasterHelper* helper, const TFloatPoint& source, TFloatPoint& out) = nullptr;
  void* Data = nullptr;
};

// Paints paths in one colour into a new "A8R8G8B8" bitmap:
//   helper->BeginPaint(w, h); helper->DrawPath(path, false); bitmap = helper->EndPaint();
class TRasterHelper : public TCommonObject {
  LVX_CLASS(TRasterHelper)
public:
  TRasterHelper();
  void Dispose() override;

  // A new bitmap filled with the background (by default the paint colour with alpha 0).
  void BeginPaint(int32_t width, int32_t height);
  void BeginPaint(int32_t width, int32_t height, TColor32 background);
  // The painted bitmap; the caller owns it.
  TDirectBitmap* EndPaint();
  // Flattens and rasterizes one path in the paint colour; false (nothing painted) for a
  // malformed path.
  bool DrawPath(const TPath& path, bool evenOdd);

  TColor32 Color = 0xFFFFFFFFu;
  TRasterTransform Transform;  // the identity after construction
  TDirectBitmap* Bitmap() const { return FBitmap; }

protected:
  void BeforeDestruction() override;

private:
  static void PaintRow(void* data, TOutline* outline, int32_t y, const uint16_t* coverage, int32_t last,
                       int32_t first);
  TOwned<TRasterizer> FRasterizer;
  TOwned<TOutline> FOutline;
  TDirectBitmap* FBitmap = nullptr;
};

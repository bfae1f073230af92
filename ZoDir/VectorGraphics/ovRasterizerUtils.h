// From paths to pixels: Bezier flattening into an outline, and the path painter that the
// vector text producer drives.
#pragma once

#include "ZoDir/VectorGraphics/ovRasterizer.h"
#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"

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

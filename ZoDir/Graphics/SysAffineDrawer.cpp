#include "ZoDir/Graphics/SysAffineDrawer.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The largest source position a 16.16 sample may hold, with a pixel to spare for the rounding
// of the cell's start and the accumulated steps.
constexpr double SampleLimit = 32766.0;

struct TQuad {
  TFloatPoint P[4];
};

// The corners of a rectangle in destination space, in the order left-top, right-top,
// right-bottom, left-bottom; a corner (x, y) lies at origin + (x + shift) u + (y + shift) v.
// The picture itself covers source positions [0, width) x [0, height) (shift 0); the inner
// rectangles are rectangles of sample positions, which lie half a pixel before the position
// they sample (shift 0.5).
TQuad TransformRect(const TFrame2D& f, const RECT& r, double shift) {
  auto at = [&](double x, double y) {
    return TFloatPoint{float(f.Origin.x + (x + shift) * f.U.x + (y + shift) * f.V.x),
                       float(f.Origin.y + (x + shift) * f.U.y + (y + shift) * f.V.y)};
  };
  return TQuad{{at(r.left, r.top), at(r.right, r.top), at(r.right, r.bottom), at(r.left, r.bottom)}};
}

bool QuadFinite(const TQuad& q) {
  for (const TFloatPoint& p : q.P)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

enum class TEdgeDirection { Descending, Ascending, Horizontal };

// The x extent of the edge p -> q within the rows [top, bottom]; false when it does not meet them.
bool EdgeExtent(const TFloatPoint& p, const TFloatPoint& q, double top, double bottom, double& lo, double& hi,
                TEdgeDirection& direction) {
  const double px = p.x, py = p.y, qx = q.x, qy = q.y;
  if ((py < top && qy < top) || (py > bottom && qy > bottom)) return false;
  direction = qy > py ? TEdgeDirection::Descending : qy < py ? TEdgeDirection::Ascending : TEdgeDirection::Horizontal;
  if (px == qx || py == qy) {
    if (!(std::min(py, qy) < bottom && std::max(py, qy) >= top)) return false;
    lo = std::min(px, qx);
    hi = std::max(px, qx);
    return true;
  }
  // The part of the segment within the rows: the same as the line's x range between top and
  // bottom clipped to the segment's x range, but exact at the segment's ends.
  const double ya = std::max(top, std::min(py, qy)), yb = std::min(bottom, std::max(py, qy));
  auto xAt = [&](double y) {
    if (y == py) return px;
    if (y == qy) return qx;
    return px + (y - py) * (qx - px) / (qy - py);
  };
  const double xa = xAt(ya), xb = xAt(yb);
  lo = std::max(std::min(xa, xb), std::min(px, qx));
  hi = std::min(std::max(xa, xb), std::max(px, qx));
  return lo <= hi;
}

int32_t ClampToInt(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// Floor division for a positive divisor.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-int64_t(a) + b - 1) / b); }

}  // namespace

TAffineDrawer::TAffineDrawer(int32_t cellWidth, int32_t bandHeight)
    : FCellWidth(std::max(cellWidth, 1)), FBandHeight(std::max(bandHeight, 1)),
      FInvCellWidth(1.0L / std::max(cellWidth, 1)) {}

void TAffineDrawer::Prepare(const RECT& clip, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v) {
  LVX_ASSERT(clip.left >= 0 && clip.top >= 0, "TAffineDrawer.Prepare - Invalid clip rectangle");
  FReady = false;
  if (!SameFloatPoint(origin, FFrame.Origin) || !SameFloatPoint(u, FFrame.U) || !SameFloatPoint(v, FFrame.V)) {
    MakeFrame2D(FFrame, origin, u, v);
    if (FFrame.InvDet != 0) {
      FColumnStepLocal = FrameToLocal2D(FFrame, OffsetFloatPoint(origin, 1, 0));
      FRowStepLocal = FrameToLocal2D(FFrame, OffsetFloatPoint(origin, 0, 1));
      FColumnStep = PointToFixed(FColumnStepLocal);
      FRowStep = PointToFixed(FRowStepLocal);
    }
  }
  FMarkers.BandCount = 0;
  if (FFrame.InvDet == 0 || !std::isfinite(FFrame.InvDet)) return;
  // A step of a whole 16.16 range per destination pixel cannot be carried along a row or column.
  const TFloatPoint cs = FColumnStepLocal, rs = FRowStepLocal;
  for (float s : {cs.x, cs.y, rs.x, rs.y})
    if (!(std::fabs(s) < SampleLimit)) return;
  if (!SetupRenderers()) return;

  const TQuad quad = TransformRect(FFrame, FSourceRect, 0.0);
  if (!QuadFinite(quad)) return;
  double minX = quad.P[0].x, maxX = minX, minY = quad.P[0].y, maxY = minY;
  for (const TFloatPoint& p : quad.P) {
    minX = std::min(minX, double(p.x));
    maxX = std::max(maxX, double(p.x));
    minY = std::min(minY, double(p.y));
    maxY = std::max(maxY, double(p.y));
  }
  FBounds = RECT{ClampToInt(std::floor(minX)), ClampToInt(std::floor(minY)), ClampToInt(std::ceil(maxX)),
                 ClampToInt(std::ceil(maxY))};
  FClip = RECT{std::max(ClampToInt(std::trunc(minX)), clip.left), std::max(ClampToInt(std::trunc(minY)), clip.top),
               std::min(clip.right, ClampToInt(std::ceil(maxX))), std::min(clip.bottom, ClampToInt(std::ceil(maxY)))};
  if (FClip.right <= FClip.left || FClip.bottom <= FClip.top) return;
  const int32_t firstBand = FloorDiv(FClip.top, FBandHeight), lastBand = FloorDiv(FClip.bottom - 1, FBandHeight);
  if (lastBand < firstBand) return;

  FMarkers.FirstBand = firstBand;
  FMarkers.BandCount = lastBand - firstBand + 1;
  if (FMarkers.Lines.size() < size_t(FMarkers.BandCount)) FMarkers.Lines.resize(size_t(FMarkers.BandCount));
  for (int32_t b = 0; b < FMarkers.BandCount; ++b) {
    TMarkerLine& line = FMarkers.Lines[size_t(b)];
    line.FirstCell = 0;
    line.CellCount = 0;
    const int32_t band = firstBand + b;
    const double top = double(band) * FBandHeight, bottom = top + FBandHeight;
    double lo = 0, hi = 0;
    bool any = false;
    for (int e = 0; e < 4; ++e) {
      double elo, ehi;
      TEdgeDirection dir;
      if (!EdgeExtent(quad.P[e], quad.P[(e + 1) % 4], top, bottom, elo, ehi, dir)) continue;
      lo = any ? std::min(lo, elo) : elo;
      hi = any ? std::max(hi, ehi) : ehi;
      any = true;
    }
    if (!any) continue;
    lo = std::max(lo, double(clip.left));
    hi = std::min(hi, double(clip.right));
    if (lo > hi) continue;
    const int32_t c0 = ClampToInt(double(std::trunc(lo * FInvCellWidth)));
    const int32_t c1 = ClampToInt(double(std::ceil(hi * FInvCellWidth)));
    const int32_t rowTop = std::max<int32_t>(int32_t(top), FClip.top);
    const int32_t rowBottom = std::min<int32_t>(int32_t(bottom), FClip.bottom);
    line.FirstCell = c0;
    for (int32_t c = c0; c < c1; ++c) {
      const int32_t left = std::max<int32_t>(int32_t(int64_t(c) * FCellWidth), FClip.left);
      const int32_t right = std::min<int32_t>(int32_t(std::min<int64_t>(int64_t(c + 1) * FCellWidth, INT32_MAX)),
                                              FClip.right);
      if (left >= right) {
        if (line.CellCount == 0) line.FirstCell = c + 1;
        continue;
      }
      if (line.Cells.size() <= size_t(line.CellCount)) line.Cells.resize(size_t(line.CellCount) + 1);
      TAffineCell& cell = line.Cells[size_t(line.CellCount++)];
      cell.Rect = RECT{left, rowTop, right, rowBottom};
      const TFloatPoint l = FrameToLocal2D(FFrame, TFloatPoint{float(left + 0.5), float(rowTop + 0.5)});
      cell.Sample = TFloatPoint{float(double(l.x) - 0.5), float(double(l.y) - 0.5)};
      cell.FixedSample = PointToFixed(cell.Sample);
      cell.Kind = ckEdgeCell;
      // Every sample of the cell must fit 16.16; the samples are affine in the pixel, so its
      // corner pixels bound them.
      for (const int32_t dx : {0, right - left - 1})
        for (const int32_t dy : {0, rowBottom - rowTop - 1}) {
          const double sx = double(cell.Sample.x) + dx * double(cs.x) + dy * double(rs.x);
          const double sy = double(cell.Sample.y) + dx * double(cs.y) + dy * double(rs.y);
          if (!(std::fabs(sx) <= SampleLimit && std::fabs(sy) <= SampleLimit)) {
            FMarkers.BandCount = 0;
            return;
          }
        }
    }
  }

  MarkInner(FInnerRect, ckInnerCell);
  if (FOpaqueRect.right > FOpaqueRect.left && FOpaqueRect.bottom > FOpaqueRect.top)
    MarkInner(FOpaqueRect, ckOpaqueInnerCell);
  DemoteUnsafeCells();
  FReady = true;
}

void TAffineDrawer::MarkInner(const RECT& rect, int32_t kind) {
  const TQuad quad = TransformRect(FFrame, rect, 0.5);
  if (!QuadFinite(quad)) return;
  for (int32_t b = 0; b < FMarkers.BandCount; ++b) {
    TMarkerLine& line = FMarkers.Lines[size_t(b)];
    if (line.CellCount == 0) continue;
    const double top = double(FMarkers.FirstBand + b) * FBandHeight, bottom = top + FBandHeight;
    double lo = -2147483648.0, hi = 2147483648.0;
    bool descending = false, ascending = false, horizontal = false;
    for (int e = 0; e < 4 && !horizontal; ++e) {
      double elo, ehi;
      TEdgeDirection dir;
      if (!EdgeExtent(quad.P[e], quad.P[(e + 1) % 4], top, bottom, elo, ehi, dir)) continue;
      switch (dir) {
        case TEdgeDirection::Descending:
          hi = std::min(hi, elo);
          descending = true;
          break;
        case TEdgeDirection::Ascending:
          lo = std::max(lo, ehi);
          ascending = true;
          break;
        case TEdgeDirection::Horizontal:
          horizontal = true;
          break;
      }
    }
    if (horizontal) continue;
    LVX_ASSERT(descending == ascending, "INTERNAL ERROR: invalid flags combination");
    if (!descending || !(lo < hi)) continue;
    const int32_t c0 = std::max(ClampToInt(double(std::ceil(lo * FInvCellWidth))), line.FirstCell);
    const int32_t c1 = std::min(ClampToInt(double(std::trunc(hi * FInvCellWidth))), line.FirstCell + line.CellCount);
    for (int32_t c = c0; c < c1; ++c) line.Cells[size_t(c - line.FirstCell)].Kind = kind;
  }
}

// An inner cell is rendered without bounds tests: every sample it takes, as the renderer
// accumulates it in 16.16, must keep its 2x2 neighbourhood inside the source. The rounding of the
// cell's start can put a sample next to the inner rectangle's edge just across it; such a cell
// is drawn as an edge cell, which samples the same pixels with clamping.
void TAffineDrawer::DemoteUnsafeCells() {
  const int64_t limitX = int64_t(FInnerRect.right) << 16, limitY = int64_t(FInnerRect.bottom) << 16;
  for (int32_t b = 0; b < FMarkers.BandCount; ++b) {
    TMarkerLine& line = FMarkers.Lines[size_t(b)];
    for (int32_t i = 0; i < line.CellCount; ++i) {
      TAffineCell& cell = line.Cells[size_t(i)];
      if (cell.Kind == ckEdgeCell) continue;
      const int64_t cols = cell.Rect.right - cell.Rect.left - 1, rows = cell.Rect.bottom - cell.Rect.top - 1;
      bool safe = true;
      for (const int64_t dx : {int64_t(0), cols})
        for (const int64_t dy : {int64_t(0), rows}) {
          const int64_t x = int64_t(cell.FixedSample.x) + dx * FColumnStep.x + dy * FRowStep.x;
          const int64_t y = int64_t(cell.FixedSample.y) + dx * FColumnStep.y + dy * FRowStep.y;
          if (x < 0 || x >= limitX || y < 0 || y >= limitY) safe = false;
        }
      if (!safe) cell.Kind = ckEdgeCell;
    }
  }
}

void TAffineDrawer::Draw(TSysBitmap* target) {
  if (!FReady) return;
  LVX_ASSERT(target != nullptr && BytesPerPixel(target) == 3, "TAffineDrawer.Draw - Invalid Pixel Format");
  LVX_ASSERT(target->Width >= FClip.right && target->Height >= FClip.bottom, "TAffineDrawer.Draw - Target too small");
  for (int32_t b = 0; b < FMarkers.BandCount; ++b) {
    const TMarkerLine& line = FMarkers.Lines[size_t(b)];
    for (int32_t i = 0; i < line.CellCount; ++i) {
      const TAffineCell& cell = line.Cells[size_t(i)];
      FRenderers[cell.Kind - 1](this, cell, target);
    }
  }
}

// ---- TImageDrawer ----------------------------------------------------------------------------

void TImageDrawer::Dispose() {
  if (FOwns) FreeAndNil(FSource);
  FSource = nullptr;
  TAffineDrawer::Dispose();
}

bool TImageDrawer::SetSource(TSysBitmap* bitmap, bool owns) {
  if (bitmap != nullptr)
    LVX_ASSERT(bitmap->PixelFormat == pfR8G8B8 || bitmap->PixelFormat == pfA8R8G8B8, "Unsupported PixelFormat");
  if (FOwns && FSource != bitmap) FreeObject(FSource);
  FSource = bitmap;
  FOwns = owns;
  FWidth = bitmap != nullptr ? bitmap->Width : 0;
  FHeight = bitmap != nullptr ? bitmap->Height : 0;
  FMarkers.BandCount = 0;
  FReady = false;
  return SetupRenderers();
}

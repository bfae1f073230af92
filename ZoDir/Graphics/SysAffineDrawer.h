// Drawing a picture under a 2D affine frame, cell by cell. The destination is cut into bands
// (rows of cells); Prepare finds the cells the transformed picture touches and marks those whose
// pixels all sample inside the picture's inner rectangles, and Draw hands every cell to the
// renderer of its kind. TImageDrawer adds the source bitmap; the renderers belong to subclasses.
//
// Samples are 16.16 fixed-point source positions (the upper-left pixel of a bilinear 2x2
// neighbourhood), so only frames whose samples over the drawn area stay within +-32,767 source
// pixels can be drawn; others leave the drawer not ready.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffTypes.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Win32/oxFloatTypes.h"

#include <vector>

class TAffineDrawer;

inline constexpr int32_t ckEdgeCell = 1;         // some pixels may sample outside the picture
inline constexpr int32_t ckInnerCell = 2;        // every sample has its 2x2 neighbourhood inside
inline constexpr int32_t ckOpaqueInnerCell = 3;  // the same, for a source without alpha

struct TAffineCell {
  RECT Rect{};           // destination pixels, right and bottom exclusive
  TFloatPoint Sample;    // sample position of the top-left pixel
  TFixedPoint FixedSample;
  int32_t Kind = ckEdgeCell;
};

struct TMarkerLine {
  int32_t FirstCell = 0;
  int32_t CellCount = 0;
  std::vector<TAffineCell> Cells;  // only grows; CellCount are in use
};

struct TMarkers {
  int32_t FirstBand = 0;
  int32_t BandCount = 0;
  std::vector<TMarkerLine> Lines;  // only grows; BandCount are in use
};

// Fills one cell of the target (a 24-bit bitmap).
using TCellRenderer = void (*)(TAffineDrawer* drawer, const TAffineCell& cell, TSysBitmap* target);

class TAffineDrawer : public TCommonObject {
  LVX_CLASS(TAffineDrawer)
public:
  TAffineDrawer(int32_t cellWidth, int32_t bandHeight);

  // Builds the frame (a source point (x, y) lies at origin + x*u + y*v) and the cell grid for
  // the clip (left and top not negative). Ready afterwards unless the frame is degenerate or
  // its samples do not fit 16.16, the renderers refuse the source, or nothing lies in the clip.
  void Prepare(const RECT& clip, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v);
  // Renders every prepared cell into the target (3 bytes per pixel, at least as large as the
  // working clip); nothing when not ready.
  virtual void Draw(TSysBitmap* target);
  // Chooses the renderers and the inner rectangles for the source; false when it cannot be drawn.
  virtual bool SetupRenderers() = 0;

  bool Ready() const { return FReady; }
  const TMarkers& Markers() const { return FMarkers; }
  const RECT& WorkingClip() const { return FClip; }
  const RECT& Bounds() const { return FBounds; }
  const TFrame2D& Frame() const { return FFrame; }
  TFixedPoint ColumnStep() const { return FColumnStep; }
  TFixedPoint RowStep() const { return FRowStep; }
  int32_t SourceWidth() const { return FWidth; }
  int32_t SourceHeight() const { return FHeight; }

protected:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TFrame2D FFrame;
  int32_t FCellWidth;
  int32_t FBandHeight;
  long double FInvCellWidth;
  RECT FSourceRect{};
  RECT FInnerRect{};
  RECT FOpaqueRect{};
  RECT FClip{};
  TMarkers FMarkers;
  bool FReady = false;
  TFixedPoint FColumnStep;
  TFixedPoint FRowStep;
  TCellRenderer FRenderers[3] = {nullptr, nullptr, nullptr};  // by kind - 1
  RECT FBounds{};

private:
  TFloatPoint FColumnStepLocal, FRowStepLocal;
  void MarkInner(const RECT& rect, int32_t kind);
  void DemoteUnsafeCells();
};

class TImageDrawer : public TAffineDrawer {
  LVX_CLASS(TImageDrawer)
public:
  using TAffineDrawer::TAffineDrawer;
  void Dispose() override;
  // Takes the source ("R8G8B8" or "A8R8G8B8"; null for none), freeing an owned previous one,
  // and drops the prepared cells. Answers SetupRenderers.
  virtual bool SetSource(TSysBitmap* bitmap, bool owns);
  TSysBitmap* Source() const { return FSource; }

protected:
  TSysBitmap* FSource = nullptr;
  bool FOwns = false;
};

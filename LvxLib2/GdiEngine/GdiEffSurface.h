// The GDI engine's pixel surfaces and the base of its transitions. A surface is a 24-bit DIB
// with a grid of 8x8-pixel cells that records which parts changed, which drawing covers a cell
// opaquely and whether the whole picture changed; it presents its changed parts to a window.
// Pixel rows are addressed top-down: row y is the DIB's scan line Height - 1 - y.
//
// This module needs the DIB classes of the general library, so it stays apart from the
// fixed-point routines (GdiEffTypes), which the general library itself calls.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffTypes.h"
#include "ZoDir/Win32/FastDIB.h"

#include <cstdint>
#include <vector>

struct TEffCell {
  bool Changed = false;  // to be redrawn and presented in this frame
  bool Invalid = false;  // to be presented again although nothing redrew it
  int32_t Fill = -1;     // index of the last drawing that covers the cell opaquely; -1 none
};

// Indexed [column][row].
using TCells = std::vector<std::vector<TEffCell>>;

class TGdiEffSurface : public TCommonObject {
  LVX_CLASS(TGdiEffSurface)
public:
  TGdiEffSurface();
  void Dispose() override;

  // The surface owns the DIB from now on. A DIB of the current size keeps every cell flag.
  void AttachDIB(TFastDIB* dib);
  void ResizeCells();
  void ClearCells();
  void MarkAllChanged();
  // Rectangles are (left, top, right, bottom), right and bottom excluded, clipped to the surface.
  void MarkDirty(const RECT& rect);
  void MarkInvalid(const RECT& rect);
  // Only the cells whose top-left pixel lies in the rectangle.
  void ClearChanged(const RECT& rect);
  void SetCellFill(const RECT& rect, int32_t index);
  int32_t CellColumns() const { return int32_t(Cells.size()); }
  int32_t CellRows() const { return Cells.empty() ? 0 : int32_t(Cells[0].size()); }

  // Copies the rectangle (clipped to the target) into the target at the same place; both DIBs
  // must have the same size.
  void CopyRectTo(TFastDIB* target, const RECT& rect);
  // Copies each run of changed cells, then clears the grid.
  void CopyDirtyCells(TFastDIB* target);

  // Presentation into a window DC, the surface placed at (x, y); every blit is clipped to the
  // clip rectangle (window coordinates). Each ends with ClearCells.
  void PresentCells(HDC dc, int32_t x, int32_t y, const RECT& clip);
  void PresentInterlaced(HDC dc, int32_t x, int32_t y, const RECT& clip, bool phase);
  void PresentWhole(HDC dc, int32_t x, int32_t y, const RECT& clip);

  // Row y (0 = top) of the pixels, 3 bytes a pixel.
  uint8_t* Row(int32_t y) const { return DIB->ScanLine(DIB->AbsHeight - 1 - y); }

  int32_t Width = 0;
  int32_t Height = 0;
  TFastDIB* DIB = nullptr;  // owned
  TCells Cells;
  bool WholeChanged = false;

private:
  std::vector<uint8_t> RowFlags;  // CopyDirtyCells' scratch: the changed flags row by row
  enum class TCellOp { Dirty, Invalid };
  void MarkCells(const RECT& rect, TCellOp op);
  bool ClipToSurface(const RECT& rect, RECT& out) const;
  // Blits the surface rectangle src (surface coordinates) to (x + left, y + top).
  void Blit(HDC dc, int32_t x, int32_t y, const RECT& src);
};

// Base of the software transitions: each effect's constructor fills the fields.
class TGdiEffect : public TCommonObject {
  LVX_CLASS(TGdiEffect)
public:
  // Each truncated toward zero.
  void SetStepRange(float first, float second);
  // Draws the state for a value between StepMin and StepMax into Result and marks the cells
  // it changed. The base draws nothing (a placeholder effect is never stepped).
  virtual void Step(float value);

  int32_t StepMin = 0;
  int32_t StepMax = 0;
  TGdiEffSurface* Result = nullptr;   // not owned
  TGdiEffSurface* Source1 = nullptr;  // not owned
  TGdiEffSurface* Source2 = nullptr;  // not owned
};

// Truncation toward zero, saturated to the int32 range; NaN gives 0.
int32_t TruncToInt32(double x);

/*
 * Keeps a pixel buffer and a coarse grid of change flags in step, so that a frame moves only the
 * pixels that need it. Attaching a DIB sizes the grid and flags every cell; marking calls then
 * clip their rectangles to the surface before touching cells. The copy and present routines come
 * last in a frame, because each ends by wiping the grid, including the fill indices. Clipping runs
 * in 64 bits, so window offsets added to coordinates cannot wrap. The conversion at the top also
 * serves the transition base, whose step range it truncates.
 */
#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

int32_t TruncToInt32(double x) {
  if (std::isnan(x)) return 0;
  // The limits are tested before the cast because converting an out-of-range double to int32_t is
  // undefined behaviour in C++.
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(x);
}

namespace {

int32_t Sat32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Intersection of two rectangles in 64 bits; false when empty.
bool Intersect64(int64_t l, int64_t t, int64_t r, int64_t b, const RECT& c, RECT& out) {
  l = std::max<int64_t>(l, c.left);
  t = std::max<int64_t>(t, c.top);
  r = std::min<int64_t>(r, c.right);
  b = std::min<int64_t>(b, c.bottom);
  // Rectangles that merely touch count as empty, and out keeps its old value then.
  if (l >= r || t >= b) return false;
  out = RECT{Sat32(l), Sat32(t), Sat32(r), Sat32(b)};
  return true;
}

}  // namespace

TGdiEffSurface::TGdiEffSurface() {
  WholeChanged = false;
  AttachDIB(nullptr);
}

void TGdiEffSurface::Dispose() {
  FreeAndNil(DIB);
  TCommonObject::Dispose();
}

void TGdiEffSurface::AttachDIB(TFastDIB* dib) {
  if (dib != DIB) {
    // The member is switched before the old DIB is freed, so it never points at a freed object.
    // Passing the DIB already held frees nothing.
    TFastDIB* old = DIB;
    DIB = dib;
    FreeObject(old);
  }
  // The size is compared even for the same pointer, so a DIB whose dimensions changed still gets a
  // new grid. A null DIB goes on to size 0.
  if (dib && dib->Width == Width && dib->AbsHeight == Height && !Cells.empty()) return;
  Width = dib ? dib->Width : 0;
  Height = dib ? dib->AbsHeight : 0;
  ResizeCells();
}

void TGdiEffSurface::ResizeCells() {
  // Rounds up to whole cells: width 8 gives 1 column, width 9 gives 2. Width 0 also gives 1, since
  // -1 / 8 truncates to 0, so the grid is never empty.
  const int32_t cols = (Width - 1) / 8 + 1, rows = (Height - 1) / 8 + 1;
  Cells.assign(size_t(std::max(cols, 1)), std::vector<TEffCell>(size_t(std::max(rows, 1))));
  MarkAllChanged();
}

void TGdiEffSurface::ClearCells() {
  for (auto& col : Cells)
    for (TEffCell& c : col) c = TEffCell{};
}

void TGdiEffSurface::MarkAllChanged() {
  for (auto& col : Cells)
    for (TEffCell& c : col) {
      c.Changed = true;
      // A fill index left from earlier drawing would still name an occluder for a cell that is to
      // be redrawn; Invalid stays as it was.
      c.Fill = -1;
    }
}

bool TGdiEffSurface::ClipToSurface(const RECT& rect, RECT& out) const {
  return Intersect64(rect.left, rect.top, rect.right, rect.bottom, RECT{0, 0, Width, Height}, out);
}

void TGdiEffSurface::MarkCells(const RECT& rect, TCellOp op) {
  RECT r;
  if (!ClipToSurface(rect, r)) return;
  // Rounds outward, so a partly touched cell is marked too: x from 5 to 17 gives columns 0 to 2.
  const int32_t c1 = std::min((r.right + 7) / 8, CellColumns()), r1 = std::min((r.bottom + 7) / 8, CellRows());
  for (int32_t c = r.left / 8; c < c1; ++c)
    for (int32_t row = r.top / 8; row < r1; ++row) {
      TEffCell& cell = Cells[size_t(c)][size_t(row)];
      if (op == TCellOp::Dirty) cell.Changed = true;
      else cell.Invalid = true;
    }
}

void TGdiEffSurface::MarkDirty(const RECT& rect) { MarkCells(rect, TCellOp::Dirty); }
void TGdiEffSurface::MarkInvalid(const RECT& rect) { MarkCells(rect, TCellOp::Invalid); }

void TGdiEffSurface::ClearChanged(const RECT& rect) {
  RECT r;
  if (!ClipToSurface(rect, r)) return;
  const int32_t c1 = std::min((r.right + 7) / 8, CellColumns()), r1 = std::min((r.bottom + 7) / 8, CellRows());
  // The start rounds up, unlike in MarkCells: x from 5 to 17 gives columns 1 and 2, and column 0
  // keeps its flag because its first pixel lies outside.
  for (int32_t c = (r.left + 7) / 8; c < c1; ++c)
    for (int32_t row = (r.top + 7) / 8; row < r1; ++row) Cells[size_t(c)][size_t(row)].Changed = false;
}

void TGdiEffSurface::SetCellFill(const RECT& rect, int32_t index) {
  RECT r;
  if (!ClipToSurface(rect, r)) return;
  const int32_t c1 = std::min((r.right + 7) / 8, CellColumns()), r1 = std::min((r.bottom + 7) / 8, CellRows());
  // A later call overwrites the index, so calls must follow the drawing order for the last opaque
  // drawing to win.
  for (int32_t c = (r.left + 7) / 8; c < c1; ++c)
    for (int32_t row = (r.top + 7) / 8; row < r1; ++row) Cells[size_t(c)][size_t(row)].Fill = index;
}

void TGdiEffSurface::CopyRectTo(TFastDIB* target, const RECT& rect) {
  if (!target || !DIB || target->Bpp != 24 || DIB->Bpp != 24) return;
  RECT r;
  // The two DIBs have the same size; the clip to this surface only guards a mismatch.
  const RECT bounds{0, 0, std::min(target->Width, Width), std::min(target->AbsHeight, Height)};
  if (!Intersect64(rect.left, rect.top, rect.right, rect.bottom, bounds, r)) return;
  const size_t bytes = size_t(r.right - r.left) * 3;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // Each DIB converts the top-down row with its own height, as scan lines count from the bottom.
    const int32_t line = target->AbsHeight - 1 - y;
    std::memcpy(target->ScanLine(line) + size_t(r.left) * 3, DIB->ScanLine(Height - 1 - y) + size_t(r.left) * 3, bytes);
  }
}

void TGdiEffSurface::CopyDirtyCells(TFastDIB* target) {
  const int32_t cols = CellColumns(), rows = CellRows();
  // The grid is stored column by column; the flags are read in that order, row by row after.
  RowFlags.resize(size_t(cols) * size_t(rows));
  for (int32_t c = 0; c < cols; ++c) {
    const std::vector<TEffCell>& column = Cells[size_t(c)];
    for (int32_t r = 0; r < rows; ++r) RowFlags[size_t(r) * size_t(cols) + size_t(c)] = column[size_t(r)].Changed;
  }
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* changed = RowFlags.data() + size_t(r) * size_t(cols);
    for (int32_t c = 0; c < cols;) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      const int32_t c0 = c;
      while (c < cols && changed[c]) ++c;
      // Neighbouring cells go as one copy: columns 2 to 4 become x 16 to 40. CopyRectTo cuts off
      // what passes the right or bottom edge.
      CopyRectTo(target, RECT{8 * c0, 8 * r, 8 * c, 8 * r + 8});
    }
  }
  ClearCells();
}

void TGdiEffSurface::Blit(HDC dc, int32_t x, int32_t y, const RECT& src) {
  if (!DIB || !DIB->hDC) return;
  // The sum is formed in 64 bits, and a destination that does not fit the int parameters of BitBlt
  // is skipped.
  const int64_t dx = int64_t(x) + src.left, dy = int64_t(y) + src.top;
  if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return;
  BitBlt(dc, int(dx), int(dy), src.right - src.left, src.bottom - src.top, DIB->hDC, src.left, src.top, SRCCOPY);
}

void TGdiEffSurface::PresentCells(HDC dc, int32_t x, int32_t y, const RECT& clip) {
  const int32_t cols = CellColumns(), rows = CellRows();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols;) {
      const TEffCell* cell = &Cells[size_t(c)][size_t(r)];
      if (!cell->Changed && !cell->Invalid) {
        ++c;
        continue;
      }
      const int32_t c0 = c;
      while (c < cols && (Cells[size_t(c)][size_t(r)].Changed || Cells[size_t(c)][size_t(r)].Invalid)) ++c;
      RECT w;
      if (!Intersect64(int64_t(x) + 8 * int64_t(c0), int64_t(y) + 8 * int64_t(r), int64_t(x) + 8 * int64_t(c),
                       int64_t(y) + 8 * int64_t(r) + 8, clip, w))
        continue;
      // Clipping was done in window coordinates, so the offset is taken off again for Blit. With x
      // = 100, columns 2 to 4 span 116 to 140; a clip starting at 120 leaves surface x 20 to 40.
      const int64_t sl = int64_t(w.left) - x, st = int64_t(w.top) - y;
      Blit(dc, x, y, RECT{int32_t(sl), int32_t(st), int32_t(sl + (w.right - w.left)), int32_t(st + (w.bottom - w.top))});
    }
  ClearCells();
}

namespace {
// The rectangle (l, t, r, b) of the surface clipped to the clip rectangle shifted by (-x, -y).
bool ClipShifted(int64_t l, int64_t t, int64_t r, int64_t b, const RECT& clip, int32_t x, int32_t y, RECT& out) {
  l = std::max<int64_t>(l, int64_t(clip.left) - x);
  t = std::max<int64_t>(t, int64_t(clip.top) - y);
  r = std::min<int64_t>(r, int64_t(clip.right) - x);
  b = std::min<int64_t>(b, int64_t(clip.bottom) - y);
  if (l >= r || t >= b) return false;
  out = RECT{Sat32(l), Sat32(t), Sat32(r), Sat32(b)};
  return true;
}
}  // namespace

void TGdiEffSurface::PresentInterlaced(HDC dc, int32_t x, int32_t y, const RECT& clip, bool phase) {
  // One call shows every second row, odd ones when phase is set, whatever the cell flags say. The
  // other rows need a call with the opposite phase.
  for (int32_t row = phase ? 1 : 0; row <= Height - 1; row += 2) {
    RECT r;
    if (ClipShifted(0, row, Width, int64_t(row) + 1, clip, x, y, r)) Blit(dc, x, y, r);
  }
  ClearCells();
}

void TGdiEffSurface::PresentWhole(HDC dc, int32_t x, int32_t y, const RECT& clip) {
  RECT r;
  if (ClipShifted(0, 0, Width, Height, clip, x, y, r)) Blit(dc, x, y, r);
  ClearCells();
}

void TGdiEffect::SetStepRange(float first, float second) {
  StepMin = TruncToInt32(first);
  StepMax = TruncToInt32(second);
}

void TGdiEffect::Step(float) {}

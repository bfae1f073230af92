// Scan-line polygon rasterizer: straight edges in 1/16-pixel fixed point, every pixel row
// sampled at 16 sub-scan-lines and 16 sub-columns, giving a coverage count 0..256 per pixel.
#pragma once

#include "ZoDir/Win32/oxFloatTypes.h"
#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

// One straight edge, in sub-pixels.
struct TOutlineItem {
  int32_t x0 = 0;         // x of the upper end
  int32_t y0 = 0;         // upper end
  int32_t x = 0;          // x at the current sub-scan-line (work field)
  int32_t dy = 0;         // height, > 0
  float slope = 0.0f;     // change of x per sub-scan-line
  int32_t direction = 0;  // +1 when the contour runs downwards along the edge, -1 upwards
};

class TOutline;

// Receives a finished pixel row: coverage[first..last] hold the counts of the touched columns.
struct TRowPainter {
  void (*Code)(void* data, TOutline* outline, int32_t y, const uint16_t* coverage, int32_t last,
               int32_t first) = nullptr;
  void* Data = nullptr;
};

// A float coordinate in sub-pixels: round(v * 16), ties to even, clamped to +-2147483647.
int32_t ToSubPixel(float v);

class TOutline : public TCommonObject {
  LVX_CLASS(TOutline)
public:
  TOutline();

  void Reset();
  // Closes an open contour with a line back to its start, then starts a contour at p. A point
  // that is not finite closes the open contour and drops the points up to the next move.
  void MoveTo(const TFloatPoint& p);
  // The edge from the last point to p (kept only when it is not horizontal). Points that are
  // not finite are dropped.
  void AddPoint(const TFloatPoint& p);
  // Closes the open contour.
  void Close();

  int32_t Count() const { return int32_t(FItems.size()); }
  const TOutlineItem& Item(int32_t i) const { return FItems[size_t(i)]; }
  // The edges by y0, and the edges by pixel row (y0 / 16) only; built when first asked for.
  const std::vector<int32_t>& SortedIndex() {
    BuildSortedIndex(true);
    return FSorted;
  }
  const std::vector<int32_t>& RowIndex() {
    BuildSortedIndex(false);
    return FSorted;
  }
  bool Closed() const { return FClosed; }

  bool EvenOdd = false;  // false: nonzero winding
  TRowPainter RowPainter;

private:
  void AddEdge(int32_t x1, int32_t y1);
  void BuildSortedIndex(bool exact);
  void SortWithinRows();

  std::vector<TOutlineItem> FItems;
  std::vector<int32_t> FSorted;
  std::vector<int32_t> FRowStarts;  // work array of the sort
  bool FClosed = true;        // no contour open
  bool FSkipping = false;     // the open contour started at a dropped point
  bool FIndexValid = true;
  bool FIndexExact = true;  // FSorted is by y0, not only by row
  TFloatPoint FStart;         // start of the open contour
  int32_t FLastX = 0, FLastY = 0;  // last point, sub-pixels
};

class TRasterizer : public TCommonObject {
  LVX_CLASS(TRasterizer)
public:
  // Scans the outline and hands every finished row that has coverage to its row painter.
  // Outlines whose sampled winding is 0 or one sign and magnitude 1 everywhere (every ordinary
  // glyph) are accumulated in area cells; the others are scanned sub-scan-line by sub-scan-line
  // with a sorted active edge list. Both give the same coverage.
  void Rasterize(TOutline* outline, int32_t width, int32_t height);

  // Always use the sorted sub-scan-line scan (for comparing the two).
  bool ExactOnly = false;
  // Keep the cell scan to its SSE2 form where AVX2 is available (for comparing the two).
  bool Sse2Only = false;
  // Whether the last Rasterize accumulated area cells.
  bool UsedCells() const { return FUsedCells; }

private:
  struct TActiveEdge {
    // (j - y0 + 0.5) * slope of the current sub-scan-line j. Stepped by adding the slope: for
    // edges lower than 2^26 sub-pixels every such product and sum is exact in double precision
    // (a 24-bit slope times a 27-bit half-integer), so stepping equals the multiplication.
    double p;
    double slope;
    int32_t x0;
    int32_t y1;     // lower end (exclusive)
    int32_t x;
    int32_t direction;
    double yOff;    // y0 - 0.5, for taller edges whose position is multiplied out each time
    bool stepped;
  };
  // An edge of the cell scan: p as above for sub-scan-line j, the next one to accumulate.
  struct TCellEdge {
    double p;
    double slope;
    int32_t x0;
    int32_t j;
    int32_t y1;
    int32_t direction;
    bool inside;  // every crossing lies within the bitmap's columns
  };
  void PaintRow(TOutline* outline, int32_t y);
  // The sign (+1 or -1) of the winding when every sub-sample of rows 0 .. H - 1 has winding 0
  // or that sign; 0 when some sub-sample may have another winding.
  int32_t SingleWindingSign(TOutline* outline, int32_t H);
  void ScanSorted(TOutline* outline, int32_t H, int32_t W16);
  void ScanCells(TOutline* outline, int32_t width, int32_t H, int32_t W16, int32_t sign);

  std::vector<TActiveEdge> FActive;
  std::vector<TCellEdge> FCellEdges;
  // Edges of one direction covering consecutive sub-scan-lines: FChainEdges[first .. last) from
  // the top down, sub-scan-lines [top, bottom).
  struct TChain {
    int32_t first, last;
    int64_t top, bottom;
    int32_t direction;
    int32_t cursor;  // the edge at the current sub-scan-line
    double key;      // its position there
  };
  struct TChainEdge {
    int64_t end;          // y0 + dy
    double left, right;   // bounds of its positions
    int32_t item;
  };
  std::vector<TChainEdge> FChainEdges;
  std::vector<TChain> FChains;
  std::vector<int32_t> FChainOrder;  // chains by top
  std::vector<int32_t> FLive;        // chains at the current sub-scan-line, left to right
  std::vector<uint16_t> FCoverage;
  // The cell scan's area differences of a band of rows, and each row's touched cells.
  std::vector<int32_t> FBand;
  std::vector<int32_t> FBandLo, FBandHi;
  // Full-column runs of a row are summed as differences and folded in once per row.
  std::vector<int32_t> FDelta;
  int32_t FFirst = 0;
  int32_t FLast = -1;
  bool FUsedCells = false;
  bool FRowsClear = true;  // the coverage and difference rows are all zero
};

// The speed profile of one eased span: a quadratic ease-in over t1, a linear stretch over t2
// and a quadratic ease-out over t3 between a start and an end value (times in ms).
//   TSmoother s; s.Setup(1000, 0, 1000, 0, 100);   // s.Value(500) == 12.5, s.Value(1000) == 50
class TSmoother : public TCommonObject {
  LVX_CLASS(TSmoother)
public:
  void Setup(float t1, float t2, float t3, float startValue, float endValue);
  float Value(float t) const;

private:
  double FT1 = 0, FT12 = 0, FT123 = 0;  // t1, t1 + t2, t1 + t2 + t3
  double FT3 = 0;
  double FM = 0;          // half the linear slope
  double FStart = 0, FEnd = 0;
  double FAtT1 = 0, FAtT12 = 0;
  double FInvT1 = 0, FInvT3 = 0;
};

#include "ZoDir/VectorGraphics/ovRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Adding and subtracting 1.5 * 2^52 rounds a double to a whole number, ties to even, in the
// default rounding mode (|v| below 2^51).
inline double RoundEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}
}  // namespace

int32_t ToSubPixel(float v) {
  double s = double(v) * 16.0;  // exact
  if (!(s < 2147483647.0)) return s != s ? 0 : 2147483647;
  if (!(s > -2147483647.0)) return -2147483647;
  return int32_t(RoundEven(s));
}

// ---- TOutline ---------------------------------------------------------------------------------

TOutline::TOutline() { FItems.reserve(16); }

void TOutline::Reset() {
  FItems.clear();
  FSorted.clear();
  FClosed = true;
  FSkipping = false;
  FIndexValid = true;
}

void TOutline::MoveTo(const TFloatPoint& p) {
  if (!FClosed && !FSkipping) AddPoint(FStart);
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
    FClosed = false;
    FSkipping = true;
    return;
  }
  FClosed = false;
  FSkipping = false;
  FStart = p;
  FLastX = ToSubPixel(p.x);
  FLastY = ToSubPixel(p.y);
}

void TOutline::AddPoint(const TFloatPoint& p) {
  if (FClosed) AssertFailed("TOutline.AddPoint Error: No Start Point or Closed Outline", ModulePathOf(__FILE__), 166);
  if (FSkipping || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  AddEdge(ToSubPixel(p.x), ToSubPixel(p.y));
}

void TOutline::AddEdge(int32_t x1, int32_t y1) {
  const int32_t x0 = FLastX, y0 = FLastY;
  FLastX = x1;
  FLastY = y1;
  if (y0 == y1) return;
  TOutlineItem item;
  int32_t ux, uy, lx, ly;
  if (y1 > y0) {
    ux = x0; uy = y0; lx = x1; ly = y1;
    item.direction = 1;
  } else {
    ux = x1; uy = y1; lx = x0; ly = y0;
    item.direction = -1;
  }
  const int64_t dy = int64_t(ly) - uy;
  // Heights beyond the 32-bit range cannot reach a bitmap row anyway; they are kept as the
  // largest height so that the edge still covers every row it crosses.
  item.dy = dy > INT32_MAX ? INT32_MAX : int32_t(dy);
  item.x0 = ux;
  item.x = ux;
  item.y0 = uy;
  item.slope = float((double(lx) - double(ux)) / double(dy));
  FItems.push_back(item);
  FIndexValid = false;
}

void TOutline::BuildSortedIndex() {
  const size_t n = FItems.size();
  FSorted.resize(n);
  for (size_t i = 0; i < n; ++i) FSorted[i] = int32_t(i);
  std::sort(FSorted.begin(), FSorted.end(),
            [this](int32_t a, int32_t b) { return FItems[size_t(a)].y0 < FItems[size_t(b)].y0; });
  FIndexValid = true;
}

void TOutline::Close() {
  if (FClosed) return;
  if (!FSkipping) AddPoint(FStart);
  FSkipping = false;
  BuildSortedIndex();
  FClosed = true;
}

// ---- TRasterizer ------------------------------------------------------------------------------

void TRasterizer::PaintRow(TOutline* outline, int32_t y) {
  if (FLast < FFirst) return;
  uint16_t* cov = FCoverage.data();
  int32_t* delta = FDelta.data();
  int32_t run = 0;
  for (int32_t c = FFirst; c <= FLast; ++c) {
    run += delta[c];
    delta[c] = 0;
    cov[c] = uint16_t(cov[c] + run);
  }
  outline->RowPainter.Code(outline->RowPainter.Data, outline, y, cov, FLast, FFirst);
  std::fill(cov + FFirst, cov + FLast + 1, uint16_t(0));
  FFirst = INT32_MAX;
  FLast = -1;
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
  if (!outline || !outline->RowPainter.Code || outline->Count() == 0) return;
  outline->Close();
  if (width <= 0 || height <= 0 || outline->Count() == 0) return;
  // Rows are sampled at 16 sub-scan-lines; taller bitmaps than the 32-bit sub-pixel range
  // cannot be addressed.
  const int64_t H64 = int64_t(height) * 16;
  const int32_t H = H64 > INT32_MAX ? INT32_MAX : int32_t(H64);
  const int64_t W64 = int64_t(width) * 16;
  const int32_t W16 = W64 > INT32_MAX ? INT32_MAX : int32_t(W64);
  const int32_t mask = outline->EvenOdd ? 1 : -1;

  if (FCoverage.size() < size_t(width)) FCoverage.resize(size_t(width));
  if (FDelta.size() < size_t(width) + 1) FDelta.resize(size_t(width) + 1);
  std::fill(FCoverage.begin(), FCoverage.begin() + width, uint16_t(0));
  std::fill(FDelta.begin(), FDelta.begin() + width + 1, 0);
  FFirst = INT32_MAX;
  FLast = -1;
  FActive.clear();

  const std::vector<int32_t>& sorted = outline->SortedIndex();
  const int32_t n = int32_t(sorted.size());
  int32_t next = 0;
  int32_t c = std::max(outline->Item(sorted[0]).y0, 0);
  int32_t j = c;
  int32_t pendingRow = 0;

  for (;;) {
    if (FActive.empty()) {
      if (FLast >= FFirst && (c >> 4) != pendingRow) PaintRow(outline, pendingRow);
      j = c;
    }
    if (j >= H) break;

    int32_t joined = 0;
    while (next < n) {
      const TOutlineItem& it = outline->Item(sorted[size_t(next)]);
      if (it.y0 > j) break;
      TActiveEdge e;
      e.yOff = double(it.y0) - 0.5;
      e.slope = double(it.slope);
      e.stepped = it.dy < (1 << 26);
      // One step before this sub-scan-line: the loop below adds the slope first.
      e.p = (double(int64_t(j) - it.y0) - 0.5) * e.slope;
      e.x0 = it.x0;
      e.y1 = int32_t(std::min<int64_t>(int64_t(it.y0) + it.dy, INT32_MAX));
      e.x = 0;
      e.direction = it.direction;
      FActive.push_back(e);
      ++next;
      ++joined;
    }
    c = next < n ? outline->Item(sorted[size_t(next)]).y0 : INT32_MAX;

    // Drop finished edges, sample the others at the middle of the sub-scan-line.
    const double jd = double(j);
    const int64_t w16 = W16;
    size_t live = 0;
    TActiveEdge* act = FActive.data();
    for (size_t k = 0, m = FActive.size(); k < m; ++k) {
      TActiveEdge& e = act[k];
      if (j >= e.y1) continue;
      if (e.stepped)
        e.p += e.slope;
      else
        e.p = (jd - e.yOff) * e.slope;
      // |p| stays below the edge's width (at most 2^32), well inside the rounding trick's range.
      int64_t x = int64_t(RoundEven(e.p)) + e.x0;
      // Only the order of edges and their position within [0, width * 16] matter.
      x = x < -1 ? -1 : x;
      x = x > w16 ? w16 : x;
      e.x = int32_t(x);
      if (live != k) act[live] = e;
      ++live;
    }
    FActive.resize(live);
    if (live == 0 && next >= n) {
      if (FLast >= FFirst) PaintRow(outline, pendingRow);
      break;
    }

    if (joined <= 10) {
      // Insertion sort: the list stays nearly sorted from one sub-scan-line to the next.
      for (size_t k = 1; k < live; ++k) {
        if (FActive[k - 1].x <= FActive[k].x) continue;
        TActiveEdge e = FActive[k];
        size_t m = k;
        while (m > 0 && FActive[m - 1].x > e.x) {
          FActive[m] = FActive[m - 1];
          --m;
        }
        FActive[m] = e;
      }
    } else {
      std::sort(FActive.begin(), FActive.end(), [](const TActiveEdge& a, const TActiveEdge& b) { return a.x < b.x; });
    }

    int32_t spanStart = 0, winding = 0, openDir = 0;
    bool added = false;
    uint16_t* cov = FCoverage.data();
    int32_t* delta = FDelta.data();
    for (size_t k = 0; k < live; ++k) {
      const TActiveEdge& e = act[k];
      const int32_t x = e.x;  // already within [-1, width * 16]
      if (winding == 0) openDir = e.direction;
      if (x > spanStart) {
        if (((openDir * winding) & mask) > 0) {
          // The sub-columns [spanStart, x): partial end columns directly, the full columns
          // between as differences folded in when the row is painted.
          const int32_t fc = spanStart >> 4, fo = spanStart & 15;
          const int32_t lc = (x - 1) >> 4, lo = (x - 1) & 15;
          if (fc == lc) {
            cov[fc] = uint16_t(cov[fc] + (lo - fo + 1));
          } else {
            cov[fc] = uint16_t(cov[fc] + (16 - fo));
            cov[lc] = uint16_t(cov[lc] + (lo + 1));
            delta[fc + 1] += 16;
            delta[lc] -= 16;
          }
          if (fc < FFirst) FFirst = fc;
          if (lc > FLast) FLast = lc;
          added = true;
        }
        spanStart = x;
      }
      winding += e.direction;
      if (x >= W16) break;
    }
    if (added) pendingRow = j >> 4;

    ++j;
    if ((j & 15) == 0) PaintRow(outline, (j - 1) >> 4);
    if (j == INT32_MAX) break;
  }
}

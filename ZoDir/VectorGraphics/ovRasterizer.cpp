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

// Adds the crossings of one edge over `lines` sub-scan-lines of a row to the area cells: each adds
// its direction to every sub-sample at or right of it, the part of its own cell to that cell and
// the rest of the row as a difference in the next. p + i * slope is exact (see TActiveEdge) and
// rounding is monotone, so the crossings run from the first to the last one without turning
// back. Clip: crossings may lie left of the bitmap (they count from column 0) or at or right of
// its right edge (they add nothing).
template <bool Clip>
inline void AccumulateRow(double p, double slope, double x0, int32_t lines, int32_t d, int32_t* cells, double w16,
                          int32_t width, int32_t& lo, int32_t& hi) {
  auto at = [&](int32_t i) {
    const double x = RoundEven(p + double(i) * slope) + x0;
    return Clip ? std::max(x, 0.0) : x;
  };
  const double xa = at(0), xb = at(lines - 1);
  const int32_t ca = int32_t(int64_t(xa) >> 4), cb = int32_t(int64_t(xb) >> 4);
  if (ca == cb && (!Clip || xa < w16)) {
    // All in one cell: only the sum of the offsets matters.
    int32_t sum;
    if (xa == xb) {
      sum = int32_t(xa) * lines;
    } else {
      sum = 0;
      for (int32_t i = 0; i < lines; ++i) sum += int32_t(at(i));
    }
    const int32_t f = sum - ca * 16 * lines;
    cells[ca] += d * (16 * lines - f);
    cells[ca + 1] += d * f;
    lo = std::min(lo, ca);
    hi = std::max(hi, ca + 1);
    return;
  }
  // Across cells: the lines of one cell are summed before they are added.
  int32_t c = -1, n = 0, sum = 0;
  for (int32_t i = 0; i < lines; ++i) {
    const double x = at(i);
    if (Clip && x >= w16) continue;
    const int32_t xi = int32_t(x);
    if ((xi >> 4) != c) {
      if (n > 0) {
        cells[c] += d * (16 * n - sum);
        cells[c + 1] += d * sum;
      }
      c = xi >> 4;
      n = 0;
      sum = 0;
    }
    ++n;
    sum += xi & 15;
  }
  if (n > 0) {
    cells[c] += d * (16 * n - sum);
    cells[c + 1] += d * sum;
  }
  lo = std::min(lo, std::min(ca, cb));
  hi = std::max(hi, std::min(std::max(ca, cb), width - 1) + 1);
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
  if (n == 0) {
    FIndexValid = true;
    return;
  }
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const TOutlineItem& it : FItems) {
    top = std::min(top, it.y0);
    bottom = std::max(bottom, it.y0);
  }
  const int64_t rows = ((int64_t(bottom) - top) >> 4) + 1;
  if (rows <= int64_t(n) * 4 + 64) {
    // By pixel row first (a counting sort), then by y0 within each row, where few edges start.
    FRowStarts.assign(size_t(rows) + 1, 0);
    for (const TOutlineItem& it : FItems) ++FRowStarts[size_t((int64_t(it.y0) - top) >> 4) + 1];
    for (size_t r = 1; r <= size_t(rows); ++r) FRowStarts[r] += FRowStarts[r - 1];
    for (size_t i = 0; i < n; ++i) FSorted[size_t(FRowStarts[size_t((int64_t(FItems[i].y0) - top) >> 4)]++)] = int32_t(i);
    for (size_t k = 1; k < n; ++k) {
      const int32_t e = FSorted[k];
      const int32_t y = FItems[size_t(e)].y0;
      size_t m = k;
      while (m > 0 && FItems[size_t(FSorted[m - 1])].y0 > y) {
        FSorted[m] = FSorted[m - 1];
        --m;
      }
      FSorted[m] = e;
    }
  } else {
    for (size_t i = 0; i < n; ++i) FSorted[i] = int32_t(i);
    std::sort(FSorted.begin(), FSorted.end(),
              [this](int32_t a, int32_t b) { return FItems[size_t(a)].y0 < FItems[size_t(b)].y0; });
  }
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

  // Both scans leave their rows zero when they end normally; a painter that raised leaves them
  // to be cleared here.
  if (FCoverage.size() < size_t(width)) FCoverage.resize(size_t(width));
  if (FDelta.size() < size_t(width) + 2) FDelta.resize(size_t(width) + 2);
  if (!FRowsClear) {
    std::fill(FCoverage.begin(), FCoverage.end(), uint16_t(0));
    std::fill(FDelta.begin(), FDelta.end(), 0);
  }
  FFirst = INT32_MAX;
  FLast = -1;

  const int32_t sign = ExactOnly ? 0 : SingleWindingSign(outline, H);
  FUsedCells = sign != 0;
  FRowsClear = false;
  if (sign != 0)
    ScanCells(outline, width, H, W16, sign);
  else
    ScanSorted(outline, H, W16);
  FRowsClear = true;
}

// The winding of a sub-sample (j, s) is the sum of the directions of the edges active at j whose
// rounded x is at most s. Edge positions before rounding are x0 + (j - y0 + 0.5) * slope, exact
// in double precision and linear in j, and rounding keeps their order (an edge strictly left of
// another never rounds right of it). So where the active set stays the same over a stretch of
// sub-scan-lines and an order of its edges is strict at both ends of the stretch, it is strict
// throughout, and every sub-sample winding of the stretch is a prefix sum of the directions in
// that order. When all those prefix sums are 0 or one sign, the coverage of a pixel is that
// sign times the sum of its sub-sample windings, which area cells accumulate.
int32_t TRasterizer::SingleWindingSign(TOutline* outline, int32_t H) {
  const std::vector<int32_t>& sorted = outline->SortedIndex();
  const size_t n = sorted.size();
  FCheck.clear();
  int32_t sign = 0;
  size_t next = 0;
  int64_t j = std::max(outline->Item(sorted[0]).y0, 0);
  while (j < H) {
    size_t live = 0;
    for (size_t k = 0; k < FCheck.size(); ++k)
      if (FCheck[k].lower > j) FCheck[live++] = FCheck[k];
    FCheck.resize(live);
    while (next < n) {
      const TOutlineItem* it = &outline->Item(sorted[next]);
      if (it->y0 > j) break;
      ++next;
      const int64_t y1 = int64_t(it->y0) + it->dy;
      if (y1 <= j) continue;  // entirely above row 0
      // Taller edges are not stepped exactly; leave them to the sorted scan.
      if (it->dy >= (1 << 26)) return 0;
      FCheck.push_back(TCheckEdge{double(it->x0), double(it->slope), double(it->y0) - 0.5, y1, 0, 0, 0,
                                  it->direction});
    }
    if (FCheck.empty()) {
      if (next >= n) break;
      j = std::max(outline->Item(sorted[next]).y0, 0);
      continue;
    }
    int64_t end = next < n ? int64_t(outline->Item(sorted[next]).y0) : int64_t(H);
    end = std::min(end, int64_t(H));
    for (const TCheckEdge& e : FCheck) end = std::min(end, e.lower);
    const double ja = double(j), jb = double(end - 1);
    for (TCheckEdge& e : FCheck) {
      e.pa = (ja - e.yOff) * e.slope;
      e.pb = (jb - e.yOff) * e.slope;
      e.key = e.x0 + e.pa;
    }
    for (size_t k = 1; k < FCheck.size(); ++k) {
      if (FCheck[k - 1].key <= FCheck[k].key) continue;
      const TCheckEdge e = FCheck[k];
      size_t m = k;
      while (m > 0 && FCheck[m - 1].key > e.key) {
        FCheck[m] = FCheck[m - 1];
        --m;
      }
      FCheck[m] = e;
    }
    // Each edge strictly right of the one before it at both ends of the stretch, allowing for
    // the rounding of the differences.
    int32_t winding = 0;
    for (size_t k = 0; k < FCheck.size(); ++k) {
      const TCheckEdge& f = FCheck[k];
      if (k > 0) {
        const TCheckEdge& e = FCheck[k - 1];
        const double dx = f.x0 - e.x0;
        const double da = dx + (f.pa - e.pa), db = dx + (f.pb - e.pb);
        if (!(da > (std::fabs(e.pa) + std::fabs(f.pa) + std::fabs(dx)) * 0x1p-50) ||
            !(db > (std::fabs(e.pb) + std::fabs(f.pb) + std::fabs(dx)) * 0x1p-50))
          return 0;
      }
      winding += f.direction;
      if (winding == 0) continue;
      if (sign == 0 && (winding == 1 || winding == -1)) sign = winding;
      if (winding != sign) return 0;
    }
    j = end;
  }
  return sign == 0 ? 1 : sign;
}

void TRasterizer::ScanCells(TOutline* outline, int32_t width, int32_t H, int32_t W16, int32_t sign) {
  const std::vector<int32_t>& sorted = outline->SortedIndex();
  const size_t n = sorted.size();
  uint16_t* cov = FCoverage.data();
  int32_t* cells = FDelta.data();
  FCellEdges.clear();
  size_t next = 0;
  int64_t row = std::max(outline->Item(sorted[0]).y0, 0) >> 4;
  for (;;) {
    if (FCellEdges.empty()) {
      if (next >= n) break;
      row = std::max<int64_t>(row, std::max(outline->Item(sorted[next]).y0, 0) >> 4);
    }
    const int64_t rowStart = row * 16;
    if (rowStart >= H) break;
    const int64_t rowEnd = std::min<int64_t>(rowStart + 16, H);
    while (next < n) {
      const TOutlineItem& it = outline->Item(sorted[next]);
      if (it.y0 >= rowEnd) break;
      ++next;
      const int64_t j0 = std::max<int64_t>(it.y0, rowStart);
      const int64_t y1 = int64_t(it.y0) + it.dy;
      if (y1 <= j0) continue;
      const double p0 = (double(j0 - it.y0) + 0.5) * double(it.slope);
      // The first and the last crossing bound all others.
      const double xf = RoundEven(p0) + it.x0;
      const double xl = RoundEven((double(y1 - 1 - it.y0) + 0.5) * double(it.slope)) + it.x0;
      FCellEdges.push_back(TCellEdge{p0, double(it.slope), it.x0, int32_t(j0), int32_t(std::min<int64_t>(y1, INT32_MAX)),
                                     it.direction, std::min(xf, xl) >= 0 && std::max(xf, xl) < double(W16)});
    }
    // Each sub-scan-line's crossing adds its direction to every sub-sample at or right of it:
    // the part of its own cell to that cell, the rest of the row as a difference in the next.
    int32_t lo = INT32_MAX, hi = -1;
    size_t live = 0;
    TCellEdge* edges = FCellEdges.data();
    const double w16 = double(W16);
    for (size_t k = 0, m = FCellEdges.size(); k < m; ++k) {
      TCellEdge e = edges[k];
      const int32_t stop = int32_t(std::min<int64_t>(e.y1, rowEnd));
      const int32_t lines = stop - e.j;
      const int32_t d = e.direction;
      const double p = e.p, slope = e.slope, x0 = double(e.x0);
      if (e.inside)
        AccumulateRow<false>(p, slope, x0, lines, d, cells, w16, width, lo, hi);
      else
        AccumulateRow<true>(p, slope, x0, lines, d, cells, w16, width, lo, hi);
      e.p = p + double(lines) * slope;
      e.j = stop;
      if (e.y1 > stop) edges[live++] = e;
    }
    FCellEdges.resize(live);

    if (hi >= 0) {
      // Fold the differences into coverage, clearing them, and paint the nonzero stretch.
      const int32_t end = std::min(hi, width - 1);
      int32_t run = 0;
      for (int32_t c = lo; c <= end; ++c) {
        run += cells[c];
        cells[c] = 0;
        cov[c] = uint16_t(run * sign);
      }
      cells[width] = 0;
      int32_t last = end;
      if (run != 0 && end < width - 1) {
        std::fill(cov + end + 1, cov + width, uint16_t(run * sign));
        last = width - 1;
      }
      int32_t first = lo;
      while (first <= last && cov[first] == 0) ++first;
      while (last >= first && cov[last] == 0) --last;
      if (first <= last) {
        outline->RowPainter.Code(outline->RowPainter.Data, outline, int32_t(row), cov, last, first);
        std::fill(cov + first, cov + last + 1, uint16_t(0));
      }
    }
    if (rowEnd >= H) break;
    ++row;
  }
}

void TRasterizer::ScanSorted(TOutline* outline, int32_t H, int32_t W16) {
  const int32_t mask = outline->EvenOdd ? 1 : -1;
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

void TSmoother::Setup(float t1, float t2, float t3, float startValue, float endValue) {
  FT1 = t1;
  FT12 = double(t1) + t2;
  FT123 = FT12 + t3;
  FT3 = t3;
  FStart = startValue;
  FEnd = endValue;
  const double span = double(t1) + 2.0 * t2 + t3;
  FM = FT123 > 0 && span != 0 ? (FEnd - FStart) / span : 0.0;
  FAtT1 = FStart + FM * t1;
  FAtT12 = FStart + FM * (double(t1) + 2.0 * t2);
  FInvT1 = t1 > 0 ? 1.0 / t1 : 0.0;
  FInvT3 = t3 > 0 ? 1.0 / t3 : 0.0;
}

float TSmoother::Value(float t) const {
  if (t <= 0) return float(FStart);
  if (t < FT1) {
    const double q = t * FInvT1;
    return float(FStart + FM * FT1 * q * q);
  }
  if (t <= FT12) return float(FAtT1 + 2.0 * FM * (t - FT1));
  if (t >= FT123) return float(FEnd);
  const double r = 1.0 - (t - FT12) * FInvT3;
  return float(FAtT12 + FM * FT3 * (1.0 - r * r));
}

#include "ZoDir/VectorGraphics/ovRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
// Adding and subtracting 1.5 * 2^52 rounds a double to a whole number, ties to even, in the
// default rounding mode (|v| below 2^51).
inline double RoundEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}

// The crossings of one edge over `lines` sub-scan-lines of a row: each adds its direction to every
// sub-sample at or right of it, the part of its own cell to that cell and the rest of the row as
// a difference in the next. p + i * slope is exact (see TActiveEdge), and so is stepping it by
// the slope, and rounding is monotone, so the crossings run from the first to the last one
// without turning back. Clip: crossings may lie left of the bitmap (they count from column 0) or
// at or right of its right edge (they add nothing).

// A vertical edge: one crossing for all lines (right of the bitmap, none).
template <bool Clip>
inline void AddVertical(double x0, int32_t lines, int32_t d, int32_t* cells, double w16, int32_t& lo, int32_t& hi) {
  const double x = Clip ? std::max(x0, 0.0) : x0;
  if (Clip && x >= w16) return;
  const int32_t xi = int32_t(x), c = xi >> 4, f = (xi & 15) * lines;
  cells[c] += d * (16 * lines - f);
  cells[c + 1] += d * f;
  lo = std::min(lo, c);
  hi = std::max(hi, c + 1);
}

#if defined(__SSE2__)
// Adds crossings xs[0 .. lines) whose sum is `total`; crossings right of the bitmap are -1.
template <bool Clip>
__attribute__((always_inline)) inline void AddCrossings(const int32_t* xs, int32_t total, int32_t lines, int32_t d, int32_t* cells, int32_t& lo,
                         int32_t& hi) {
  const int32_t xa = xs[0], xb = xs[lines - 1];
  const int32_t ca = xa >> 4, cb = xb >> 4;
  if (ca == cb && (!Clip || xa >= 0)) {
    // All in one cell: only the sum of the offsets matters.
    const int32_t f = total - ca * 16 * lines;
    cells[ca] += d * (16 * lines - f);
    cells[ca + 1] += d * f;
    lo = std::min(lo, ca);
    hi = std::max(hi, ca + 1);
    return;
  }
  // Across cells: the lines of one cell are summed before they are added.
  int32_t c = -1, n = 0, sum = 0, cmin = INT32_MAX, cmax = -1;
  for (int32_t i = 0; i < lines; ++i) {
    const int32_t xi = xs[i];
    if (Clip && xi < 0) continue;
    if ((xi >> 4) != c) {
      if (n > 0) {
        cells[c] += d * (16 * n - sum);
        cells[c + 1] += d * sum;
      }
      c = xi >> 4;
      n = 0;
      sum = 0;
      cmin = std::min(cmin, c);
      cmax = std::max(cmax, c);
    }
    ++n;
    sum += xi & 15;
  }
  if (n > 0) {
    cells[c] += d * (16 * n - sum);
    cells[c + 1] += d * sum;
    lo = std::min(lo, cmin);
    hi = std::max(hi, cmax + 1);
  }
}

// Crossings that all lie in cell c: only the sum of their offsets matters.
__attribute__((always_inline)) inline void AddOneCell(int32_t c, int32_t total, int32_t lines, int32_t d,
                                                      int32_t* cells, int32_t& lo, int32_t& hi) {
  const int32_t f = total - c * 16 * lines;
  cells[c] += d * (16 * lines - f);
  cells[c + 1] += d * f;
  lo = std::min(lo, c);
  hi = std::max(hi, c + 1);
}

// Crossings in cells c and c + 1, with their sum and the sum of their distances left of cell
// c + 1 (`below`): the coverage they give cell c is `below`, cell c + 1 16 * lines less the sum
// of their distances right of its left side, and every cell after it 16 * lines.
__attribute__((always_inline)) inline void AddTwoCells(int32_t c, int32_t total, int32_t below, int32_t lines,
                                                       int32_t d, int32_t* cells, int32_t& lo, int32_t& hi) {
  const int32_t above = total - lines * 16 * (c + 1) + below;
  const int32_t second = 16 * lines - above;
  cells[c] += d * below;
  cells[c + 1] += d * (second - below);
  cells[c + 2] += d * (16 * lines - second);
  lo = std::min(lo, c);
  hi = std::max(hi, c + 2);
}

// Sums of the crossings of an edge inside the bitmap over `lines` sub-scan-lines, two at a
// time: their total and, with Below, the sum of max(left - x, 0).
template <bool Below>
inline void SumsSse2(double p, double slope, double x0, int32_t lines, double left, int32_t& total, int32_t& below) {
  const __m128d step = _mm_set1_pd(2.0 * slope), vx0 = _mm_set1_pd(x0);
  const __m128d magic = _mm_set1_pd(6755399441055744.0), vleft = _mm_set1_pd(left), zero = _mm_setzero_pd();
  const __m128d two = _mm_set1_pd(2.0), count = _mm_set1_pd(double(lines));
  __m128d v = _mm_set_pd(p + slope, p), lane = _mm_set_pd(1.0, 0.0);
  __m128d acc = zero, accBelow = zero;
  for (int32_t i = 0; i < lines; i += 2) {
    const __m128d in = _mm_cmplt_pd(lane, count);
    const __m128d x = _mm_and_pd(_mm_add_pd(_mm_sub_pd(_mm_add_pd(v, magic), magic), vx0), in);
    acc = _mm_add_pd(acc, x);
    if (Below) accBelow = _mm_add_pd(accBelow, _mm_and_pd(_mm_max_pd(_mm_sub_pd(vleft, x), zero), in));
    v = _mm_add_pd(v, step);
    lane = _mm_add_pd(lane, two);
  }
  total = int32_t(_mm_cvtsd_f64(acc) + _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc)));
  if (Below) below = int32_t(_mm_cvtsd_f64(accBelow) + _mm_cvtsd_f64(_mm_unpackhi_pd(accBelow, accBelow)));
}

// The crossings two lines at a time, with the same operations as RoundEven; returns the sum of
// the first `lines` (sums of these whole numbers are exact).
template <bool Clip>
inline int32_t CrossingsSse2(double p, double slope, double x0, int32_t lines, double w16, int32_t* xs) {
  const __m128d step = _mm_set1_pd(2.0 * slope), vx0 = _mm_set1_pd(x0);
  const __m128d magic = _mm_set1_pd(6755399441055744.0), right = _mm_set1_pd(w16);
  __m128d v = _mm_set_pd(p + slope, p);
  __m128d acc = _mm_setzero_pd();
  for (int32_t i = 0; i < lines; i += 2) {
    __m128d x = _mm_add_pd(_mm_sub_pd(_mm_add_pd(v, magic), magic), vx0);
    if (Clip) {
      const __m128d out = _mm_cmpge_pd(x, right);
      x = _mm_or_pd(_mm_andnot_pd(out, _mm_max_pd(x, _mm_setzero_pd())), _mm_and_pd(out, _mm_set1_pd(-1.0)));
    }
    acc = _mm_add_pd(acc, x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(xs + i), _mm_cvttpd_epi32(x));
    v = _mm_add_pd(v, step);
  }
  double total = _mm_cvtsd_f64(acc) + _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
  if (lines & 1) total -= double(xs[lines]);  // the lane past an odd count
  return int32_t(total);
}

template <bool Clip>
inline void AccumulateRow(double p, double slope, double x0, int32_t lines, int32_t d, int32_t* cells, double w16,
                          int32_t& lo, int32_t& hi) {
  if (slope == 0.0) return AddVertical<Clip>(x0, lines, d, cells, w16, lo, hi);
  if constexpr (!Clip) {
    // The first and the last crossing tell the cells of all.
    const int32_t ca = int32_t(RoundEven(p) + x0) >> 4;
    const int32_t cb = int32_t(RoundEven(p + double(lines - 1) * slope) + x0) >> 4;
    const int32_t c = std::min(ca, cb);
    int32_t total, below;
    if (ca == cb) {
      SumsSse2<false>(p, slope, x0, lines, 0.0, total, below);
      return AddOneCell(c, total, lines, d, cells, lo, hi);
    }
    if (std::max(ca, cb) == c + 1) {
      SumsSse2<true>(p, slope, x0, lines, double(c + 1) * 16.0, total, below);
      return AddTwoCells(c, total, below, lines, d, cells, lo, hi);
    }
  }
  int32_t xs[16];
  const int32_t total = CrossingsSse2<Clip>(p, slope, x0, lines, w16, xs);
  AddCrossings<Clip>(xs, total, lines, d, cells, lo, hi);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LVX_CELLS_AVX2 1
const bool gCellsAvx2 = __builtin_cpu_supports("avx2");

// The same crossings four lines at a time (the same operations, no fused ones).
template <bool Clip>
__attribute__((target("avx2"))) inline int32_t CrossingsAvx2(double p, double slope, double x0, int32_t lines,
                                                              double w16, int32_t* xs) {
  const __m256d step = _mm256_set1_pd(4.0 * slope), vx0 = _mm256_set1_pd(x0);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0), right = _mm256_set1_pd(w16);
  __m256d v = _mm256_set_pd(p + 3.0 * slope, p + 2.0 * slope, p + slope, p);
  __m256d acc = _mm256_setzero_pd();
  for (int32_t i = 0; i < lines; i += 4) {
    __m256d x = _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(v, magic), magic), vx0);
    if (Clip) {
      const __m256d out = _mm256_cmp_pd(x, right, _CMP_GE_OQ);
      x = _mm256_blendv_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(-1.0), out);
    }
    acc = _mm256_add_pd(acc, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + i), _mm256_cvttpd_epi32(x));
    v = _mm256_add_pd(v, step);
  }
  const __m128d a = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
  double total = _mm_cvtsd_f64(a) + _mm_cvtsd_f64(_mm_unpackhi_pd(a, a));
  for (int32_t i = lines; i < ((lines + 3) & ~3); ++i) total -= double(xs[i]);  // the lanes past the count
  return int32_t(total);
}

template <bool Below>
__attribute__((target("avx2"))) inline void SumsAvx2(double p, double slope, double x0, int32_t lines, double left,
                                                     int32_t& total, int32_t& below) {
  const __m256d step = _mm256_set1_pd(4.0 * slope), vx0 = _mm256_set1_pd(x0);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0), vleft = _mm256_set1_pd(left), zero = _mm256_setzero_pd();
  const __m256d four = _mm256_set1_pd(4.0), count = _mm256_set1_pd(double(lines));
  __m256d v = _mm256_set_pd(p + 3.0 * slope, p + 2.0 * slope, p + slope, p), lane = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  __m256d acc = zero, accBelow = zero;
  for (int32_t i = 0; i < lines; i += 4) {
    const __m256d in = _mm256_cmp_pd(lane, count, _CMP_LT_OQ);
    const __m256d x = _mm256_and_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(v, magic), magic), vx0), in);
    acc = _mm256_add_pd(acc, x);
    if (Below) accBelow = _mm256_add_pd(accBelow, _mm256_and_pd(_mm256_max_pd(_mm256_sub_pd(vleft, x), zero), in));
    v = _mm256_add_pd(v, step);
    lane = _mm256_add_pd(lane, four);
  }
  const __m128d a = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
  total = int32_t(_mm_cvtsd_f64(a) + _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
  if (Below) {
    const __m128d b = _mm_add_pd(_mm256_castpd256_pd128(accBelow), _mm256_extractf128_pd(accBelow, 1));
    below = int32_t(_mm_cvtsd_f64(b) + _mm_cvtsd_f64(_mm_unpackhi_pd(b, b)));
  }
}

// SumsAvx2 from the positions of the first four lines and the step of four lines.
template <bool Below>
__attribute__((target("avx2"), always_inline)) inline void SumsAvx2Of(__m256d v, __m256d step, __m256d vx0,
                                                                      int32_t lines, double left, int32_t& total,
                                                                      int32_t& below) {
  const __m256d magic = _mm256_set1_pd(6755399441055744.0), vleft = _mm256_set1_pd(left), zero = _mm256_setzero_pd();
  const __m256d four = _mm256_set1_pd(4.0), count = _mm256_set1_pd(double(lines));
  __m256d lane = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  __m256d acc = zero, accBelow = zero;
  for (int32_t i = 0; i < lines; i += 4) {
    const __m256d in = _mm256_cmp_pd(lane, count, _CMP_LT_OQ);
    const __m256d x = _mm256_and_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(v, magic), magic), vx0), in);
    acc = _mm256_add_pd(acc, x);
    if (Below) accBelow = _mm256_add_pd(accBelow, _mm256_and_pd(_mm256_max_pd(_mm256_sub_pd(vleft, x), zero), in));
    v = _mm256_add_pd(v, step);
    lane = _mm256_add_pd(lane, four);
  }
  // Both sums at once: lanes (total, below) after adding pairs and halves.
  const __m256d h = _mm256_hadd_pd(acc, accBelow);
  const __m128i sums = _mm_cvttpd_epi32(_mm_add_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1)));
  total = _mm_cvtsi128_si32(sums);
  if (Below) below = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 1));
}

// The crossings of an edge inside the bitmap over its sub-scan-lines [j, stop) of the band, with
// the values of the edge that every row uses computed once.
__attribute__((target("avx2"))) inline void AccumulateInsideAvx2(double& pRef, double slope, double x0, int32_t& jRef,
                                                                 int32_t stop, int32_t d, int32_t bandTop,
                                                                 int32_t* band, int32_t stride, int32_t* lo,
                                                                 int32_t* hi) {
  const __m256d step = _mm256_set1_pd(4.0 * slope), vx0 = _mm256_set1_pd(x0);
  const __m256d offsets = _mm256_mul_pd(_mm256_set1_pd(slope), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
  double p = pRef;
  int32_t j = jRef;
  while (j < stop) {
    const int32_t r = (j >> 4) - bandTop;
    const int32_t lines = std::min((j | 15) + 1, stop) - j;
    int32_t* cells = band + size_t(r) * size_t(stride);
    // The first and the last crossing tell the cells of all.
    const int32_t ca = int32_t(RoundEven(p) + x0) >> 4;
    const int32_t cb = int32_t(RoundEven(p + double(lines - 1) * slope) + x0) >> 4;
    const int32_t c = std::min(ca, cb);
    const __m256d v = _mm256_add_pd(_mm256_set1_pd(p), offsets);
    int32_t total, below;
    if (ca == cb) {
      SumsAvx2Of<false>(v, step, vx0, lines, 0.0, total, below);
      AddOneCell(c, total, lines, d, cells, lo[r], hi[r]);
    } else if (std::max(ca, cb) == c + 1) {
      SumsAvx2Of<true>(v, step, vx0, lines, double(c + 1) * 16.0, total, below);
      AddTwoCells(c, total, below, lines, d, cells, lo[r], hi[r]);
    } else {
      int32_t xs[16];
      total = CrossingsAvx2<false>(p, slope, x0, lines, 0.0, xs);
      AddCrossings<false>(xs, total, lines, d, cells, lo[r], hi[r]);
    }
    p += double(lines) * slope;
    j += lines;
  }
  pRef = p;
  jRef = j;
}

template <bool Clip>
__attribute__((target("avx2"))) inline void AccumulateRowAvx2(double p, double slope, double x0, int32_t lines,
                                                               int32_t d, int32_t* cells, double w16, int32_t& lo,
                                                               int32_t& hi) {
  if (slope == 0.0) return AddVertical<Clip>(x0, lines, d, cells, w16, lo, hi);
  if constexpr (!Clip) {
    const int32_t ca = int32_t(RoundEven(p) + x0) >> 4;
    const int32_t cb = int32_t(RoundEven(p + double(lines - 1) * slope) + x0) >> 4;
    const int32_t c = std::min(ca, cb);
    int32_t total, below;
    if (ca == cb) {
      SumsAvx2<false>(p, slope, x0, lines, 0.0, total, below);
      return AddOneCell(c, total, lines, d, cells, lo, hi);
    }
    if (std::max(ca, cb) == c + 1) {
      SumsAvx2<true>(p, slope, x0, lines, double(c + 1) * 16.0, total, below);
      return AddTwoCells(c, total, below, lines, d, cells, lo, hi);
    }
  }
  int32_t xs[16];
  const int32_t total = CrossingsAvx2<Clip>(p, slope, x0, lines, w16, xs);
  AddCrossings<Clip>(xs, total, lines, d, cells, lo, hi);
}
#endif

#else
template <bool Clip>
inline void AccumulateRow(double p, double slope, double x0, int32_t lines, int32_t d, int32_t* cells, double w16,
                          int32_t& lo, int32_t& hi) {
  if (slope == 0.0) return AddVertical<Clip>(x0, lines, d, cells, w16, lo, hi);
  auto at = [&](int32_t i) {
    const double x = RoundEven(p + double(i) * slope) + x0;
    return Clip ? std::max(x, 0.0) : x;
  };
  const double xa = at(0), xb = at(lines - 1);
  const int32_t ca = int32_t(int64_t(xa) >> 4), cb = int32_t(int64_t(xb) >> 4);
  if (ca == cb && (!Clip || xa < w16)) {
    // All in one cell: only the sum of the offsets matters.
    int32_t sum = 0;
    for (int32_t i = 0; i < lines; ++i) sum += int32_t(at(i));
    const int32_t f = sum - ca * 16 * lines;
    cells[ca] += d * (16 * lines - f);
    cells[ca + 1] += d * f;
    lo = std::min(lo, ca);
    hi = std::max(hi, ca + 1);
    return;
  }
  // Across cells: the lines of one cell are summed before they are added.
  int32_t c = -1, n = 0, sum = 0, cmin = INT32_MAX, cmax = -1;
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
      cmin = std::min(cmin, c);
      cmax = std::max(cmax, c);
    }
    ++n;
    sum += xi & 15;
  }
  if (n > 0) {
    cells[c] += d * (16 * n - sum);
    cells[c + 1] += d * sum;
    lo = std::min(lo, cmin);
    hi = std::max(hi, cmax + 1);
  }
}
#endif

// The crossings of every edge within the band's sub-scan-lines (the edges remember where they
// stopped), into the band's rows of cells.
template <bool Avx2, class TEdge>
__attribute__((always_inline)) inline void AccumulateBandOf(TEdge* edges, size_t m, int32_t bandTop, int64_t bandEnd,
                                                            double shift, double w16, int32_t* band, int32_t stride,
                                                            int32_t* lo, int32_t* hi) {
  for (size_t k = 0; k < m; ++k) {
    TEdge& e = edges[k];
    if (e.j >= e.y1 || e.j >= bandEnd) continue;
    const int32_t stop = int32_t(std::min<int64_t>(e.y1, bandEnd));
    const int32_t d = e.direction;
    const double slope = e.slope, x0 = double(e.x0) - shift;
    double p = e.p;
    int32_t j = e.j;
#if defined(LVX_CELLS_AVX2)
    if constexpr (Avx2) {
      if (e.inside && slope != 0.0) {
        AccumulateInsideAvx2(p, slope, x0, j, stop, d, bandTop, band, stride, lo, hi);
        e.p = p;
        e.j = j;
        continue;
      }
    }
#endif
    while (j < stop) {
      const int32_t r = (j >> 4) - bandTop;
      const int32_t lines = std::min((j | 15) + 1, stop) - j;
      int32_t* cells = band + size_t(r) * size_t(stride);
#if defined(LVX_CELLS_AVX2)
      if constexpr (Avx2) {
        if (e.inside)
          AccumulateRowAvx2<false>(p, slope, x0, lines, d, cells, w16, lo[r], hi[r]);
        else
          AccumulateRowAvx2<true>(p, slope, x0, lines, d, cells, w16, lo[r], hi[r]);
      } else
#endif
      {
        if (e.inside)
          AccumulateRow<false>(p, slope, x0, lines, d, cells, w16, lo[r], hi[r]);
        else
          AccumulateRow<true>(p, slope, x0, lines, d, cells, w16, lo[r], hi[r]);
      }
      p += double(lines) * slope;
      j += lines;
    }
    e.p = p;
    e.j = j;
  }
}

template <class TEdge>
void AccumulateBand(TEdge* edges, size_t m, int32_t bandTop, int64_t bandEnd, double shift, double w16, int32_t* band,
                    int32_t stride, int32_t* lo, int32_t* hi) {
  AccumulateBandOf<false>(edges, m, bandTop, bandEnd, shift, w16, band, stride, lo, hi);
}

#if defined(LVX_CELLS_AVX2)
template <class TEdge>
__attribute__((target("avx2"))) void AccumulateBandAvx2(TEdge* edges, size_t m, int32_t bandTop, int64_t bandEnd,
                                                        double shift, double w16, int32_t* band, int32_t stride,
                                                        int32_t* lo, int32_t* hi) {
  AccumulateBandOf<true>(edges, m, bandTop, bandEnd, shift, w16, band, stride, lo, hi);
}
#endif


// Folds the differences cells[lo..end] into coverage (times sign, +1 or -1), clearing them;
// returns the running sum after end.
inline int32_t FoldCells(int32_t* cells, uint16_t* cov, int32_t lo, int32_t end, int32_t sign) {
  int32_t c = lo;
  int32_t run = 0;
#if defined(__SSE2__)
  const __m128i neg = _mm_set1_epi32(sign < 0 ? -1 : 0);
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = zero;
  __m128i fill = zero;  // the coverage of a stretch without differences
  for (; c + 8 <= end + 1; c += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + c));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + c + 4));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a, b), zero)) == 0xFFFF) {
      // Inside a span or between spans: the coverage stays the same.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + c), fill);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + c), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + c + 4), zero);
    a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
    b = _mm_add_epi32(b, _mm_slli_si128(b, 4));
    a = _mm_add_epi32(a, _mm_slli_si128(a, 8));
    b = _mm_add_epi32(b, _mm_slli_si128(b, 8));
    a = _mm_add_epi32(a, carry);
    b = _mm_add_epi32(b, _mm_shuffle_epi32(a, 0xFF));
    carry = _mm_shuffle_epi32(b, 0xFF);
    // Coverage is 0 .. 256 here, well inside the signed 16-bit pack.
    const __m128i ca = _mm_sub_epi32(_mm_xor_si128(a, neg), neg);
    const __m128i cb = _mm_sub_epi32(_mm_xor_si128(b, neg), neg);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + c), _mm_packs_epi32(ca, cb));
    const __m128i last = _mm_sub_epi32(_mm_xor_si128(carry, neg), neg);
    fill = _mm_packs_epi32(last, last);
  }
  run = _mm_cvtsi128_si32(carry);
#endif
  for (; c <= end; ++c) {
    run += cells[c];
    cells[c] = 0;
    cov[c] = uint16_t(run * sign);
  }
  return run;
}

}  // namespace

namespace {
inline int32_t SubPixel(float v) {
  double s = double(v) * 16.0;  // exact
  if (!(s < 2147483647.0)) return s != s ? 0 : 2147483647;
  if (!(s > -2147483647.0)) return -2147483647;
  return int32_t(RoundEven(s));
}
}  // namespace

int32_t ToSubPixel(float v) { return SubPixel(v); }

// ---- TOutline ---------------------------------------------------------------------------------

TOutline::TOutline() { FItems.reserve(16); }

void TOutline::Reset() {
  FItems.clear();
  FSorted.clear();
  FClosed = true;
  FSkipping = false;
  FIndexValid = true;
  FIndexExact = true;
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
  AddEdge(SubPixel(p.x), SubPixel(p.y));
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

// By pixel row first (a counting sort); then, when `exact`, by y0 within each row, where few edges
// start. Far apart edges are sorted directly.
void TOutline::BuildSortedIndex(bool exact) {
  const size_t n = FItems.size();
  if (FIndexValid) {
    if (exact && !FIndexExact) SortWithinRows();
    return;
  }
  FSorted.resize(n);
  FIndexValid = true;
  FIndexExact = true;
  if (n == 0) return;
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const TOutlineItem& it : FItems) {
    top = std::min(top, it.y0);
    bottom = std::max(bottom, it.y0);
  }
  const int32_t topRow = top >> 4;
  const int64_t rows = int64_t(bottom >> 4) - topRow + 1;
  if (rows <= int64_t(n) * 4 + 64) {
    FRowStarts.assign(size_t(rows) + 1, 0);
    for (const TOutlineItem& it : FItems) ++FRowStarts[size_t((it.y0 >> 4) - topRow) + 1];
    for (size_t r = 1; r <= size_t(rows); ++r) FRowStarts[r] += FRowStarts[r - 1];
    for (size_t i = 0; i < n; ++i) FSorted[size_t(FRowStarts[size_t((FItems[i].y0 >> 4) - topRow)]++)] = int32_t(i);
    FIndexExact = false;
    if (exact) SortWithinRows();
  } else {
    for (size_t i = 0; i < n; ++i) FSorted[i] = int32_t(i);
    std::sort(FSorted.begin(), FSorted.end(),
              [this](int32_t a, int32_t b) { return FItems[size_t(a)].y0 < FItems[size_t(b)].y0; });
  }
}

void TOutline::SortWithinRows() {
  const size_t n = FSorted.size();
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
  FIndexExact = true;
}

void TOutline::Close() {
  if (FClosed) return;
  if (!FSkipping) AddPoint(FStart);
  FSkipping = false;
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
    std::fill(FBand.begin(), FBand.end(), 0);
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
// another never rounds right of it). So where two edges are both active over a stretch of
// sub-scan-lines and one is strictly left of the other at both ends of the stretch, it is strictly
// left throughout. Consecutive edges of one direction that cover consecutive sub-scan-lines are
// joined into chains (one crossing per sub-scan-line); between the sub-scan-lines where chains
// begin or end, the set of chains stays the same, and when every chain is strictly left of the
// next one in that order over the whole stretch, the order holds throughout and every sub-sample
// winding of the stretch is a prefix sum of the directions in that order. When all those prefix
// sums are 0 or one sign, the coverage of a pixel is that sign times the sum of its sub-sample
// windings, which area cells accumulate.
namespace {

inline bool StrictlyLeft(const TOutlineItem& e, const TOutlineItem& f, double ja, double jb) {
  const double es = double(e.slope), fs = double(f.slope);
  const double ey = double(e.y0) - 0.5, fy = double(f.y0) - 0.5;
  const double epa = (ja - ey) * es, epb = (jb - ey) * es;
  const double fpa = (ja - fy) * fs, fpb = (jb - fy) * fs;
  const double dx = double(f.x0) - double(e.x0);
  const double da = dx + (fpa - epa), db = dx + (fpb - epb);
  // Allowing for the rounding of the differences.
  return da > (std::fabs(epa) + std::fabs(fpa) + std::fabs(dx)) * 0x1p-50 &&
         db > (std::fabs(epb) + std::fabs(fpb) + std::fabs(dx)) * 0x1p-50;
}

}  // namespace

int32_t TRasterizer::SingleWindingSign(TOutline* outline, int32_t H) {
  const int32_t n = outline->Count();
  // Chains of edges in the order of their sub-scan-lines.
  // Every edge is a link of the chain it joins, in the order of the outline.
  if (FChainEdges.size() < size_t(n)) FChainEdges.resize(size_t(n));
  TChainEdge* links = FChainEdges.data();
  FChains.clear();
  for (int32_t i = 0; i < n; ++i) {
    const TOutlineItem& it = outline->Item(i);
    const int64_t y1 = int64_t(it.y0) + it.dy;
    // Taller edges are not stepped exactly; leave them to the sorted scan.
    if (it.dy >= (1 << 26) && y1 > 0 && it.y0 < H) return 0;
    // The positions at its first and last sub-scan-line bound all others (rounding the sums
    // to double keeps their order, so bounds that are strictly apart are apart exactly).
    const double xa = double(it.x0) + 0.5 * double(it.slope);
    const double xb = double(it.x0) + (double(it.dy) - 0.5) * double(it.slope);
    links[i] = TChainEdge{y1, std::min(xa, xb), std::max(xa, xb), i};
    if (!FChains.empty()) {
      TChain& c = FChains.back();
      if (c.direction == it.direction && (it.direction > 0 ? c.bottom == it.y0 : c.top == y1)) {
        c.last = i + 1;
        if (it.direction > 0)
          c.bottom = y1;
        else
          c.top = it.y0;
        continue;
      }
    }
    FChains.push_back(TChain{i, i + 1, it.y0, y1, it.direction, 0, 0.0});
  }
  // Upward chains were collected from the bottom up; only the sub-scan-lines 0 .. H - 1 count.
  FChainOrder.clear();
  for (int32_t k = 0; k < int32_t(FChains.size()); ++k) {
    TChain& c = FChains[size_t(k)];
    if (c.direction < 0) std::reverse(FChainEdges.begin() + c.first, FChainEdges.begin() + c.last);
    c.top = std::max<int64_t>(c.top, 0);
    c.bottom = std::min<int64_t>(c.bottom, H);
    c.cursor = c.first;
    if (c.top < c.bottom) FChainOrder.push_back(k);
  }
  std::sort(FChainOrder.begin(), FChainOrder.end(),
            [this](int32_t a, int32_t b) { return FChains[size_t(a)].top < FChains[size_t(b)].top; });

  auto edgeAt = [&](int32_t k) -> const TOutlineItem& { return outline->Item(FChainEdges[size_t(k)].item); };
  int32_t sign = 0;
  size_t next = 0;
  FLive.clear();
  const size_t m = FChainOrder.size();
  int64_t j = m > 0 ? FChains[size_t(FChainOrder[0])].top : 0;
  while (next < m || !FLive.empty()) {
    size_t live = 0;
    for (size_t k = 0; k < FLive.size(); ++k)
      if (FChains[size_t(FLive[k])].bottom > j) FLive[live++] = FLive[k];
    FLive.resize(live);
    if (FLive.empty() && next < m) j = std::max(j, FChains[size_t(FChainOrder[next])].top);
    while (next < m && FChains[size_t(FChainOrder[next])].top <= j) FLive.push_back(FChainOrder[next++]);
    if (FLive.empty()) break;
    int64_t end = next < m ? FChains[size_t(FChainOrder[next])].top : int64_t(H);
    // Each chain at the edge that crosses sub-scan-line j, ordered there.
    const double ja = double(j);
    for (int32_t ci : FLive) {
      TChain& c = FChains[size_t(ci)];
      end = std::min(end, c.bottom);
      while (FChainEdges[size_t(c.cursor)].end <= j) ++c.cursor;
      const TOutlineItem& e = edgeAt(c.cursor);
      c.key = double(e.x0) + (ja - (double(e.y0) - 0.5)) * double(e.slope);
    }
    for (size_t k = 1; k < FLive.size(); ++k) {
      const int32_t ci = FLive[k];
      const double key = FChains[size_t(ci)].key;
      size_t q = k;
      while (q > 0 && FChains[size_t(FLive[q - 1])].key > key) {
        FLive[q] = FLive[q - 1];
        --q;
      }
      FLive[q] = ci;
    }
    // Neighbours strictly ordered over every part of the stretch where both keep their edges.
    int32_t winding = 0;
    for (size_t k = 0; k < FLive.size(); ++k) {
      const TChain& f = FChains[size_t(FLive[k])];
      if (k > 0) {
        const TChain& e = FChains[size_t(FLive[k - 1])];
        int32_t ie = e.cursor, jf = f.cursor;
        int64_t s0 = j;
        while (s0 < end) {
          const TChainEdge& a = links[ie];
          const TChainEdge& b = links[jf];
          const int64_t ea = a.end, eb = b.end;
          const int64_t s1 = std::min(std::min(ea, eb), end);
          if (!(a.right < b.left) && !StrictlyLeft(outline->Item(a.item), outline->Item(b.item), double(s0), double(s1 - 1)))
            return 0;
          s0 = s1;
          if (ea == s1) ++ie;
          if (eb == s1) ++jf;
        }
      }
      winding += f.direction;
      if (winding == 0) continue;
      if (sign == 0 && (winding == 1 || winding == -1)) sign = winding;
      if (winding != sign) return 0;
    }
    j = end;
    if (j >= H) break;
  }
  return sign == 0 ? 1 : sign;
}

void TRasterizer::ScanCells(TOutline* outline, int32_t width, int32_t H, int32_t W16, int32_t sign) {
  const int32_t n = outline->Count();
  // Every edge with its first sub-scan-line inside the bitmap; the columns all crossings reach.
  FCellEdges.clear();
  double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
  int64_t jTop = INT64_MAX, jBottom = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TOutlineItem& it = outline->Item(i);
    const int64_t j0 = std::max<int64_t>(it.y0, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(it.y0) + it.dy, H);
    if (y1 <= j0) continue;
    const double p0 = (double(j0 - it.y0) + 0.5) * double(it.slope);
    // The first and the last crossing bound all others.
    const double xf = RoundEven(p0) + it.x0;
    const double xl = RoundEven((double(int64_t(it.y0) + it.dy - 1 - it.y0) + 0.5) * double(it.slope)) + it.x0;
    const double a = std::min(xf, xl), b = std::max(xf, xl);
    FCellEdges.push_back(TCellEdge{p0, double(it.slope), it.x0, int32_t(j0), int32_t(y1), it.direction,
                                   a >= 0 && b < double(W16)});
    xMin = std::min(xMin, a);
    xMax = std::max(xMax, b);
    jTop = std::min(jTop, j0);
    jBottom = std::max(jBottom, y1);
  }
  if (FCellEdges.empty()) return;
  // Columns are counted from the leftmost cell reached (shifting x by whole cells keeps every
  // offset within its cell); crossings left of the bitmap count from column 0.
  const int32_t base = xMin <= 0 ? 0 : int32_t(int64_t(xMin) >> 4);
  if (base >= width) return;
  const int32_t right =
      xMax >= double(W16) ? width - 1 : std::min(int32_t(int64_t(std::max(xMax, 0.0)) >> 4), width - 1);
  const int32_t span = right - base + 1;  // columns base .. right
  const int32_t stride = span + 1;        // and the difference right of them
  const double shift = double(base) * 16.0;
  const double w16 = double(W16) - shift;
  const int32_t widthRel = width - base;
  // Rows are accumulated edge by edge in bands that keep the cells within a cache-sized block.
  constexpr int64_t kBandCells = 1 << 16;
  const int32_t topRow = int32_t(jTop >> 4), bottomRow = int32_t((jBottom - 1) >> 4);
  const int32_t bandRows = int32_t(std::clamp<int64_t>(kBandCells / stride, 1, int64_t(bottomRow) - topRow + 1));
  if (FBand.size() < size_t(bandRows) * size_t(stride)) FBand.resize(size_t(bandRows) * size_t(stride));
  if (FBandLo.size() < size_t(bandRows)) {
    FBandLo.resize(size_t(bandRows));
    FBandHi.resize(size_t(bandRows));
  }
  uint16_t* cov = FCoverage.data();
  uint16_t* covRel = cov + base;
  int32_t covLo = INT32_MAX, covHi = -1;  // columns of cov written
  TCellEdge* edges = FCellEdges.data();
  const size_t m = FCellEdges.size();
  for (int32_t bandTop = topRow; bandTop <= bottomRow; bandTop += bandRows) {
    const int32_t rows = std::min(bandRows, bottomRow - bandTop + 1);
    const int64_t bandEnd = std::min<int64_t>((int64_t(bandTop) + rows) * 16, H);
    int32_t* lo = FBandLo.data();
    int32_t* hi = FBandHi.data();
    std::fill(lo, lo + rows, INT32_MAX);
    std::fill(hi, hi + rows, -1);
    // Each sub-scan-line's crossing adds its direction to every sub-sample at or right of it:
    // the part of its own cell to that cell, the rest of the row as a difference in the next.
#if defined(LVX_CELLS_AVX2)
    if (gCellsAvx2 && !Sse2Only)
      AccumulateBandAvx2(edges, m, bandTop, bandEnd, shift, w16, FBand.data(), stride, lo, hi);
    else
#endif
      AccumulateBand(edges, m, bandTop, bandEnd, shift, w16, FBand.data(), stride, lo, hi);
    for (int32_t r = 0; r < rows; ++r) {
      if (hi[r] < 0) continue;
      int32_t* cells = FBand.data() + size_t(r) * size_t(stride);
      // Fold the differences into coverage, clearing them, and paint the nonzero stretch.
      const int32_t end = std::min(hi[r], widthRel - 1);
      const int32_t run = FoldCells(cells, covRel, lo[r], end, sign);
      if (hi[r] > end) cells[hi[r]] = 0;
      int32_t last = end;
      if (run != 0 && end < widthRel - 1) {
        std::fill(covRel + end + 1, covRel + widthRel, uint16_t(run * sign));
        last = widthRel - 1;
      }
      int32_t first = lo[r];
      while (first <= last && covRel[first] == 0) ++first;
      while (last >= first && covRel[last] == 0) --last;
      if (first <= last)
        outline->RowPainter.Code(outline->RowPainter.Data, outline, bandTop + r, cov, last + base, first + base);
      // The coverage row is cleared once at the end: every row writes all of its own columns.
      covLo = std::min(covLo, lo[r] + base);
      covHi = std::max(covHi, last + base);
    }
  }
  if (covLo <= covHi) std::fill(cov + covLo, cov + covHi + 1, uint16_t(0));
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

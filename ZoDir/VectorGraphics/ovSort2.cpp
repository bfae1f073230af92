/*
 * Sorts elements it never sees: they are named by index, and each comparison or move goes through
 * the sorter's two callbacks. SortRange picks the method by length, and both ends lo and hi belong
 * to the range.
 */
#include "ZoDir/VectorGraphics/ovSort2.h"

void InitCallbackSorter(TCallbackSorter& sorter, void (*exchange)(void*, int32_t, int32_t), void* exchangeData,
                        int32_t (*compare)(void*, int32_t, int32_t), void* compareData) {
  sorter.Exchange = exchange;
  sorter.ExchangeData = exchangeData;
  sorter.Compare = compare;
  sorter.CompareData = compareData;
}

namespace {
inline int32_t Cmp(const TCallbackSorter& s, int32_t i, int32_t j) { return s.Compare(s.CompareData, i, j); }
inline void Xchg(const TCallbackSorter& s, int32_t i, int32_t j) { s.Exchange(s.ExchangeData, i, j); }
}  // namespace

void SortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi) {
  if (lo >= hi) return;
  if (int64_t(hi) - lo <= 15)
    SelectionSortRange(sorter, lo, hi);
  else
    QuickSortRange(sorter, lo, hi);
}

void QuickSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i = lo, j = hi;
    // Added as unsigned so that two large indices cannot overflow.
    int32_t pivot = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
    do {
      while (Cmp(sorter, i, pivot) < 0) ++i;
      while (Cmp(sorter, j, pivot) > 0) --j;
      if (i <= j) {
        // The pivot cannot be copied out, only pointed at, so its index must follow when the
        // exchange moves it. The exchange callback can be called with i equal to j.
        if (i == pivot)
          pivot = j;
        else if (j == pivot)
          pivot = i;
        Xchg(sorter, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops on the right one.
    if (lo < j) QuickSortRange(sorter, lo, j);
    if (i >= hi) break;
    lo = i;
  }
}

void SelectionSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi) {
  for (int32_t last = hi; last > lo; --last) {
    int32_t candidate = last;
    for (int32_t e = lo; e < last; ++e)
      if (Cmp(sorter, candidate, e) < 0) candidate = e;
    if (candidate != last) Xchg(sorter, candidate, last);
  }
}

// Each pass notes in m where its last exchange happened; what lies beyond is in order, so the
// range shrinks to there. A pass without exchanges makes l exceed hi, which ends the loop; sorted
// input needs one pass.
int32_t ShakerSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi) {
  int32_t exchanges = 0;
  int32_t l = lo + 1;
  int32_t m = hi;
  while (l <= hi) {
    for (int32_t k = hi; k >= l; --k)
      if (Cmp(sorter, k - 1, k) > 0) {
        Xchg(sorter, k - 1, k);
        m = k;
        ++exchanges;
      }
    l = m + 1;
    for (int32_t k = l; k <= hi; ++k)
      if (Cmp(sorter, k - 1, k) > 0) {
        Xchg(sorter, k - 1, k);
        m = k;
        ++exchanges;
      }
    hi = m - 1;
  }
  return exchanges;
}

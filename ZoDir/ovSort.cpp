/*
 * Sorts and searches any indexable collection purely through virtual calls, so the algorithms work
 * on positions and never hold an element. Sort passes the whole range to SortRange, which
 * partitions with Compare and Exchange. Find narrows a range with CompareWith and needs the
 * elements already in ascending order of that same comparison.
 */
#include "ZoDir/ovSort.h"

#include <utility>

void TSorter::Sort() {
  const int32_t n = Count();
  if (n >= 2) SortRange(0, n - 1);
}

void TSorter::SortRange(int32_t lo, int32_t hi) {
  while (lo < hi) {
    // The sum is formed unsigned, so two large indexes cannot overflow; 0 and 5 give pivot 2.
    int32_t i = lo, j = hi, p = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
    do {
      while (Compare(i, p) < 0) ++i;
      while (Compare(j, p) > 0) --j;
      if (i <= j) {
        // The pivot index follows its element.
        if (i == p) p = j;
        else if (j == p) p = i;
        Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part recurses; the right part is handled by the next turn of the outer loop.
    if (lo < j) SortRange(lo, j);
    lo = i;
  }
}

bool TSorter::Find(const void* item, int32_t& index) { return FindInRange(item, 0, Count() - 1, index); }

bool TSorter::FindInRange(const void* item, int32_t lo, int32_t hi, int32_t& index) {
  for (;;) {
    const int32_t d = hi - lo;
    // An empty range, as in an empty collection (0 to -1), makes lo the insertion position.
    if (d < 0) {
      index = lo;
      return false;
    }
    if (d == 0) {
      const int32_t c = CompareWith(item, lo);
      index = c > 0 ? lo + 1 : lo;
      return c == 0;
    }
    if (d == 1) {
      int32_t c = CompareWith(item, lo);
      if (c > 0) {
        c = CompareWith(item, hi);
        index = c > 0 ? hi + 1 : hi;
      } else {
        index = lo;
      }
      return c == 0;
    }
    const int32_t m = lo + d / 2;
    const int32_t c = CompareWith(item, m);
    // Among equal elements the first one probed wins, not necessarily the lowest.
    if (c == 0) {
      index = m;
      return true;
    }
    if (c < 0) hi = m - 1;
    else lo = m + 1;
  }
}

int32_t TListSorter::Compare(int32_t i, int32_t j) { return FCompare(FList->Get(i), FList->Get(j)); }
int32_t TListSorter::CompareWith(const void* item, int32_t j) {
  return FCompare(const_cast<TCommonObject*>(static_cast<const TCommonObject*>(item)), FList->Get(j));
}
void TListSorter::Exchange(int32_t i, int32_t j) { std::swap(FList->FItems[size_t(i)], FList->FItems[size_t(j)]); }

int32_t TListSorter2::Compare(int32_t i, int32_t j) { return FCompare(FData, FList->Get(i), FList->Get(j)); }
int32_t TListSorter2::CompareWith(const void* item, int32_t j) {
  return FCompare(FData, const_cast<TCommonObject*>(static_cast<const TCommonObject*>(item)), FList->Get(j));
}
void TListSorter2::Exchange(int32_t i, int32_t j) { std::swap(FList->FItems[size_t(i)], FList->FItems[size_t(j)]); }

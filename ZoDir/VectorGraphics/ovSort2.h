// Sorting of an index range of anything through two callbacks (compare and exchange).
#pragma once

#include <cstdint>

struct TCallbackSorter {
  // Negative when element i belongs before element j.
  int32_t (*Compare)(void* data, int32_t i, int32_t j) = nullptr;
  void* CompareData = nullptr;
  void (*Exchange)(void* data, int32_t i, int32_t j) = nullptr;
  void* ExchangeData = nullptr;
};

void InitCallbackSorter(TCallbackSorter& sorter, void (*exchange)(void*, int32_t, int32_t), void* exchangeData,
                        int32_t (*compare)(void*, int32_t, int32_t), void* compareData);
// Selection sort for at most 16 elements, quick sort above.
void SortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi);
void QuickSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi);
void SelectionSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi);
// Bidirectional bubble sort; answers the number of exchanges.
int32_t ShakerSortRange(const TCallbackSorter& sorter, int32_t lo, int32_t hi);

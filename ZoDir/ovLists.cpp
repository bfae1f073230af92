/*
 * Keeps an ordered list of object pointers in a vector whose size is the capacity, with the item
 * count held apart in FCount. Adding and inserting go through Grow, and the removing methods null
 * the cells they vacate, so cells beyond the count are null when Grow or SetCount brings them back
 * into use. The clearing methods that free items pass them one by one to ReleaseOrFree and allow
 * for a freed object touching the list again.
 */
#include "ZoDir/ovLists.h"

#include "ZoDir/ovSort.h"

#include <new>

void ReleaseOrFree(TCommonObject* object) {
  if (!object) return;
  if (auto* counted = dynamic_cast<TCommonRefObject*>(object)) counted->_Release();
  else FreeObject(object);
}

void TList::Dispose() {
  ClearNoFree();
  TCommonObject::Dispose();
}

// Repeats the growth step until the count fits: 12 full cells asked for 20 more go 12, 28, 44.
// FCount moves only after the resize has succeeded, so a failure leaves the items as they were.
bool TList::Grow(int32_t n) {
  if (n <= 0 || int64_t(FCount) + n >= MaxListSize) return false;
  const int32_t count = FCount + n;
  size_t capacity = FItems.size();
  if (capacity < size_t(count)) {
    while (capacity < size_t(count)) {
      if (capacity < 9) capacity += 4;
      else if (capacity < 65) capacity += 16;
      else capacity *= 2;
    }
    try {
      FItems.resize(capacity, nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  FCount = count;
  return true;
}

int32_t TList::Add(TCommonObject* item) {
  if (!Grow(1)) return -1;
  FItems[size_t(FCount - 1)] = item;
  return FCount - 1;
}

bool TList::Insert(int32_t index, TCommonObject* item) {
  if (index < 0 || index > FCount || !Grow(1)) return false;
  TCommonObject** cells = FItems.data();
  // Grow has already added the last cell, so the shift runs from the end down; going up would copy
  // one item over all those after it.
  for (int32_t i = FCount - 1; i > index; --i) cells[i] = cells[i - 1];
  cells[index] = item;
  return true;
}

void TList::Put(int32_t index, TCommonObject* item) {
  if (uint32_t(index) >= uint32_t(FCount)) LVX_ASSERT_FAIL("Assertion failure");
  FItems[size_t(index)] = item;
}

void TList::PutGrow(int32_t index, TCommonObject* item) {
  if (index < 0) LVX_ASSERT_FAIL("Assertion failure");
  if (index >= FCount && !Grow(index + 1 - FCount)) LVX_ASSERT_FAIL("Assertion failure");
  FItems[size_t(index)] = item;
}

void TList::Delete(int32_t index) {
  if (uint32_t(index) >= uint32_t(FCount)) return;
  TCommonObject** cells = FItems.data();
  for (int32_t i = index; i < FCount - 1; ++i) cells[i] = cells[i + 1];
  cells[--FCount] = nullptr;
}

TCommonObject* TList::Extract(int32_t index) {
  TCommonObject* item = Get(index);
  Delete(index);
  return item;
}

int32_t TList::IndexOf(const TCommonObject* item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[size_t(i)] == item) return i;
  return -1;
}

int32_t TList::Remove(TCommonObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TList::Exchange(int32_t i, int32_t j) {
  TCommonObject* a = Get(i);
  TCommonObject* b = Get(j);
  Put(i, b);
  Put(j, a);
}

void TList::SetCount(int32_t count) {
  if (count == FCount || count < 0 || count > MaxListSize - 1) return;
  if (count > FCount) {
    if (FItems.size() < size_t(count)) {
      try {
        FItems.resize(size_t(count), nullptr);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
  } else {
    for (int32_t i = count; i < FCount; ++i) FItems[size_t(i)] = nullptr;
  }
  FCount = count;
}

void TList::Clear() {
  // FCount and FItems are read afresh on each turn and the cell is null before its object goes, so
  // a freed object may look at the list, and an item it appends is released too.
  for (int32_t i = 0; i < FCount; ++i) {
    TCommonObject* item = FItems[size_t(i)];
    FItems[size_t(i)] = nullptr;
    ReleaseOrFree(item);
  }
  ClearNoFree();
}

void TList::ClearNoFree() {
  // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
  std::vector<TCommonObject*>().swap(FItems);
  FCount = 0;
}

void TList::ClearDetached() {
  std::vector<TCommonObject*> items;
  items.swap(FItems);
  const int32_t count = FCount;
  FCount = 0;
  for (int32_t i = 0; i < count; ++i) ReleaseOrFree(items[size_t(i)]);
}

void ClearListVar(TList*& list) {
  TList* held = list;
  list = nullptr;
  try {
    if (held) held->Clear();
  } catch (...) {
    list = held;
    throw;
  }
  list = held;
}

void TList::Sort(TListCompare compare) {
  MakeOwned<TListSorter>(this, compare)->Sort();
}

void TList::SortWithData(TListCompareData compare, void* data) {
  MakeOwned<TListSorter2>(this, compare, data)->Sort();
}

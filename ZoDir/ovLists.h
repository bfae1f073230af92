// TList: the growable list of object references used everywhere.
//   TOwned<TList> list = MakeOwned<TList>();
//   list->Add(item);                   // index, or -1 when the list cannot grow
//   auto* p = list->At<TPicture>(0);   // null outside 0..Count()-1
//   list->Clear();                     // releases counted items, frees the others
// Only Clear (and ClearDetached, ClearListVar) free items: Delete, Extract, Remove, Put,
// shrinking and freeing the list itself forget them. An owner of its items calls Clear before
// freeing the list. Capacity grows 4, 8, 12, 28, 44, 60, 76, 152, 304, ... (see Grow).
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

using TListCompare = int32_t (*)(TCommonObject* a, TCommonObject* b);
using TListCompareData = int32_t (*)(void* data, TCommonObject* a, TCommonObject* b);

// Releases a counted object (_Release) or frees any other; nothing for null.
void ReleaseOrFree(TCommonObject* object);

class TList : public TCommonObject {
  LVX_CLASS(TList)
  friend class TListSorter;
  friend class TListSorter2;
public:
  // The count never reaches this value.
  static constexpr int32_t MaxListSize = 134217727;

  TList() = default;
  void Dispose() override;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return int32_t(FItems.size()); }

  int32_t Add(TCommonObject* item);
  bool Insert(int32_t index, TCommonObject* item);
  TCommonObject* Get(int32_t index) const {
    return uint32_t(index) < uint32_t(FCount) ? FItems[size_t(index)] : nullptr;
  }
  template <class T>
  T* At(int32_t index) const { return static_cast<T*>(Get(index)); }
  // Replaces without freeing; an index outside the items is an assertion failure.
  void Put(int32_t index, TCommonObject* item);
  // Stores at the index, growing the count to index + 1 when needed.
  virtual void PutGrow(int32_t index, TCommonObject* item);
  void Delete(int32_t index);
  TCommonObject* Extract(int32_t index);
  int32_t Remove(TCommonObject* item);
  int32_t IndexOf(const TCommonObject* item) const;
  TCommonObject* First() const { return Get(0); }
  TCommonObject* Last() const { return Get(FCount - 1); }
  void Exchange(int32_t i, int32_t j);
  // 0..MaxListSize-1; grows the storage to exactly the new count, without the growth rule.
  void SetCount(int32_t count);
  // Adds n null cells by the growth rule; false for n <= 0 or when the count would reach
  // MaxListSize (or memory runs out).
  bool Grow(int32_t n);

  void Clear();
  void ClearNoFree();
  // The storage leaves the list first; items that the freed objects add meanwhile stay.
  void ClearDetached();

  void Sort(TListCompare compare);
  void SortWithData(TListCompareData compare, void* data);

  // First item (from index 0) that is a T or derives from it.
  template <class T>
  bool FindClass(int32_t& index) const {
    index = -1;
    return FindNextClass<T>(index);
  }
  // The next such item after index.
  template <class T>
  bool FindNextClass(int32_t& index) const {
    for (int32_t i = index < -1 ? 0 : index + 1; i < FCount; ++i)
      if (dynamic_cast<T*>(FItems[size_t(i)])) {
        index = i;
        return true;
      }
    return false;
  }

  // The cells 0..Count()-1 (for tight loops; valid until the list changes).
  TCommonObject* const* Items() const { return FItems.data(); }

private:
  std::vector<TCommonObject*> FItems;  // its size is the capacity; cells beyond the count are null
  int32_t FCount = 0;
};

// Sets the variable to null, clears the list and puts it back (also when clearing raises).
void ClearListVar(TList*& list);

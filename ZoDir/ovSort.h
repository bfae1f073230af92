// TSorter: quick sort and binary search over any indexable collection. A descendant supplies
// Count, Compare (two elements), CompareWith (an outside item against an element) and
// Exchange. TListSorter and TListSorter2 sort a TList with a compare function:
//   TListSorter s(list, CompareByName);  s.Sort();
// The sort is not stable. Find answers the insertion position that keeps the order when the
// item is missing.
#pragma once

#include "ZoDir/ovLists.h"

class TSorter : public TCommonObject {
  LVX_CLASS(TSorter)
public:
  virtual int32_t Count() = 0;
  virtual int32_t Compare(int32_t i, int32_t j) = 0;
  virtual int32_t CompareWith(const void* item, int32_t j) = 0;
  virtual void Exchange(int32_t i, int32_t j) = 0;
  virtual void Sort();
  virtual void SortRange(int32_t lo, int32_t hi);
  // Not virtual: descendants give their own typed Find (TStringList::Find of a text).
  bool Find(const void* item, int32_t& index);
  bool FindInRange(const void* item, int32_t lo, int32_t hi, int32_t& index);
};

class TListSorter : public TSorter {
  LVX_CLASS(TListSorter)
public:
  TListSorter(TList* list, TListCompare compare) : FList(list), FCompare(compare) {}
  int32_t Count() override { return FList->Count(); }
  int32_t Compare(int32_t i, int32_t j) override;
  // The item is an object.
  int32_t CompareWith(const void* item, int32_t j) override;
  void Exchange(int32_t i, int32_t j) override;
protected:
  TList* FList;
  TListCompare FCompare;
};

class TListSorter2 : public TSorter {
  LVX_CLASS(TListSorter2)
public:
  TListSorter2(TList* list, TListCompareData compare, void* data)
      : FList(list), FCompare(compare), FData(data) {}
  int32_t Count() override { return FList->Count(); }
  int32_t Compare(int32_t i, int32_t j) override;
  int32_t CompareWith(const void* item, int32_t j) override;
  void Exchange(int32_t i, int32_t j) override;
protected:
  TList* FList;
  TListCompareData FCompare;
  void* FData;
};

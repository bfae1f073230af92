/*
 * Keeps texts with attached objects as items in FItems, where a null slot stands for an empty text
 * without an object until GetItem fills it. On a sorted list AddObject inserts at the place Find
 * gives, while the other changes to texts append or overwrite first and then sort again. The
 * binary search relies on that order, so code that changes a text in a sorted list has to restore
 * it.
 */
#include "ZoDir/ovStrings.h"

TStringList::TStringList() : FItems(new TList) {}

void TStringList::Dispose() {
  // Must come before FItems is freed, because Clear walks it.
  Clear();
  FreeAndNil(FItems);
  TSorter::Dispose();
}

HRESULT TStringList::QueryInterface(const GUID& iid, void** out) {
  if (iid == IID_IStrings) {
    *out = static_cast<IStrings*>(&FStrings);
    return S_OK;
  }
  return TSorter::QueryInterface(iid, out);
}

int32_t TStringList::Compare(int32_t i, int32_t j) {
  if (i == j) return 0;
  auto* a = FItems->At<TStringItem>(i);
  auto* b = FItems->At<TStringItem>(j);
  // Null slots sort before all items and equal one another.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return CompareStrings(a->Text, b->Text);
}

int32_t TStringList::CompareWith(const void* item, int32_t j) {
  // The item is a WideString, not a list item; both Find methods pass the address of their text.
  const WideString& text = *static_cast<const WideString*>(item);
  auto* b = FItems->At<TStringItem>(j);
  if (!b) return text.empty() ? 0 : 1;
  if (text.empty()) return -1;
  return CompareStrings(text, b->Text);
}

void TStringList::Exchange(int32_t i, int32_t j) { FItems->Exchange(i, j); }

void TStringList::SortRange(int32_t lo, int32_t hi) {
  // Bounds are cut to the list; an empty list gives hi = -1 and nothing is sorted.
  if (lo < 0) lo = 0;
  if (hi > Count() - 1) hi = Count() - 1;
  TSorter::SortRange(lo, hi);
}

TStringItem* TStringList::NewItem(int32_t) { return new TStringItem; }

bool TStringList::SameText(const WideString& a, const WideString& b) { return a == b; }

int32_t TStringList::CompareStrings(const WideString& a, const WideString& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TStringList::SetCount(int32_t count) {
  if (count < 0 || count > TList::MaxListSize - 1) return;
  for (int32_t i = count; i < FItems->Count(); ++i) {
    TCommonObject* item = FItems->Get(i);
    // The slot is emptied before the item is freed, so the list never holds a dangling pointer.
    FItems->Put(i, nullptr);
    FreeObject(item);
  }
  FItems->SetCount(count);
}

TStringItem* TStringList::GetItem(int32_t index) {
  // The unsigned comparison also rejects negative indexes, since -1 becomes 4294967295.
  if (uint32_t(index) >= uint32_t(FItems->Count())) return nullptr;
  auto* item = FItems->At<TStringItem>(index);
  // Asking for an item creates it, unlike Get and GetObject, which leave a null slot as it is.
  if (!item) {
    item = NewItem(index);
    FItems->Put(index, item);
  }
  return item;
}

WideString TStringList::Get(int32_t index) {
  auto* item = FItems->At<TStringItem>(index);
  return item ? item->Text : WideString();
}

TCommonObject* TStringList::GetObject(int32_t index) const {
  auto* item = FItems->At<TStringItem>(index);
  return item ? item->Object : nullptr;
}

void TStringList::Put(int32_t index, const WideString& text) {
  TStringItem* item = GetItem(index);
  if (!item) return;
  item->SetText(text);
  // Sorting may move the text, so index need not refer to it afterwards.
  if (FSorted) Sort();
}

void TStringList::Clear() {
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TCommonObject* item = FItems->Get(i);
    FItems->Put(i, nullptr);
    FreeObject(item);
  }
  FItems->ClearNoFree();
}

// The items are removed whatever the flag says; it decides only whether their objects are released
// first. An object held by two items would be released twice, so each must appear once.
void TStringList::ClearObjects(bool freeObjects) {
  if (freeObjects) {
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      auto* item = FItems->At<TStringItem>(i);
      if (!item || !item->Object) continue;
      TCommonObject* object = item->Object;
      item->SetObject(nullptr);
      ReleaseOrFree(object);
    }
  }
  Clear();
}

void TStringList::Assign(TStringList* other) {
  if (other == this) return;
  SetCount(other->Count());
  for (int32_t i = 0; i < other->Count(); ++i) {
    TStringItem* item = GetItem(i);
    if (auto* source = other->FItems->At<TStringItem>(i)) {
      item->Assign(source);
    } else {
      // Items kept from before are reused, so an empty source slot has to wipe the old text and
      // object.
      item->SetText(WideString());
      item->SetObject(nullptr);
    }
  }
  if (FSorted) Sort();
}

void TStringList::AssignStrings(IStrings* strings) {
  if (strings == &FStrings) return;
  const int32_t n = strings->Count();
  SetCount(n);
  // Only texts are set here; objects of reused items are not touched. The check against Count()
  // covers a size that SetCount refused.
  for (int32_t i = 0; i < n && i < Count(); ++i) GetItem(i)->SetText(strings->Get(i));
  if (FSorted) Sort();
}

void TStringList::AddList(TStringList* other) {
  // The count is fixed before the loop, so adding a list to itself ends: 3 items become 6.
  const int32_t n = other->Count();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = FItems->Add(nullptr);
    if (at < 0) break;
    TStringItem* item = GetItem(at);
    item->SetText(other->Get(i));
    item->SetObject(other->GetObject(i));
  }
  if (FSorted) Sort();
}

void TStringList::AddStrings(IStrings* strings) {
  const int32_t n = strings->Count();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = FItems->Add(nullptr);
    if (at < 0) break;
    GetItem(at)->SetText(strings->Get(i));
  }
  if (FSorted) Sort();
}

int32_t TStringList::Add(const WideString& text) { return AddObject(text, nullptr); }

int32_t TStringList::AddObject(const WideString& text, TCommonObject* object) {
  int32_t index;
  if (FSorted) {
    // The result is ignored because index is a valid insertion place either way; a duplicate goes
    // in front of the equal item found.
    Find(text, index);
    if (!FItems->Insert(index, nullptr)) return -1;
  } else {
    index = FItems->Add(nullptr);
    if (index < 0) return -1;
  }
  TStringItem* item = GetItem(index);
  item->SetText(text);
  item->SetObject(object);
  return index;
}

bool TStringList::Insert(int32_t index, const WideString& text) {
  if (!FItems->Insert(index, nullptr)) return false;
  GetItem(index)->SetText(text);
  // On a sorted list the requested index is only temporary.
  if (FSorted) Sort();
  return true;
}

TCommonObject* TStringList::Delete(int32_t index) {
  auto* item = FItems->At<TStringItem>(index);
  FItems->Delete(index);
  if (!item) return nullptr;
  // Read before the item is freed; the object is handed to the caller, who must deal with it.
  TCommonObject* object = item->Object;
  FreeObject(item);
  return object;
}

TCommonObject* TStringList::ExtractObject(int32_t index) { return Delete(index); }

int32_t TStringList::IndexOf(const WideString& text) {
  if (FSorted) {
    int32_t index;
    // With duplicates this may be any of the equal items, while the scan below gives the first.
    return Find(text, index) ? index : -1;
  }
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    auto* item = FItems->At<TStringItem>(i);
    if (item ? SameText(item->Text, text) : text.empty()) return i;
  }
  return -1;
}

bool TStringList::Find(const WideString& text, int32_t& index) {
  // The base is named because this class's own FindInRange, which takes a text, hides it.
  return TSorter::FindInRange(&text, 0, Count() - 1, index);
}

bool TStringList::FindInRange(const WideString& text, int32_t lo, int32_t hi, int32_t& index) {
  if (lo < 0) lo = 0;
  if (hi > Count() - 1) hi = Count() - 1;
  return TSorter::FindInRange(&text, lo, hi, index);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == FSorted) return;
  FSorted = sorted;
  // Switching sorting off leaves the present order in place.
  if (sorted) Sort();
}

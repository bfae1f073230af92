// TStringList: a list of wide texts, each with an optional object (not owned), unsorted or
// kept sorted (ordinal, by UTF-16 unit values; Find is a binary search):
//   TOwned<TStringList> names = MakeOwned<TStringList>();
//   names->SetSorted(true);
//   names->AddObject(u"b", obj);             // the index where it went
//   int32_t i; if (names->Find(u"b", i)) ...
//   names->ClearObjects(true);               // releases or frees the objects, then Clear
// Freeing the list frees its items but never their objects. Any list of texts can be passed
// as an IStrings (Strings()); the interface does not own the list.
#pragma once

#include "ZoDir/ovLists.h"
#include "ZoDir/ovSort.h"

// {AE4B9CC2-64FF-4D3A-A762-1A0AB6FDBD93}
inline constexpr GUID IID_IStrings = {
    0xAE4B9CC2, 0x64FF, 0x4D3A, {0xA7, 0x62, 0x1A, 0x0A, 0xB6, 0xFD, 0xBD, 0x93}};

class IStrings {
public:
  virtual int32_t Count() = 0;
  virtual void SetCount(int32_t count) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const WideString& text) = 0;
  virtual bool Insert(int32_t index, const WideString& text) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void AssignStrings(IStrings* strings) = 0;
  virtual WideString Get(int32_t index) = 0;
  virtual void Put(int32_t index, const WideString& text) = 0;
protected:
  ~IStrings() = default;
};

class TStringItem : public TCommonObject {
  LVX_CLASS(TStringItem)
public:
  WideString Text;
  TCommonObject* Object = nullptr;  // not owned
  virtual void SetText(const WideString& text) { Text = text; }
  virtual void SetObject(TCommonObject* object) { Object = object; }
  virtual void Assign(const TStringItem* other) {
    SetText(other->Text);
    SetObject(other->Object);
  }
};

class TStringList : public TSorter {
  LVX_CLASS(TStringList)
public:
  TStringList();
  void Dispose() override;

  int32_t Count() override { return FItems->Count(); }
  int32_t Compare(int32_t i, int32_t j) override;
  // The item is a const WideString*.
  int32_t CompareWith(const void* item, int32_t j) override;
  void Exchange(int32_t i, int32_t j) override;
  // Lo and Hi are clamped to 0..Count()-1.
  void SortRange(int32_t lo, int32_t hi) override;

  virtual TStringItem* NewItem(int32_t index);
  virtual bool SameText(const WideString& a, const WideString& b);
  virtual int32_t CompareStrings(const WideString& a, const WideString& b);
  // Shrinking frees the dropped items (not their objects); growing adds empty cells.
  virtual void SetCount(int32_t count);
  // Null outside the list; an empty cell gets its item here.
  virtual TStringItem* GetItem(int32_t index);
  virtual WideString Get(int32_t index);
  virtual void Put(int32_t index, const WideString& text);
  virtual void Clear();
  virtual void ClearObjects(bool freeObjects);
  virtual void Assign(TStringList* other);
  virtual void AssignStrings(IStrings* strings);
  virtual void AddList(TStringList* other);
  virtual void AddStrings(IStrings* strings);
  virtual int32_t Add(const WideString& text);
  virtual int32_t AddObject(const WideString& text, TCommonObject* object);
  virtual bool Insert(int32_t index, const WideString& text);
  // Both remove the cell, free its item and return the item's object.
  virtual TCommonObject* Delete(int32_t index);
  virtual TCommonObject* ExtractObject(int32_t index);
  virtual int32_t IndexOf(const WideString& text);
  virtual bool Find(const WideString& text, int32_t& index);
  virtual bool FindInRange(const WideString& text, int32_t lo, int32_t hi, int32_t& index);

  using TCommonObject::GetObject;
  TCommonObject* GetObject(int32_t index) const;
  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  IStrings* Strings() { return &FStrings; }
  TList* Items() const { return FItems; }
  HRESULT QueryInterface(const GUID& iid, void** out) override;

private:
  class TStringsAdapter final : public IStrings {
  public:
    explicit TStringsAdapter(TStringList* list) : FList(list) {}
    int32_t Count() override { return FList->Count(); }
    void SetCount(int32_t count) override { FList->SetCount(count); }
    void Clear() override { FList->Clear(); }
    int32_t Add(const WideString& text) override { return FList->Add(text); }
    bool Insert(int32_t index, const WideString& text) override { return FList->Insert(index, text); }
    void Delete(int32_t index) override { FList->Delete(index); }
    void AssignStrings(IStrings* strings) override { FList->AssignStrings(strings); }
    WideString Get(int32_t index) override { return FList->Get(index); }
    void Put(int32_t index, const WideString& text) override { FList->Put(index, text); }
  private:
    TStringList* FList;
  };

  TList* FItems;
  bool FSorted = false;
  TStringsAdapter FStrings{this};
};

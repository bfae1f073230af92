// THashList: a string-keyed hash table whose entries (TKeyItem) are lists of objects, with a
// one-entry lookup cache, so "exists, then find, then add" of one key hashes it once:
//   TOwned<THashList> h = MakeOwned<THashList>(251);
//   TKeyItem* k = h->FindOrAdd(u"Name");   k->Add(value);
//   h->Clear(true);                        // frees the key items and their values
// Keys compare exactly (case-sensitive). Freeing the hash list frees the key items but not
// their values. Lookups write the cache: one thread at a time.
//
// TIntHashList: a small string-to-integer table (single-byte keys, items never removed).
#pragma once

#include "ZoDir/ovHashUtils.h"
#include "ZoDir/ovLists.h"

#include <vector>

class THashList;
class TKeyItem;

// One bucket: the chain of key items, oldest first.
class THashItem : public TCommonObject {
  LVX_CLASS(THashItem)
public:
  explicit THashItem(THashList* owner) : Owner(owner) {}
  THashList* Owner;
  TKeyItem* First = nullptr;
  TKeyItem* Last = nullptr;
};

// The values of one key; links itself at the newest end of its bucket's chain when made and
// unlinks itself when freed.
class TKeyItem : public TList {
  LVX_CLASS(TKeyItem)
public:
  TKeyItem(THashItem* bucket, const WideString& key);
  void Dispose() override;

  const WideString& Key() const { return FKey; }
  THashItem* Bucket() const { return FBucket; }
  TKeyItem* Prev() const { return FPrev; }
  TKeyItem* Next() const { return FNext; }

private:
  void Unlink();
  THashItem* FBucket;
  TKeyItem* FPrev = nullptr;
  TKeyItem* FNext = nullptr;
  WideString FKey;
};

class THashList : public TCommonObject {
  LVX_CLASS(THashList)
public:
  explicit THashList(int32_t bucketCount);
  void Dispose() override;

  virtual uint32_t HashOf(const WideString& key);
  // The bucket of a hash (made on first use).
  virtual THashItem* GetBucket(uint32_t hash);
  virtual TKeyItem* NewKeyItem(THashItem* bucket, const WideString& key);
  // Called by a key item that is being freed.
  virtual void ItemRemoved(TKeyItem* item);
  virtual bool Exists(const WideString& key);
  virtual TKeyItem* FindOrAdd(const WideString& key);
  virtual TKeyItem* FindOrAddEx(const WideString& key, bool& added);
  virtual bool Find(const WideString& key, TKeyItem*& item);
  TKeyItem* Find(const WideString& key) {
    TKeyItem* item;
    Find(key, item);
    return item;
  }
  // Frees the key item of the key when there is one.
  bool Remove(const WideString& key);
  // Frees every key item (with freeValues, its values are cleared first); buckets stay.
  void Clear(bool freeValues);

  int32_t BucketCount() const { return int32_t(FBuckets.size()); }
  THashItem* BucketAt(int32_t index) const { return FBuckets[size_t(index)]; }

protected:
  TKeyItem* Lookup(const WideString& key);
  std::vector<THashItem*> FBuckets;
  WideString FCacheKey;
  THashItem* FCacheBucket = nullptr;  // the cache is valid while this is set
  TKeyItem* FCacheItem = nullptr;
};

struct TIntHashItem {
  AnsiString Key;
  uint32_t Hash = 0;
  int32_t Value = 0;
  int32_t Next = -1;  // next item of the same chain, -1 at the end
  int32_t Head = 0;   // 1 + first item of the chain numbered like this cell, 0 when empty
};

struct TIntHashList {
  std::vector<TIntHashItem> Items;  // its size is the capacity
  int32_t Capacity = 0;             // a power of two
  int32_t Count = 0;

  int32_t GetValue(const AnsiString& key, int32_t defaultValue) const;
  void SetValue(const AnsiString& key, int32_t value);
  // Index of the key's item or -1.
  int32_t IndexOf(const AnsiString& key, uint32_t hash) const;
};

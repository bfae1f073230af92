/*
 * Implements two string-keyed hash tables with chained buckets. THashList picks a bucket by the
 * hash modulo the bucket count and walks its key items, which link and unlink themselves. It
 * remembers the last lookup, misses included, so that FindOrAddEx can add straight into the bucket
 * just searched; a freed item reports to ItemRemoved, which drops the cache if it holds that item.
 * TIntHashList keeps its items in one array chained by index, and doubles and relinks it when
 * full.
 */
#include "ZoDir/ovHashLists.h"

// ---- TKeyItem ----------------------------------------------------------------------------

TKeyItem::TKeyItem(THashItem* bucket, const WideString& key) : FBucket(bucket), FKey(key) {
  if (!bucket) LVX_ASSERT_FAIL("Assertion failure");
  FPrev = bucket->Last;
  if (FPrev) FPrev->FNext = this;
  else bucket->First = this;
  bucket->Last = this;
}

// Both neighbours, or the bucket's ends, must point back at this item before they are changed.
// FBucket is null afterwards, which tells Dispose that there is nothing left to unlink.
void TKeyItem::Unlink() {
  if (!FBucket) LVX_ASSERT_FAIL("Assertion failure");
  if ((FPrev ? FPrev->FNext : FBucket->First) != this || (FNext ? FNext->FPrev : FBucket->Last) != this)
    LVX_ASSERT_FAIL("Assertion failure");
  (FPrev ? FPrev->FNext : FBucket->First) = FNext;
  (FNext ? FNext->FPrev : FBucket->Last) = FPrev;
  FPrev = FNext = nullptr;
  THashItem* bucket = FBucket;
  FBucket = nullptr;
  if (bucket->Owner) bucket->Owner->ItemRemoved(this);
}

void TKeyItem::Dispose() {
  if (FBucket) Unlink();
  TList::Dispose();
}

// ---- THashList ---------------------------------------------------------------------------

THashList::THashList(int32_t bucketCount) : FBuckets(size_t(bucketCount < 1 ? 1 : bucketCount), nullptr) {}

void THashList::Dispose() {
  // Items go before their buckets, because each one unlinks itself from its bucket while being
  // freed.
  Clear(false);
  for (THashItem*& bucket : FBuckets) FreeAndNil(bucket);
  FCacheBucket = nullptr;
  TCommonObject::Dispose();
}

uint32_t THashList::HashOf(const WideString& key) { return ::HashOf(key); }

THashItem* THashList::GetBucket(uint32_t hash) {
  THashItem*& cell = FBuckets[hash % FBuckets.size()];
  if (!cell) cell = new THashItem(this);
  return cell;
}

TKeyItem* THashList::NewKeyItem(THashItem* bucket, const WideString& key) { return new TKeyItem(bucket, key); }

void THashList::ItemRemoved(TKeyItem* item) {
  if (FCacheBucket && FCacheItem == item) {
    FCacheBucket = nullptr;
    FCacheItem = nullptr;
  }
}

TKeyItem* THashList::Lookup(const WideString& key) {
  if (FCacheBucket && key == FCacheKey) return FCacheItem;
  FCacheKey = key;
  // The cache stays invalid until the bucket is set again below, so an exception in between cannot
  // leave the new key paired with the old item.
  FCacheBucket = nullptr;
  THashItem* bucket = GetBucket(HashOf(key));
  TKeyItem* item = bucket->First;
  while (item && item->Key() != key) item = item->Next();
  FCacheItem = item;
  FCacheBucket = bucket;
  return item;
}

bool THashList::Exists(const WideString& key) { return Lookup(key) != nullptr; }

bool THashList::Find(const WideString& key, TKeyItem*& item) {
  item = Lookup(key);
  return item != nullptr;
}

TKeyItem* THashList::FindOrAddEx(const WideString& key, bool& added) {
  TKeyItem* item = Lookup(key);
  added = item == nullptr;
  if (added) {
    item = NewKeyItem(FCacheBucket, key);
    // This replaces the cached miss; otherwise the next lookup of the key would still answer null.
    FCacheItem = item;
  }
  return item;
}

TKeyItem* THashList::FindOrAdd(const WideString& key) {
  bool added;
  return FindOrAddEx(key, added);
}

bool THashList::Remove(const WideString& key) {
  TKeyItem* item = Lookup(key);
  if (!item) return false;
  FreeObject(item);
  return true;
}

void THashList::Clear(bool freeValues) {
  for (size_t b = FBuckets.size(); b-- > 0;) {
    THashItem* bucket = FBuckets[b];
    if (!bucket) continue;
    // Freeing an item moves First on to the next one, which is what ends the loop.
    while (TKeyItem* item = bucket->First) {
      if (freeValues) item->Clear();
      FreeObject(item);
    }
  }
}

// ---- TIntHashList ------------------------------------------------------------------------

int32_t TIntHashList::IndexOf(const AnsiString& key, uint32_t hash) const {
  if (Capacity == 0) return -1;
  // The mask works as a remainder because the capacity is a power of two: hash 19 with 16 cells
  // gives cell 3. Head is an index plus one, so an empty chain starts at -1.
  for (int32_t i = Items[hash & uint32_t(Capacity - 1)].Head - 1; i >= 0; i = Items[size_t(i)].Next)
    if (Items[size_t(i)].Hash == hash && Items[size_t(i)].Key == key) return i;
  return -1;
}

int32_t TIntHashList::GetValue(const AnsiString& key, int32_t defaultValue) const {
  const int32_t i = IndexOf(key, HashOfA(key));
  return i < 0 ? defaultValue : Items[size_t(i)].Value;
}

void TIntHashList::SetValue(const AnsiString& key, int32_t value) {
  const uint32_t hash = HashOfA(key);
  const int32_t found = IndexOf(key, hash);
  if (found >= 0) {
    Items[size_t(found)].Value = value;
    return;
  }
  // An item's chain depends on the capacity: hash 19 moves from cell 3 to cell 19 when 16 grows to
  // 32. All chains are therefore rebuilt, using the stored hashes.
  if (Count >= Capacity) {
    const int32_t capacity = Capacity == 0 ? 16 : Capacity * 2;
    if (capacity & (capacity - 1)) LVX_ASSERT_FAIL("Assertion failure");
    Items.resize(size_t(capacity));
    Capacity = capacity;
    for (TIntHashItem& item : Items) item.Head = 0;
    for (int32_t i = 0; i < Count; ++i) {
      TIntHashItem& head = Items[Items[size_t(i)].Hash & uint32_t(capacity - 1)];
      Items[size_t(i)].Next = head.Head - 1;
      head.Head = i + 1;
    }
  }
  const int32_t index = Count++;
  TIntHashItem& item = Items[size_t(index)];
  item.Key = key;
  item.Hash = hash;
  item.Value = value;
  // A cell serves two purposes: its key, value and Next belong to the item stored there, its Head
  // to the chain of that number.
  TIntHashItem& head = Items[hash & uint32_t(Capacity - 1)];
  item.Next = head.Head - 1;
  head.Head = index + 1;
}

/*
 * Checks the string hash against a plain reference version, then the two hash containers built for
 * string keys. THashList chains its key items in buckets, oldest first, and remembers the last
 * lookup so that repeated calls with one key hash it once. Key items can be freed directly, which
 * has to unlink them from their chain and from that cache. The values added to a key item belong
 * to the caller unless Clear(true) is asked to free them.
 */
#include "ZoDir/ovHashLists.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TrackedObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The classic ELF hash, written out step by step. The top four bits are folded back in and then
// cleared, so a result stays below 1 << 28.
uint32_t ReferenceElf(const std::string& bytes) {
  uint32_t h = 0;
  for (unsigned char c : bytes) {
    h = h * 16 + c;
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Counts the hash computations, which makes a hit in the lookup cache visible to the test.
class TCountingHashList : public THashList {
  LVX_CLASS(TCountingHashList)
public:
  using THashList::THashList;
  int Hashes = 0;
  uint32_t HashOf(const WideString& key) override {
    ++Hashes;
    return THashList::HashOf(key);
  }
};

int32_t KeyItemCount(THashList& h) {
  int32_t n = 0;
  // Buckets are made on demand, so BucketAt may return null.
  for (int32_t b = 0; b < h.BucketCount(); ++b)
    if (THashItem* bucket = h.BucketAt(b))
      for (TKeyItem* k = bucket->First; k; k = k->Next()) ++n;
  return n;
}

}  // namespace

TEST(HashOf, ElfForms) {
  for (const std::string s : {"", "A", "Abc", "a much longer key than seven characters", "\xff\xfe\x80zz"}) {
    EXPECT_EQ(HashOfA(s), ReferenceElf(s)) << s;
    EXPECT_LT(HashOfA(s), 1u << 28);
    WideString w(s.begin(), s.end());
    // Where char is signed, a byte such as 0xFF widens to 0xFFFF; the cast brings it back to
    // 0x00FF.
    for (auto& ch : w) ch = char16_t(uint8_t(ch));
    EXPECT_EQ(HashOf(w), ReferenceElf(s)) << s;
  }
  // Only the low byte of each unit counts.
  EXPECT_EQ(HashOf(u"\u0141bc"), HashOf(u"Abc"));
  EXPECT_EQ(HashOf(u"Section", 9973), HashOf(u"Section") % 9973);
  TDebugCapture capture;
  EXPECT_THROW(HashOf(u"x", 0), EAbort);  // no division by zero
}

TEST(HashList, LookupCacheAndBuckets) {
  auto h = MakeOwned<TCountingHashList>(251);
  // Hashes 251 and 502 (31 * 16 + 6) land in bucket 0.
  const WideString k251(1, char16_t(251)), k502 = {char16_t(31), char16_t(6)};
  // A single character hashes to its own code. 502 is 2 * 251, so both keys have remainder 0 and
  // share a chain.
  ASSERT_EQ(HashOf(k251), 251u);
  ASSERT_EQ(HashOf(k502), 502u);
  TKeyItem* a = h->FindOrAdd(k251);
  TKeyItem* b = h->FindOrAdd(k502);
  ASSERT_NE(h->BucketAt(0), nullptr);
  EXPECT_EQ(h->BucketAt(0)->First, a);  // oldest first
  EXPECT_EQ(h->BucketAt(0)->Last, b);
  EXPECT_EQ(a->Next(), b);
  EXPECT_EQ(h->Find(k251), a);

  // Missing key, then FindOrAdd of the same key: one hash, one key item.
  h->Hashes = 0;
  EXPECT_FALSE(h->Exists(u"Abc"));
  // Starts as a non-null dummy to prove that a miss sets it to null.
  TKeyItem* found = reinterpret_cast<TKeyItem*>(1);
  EXPECT_FALSE(h->Find(u"Abc", found));
  EXPECT_EQ(found, nullptr);
  bool added = false;
  TKeyItem* abc = h->FindOrAddEx(u"Abc", added);
  EXPECT_TRUE(added);
  EXPECT_EQ(h->FindOrAddEx(u"Abc", added), abc);
  EXPECT_FALSE(added);
  EXPECT_TRUE(h->Exists(u"Abc"));
  // The miss is cached too: all the calls since the reset share one hash, even the one that added
  // the key.
  EXPECT_EQ(h->Hashes, 1);
  EXPECT_EQ(KeyItemCount(*h), 3);

  // Case matters.
  EXPECT_FALSE(h->Exists(u"abc"));
  EXPECT_NE(h->FindOrAdd(u"abc"), abc);
  EXPECT_EQ(KeyItemCount(*h), 4);

  // Removing or freeing the cached item empties the cache.
  EXPECT_EQ(h->Find(u"Abc"), abc);
  EXPECT_TRUE(h->Remove(u"Abc"));
  EXPECT_FALSE(h->Remove(u"Abc"));
  EXPECT_EQ(h->Find(u"Abc"), nullptr);
  TKeyItem* again = h->FindOrAdd(u"Abc");
  // The freed item is the cached one; a stale cache would make the next Find return a dangling
  // pointer.
  FreeObject(again);
  EXPECT_EQ(h->Find(u"Abc"), nullptr);

  // Freeing the middle item of a chain relinks its neighbours.
  TKeyItem* c = h->FindOrAdd(WideString{char16_t(47), char16_t(9)});  // 761: bucket 8
  (void)c;
  TKeyItem* z = h->FindOrAdd(WideString{char16_t(62), char16_t(12)});  // 1004 = 251 * 4: bucket 0
  // Bucket 0 now holds a, b and z in that order, so b has a neighbour on either side.
  FreeObject(b);
  EXPECT_EQ(a->Next(), z);
  EXPECT_EQ(z->Prev(), a);
  EXPECT_EQ(h->BucketAt(0)->Last, z);
}

TEST(HashList, ClearAndFreeOwnership) {
  int freed = 0;
  auto h = MakeOwned<THashList>(0);  // one bucket at least
  // A size of 0 is raised to 1, as a hash modulo 0 is undefined. Both keys below therefore share
  // one bucket.
  EXPECT_EQ(h->BucketCount(), 1);
  h->FindOrAdd(u"x")->Add(new TTrackedPlain(&freed));
  h->FindOrAdd(u"y")->Add(new TTrackedPlain(&freed));
  h->Clear(true);
  EXPECT_EQ(freed, 2);
  EXPECT_FALSE(h->Exists(u"x"));
  EXPECT_NE(h->BucketAt(0), nullptr);  // buckets stay

  auto* kept = new TTrackedPlain(&freed);
  h->FindOrAdd(u"x")->Add(kept);
  h->Clear(false);
  EXPECT_EQ(freed, 2);
  h->FindOrAdd(u"x")->Add(kept);
  h.reset();  // frees key items, not values
  EXPECT_EQ(freed, 2);
  // Neither Clear(false) nor the list's destruction freed it, so the test does.
  FreeObject(kept);
}

TEST(IntHashList, GrowsByPowersOfTwo) {
  TIntHashList list;
  EXPECT_EQ(list.GetValue("missing", -7), -7);
  for (int i = 0; i < 17; ++i) list.SetValue("key" + std::to_string(i), i * 10);
  // Seventeen entries no longer fit in 16, and the next power of two is 32. All must still be
  // found after the growth.
  EXPECT_EQ(list.Capacity, 32);
  EXPECT_EQ(list.Count, 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(list.GetValue("key" + std::to_string(i), -1), i * 10);
  // Setting an existing key replaces its value without adding an entry. Keys are case-sensitive.
  list.SetValue("key3", 99);
  EXPECT_EQ(list.Count, 17);
  EXPECT_EQ(list.GetValue("key3", -1), 99);
  EXPECT_EQ(list.GetValue("KEY3", -1), -1);
}

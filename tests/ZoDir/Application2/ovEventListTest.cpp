/*
 * Tests how an event list stores handlers by id and calls them. Ids map to buckets by remainder,
 * so different ids can share a bucket and a fire must still reach only its own id. Named probes
 * write to one shared log, which shows who was called and in what order. Their During hook lets a
 * handler change the list or throw in the middle of a fire.
 */
#include "ZoDir/Application2/ovEventList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct THandlerProbe {
  std::vector<std::string>* Log;
  std::string Name;
  std::function<void()> During;
  void Handle(TCommonObject*, int32_t id, TCommonObject*) {
    // Logged before During runs, so a handler that throws or changes the list still shows up in
    // the log.
    Log->push_back(Name + std::to_string(id));
    if (During) During();
  }
  // The handler is tied to this probe's address: another probe gives a different handler, and this
  // one must stay in place while subscribed.
  TEventHandler H() { return EventHandlerOf<THandlerProbe, &THandlerProbe::Handle>(this); }
};

struct TEventListTest : testing::Test {
  TOwned<TEventList> List{TEventList::Create()};
  std::vector<std::string> Log;
  THandlerProbe A{&Log, "A", {}}, B{&Log, "B", {}}, C{&Log, "C", {}};
};

TEST(TEventListBuckets, CountIsClampedAndIdsShareBuckets) {
  // The count is held between 1 and 4096: 0 and -5 become 1, and 5000 becomes 4096.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {-5, 1}, {16, 16}, {5000, 4096}};
  for (auto [asked, got] : cases) {
    TOwned<TEventList> l(new TEventList(asked));
    EXPECT_EQ(l->BucketCount(), got) << asked;
  }
  TOwned<TEventList> large(TEventList::CreateLarge());
  EXPECT_EQ(large->NewEventId(), 1);
  EXPECT_EQ(large->BucketIndex(1), large->BucketIndex(4097));
  TOwned<TEventList> small(TEventList::Create());
  EXPECT_EQ(small->BucketIndex(1), small->BucketIndex(17));
  // The id is taken as unsigned, so -1 lands in bucket 15 and not at a negative index.
  EXPECT_EQ(small->BucketIndex(-1), int32_t(0xFFFFFFFFu % 16));
}

TEST_F(TEventListTest, OrderDoubleSubscriptionAndUnsubscribe) {
  List->Subscribe(3, A.H());
  List->Subscribe(3, B.H());
  List->Subscribe(3, C.H());
  List->Subscribe(3, A.H());  // twice: called twice
  List->Fire(nullptr, 3, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A3", "B3", "C3", "A3"}));
  Log.clear();
  // Had the older one gone instead, the next fire would log B3, C3, A3.
  List->Unsubscribe(3, A.H());  // only the newer one goes
  List->Unsubscribe(3, THandlerProbe{&Log, "Z", {}}.H());  // never subscribed (other object): nothing
  List->Fire(nullptr, 3, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A3", "B3", "C3"}));
  Log.clear();
  List->Fire(nullptr, 19, nullptr);  // same bucket, other id
  EXPECT_TRUE(Log.empty());
}

TEST_F(TEventListTest, ChangesDuringAFire) {
  List->SubscribeMany({4}, A.H());
  List->Subscribe(4, B.H());
  List->Subscribe(4, C.H());
  THandlerProbe late{&Log, "late", {}};
  A.During = [&] {
    List->Unsubscribe(4, C.H());
    List->Subscribe(4, late.H());
  };
  List->Fire(nullptr, 4, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A4", "B4"}));  // C gone, the newcomer waits
  Log.clear();
  A.During = nullptr;
  List->Clear();
  List->Subscribe(4, A.H());
  List->Subscribe(4, C.H());
  // A has already run when C removes it, so it is still in the log, and the fire must survive
  // losing an item it has passed.
  C.During = [&] { List->Unsubscribe(4, A.H()); };
  List->Fire(nullptr, 4, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A4", "C4"}));
}

TEST_F(TEventListTest, AnExceptionStopsTheFireAndReachesTheCaller) {
  List->Subscribe(5, A.H());
  List->Subscribe(5, B.H());
  List->Subscribe(5, C.H());
  B.During = [] { throw Exception("boom"); };
  EXPECT_THROW(List->Fire(nullptr, 5, nullptr), Exception);
  EXPECT_EQ(Log, (std::vector<std::string>{"A5", "B5"}));
  // the references of the fire were released: unsubscribing frees the items
  List->UnsubscribeMany({5, 5, 5}, A.H());
  List->Unsubscribe(5, B.H());
  List->Unsubscribe(5, C.H());
  EXPECT_EQ(List->BucketArrayLength(), 5);  // the emptied last bucket is cut off
  Log.clear();
  List->Fire(nullptr, 5, nullptr);
  EXPECT_TRUE(Log.empty());
}

TEST_F(TEventListTest, SubscribeNewAndTheShrinkingBucketArray) {
  const int32_t id = List->SubscribeNew(A.H());
  EXPECT_EQ(id, 1);
  List->Subscribe(9, B.H());
  EXPECT_EQ(List->BucketArrayLength(), 10);
  List->Unsubscribe(9, B.H());
  // Just the emptied bucket at the end is cut: 10 becomes 9, although buckets 2 to 8 are empty
  // too.
  EXPECT_EQ(List->BucketArrayLength(), 9);
  List->Unsubscribe(1, A.H());
  List->Fire(nullptr, 1, nullptr);
  EXPECT_TRUE(Log.empty());
}

}  // namespace

/*
 * Checks the growth, index and ownership rules of the object list, then the sorting and binary
 * search it shares a header group with. The list holds bare pointers, and who frees an item
 * depends on the call: Clear and its relatives free or release the items, while SetCount, Remove,
 * Extract and ClearNoFree only forget them. The tracked objects count how often they are freed,
 * which is how the tests see the difference. Tests that own their items therefore empty the list
 * with ClearNoFree before the owners go out of scope.
 */
#include "ZoDir/ovLists.h"
#include "ZoDir/ovSort.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TrackedObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The cast is unchecked, so the helpers built on it work only for lists that hold nothing but
// TTrackedPlain items, without nulls.
TTrackedPlain* Val(TCommonObject* o) { return static_cast<TTrackedPlain*>(o); }

int32_t CompareValues(TCommonObject* a, TCommonObject* b) { return Val(a)->Value - Val(b)->Value; }
// The data pointer leads to a counter, which proves that SortWithData passes it through; b minus a
// gives descending order.
int32_t CompareValuesDesc(void* data, TCommonObject* a, TCommonObject* b) {
  ++*static_cast<int*>(data);
  return Val(b)->Value - Val(a)->Value;
}

std::vector<int> Values(const TList& list) {
  std::vector<int> v;
  for (int32_t i = 0; i < list.Count(); ++i) v.push_back(Val(list.Get(i))->Value);
  return v;
}

// Every cell from the count to the capacity must be null.
bool TailIsNull(const TList& list) {
  // Reads the cells directly, because Get answers null for an index past the count whatever the
  // cell holds.
  for (int32_t i = list.Count(); i < list.Capacity(); ++i)
    if (list.Items()[i]) return false;
  return true;
}

// The capture must exist before f runs to receive its assertion line. ASSERT_FALSE returns from
// the function, which is why the result type is void.
void ExpectAssertion(const std::function<void()>& f) {
  TDebugCapture capture;
  EXPECT_THROW(f(), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines().back().find("Assertion failure"), std::string::npos);
}

}  // namespace

TEST(List, GrowthSteps) {
  auto list = MakeOwned<TList>();
  std::vector<int32_t> capacities;
  auto item = MakeOwned<TTrackedPlain>();  // the list stores references only
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(list->Add(item.get()), i);
    if (capacities.empty() || capacities.back() != list->Capacity()) capacities.push_back(list->Capacity());
    if (i == 12) {
      EXPECT_EQ(list->Capacity(), 28);
    }
  }
  // Capacity grows by 4 up to 12, by 16 up to 76 and then doubles. The 13th item, i == 12, is the
  // one that takes it from 12 to 28.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304}));
  // Growth by nothing, by a negative amount or up to MaxListSize is refused and leaves the list as
  // it was.
  EXPECT_FALSE(list->Grow(0));
  EXPECT_FALSE(list->Grow(-3));
  EXPECT_FALSE(list->Grow(TList::MaxListSize - list->Count()));
  EXPECT_EQ(list->Count(), 300);
  list->ClearNoFree();
}

TEST(List, IndexRules) {
  auto list = MakeOwned<TList>();
  EXPECT_EQ(list->Get(-1), nullptr);
  EXPECT_EQ(list->Get(0), nullptr);
  EXPECT_EQ(list->First(), nullptr);
  EXPECT_EQ(list->Last(), nullptr);
  auto ha = MakeOwned<TTrackedPlain>(nullptr, 1), hb = MakeOwned<TTrackedPlain>(nullptr, 2),
       hc = MakeOwned<TTrackedPlain>(nullptr, 3);
  TTrackedPlain &a = *ha, &b = *hb, &c = *hc;

  // Putting at 5 in an empty list makes the count 6 and leaves nulls in the cells before it.
  list->PutGrow(5, &a);
  EXPECT_EQ(list->Count(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list->Get(i), nullptr);
  EXPECT_EQ(list->Get(5), &a);
  EXPECT_EQ(list->Get(6), nullptr);
  // Put accepts only existing indexes, so the index equal to the count is already refused; PutGrow
  // objects only to negative ones.
  ExpectAssertion([&] { list->Put(6, &b); });
  ExpectAssertion([&] { list->Put(-1, &b); });
  ExpectAssertion([&] { list->PutGrow(-1, &b); });

  list->SetCount(0);
  EXPECT_TRUE(TailIsNull(*list));
  // Insert takes positions from 0 to the count. The list is empty here, so 1 is out of range.
  EXPECT_FALSE(list->Insert(1, &a));
  EXPECT_FALSE(list->Insert(-1, &a));
  EXPECT_TRUE(list->Insert(0, &c));
  EXPECT_TRUE(list->Insert(0, &a));
  EXPECT_TRUE(list->Insert(1, &b));
  EXPECT_EQ(Values(*list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list->IndexOf(&c), 2);
  list->Exchange(0, 2);
  EXPECT_EQ(Values(*list), (std::vector<int>{3, 2, 1}));
  // Returns the index where the item was, or -1 when it is not in the list; b itself is not freed.
  EXPECT_EQ(list->Remove(&b), 1);
  EXPECT_EQ(list->Remove(&b), -1);
  EXPECT_TRUE(TailIsNull(*list));
  // The list is now c, a, so taking out index 0 hands back c and leaves a alone.
  EXPECT_EQ(list->Extract(0), &c);
  EXPECT_EQ(list->Extract(5), nullptr);
  list->Delete(7);  // nothing
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->First(), &a);
  EXPECT_EQ(list->Last(), &a);
  list->ClearNoFree();
}

TEST(List, SetCountIsExactAndNeverFrees) {
  int freed = 0;
  auto list = MakeOwned<TList>();
  list->SetCount(10);
  EXPECT_EQ(list->Capacity(), 10);  // no growth rule
  // A negative count and one of MaxListSize are ignored.
  list->SetCount(-1);
  list->SetCount(TList::MaxListSize);
  EXPECT_EQ(list->Count(), 10);
  auto* item = new TTrackedPlain(&freed);
  list->Put(9, item);
  // Cuts off cell 9 without freeing its item, so the test's own pointer is the only one left.
  list->SetCount(2);
  EXPECT_EQ(freed, 0);
  EXPECT_TRUE(TailIsNull(*list));
  // Growing back over the same cells must show null, not the item that was cut off.
  list->SetCount(10);
  EXPECT_EQ(list->Get(9), nullptr);
  list->PutGrow(3, item);
  list.reset();  // freeing the list forgets its items
  EXPECT_EQ(freed, 0);
  FreeObject(item);
}

TEST(List, ClearReleasesCountedAndFreesPlain) {
  int freedPlain = 0, freedCounted = 0;
  auto counted = MakeRef<TTrackedCounted>(&freedCounted);
  counted->_AddRef();  // the list's reference: count 2
  auto list = MakeOwned<TList>();
  // The three entries cover the cases Clear has to tell apart: a plain object is freed, a null is
  // skipped and a counted object only loses one reference.
  list->Add(new TTrackedPlain(&freedPlain));
  list->Add(nullptr);
  list->Add(counted.Get());
  list->Clear();
  EXPECT_EQ(freedPlain, 1);
  EXPECT_EQ(freedCounted, 0);
  EXPECT_EQ(counted->RefCount(), 1);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
}

TEST(List, ClearDetachedAndClearListVar) {
  int freed = 0;
  auto list = MakeOwned<TList>();
  TList* raw = list.get();
  auto* survivor = new TTrackedPlain(&freed, 7);
  auto* adder = new TTrackedPlain(&freed, 1);
  // Runs while the list is freeing its old items. They must be detached beforehand, so that
  // survivor is added to an empty list and is not freed along with them.
  adder->OnDispose = [&] {
    EXPECT_EQ(raw->Count(), 0);  // reads empty while the items go
    raw->Add(survivor);
  };
  list->Add(adder);
  list->ClearDetached();
  EXPECT_EQ(freed, 1);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Get(0), survivor);

  TList* var = list.release();
  // A marker that is never dereferenced; it only has to differ from null, so that seen shows the
  // callback ran.
  TList* seen = reinterpret_cast<TList*>(1);
  survivor->OnDispose = [&] { seen = var; };
  // The variable is null while the items are freed, so code reached from Dispose cannot use the
  // half-cleared list. Afterwards it points to the same list again.
  ClearListVar(var);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(var, raw);
  EXPECT_EQ(freed, 2);
  FreeObject(var);
}

TEST(List, SortAndFindClass) {
  int freed = 0;
  auto list = MakeOwned<TList>();
  for (int v : {3, 1, 2}) list->Add(new TTrackedPlain(&freed, v));
  list->Sort(CompareValues);
  EXPECT_EQ(Values(*list), (std::vector<int>{1, 2, 3}));
  int calls = 0;
  list->SortWithData(CompareValuesDesc, &calls);
  EXPECT_EQ(Values(*list), (std::vector<int>{3, 2, 1}));
  EXPECT_GT(calls, 0);
  list->Clear();

  std::mt19937 rng(5);
  std::vector<int> expected;
  for (int i = 0; i < 500; ++i) {
    // 500 items share 50 values, which tests runs of equal elements. Only the values are compared,
    // so the order among equal items is left open.
    const int v = int(rng() % 50);  // many equal elements
    expected.push_back(v);
    list->Add(new TTrackedPlain(&freed, v));
  }
  list->Sort(CompareValues);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Values(*list), expected);
  list->Clear();

  auto counted = MakeRef<TTrackedCounted>();
  auto hplain = MakeOwned<TTrackedPlain>();
  TTrackedPlain& plain = *hplain;
  list->Add(&plain);
  list->Add(counted.Get());
  list->Add(&plain);
  list->Add(counted.Get());
  int32_t index;
  // Matches derived classes too: the counted item is found through its base class. FindNextClass
  // then searches after the index it is given, from 1 to 3.
  EXPECT_TRUE(list->FindClass<TCommonRefObject>(index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list->FindNextClass<TTrackedCounted>(index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list->FindNextClass<TTrackedCounted>(index));
  EXPECT_TRUE(list->FindClass<TCommonObject>(index));
  EXPECT_EQ(index, 0);
  list->ClearNoFree();
}

namespace {

// The sorter sees the data only through indexes, by comparing and exchanging positions, so a test
// array is enough to drive it. CompareWith puts the searched item on the left and serves Find.
class TIntSorter : public TSorter {
  LVX_CLASS(TIntSorter)
public:
  std::vector<int> V;
  int32_t Count() override { return int32_t(V.size()); }
  int32_t Compare(int32_t i, int32_t j) override { return V[size_t(i)] - V[size_t(j)]; }
  int32_t CompareWith(const void* item, int32_t j) override { return *static_cast<const int*>(item) - V[size_t(j)]; }
  void Exchange(int32_t i, int32_t j) override { std::swap(V[size_t(i)], V[size_t(j)]); }
};

}  // namespace

TEST(Sorter, BinarySearchGivesInsertionPoint) {
  auto s = MakeOwned<TIntSorter>();
  // When the item is missing, index is where it would have to be inserted: 5 in {1, 3, 7} gives 2,
  // and 9 gives 3, the count.
  struct Case {
    std::vector<int> values;
    int item;
    bool found;
    int32_t index;
  } cases[] = {
      {{1, 3, 7}, 5, false, 2}, {{1, 3, 7}, 0, false, 0}, {{1, 3, 7}, 9, false, 3},
      {{1, 3, 7}, 3, true, 1},  {{1, 3, 7}, 7, true, 2},  {{}, 4, false, 0},
      {{4}, 4, true, 0},        {{4}, 5, false, 1},       {{1, 2}, 2, true, 1},
      {{1, 2}, 3, false, 2},    {{1, 3, 5, 7, 9, 11, 13}, 12, false, 6},
  };
  for (const Case& c : cases) {
    s->V = c.values;
    // No search can give -99, so the check also proves that index is set when nothing is found.
    int32_t index = -99;
    EXPECT_EQ(s->Find(&c.item, index), c.found) << c.item;
    EXPECT_EQ(index, c.index) << c.item;
  }
}

TEST(Sorter, SortsRangesOnly) {
  auto s = MakeOwned<TIntSorter>();
  s->V = {9, 8, 7, 6, 5, 4};
  // Both bounds belong to the range: positions 1 to 4 become 5, 6, 7, 8, while the 9 and the 4 at
  // the ends stay.
  s->SortRange(1, 4);
  EXPECT_EQ(s->V, (std::vector<int>{9, 5, 6, 7, 8, 4}));
  s->SortRange(3, 3);
  s->Sort();
  EXPECT_EQ(s->V, (std::vector<int>{4, 5, 6, 7, 8, 9}));
  // With equal elements only, the sort must still come to an end and stay within the array.
  s->V = {2, 2, 2, 2, 2};
  s->Sort();
  EXPECT_EQ(s->V, (std::vector<int>{2, 2, 2, 2, 2}));
}

/*
 * Checks a list of texts with attached objects: sorted and free insertion, cells that get an item
 * only when asked, who frees the objects, and copying between lists directly or through IStrings.
 * Sorting is a switch on the list, so the same calls place texts by value or by position depending
 * on its state, and most expected indexes follow from the steps before them.
 */
#include "ZoDir/ovStrings.h"

#include "fixtures/TrackedObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Get yields an empty text for a cell without an item and creates none, so taking this snapshot
// does not alter the list.
std::vector<WideString> Texts(TStringList& l) {
  std::vector<WideString> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.Get(i));
  return v;
}

}  // namespace

TEST(StringList, SortedInsertionAndSwitching) {
  auto l = MakeOwned<TStringList>();
  l->SetSorted(true);
  for (auto t : {u"b", u"a", u"c"}) l->Add(t);
  EXPECT_EQ(Texts(*l), (std::vector<WideString>{u"a", u"b", u"c"}));
  EXPECT_EQ(l->Add(u"b"), 1);  // next to the first b
  EXPECT_EQ(Texts(*l), (std::vector<WideString>{u"a", u"b", u"b", u"c"}));
  int32_t index;
  EXPECT_TRUE(l->Find(u"c", index));
  EXPECT_EQ(index, 3);
  // On a miss the index is the insertion point: in a, b, b, c the text bb belongs before c, at 3.
  EXPECT_FALSE(l->Find(u"bb", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l->IndexOf(u"zz"), -1);
  // Ordinal: upper case before lower case, unit values decide.
  l->Add(u"B");
  l->Add(u"\u00e9");
  EXPECT_EQ(l->Get(0), u"B");
  EXPECT_EQ(l->Get(l->Count() - 1), u"\u00e9");
  l->Put(0, u"zzz");  // re-sorted
  EXPECT_EQ(l->Get(l->Count() - 2), u"zzz");

  l->SetSorted(false);
  l->Insert(0, u"q");
  EXPECT_EQ(l->Get(0), u"q");
  l->SetSorted(true);
  EXPECT_EQ(Texts(*l), (std::vector<WideString>{u"a", u"b", u"b", u"c", u"q", u"zzz", u"\u00e9"}));
  // The upper bound 100 lies far beyond the seven texts and has to be cut to the list.
  EXPECT_TRUE(l->FindInRange(u"q", 3, 100, index));
  EXPECT_EQ(index, 4);
}

TEST(StringList, CellsAndItemsOnDemand) {
  auto l = MakeOwned<TStringList>();
  l->SetCount(3);
  EXPECT_EQ(l->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l->Get(i), u"");
    EXPECT_EQ(l->Items()->Get(i), nullptr);
  }
  EXPECT_EQ(l->IndexOf(u""), 0);  // an empty cell counts as an empty text
  // Asking for the item of an empty cell creates it and stores it in the cell.
  TStringItem* item = l->GetItem(1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(l->Items()->Get(1), item);
  EXPECT_EQ(l->GetItem(3), nullptr);
  EXPECT_EQ(l->GetItem(-1), nullptr);
  l->Put(7, u"nowhere");
  EXPECT_EQ(l->Count(), 3);
  EXPECT_FALSE(l->Insert(4, u"x"));
  l->Put(2, u"ABC");
  EXPECT_EQ(l->IndexOf(u"abc"), -1);
  EXPECT_EQ(l->IndexOf(u"ABC"), 2);

  // Sorting: empty cells first, then items by text.
  l->Exchange(0, 2);
  // The cells are now ABC, an item with empty text, and no item. The last two read alike, yet the
  // one without an item must come first.
  l->SetSorted(true);
  EXPECT_EQ(l->Items()->Get(0), nullptr);
  EXPECT_EQ(l->Items()->Get(1), item);
  EXPECT_EQ(l->Get(2), u"ABC");
}

TEST(StringList, ObjectsAreNeverOwnedByItems) {
  int freed = 0;
  auto l = MakeOwned<TStringList>();
  auto* plain = new TTrackedPlain(&freed);
  auto counted = MakeRef<TTrackedCounted>(&freed);
  // Raises the count to 2; ClearObjects(true) gives this reference back, leaving the 1 held by the
  // test.
  counted->_AddRef();  // the list's reference
  l->AddObject(u"p", plain);
  l->AddObject(u"c", counted.Get());
  l->AddObject(u"n", nullptr);
  EXPECT_EQ(l->GetObject(0), plain);
  EXPECT_EQ(l->GetObject(9), nullptr);

  EXPECT_EQ(l->ExtractObject(0), plain);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Delete(5), nullptr);
  l->AddObject(u"p", plain);
  l->SetCount(2);  // drops "p"'s item only
  EXPECT_EQ(freed, 0);
  l->AddObject(u"p", plain);

  l->ClearObjects(true);
  EXPECT_EQ(freed, 1);  // the plain one
  EXPECT_EQ(counted->RefCount(), 1);
  EXPECT_EQ(l->Count(), 0);

  auto* again = new TTrackedPlain(&freed);
  l->AddObject(u"x", again);
  l->Clear();
  l.reset();
  EXPECT_EQ(freed, 1);
  FreeObject(again);
}

TEST(StringList, AssignAndAddThroughIStrings) {
  auto a = MakeOwned<TStringList>();
  auto b = MakeOwned<TStringList>();
  // Declared after the lists and so destroyed before them: a list must not touch its objects when
  // it is freed.
  auto obj = MakeOwned<TTrackedPlain>();
  a->AddObject(u"y", obj.get());
  a->Add(u"x");
  a->SetCount(3);  // an empty cell
  b->SetSorted(true);
  b->Assign(a.get());
  EXPECT_EQ(Texts(*b), (std::vector<WideString>{u"", u"x", u"y"}));
  EXPECT_EQ(b->GetObject(2), obj.get());

  IStrings* s = a->Strings();
  void* q = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IStrings, &q), S_OK);
  EXPECT_EQ(q, s);
  EXPECT_EQ(s->Count(), 3);
  EXPECT_EQ(s->Get(0), u"y");
  EXPECT_EQ(s->Add(u"w"), 3);
  s->Put(2, u"v");
  s->Delete(1);
  EXPECT_TRUE(s->Insert(0, u"u"));
  // From y, x, empty: Add appends w, Put turns the empty cell into v, Delete removes x, and Insert
  // puts u in front.
  EXPECT_EQ(Texts(*a), (std::vector<WideString>{u"u", u"y", u"v", u"w"}));

  b->AssignStrings(s);
  EXPECT_EQ(Texts(*b), (std::vector<WideString>{u"u", u"v", u"w", u"y"}));
  b->AddStrings(s);
  EXPECT_EQ(b->Count(), 8);
  b->SetSorted(false);
  b->AddList(a.get());
  EXPECT_EQ(b->Count(), 12);
  EXPECT_EQ(b->Get(11), u"w");
  // Unsorted, AddList appends u, y, v, w at 8 to 11, so y and its object land at 9.
  EXPECT_EQ(b->GetObject(9), obj.get());
  // The number of texts to copy has to be fixed before the first append, or the loop would chase
  // its own additions.
  b->AddList(b.get());  // with itself: doubles
  EXPECT_EQ(b->Count(), 24);
  s->SetCount(1);
  s->Clear();
  EXPECT_EQ(a->Count(), 0);
}

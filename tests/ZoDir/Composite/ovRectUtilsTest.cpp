/*
 * Checks that a rectangle list refuses empty rectangles, returns the index of each added one, and
 * treats right and bottom edges as outside.
 */
#include "ZoDir/Composite/ovRectUtils.h"

#include <gtest/gtest.h>

TEST(RectList, AddSkipsEmptyAndGrows) {
  TRectList l;
  EXPECT_EQ(AddRect(l, RECT{5, 5, 5, 9}), -1);
  EXPECT_EQ(AddRect(l, RECT{5, 9, 8, 9}), -1);
  EXPECT_EQ(l.count, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(AddRect(l, RECT{i, 0, i + 1, 1}), i);
  EXPECT_EQ(l.count, 9);
  // The vector's size is the room reserved, not the number in use: nine entries leave it at 16, so
  // loops must stop at count.
  EXPECT_EQ(l.rects.size(), 16u);
  ClearRectList(l);
  EXPECT_EQ(l.count, 0);
  EXPECT_TRUE(l.rects.empty());
}

TEST(RectList, ContainsPointIsHalfOpenAndWrapperCopies) {
  TRectList l;
  AddRect(l, RECT{10, 20, 30, 40});
  RECT r{0, 0, 2, 2};
  OffsetRect(r, 3, -1);
  EXPECT_EQ(r, (RECT{3, -1, 5, 1}));
  AddRect(l, r);
  EXPECT_TRUE(RectListContainsPoint(l, 10, 20));
  EXPECT_FALSE(RectListContainsPoint(l, 30, 25));
  EXPECT_FALSE(RectListContainsPoint(l, 15, 40));
  EXPECT_TRUE(RectListContainsPoint(l, 4, 0));
  auto w = MakeOwned<TRectListWrapper>(l);
  // Emptying the original first proves that the wrapper holds its own copy.
  ClearRectList(l);
  EXPECT_TRUE(RectListContainsPoint(w->List(), 29, 39));
  EXPECT_FALSE(RectListContainsPoint(l, 29, 39));
}

#include "LvxLib2/SpeedStorage.h"
#include "fixtures/IniText.h"

#include <gtest/gtest.h>

namespace {

std::string Spans(const TSpeedStorage& c) {
  std::string s;
  for (int32_t i = 0; i < c.IntervalCount(); ++i)
    s += "[" + std::to_string(c.Interval(i).From) + "," + std::to_string(c.Interval(i).To) + "]";
  return s;
}

}  // namespace

TEST(TSpeedStorage, InsertedKeysKeepTheSpansAttached) {
  TSpeedStorage c(0);
  c.InsertKey(1000);
  EXPECT_EQ(Spans(c), "[0,1]");
  c.InsertKey(500);  // between the keys of the span: one span over all three
  EXPECT_EQ(Spans(c), "[0,2]");
  c.InsertKey(2000);  // after the last: the last span stretches
  EXPECT_EQ(Spans(c), "[0,3]");
  c.InsertKey(-100);  // before the first: the span starts at the new first key
  EXPECT_EQ(Spans(c), "[0,4]");
  EXPECT_EQ(c.KeyTime(0), -100);
  EXPECT_EQ(c.KeyTime(4), 2000);
}

TEST(TSpeedStorage, RemovingKeysRepairsTheSpans) {
  TSpeedStorage c(0);
  c.FromText(u"3;0;1000;2000;2;0;1;0;1;1;2;0.5;0.5;");
  ASSERT_EQ(Spans(c), "[0,1][1,2]");
  c.RemoveKey(1000);  // the two spans merge, keeping the first's shares
  EXPECT_EQ(Spans(c), "[0,1]");
  EXPECT_EQ(c.Interval(0).A, 0.0L);
  EXPECT_EQ(c.KeyCount(), 2);

  c.FromText(u"3;0;1000;2000;1;1;2;0.5;0.5;");
  c.RemoveKey(0);  // only a span starting there: indexes shift down
  EXPECT_EQ(Spans(c), "[0,1]");
  c.FromText(u"3;0;1000;2000;1;1;2;0.5;0.5;");
  c.RemoveKey(2000);  // only a span ending there: it empties and goes
  EXPECT_EQ(Spans(c), "");
  TSpeedStorage one(7);
  one.RemoveKey(7);  // fewer than two keys: nothing
  EXPECT_EQ(one.KeyCount(), 1);
}

TEST(TSpeedStorage, TextRoundTripsAndBadTextResets) {
  TSpeedStorage c(0);
  c.FromText(u"2;0;1000;1;0;1;0;1;");
  EXPECT_EQ(c.KeyCount(), 2);
  EXPECT_EQ(Spans(c), "[0,1]");
  EXPECT_EQ(U(c.ToText()), "2;0;1000;1;0;1;0;1;0;1;");

  c.FromText(u"3;0;5000;9000;1;0;2;0.3;0.7;0.25;0.75;");
  EXPECT_EQ(U(c.ToText()), "3;0;5000;9000;1;0;2;0.3;0.7;0.25;0.75;");
  EXPECT_EQ(c.Interval(0).A, 0.3L);  // 80-bit values survive their text
  EXPECT_EQ(U(SpeedFloatToText(0.1234567890123456L)), "0.1234567890123456");

  for (const char16_t* bad : {u"abc", u"10001;", u"2;0;1000;1;0;1;0", u"2;0;x;0;", u"1;0;1;0;0;0.5;0.5;zz;"}) {
    c.FromText(bad);
    EXPECT_EQ(c.KeyCount(), 1) << U(bad);
    EXPECT_EQ(c.KeyTime(0), 0);
    EXPECT_EQ(c.IntervalCount(), 0);
  }
  c.FromText(u"2;0;1000;2;0;0;0;1;0;1;0;1;");  // an empty span is dropped with more than one key
  EXPECT_EQ(Spans(c), "[0,1]");
}

TEST(TSpeedStorage, FittingToKeyTimesDropsSpansPastThem) {
  TSpeedStorage c(0);
  c.FromText(u"2;0;1000;3;0;1;0.5;0.5;1;0;0;1;0;7;0;1;");
  bool replaced = true;
  EXPECT_EQ(c.FitToKeyTimes({10, 20}, replaced), 2);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(Spans(c), "[0,1]");
  EXPECT_EQ(c.KeyTime(0), 10);

  c.FromText(u"4;0;1;2;3;1;0;1;0.5;0.5;");  // another key count takes the given times
  EXPECT_EQ(c.FitToKeyTimes({5, 6, 7}, replaced), 0);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(c.KeyCount(), 3);
  EXPECT_EQ(c.KeyTime(2), 7);
  EXPECT_EQ(Spans(c), "[0,1]");
}

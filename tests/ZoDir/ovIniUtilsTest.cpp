/*
 * Checks how the text of a key is turned into numbers, flags, choices, lists, colours, points and
 * rectangles, and when the caller's default is used instead. TValue wraps one value text in a
 * loaded document, and the tests pass its section to the reading functions, some also going
 * through the document's own methods. List readers report a bad item by a negative result, while
 * the colour, point and rectangle readers fall back to the whole default.
 */
#include "ZoDir/ovIniUtils.h"

#include "fixtures/IniText.h"

#include <gtest/gtest.h>

namespace {

// A section holding one key "v" with the given value text.
struct TValue {
  TOwned<TIniFile> Ini = MakeOwned<TIniFile>();
  // Points into Ini, so it is valid only while the TValue lives. A temporary as in TValue("1,2").S
  // lasts until the end of the full expression, which covers the call it is passed to.
  TIniSection* S;
  explicit TValue(const std::string& value) {
    LoadIniText(Ini.get(), "[S]\nv=" + value + "\n");
    S = Ini->FindSection(u"S");
  }
};

}  // namespace

TEST(IniValues, IntegersFloatsAndFlags) {
  struct TCase {
    const char* Value;
    int32_t Int;      // IniReadInteger with default -7
    int32_t Bool;     // IniReadBool with default true: 1, 0
    bool FloatOk;     // IniReadFloat parses it
    double Float;
  };
  // The prefixes $, 0x and X mark hexadecimal for whole numbers but not for floats. 2147483648
  // does not fit and gives the default, while $FFFFFFFF fills the 32 bits and becomes -1. With a
  // default of true, a 1 in the Bool column may mean a nonzero number or unusable text; the reads
  // with false further down tell them apart.
  const std::vector<TCase> cases = {
      {"42", 42, 1, true, 42},
      {"  -42", -42, 1, true, -42},
      {"$1F", 31, 1, false, 0},
      {"0x1f", 31, 1, false, 0},
      {"X10", 16, 1, false, 0},
      {"+5", 5, 1, true, 5},      // a plus sign: the flag's default
      {"-0", 0, 0, true, 0},
      {"0", 0, 0, true, 0},
      {"1.5", -7, 1, true, 1.5},  // a decimal point: the flag's default (true)
      {"-2.5e2", -7, 1, true, -250},
      {"12abc", -7, 1, false, 0},
      {"", -7, 1, false, 0},
      {"2147483647", 2147483647, 1, true, 2147483647.0},
      {"2147483648", -7, 1, true, 2147483648.0},
      {"$FFFFFFFF", -1, 1, false, 0},
  };
  for (const TCase& c : cases) {
    TValue v(c.Value);
    EXPECT_EQ(IniReadInteger(v.S, u"v", -7), c.Int) << c.Value;
    EXPECT_EQ(v.Ini->ReadInteger(u"s", u"V", -7), c.Int) << c.Value;
    EXPECT_EQ(IniReadBool(v.S, u"v", true), c.Bool == 1) << c.Value;
    // -1.25 is not a value in the table and is exact in binary, so a fallback is recognised by
    // plain equality.
    EXPECT_EQ(IniReadFloat(v.S, u"v", -1.25), c.FloatOk ? c.Float : -1.25) << c.Value;
    EXPECT_EQ(v.Ini->ReadFloat(u"S", u"v", -1.25), c.FloatOk ? c.Float : -1.25) << c.Value;
  }
  TValue v("junk");
  EXPECT_FALSE(IniReadBool(v.S, u"v", false));
  EXPECT_EQ(IniReadInteger(v.S, u"absent", 3), 3);
  // The default is 64 bits wide and is cut to its low 32 bits: 0x1234567890 becomes 0x34567890.
  EXPECT_EQ(IniReadIntegerD(v.S, u"absent", 0x1234567890LL), 0x34567890);
  EXPECT_EQ(IniReadIntegerD(v.S, u"v", -1LL), -1);
  EXPECT_EQ(v.Ini->ReadInteger(u"none", u"v", 9), 9);
  EXPECT_TRUE(v.Ini->ReadBool(u"S", u"v", true));
  TValue m("-1");
  // A negative number counts as true; only zero is false.
  EXPECT_TRUE(m.Ini->ReadBool(u"S", u"v", false));
  EXPECT_EQ(IniReadIntegerD(m.S, u"v", 5), -1);
  // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  m.Ini->WriteInteger(u"S", u"n", -2147483647 - 1);
  EXPECT_EQ(m.Ini->ReadString(u"S", u"n", u""), u"-2147483648");
}

TEST(IniValues, Choices) {
  const WideString names[] = {u"left", u"Center", u"right"};
  TValue v("center");
  // The exact comparison fails on the capital in "Center" and gives the default; the CI variant
  // below finds index 1.
  EXPECT_EQ(IniReadIndex(v.S, u"v", names, -1), -1);
  EXPECT_EQ(IniReadIndexCI(v.S, u"v", names, -1), 1);
  EXPECT_EQ(IniReadIndexCI(v.S, u"none", names, 9), 9);
  // Blanks at the end of the whole value are gone before the comparison.
  TValue r("right  ");
  EXPECT_EQ(IniReadIndex(r.S, u"v", names, -1), 2);
}

TEST(IniValues, Lists) {
  // A positive Result is the number of items in the text, even beyond Capacity: "1,2,3,4" with
  // room for 2 gives 4. A negative one is the position, from 1, of the first item that is not a
  // number: "1,2,a" gives -3.
  struct TCase {
    const char* Value;
    int32_t Capacity;
    int32_t Result;
    std::vector<int32_t> Stored;
  };
  const std::vector<TCase> cases = {
      {"1, 2,3", 3, 3, {1, 2, 3}},
      {"1,2,a", 3, -3, {1, 2}},
      {"1,2,3,4", 2, 4, {1, 2}},
      {"1,2,x", 2, 3, {1, 2}},   // items beyond the array are not parsed
      {"1 ,2", 2, -1, {}},       // a trailing blank stays part of the item
      {"", 2, -1, {}},           // one empty item
      {"5,", 2, -2, {5}},        // an empty last item
      {"$10,-3", 2, 2, {16, -3}},
  };
  for (const TCase& c : cases) {
    TValue v(c.Value);
    std::vector<int32_t> values(size_t(c.Capacity), 0);
    EXPECT_EQ(IniReadIntegers(v.S, u"v", values), c.Result) << c.Value;
    // Items before the bad one stay stored, so a caller must not take a negative result to mean an
    // untouched array.
    for (size_t i = 0; i < c.Stored.size(); ++i) EXPECT_EQ(values[i], c.Stored[i]) << c.Value;
  }
  // Blanks before an item are dropped and those after it kept, and the empty third item counts, so
  // the result is 4 although only two fit.
  TValue v(" a , b,,c ");
  WideString items[2];
  EXPECT_EQ(IniReadStrings(v.S, u"v", items), 4);
  EXPECT_EQ(items[0], u"a ");
  EXPECT_EQ(items[1], u"b");
  int32_t none[1];
  // No section or no key gives 0, which differs from an empty value: that holds one empty item and
  // gives -1.
  EXPECT_EQ(IniReadIntegers(nullptr, u"v", none), 0);
  EXPECT_EQ(IniReadIntegers(v.S, u"absent", none), 0);
  EXPECT_EQ(IniReadStrings(nullptr, u"v", items), 0);
  double f[3];
  TValue fl("1.5,-2e1,x");
  EXPECT_EQ(IniReadFloats(fl.S, u"v", f), -3);
  EXPECT_EQ(f[1], -20.0);
}

TEST(IniValues, ColoursPointsAndRectangles) {
  TColorRGB c;
  // Each part is clamped to 0..255 by itself, so 300 becomes 255 and -5 becomes 0.
  IniReadColorRGB(TValue("300, -5, 128").S, u"v", c, 0x102030);
  EXPECT_EQ(c.Red, 255);
  EXPECT_EQ(c.Green, 0);
  EXPECT_EQ(c.Blue, 128);
  static_assert(sizeof(TColorRGB) == 3);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&c)[0], 128);  // blue first in memory
  // Two parts are too few, and the default replaces the colour as a whole; the 1 and 2 are not
  // kept.
  IniReadColorRGB(TValue("1,2").S, u"v", c, 0x102030);
  EXPECT_EQ(c.Red, 0x10);
  EXPECT_EQ(c.Green, 0x20);
  EXPECT_EQ(c.Blue, 0x30);

  // The fourth number is the alpha and ends up in the top byte, clamped from 400 to 0xFF. Three or
  // five numbers give the default.
  EXPECT_EQ(IniReadColorARGB(TValue("1,2,3,400").S, u"v", 7), 0xFF010203u);
  EXPECT_EQ(IniReadColorARGB(TValue("1,2,3").S, u"v", 7), 7u);
  EXPECT_EQ(IniReadColorARGB(TValue("1,2,3,4,5").S, u"v", 7), 7u);

  POINT p;
  IniReadPoint(TValue("3, -4").S, u"v", POINT{9, 9}, p);
  EXPECT_EQ(p, (POINT{3, -4}));
  // The 3 is not mixed with the default's y: either both coordinates are read or neither.
  IniReadPoint(TValue("3").S, u"v", POINT{9, 8}, p);
  EXPECT_EQ(p, (POINT{9, 8}));
  TFloatPoint fp;
  IniReadFloatPoint(TValue("0.5,2").S, u"v", TFloatPoint{1, 1}, fp);
  EXPECT_EQ(fp.x, 0.5f);
  EXPECT_EQ(fp.y, 2.0f);
  IniReadFloatPoint(TValue("0.5,z").S, u"v", TFloatPoint{1, 1}, fp);
  EXPECT_EQ(fp.x, 1.0f);

  const TFloatRect def{9, 9, 9, 9};
  TFloatRect r;
  TFloatPoint extra;
  // Four numbers fill the rectangle and set extra to -1, -1; six also fill extra from the last
  // two.
  IniReadFloatRect(TValue("1,2,3,4").S, u"v", def, r, extra);
  EXPECT_EQ(r.left, 1.0f);
  EXPECT_EQ(r.bottom, 4.0f);
  EXPECT_EQ(extra.x, -1.0f);
  EXPECT_EQ(extra.y, -1.0f);
  IniReadFloatRect(TValue("1,2,3,4,5,6").S, u"v", def, r, extra);
  EXPECT_EQ(r.right, 3.0f);
  EXPECT_EQ(extra.x, 5.0f);
  EXPECT_EQ(extra.y, 6.0f);
  // Five numbers fit neither form: the rectangle takes the default and extra becomes 0, 0, unlike
  // the -1, -1 of the four-number form.
  IniReadFloatRect(TValue("1,2,3,4,5").S, u"v", def, r, extra);
  EXPECT_EQ(r.left, 9.0f);
  EXPECT_EQ(extra.x, 0.0f);
  EXPECT_EQ(extra.y, 0.0f);
}

/*
 * Pins down case mapping and text comparison on UTF-16 strings, with one narrow variant. Mapping
 * works unit by unit, so the length never changes and surrogate pairs are left alone. Comparison
 * yields -1, 0 or 1, and ignoring case does not ignore accents.
 */
#include "ZoDir/Win32/oxStringUtils.h"

#include <gtest/gtest.h>

TEST(CaseMapping, AsciiAndBeyond) {
  EXPECT_EQ(UpperCase(u"abc"), u"ABC");
  EXPECT_EQ(LowerCase(u""), u"");
  EXPECT_EQ(UpperCase(u"stra\u00dfe \u00e9t\u00e9 x"), u"STRA\u00dfE \u00c9T\u00c9 X");  // per unit: sharp s stays
  EXPECT_EQ(LowerCase(u"\u0130\u03a3A"), u"i\u03c3a");  // single-unit mappings only
  // Surrogates pass through untouched (U+10400 DESERET CAPITAL LONG I would lower-case to U+10428).
  EXPECT_EQ(LowerCase(u"A\U00010400B"), u"a\U00010400b");
  EXPECT_EQ(UpperCase(u"\U0001F600x"), u"\U0001F600X");
}

TEST(CaseMapping, Ranges) {
  EXPECT_EQ(UpperCaseLeft(u"abcdef", 3), u"ABC");
  EXPECT_EQ(UpperCaseLeft(u"ab", 10), u"AB");
  // Positions count from 1: three units from position 2 of "abcdef" are "bcd".
  EXPECT_EQ(UpperCaseCopy(u"abcdef", 2, 3), u"BCD");
  EXPECT_EQ(LowerCaseCopy(u"ABC", 4, 1), u"");
  // A count that runs past the end is cut to what is left.
  EXPECT_EQ(LowerCaseCopy(u"ABC", 3, 5), u"c");
  EXPECT_EQ(LowerCaseCopy(u"AB\u00c9CD", 2, 3), u"b\u00e9c");
}

TEST(Comparison, Texts) {
  EXPECT_EQ(CompareText(u"", u"a", false), -1);
  EXPECT_EQ(CompareText(u"a", u"", false), 1);
  EXPECT_EQ(CompareText(u"", u"", true), 0);
  EXPECT_EQ(CompareText(u"a", u"A", true), 0);
  EXPECT_NE(CompareText(u"a", u"A", false), 0);
  EXPECT_EQ(CompareText(u"apple", u"banana", true), -1);
  EXPECT_EQ(CompareText(u"\u00e9t\u00e9", u"\u00c9T\u00c9", true), 0);
  EXPECT_EQ(CompareText(u"e", u"\u00e9", true), -1) << "accents still count";
  EXPECT_EQ(CompareText(u"x\U0001F600", u"X\U0001F600", true), 0);
  // Each text is followed by its start and count, so "ABC" inside "xxABCyy" is compared with
  // "abc".
  EXPECT_EQ(CompareText(u"xxABCyy", 3, 3, u"abc", 1, 3, true), 0);
  EXPECT_EQ(CompareText(u"abc", 0, 100, u"abc", 1, 3, false), 0);  // clamped
  EXPECT_EQ(CompareTextA("Hallo", "hallo", true), 0);
  EXPECT_EQ(CompareTextA("a", "b", false), -1);
}

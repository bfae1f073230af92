/*
 * Checks the character records that CharInfo returns and the string functions that go with them.
 * The first two tests read single records: case mappings, class, title forms, compositions and
 * combining class. The third runs strings through Decompose, where the combining classes decide
 * the order of the marks, and the last compares face names after NormalizeFaceName.
 */
#include "ZoDir/TextOut/ovUnicodeCharInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ovUnicodeCharInfo, CaseMappingsAndClasses) {
  ASSERT_NE(WideCharInfo, nullptr);
  const TWideCharInfo& A = CharInfo(u'A');
  EXPECT_EQ(A.Lower, u'a');
  EXPECT_EQ(A.IsUpper, 1);
  EXPECT_EQ(A.Class, uccLetter);
  // CasePair marks a mapping that comes back to its start: A goes to a and a to A. The long s
  // below goes up to S, whose lower case is s, so its flag is 0.
  EXPECT_EQ(A.CasePair, 1);
  EXPECT_EQ(CharInfo(u'a').Upper, u'A');
  EXPECT_EQ(CharInfo(u'a').IsUpper, 0);
  EXPECT_EQ(CharInfo(0x391).Lower, 0x3B1);   // Greek
  EXPECT_EQ(CharInfo(0x3B1).Upper, 0x391);
  EXPECT_EQ(CharInfo(0x17F).Upper, u'S');    // long s: not a round trip
  EXPECT_EQ(CharInfo(0x17F).Lower, 0x17F);
  EXPECT_EQ(CharInfo(0x17F).CasePair, 0);
  EXPECT_EQ(CharInfo(0xB5).Upper, 0x39C);
  const struct {
    char16_t C;
    uint8_t Class;
  } classes[] = {{u'5', uccNumber},     {u' ', uccSeparator},  {0x0001, uccOther},
                 {0xE000, uccOther},    {u'!', uccPunctuation}, {u'+', uccSymbol},
                 {0x0915, uccLetter},   {0x094D, uccMark},     {0x05D0, uccLetter},
                 {0x2160, uccNumber},   {0x0378, uccUnassigned}};
  for (const auto& c : classes) EXPECT_EQ(CharInfo(c.C).Class, c.Class) << int(c.C);
  EXPECT_EQ(CharInfo(0x2160).IsUpper, 0);  // a cased number is no upper-case letter
  // An unassigned code still has a record and maps to itself, so Upper can be read without testing
  // Defined first.
  EXPECT_EQ(CharInfo(0x0378).Defined, 0);
  EXPECT_EQ(CharInfo(0x0378).Upper, 0x0378);
  EXPECT_EQ(CharInfo(u'5').Upper, u'5');
}

TEST(ovUnicodeCharInfo, TitleCaseAndCompositions) {
  const TWideCharInfo& dz = CharInfo(0x1C5);
  // 0x1C4, 0x1C5 and 0x1C6 are the upper, title and lower case of one digraph. The title form has
  // a flag of its own and does not count as upper case.
  EXPECT_EQ(dz.IsTitle, 1);
  EXPECT_EQ(dz.IsUpper, 0);
  EXPECT_EQ(dz.Upper, 0x1C4);
  EXPECT_EQ(dz.Lower, 0x1C6);
  ASSERT_EQ(CharInfo(0x1C4).Title.size(), 1u);
  EXPECT_EQ(CharInfo(0x1C4).Title[0], 0x1C5);
  EXPECT_EQ(CharInfo(0x1C6).Title[0], 0x1C5);

  const TWideCharInfo& acute = CharInfo(0x301);
  EXPECT_EQ(acute.Class, uccMark);
  EXPECT_EQ(acute.CombiningClass, 230);
  EXPECT_EQ(acute.Composes, 1);
  // Compositions are listed under the mark, not under the base letter: the acute holds the pair e
  // to 0xE9. The search takes no order in the list for granted.
  auto has = [&](uint16_t first, uint16_t composed) {
    return std::any_of(acute.Compositions.begin(), acute.Compositions.end(),
                       [&](const TMapInfo& m) { return m.First == first && m.Composed == composed; });
  };
  EXPECT_TRUE(has(u'e', 0xE9));
  EXPECT_TRUE(has(u'E', 0xC9));
  ASSERT_EQ(CharInfo(0xE9).Decomposition.size(), 2u);
  EXPECT_EQ(CharInfo(0xE9).Decomposition[0], u'e');
  EXPECT_EQ(CharInfo(0xC0).Decomposition[0], u'A');
  EXPECT_EQ(CharInfo(0x94D).CombiningClass, 9);
  EXPECT_EQ(CharInfo(0x316).CombiningClass, 220);
}

TEST(ovUnicodeCharInfo, DecomposeOrdersMarksCanonically) {
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"\u00E9", u"e\u0301"},
      {u"\u01D6", u"u\u0304"},                   // ü with macron: the inner mark is not kept
      {u"a\u0301\u0316", u"a\u0316\u0301"},      // class 220 before class 230
      {u"a\u0308\u0301", u"a\u0301\u0308"},      // same class: code unit order
      {u"a\u0301\u094D\u0316", u"a\u0301\u094D\u0316"},  // the virama blocks
      {u"\u094D\u0301", u"\u094D\u0301"},
      {u"Arial", u"Arial"},
  };
  // The start is 1-based and the count is in code units, so 2 and 1 below pick only the middle
  // character.
  for (const auto& c : cases) EXPECT_EQ(Decompose(c.In, 1, int32_t(c.In.size())), c.Out);
  EXPECT_EQ(Decompose(u"x\u00E9y", 2, 1), u"e\u0301");
  EXPECT_EQ(Decompose(u"abc", 0, 99), u"abc");  // clamped to the text
  EXPECT_EQ(Decompose(u"abc", 3, -1), u"");
  EXPECT_TRUE(IsMark(0x301));
  EXPECT_FALSE(IsMark(u'a'));
  EXPECT_TRUE(IsBlockingMark(0x94D));
  EXPECT_FALSE(IsBlockingMark(0x301));
}

TEST(ovUnicodeCharInfo, FaceNamesNormalize) {
  const struct {
    std::u16string A, B;
  } same[] = {
      {u"Times New Roman", u"TIMES NEW ROMAN"},
      {u"Arial", u"ARIAL"},
      {u"Caf\u00E9", u"CAFE\u0301"},
      {u"Caf\u00E9", u"caf\u00C9"},
      {u"\u0391\u03B2", u"\u03B1\u0392"},
  };
  // Both sides are normalized, so this shows only that each pair meets; the next line fixes the
  // form itself as lower case.
  for (const auto& s : same) EXPECT_EQ(NormalizeFaceName(s.A), NormalizeFaceName(s.B));
  EXPECT_EQ(NormalizeFaceName(u"Ms Gothic"), u"ms gothic");
  EXPECT_NE(NormalizeFaceName(u"Arial"), NormalizeFaceName(u"Arial Black"));
}

/*
 * Checks that text image names can be built from lines and parameters, parsed back, and turned
 * into vector text names. A name is a run of fields split by colons with the quoted text last, so
 * many cases turn on separators inside the text and on fields that are absent or unreadable. The
 * parsers write into variables the caller has already filled, so the tests seed those first to
 * show which ones a parse replaces.
 */
#include "ZoDir/VectorGraphics/ovTextImage.h"

#include <gtest/gtest.h>

TEST(TextImageNames, TextNameOfDefaultsAndBack) {
  EXPECT_EQ(TextImageName({u"Hi"}, DefaultTextParams()), u"Text: Arial:1:0:0::1:0:255:255:255:255:\"Hi\"");
  TTextParams p = DefaultTextParams();
  p.face = u"Times New Roman";
  p.scale = 0.1234567;
  p.offsetX = -1.5f;
  p.offsetY = 100.0f;
  p.style = 1 | 8;
  p.alignment = 2;
  p.lineSpacing = 150;
  // The low byte is red and the name lists the bytes from the low end up, so 0x30, 0x20, 0x10,
  // 0x80 are written as 48:32:16:128.
  p.color = 0x80102030;
  const TTextLines lines = {u"a:b", u"", u"x^y"};
  const WideString name = TextImageName(lines, p);
  EXPECT_EQ(name, u"Text: Times New Roman:0.123457:-1.5:100:Bold,StrikeOut:2:150:48:32:16:128:\"a:b^&^&x^y\"");
  TTextParams q = DefaultTextParams();
  TTextLines back;
  ParseTextImageName(name, back, q);
  EXPECT_EQ(back, lines);
  EXPECT_EQ(q.face, p.face);
  // The name holds the scale rounded to 0.123457, so the parsed value is compared with that and
  // not with p.scale.
  EXPECT_DOUBLE_EQ(q.scale, 0.123457);
  EXPECT_EQ(q.offsetX, -1.5f);
  EXPECT_EQ(q.offsetY, 100.0f);
  EXPECT_EQ(q.style, 9);
  EXPECT_EQ(q.alignment, 2);
  EXPECT_EQ(q.lineSpacing, 150);
  EXPECT_EQ(q.color, 0x80102030u);
  const TFloatPoint o = ParseTextImageOrigin(name);
  EXPECT_EQ(o.x, -1.5f);
  EXPECT_EQ(o.y, 100.0f);
  EXPECT_EQ(TextToVectorTextName(name), u"VectTxt2: Times New Roman:Bold,StrikeOut:\"a:b^&^&x^y\"");
}

TEST(TextImageNames, BadNumbersTakeDefaultsAndMissingFieldsKeepTheCallers) {
  TTextParams p = DefaultTextParams();
  p.scale = 3;  // the caller's value, overwritten by the default when the field does not parse
  p.color = 0x01020304;
  TTextLines lines;
  // In order: scale "abc" gives 1, offsets "x" and "1e999" give 0, the style is empty, alignment
  // "9z" gives 1 and spacing "1.5" gives 0. Red "q" becomes 255 beside 7, 8 and 9, hence
  // 0x090807FF.
  ParseTextImageName(u"Text: Arial:abc:x:1e999::9z:1.5:q:7:8:9:\"\"", lines, p);
  EXPECT_EQ(p.scale, 1.0);
  EXPECT_EQ(p.offsetX, 0.0f);
  EXPECT_EQ(p.offsetY, 0.0f);  // not finite: refused
  EXPECT_EQ(p.alignment, 1);
  EXPECT_EQ(p.lineSpacing, 0);
  EXPECT_EQ(p.color, 0x090807FFu);
  EXPECT_EQ(lines, TTextLines{u" "});
  // Fields absent from the name keep the caller's values.
  p = DefaultTextParams();
  p.scale = 2.5;
  p.alignment = 0;
  ParseTextImageName(u"Text: Verdana", lines, p);
  EXPECT_EQ(p.face, u"Verdana");
  EXPECT_EQ(p.scale, 2.5);
  EXPECT_EQ(p.alignment, 0);
  EXPECT_EQ(lines, TTextLines{u" "});
  const TFloatPoint o = ParseTextImageOrigin(u"Text: A:1:zz:2");
  EXPECT_EQ(o.x, 0.0f);
  EXPECT_EQ(o.y, 2.0f);
  // A ":" inside the text stays in it.
  EXPECT_EQ(TextToVectorTextName(u"Text: Arial:1:0:0:Bold:1:0:255:255:255:255:\"a:b:c\""),
            u"VectTxt2: Arial:Bold:\"a:b:c\"");
}

TEST(TextImageNames, LinesSplitAndJoin) {
  // The quotes are stripped as a pair, so a lone one stays in the text. A "^" not followed by "&"
  // is plain text, and empty text gives one line holding a space, not an empty list.
  struct Case { const char16_t* text; TTextLines want; } cases[] = {
      {u"\"a^&b^^c\"", {u"a", u"b^^c"}},
      {u"\"\"", {u" "}},
      {u"", {u" "}},
      {u"\"", {u"\""}},
      {u"\"a^&\"", {u"a", u""}},
      {u"x^", {u"x^"}},
      {u"noquotes", {u"noquotes"}},
  };
  for (const auto& c : cases) {
    TTextLines l;
    SplitTextLines(c.text, l);
    EXPECT_EQ(l, c.want);
  }
  // A line holding "^&" comes back split: the lines text has no escape for it.
  TTextLines l;
  SplitTextLines(JoinTextLines({u"a^&b"}), l);
  EXPECT_EQ(l, (TTextLines{u"a", u"b"}));
}

TEST(TextImageNames, StylesAndNumbers) {
  EXPECT_EQ(FontStyleToText(15), u"Bold,Italic,Underline,StrikeOut");
  // 0x12 is Italic (2) plus a bit that has no style name, and that bit is skipped.
  EXPECT_EQ(FontStyleToText(0x12), u"Italic");
  EXPECT_EQ(FloatToText6(1.5), u"1.5");
  EXPECT_EQ(FloatToText6(100.0), u"100");
  EXPECT_EQ(FloatToText6(0.1234567), u"0.123457");
  EXPECT_EQ(BoolToText(true), u"1");
  const TBGRBytes b = ColorToBGR(0x00112233);
  EXPECT_EQ(b.blue, 0x11);
  EXPECT_EQ(b.green, 0x22);
  EXPECT_EQ(b.red, 0x33);
}

TEST(TextImageNames, CaseMarks) {
  // A run of capitals is wrapped in "<" and ">", and a literal "<" or ">" is doubled. "AB>" thus
  // becomes "<AB>" followed by ">>".
  struct Case { const char16_t* plain; const char16_t* marked; } cases[] = {
      {u"The PAUSE key", u"<T>he <PAUSE> key"},
      {u"A<b", u"<A><<b"},
      {u"x>y", u"x>>y"},
      {u"AB>", u"<AB>>>"},
      {u"12 ab!", u"12 ab!"},
      {u"\u00C4rger", u"<\u00C4>rger"},
      {u"END", u"<END>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkUpperCase(WideString(c.plain)), c.marked);
    EXPECT_EQ(UnmarkUpperCase(c.marked), c.plain);
  }
  // Unpaired marks: a "<" at the very end is kept as text, while one that opens a run is dropped
  // even if nothing closes it.
  EXPECT_EQ(UnmarkUpperCase(u"ab<"), u"ab<");
  EXPECT_EQ(UnmarkUpperCase(u"<OPEN"), u"OPEN");
}

TEST(TextImageNames, VectorTextNames) {
  EXPECT_EQ(VectorTextName({u"Hello", u"World"}, u"Arial", 0), u"VectTxt2: Arial::\"Hello^&World\"");
  TTextLines lines;
  WideString face = u"keep";
  uint8_t style = 0;
  ParseVectorTextName(u"VectTxt2: Tahoma:Bold,Italic:\"a:b^&c\"", lines, face, style);
  EXPECT_EQ(face, u"Tahoma");
  EXPECT_EQ(style, 3);
  EXPECT_EQ(lines, (TTextLines{u"a:b", u"c"}));
}

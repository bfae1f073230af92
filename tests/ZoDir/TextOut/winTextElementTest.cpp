#include "ZoDir/TextOut/winTextElement.h"

#include "ZoDir/Win32/oxSysInfo.h"

#include <gtest/gtest.h>

namespace {

TFontParams Font(const char16_t* face, float size = 72, uint8_t style = 0) {
  TFontParams f;
  f.Face = face;
  f.Size = size;
  f.Style = style;
  return f;
}

TOwned<TWinTextElement> Layout(const WideString& text, const TFontParams& font,
                               TWinTextElement::TFontAcceptProc accept = nullptr) {
  auto e = MakeOwned<TWinTextElement>(font, 0);
  e->FontAccept = std::move(accept);
  e->InsertText(1, text, 1, int32_t(text.size()));
  return e;
}

std::vector<TGlyphInfo> Glyphs(TWinTextElement& e) {
  std::vector<TGlyphInfo> out(size_t(e.GlyphCount()));
  for (int32_t i = 0; i < e.GlyphCount(); ++i) e.GetGlyph(i, out[size_t(i)]);
  return out;
}

}  // namespace

TEST(winTextElement, EmptyLineHasNothing) {
  auto e = Layout(u"", Font(u"Arial"));
  EXPECT_EQ(e->RunCount(), 0);
  EXPECT_EQ(e->GlyphCount(), 0);
  int32_t a = 1, b = 1, c = 1, d = 1;
  e->GetExtents(a, b, c, d);
  EXPECT_EQ(a | b | c | d, 0);
  EXPECT_EQ(e->GetCaretPos(5), 0);
}

TEST(winTextElement, LatinLineIsOneGlyphPerCharacter) {
  const WideString text = u"Wolf office";
  auto e = Layout(text, Font(u"Arial", 72, FONT_STYLE_BOLD));
  ASSERT_EQ(e->RunCount(), 1);
  EXPECT_EQ(e->Runs()[0].RealFont, 1);
  ASSERT_EQ(e->GlyphCount(), int32_t(text.size()));
  auto g = Glyphs(*e);
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i].id.fontKey, u"Arial:Bold");
    EXPECT_EQ(g[i].id.size, 72.0f);
    EXPECT_EQ(g[i].height, g[i].ascent + g[i].descent);
    EXPECT_GT(g[i].ascent, 0);
    if (i > 0) {
      EXPECT_EQ(g[i].x, g[i - 1].x + g[i - 1].advance) << i;
    }
  }
  int32_t inkLeft, inkWidth, right, advance;
  e->GetExtents(inkLeft, inkWidth, right, advance);
  EXPECT_EQ(advance, g.back().x + g.back().advance);
  EXPECT_EQ(e->MeasureRange(1, int32_t(text.size())), advance);
  // carets rise along the line and end at the advance
  for (int32_t i = 1; i <= int32_t(text.size()); ++i) EXPECT_GT(e->GetCaretPos(i), e->GetCaretPos(i - 1));
  EXPECT_EQ(e->GetCaretPos(99), advance);
  EXPECT_FALSE(e->IsInsideCluster(2));
  RECT r;
  e->GetBounds(10, 20, r);
  EXPECT_EQ(r.top, 20);
  int32_t asc, desc, h;
  e->GetMetrics(asc, desc, h);
  EXPECT_EQ(r.bottom, 20 + h);
  EXPECT_EQ(r.right, std::max(10 + inkLeft + inkWidth, 10 + inkLeft + inkWidth + right) + 1 +
                         (Win32MajorVersion >= 6 ? 1 : 0));
  TOwned<TWinTextElement> sub(static_cast<TWinTextElement*>(e->CreateSubElement(6, 6)));
  EXPECT_EQ(sub->Text(), u"office");
  EXPECT_EQ(sub->GlyphCount(), 6);
}

TEST(winTextElement, HebrewRunComesOutRightToLeft) {
  // "Noto Sans" has Latin but no Hebrew: the Hebrew goes to a fall-back face
  const WideString text = u"ab \u05D0\u05D1\u05D2 cd";
  auto e = Layout(text, Font(u"Noto Sans", 40));
  ASSERT_GE(e->RunCount(), 3);
  const TTextRun* hebrew = nullptr;
  for (const auto& r : e->Runs())
    if (r.Start == 3) hebrew = &r;
  ASSERT_NE(hebrew, nullptr);
  EXPECT_EQ(hebrew->Length, 3);
  EXPECT_NE(hebrew->Font.Face, u"Noto Sans");
  EXPECT_EQ(hebrew->GlyphCount, 3);
  const auto& cg = e->CharGlyphs();
  EXPECT_GT(cg[3], cg[4]);
  EXPECT_GT(cg[4], cg[5]);
  EXPECT_GT(e->GetCaretPos(3), e->GetCaretPos(4));
  EXPECT_GT(e->GetCaretPos(4), e->GetCaretPos(5));
  EXPECT_EQ(e->GlyphCount(), int32_t(text.size()));
  // glyph positions rise through the runs in display order
  auto g = Glyphs(*e);
  for (size_t i = 1; i < g.size(); ++i) EXPECT_GE(g[i].x, g[i - 1].x) << i;
}

TEST(winTextElement, ArabicLineInAFaceWithArabic) {
  const WideString text = u"\u0633\u0644\u0627\u0645";
  auto e = Layout(text, Font(u"Sylfaen", 40));
  ASSERT_EQ(e->RunCount(), 1);
  EXPECT_GT(e->GlyphCount(), 0);
  EXPECT_GT(e->GetCaretPos(0), e->GetCaretPos(1));  // right to left
}

TEST(winTextElement, UncoveredCharactersShowTheMissingSign) {
  auto e = Layout(u"\u0378\u0378", Font(u"Arial", 20));
  ASSERT_EQ(e->RunCount(), 1);
  EXPECT_EQ(e->Runs()[0].RealFont, 0);
  EXPECT_EQ(e->Runs()[0].Font.Face, u"Wingdings");
  ASSERT_EQ(e->GlyphCount(), 2);
  TGlyphInfo info;
  e->GetGlyph(0, info);
  EXPECT_EQ(info.id.fontKey, u"Wingdings:");
  EXPECT_NE(info.id.glyph, 0);  // a visible sign, not the missing glyph
  EXPECT_GT(info.B, 0);
}

TEST(winTextElement, ClustersAndLongShapes) {
  auto deva = Layout(u"\u0915\u094D\u0937", Font(u"Mangal", 40));
  ASSERT_EQ(deva->RunCount(), 1);
  EXPECT_LT(deva->GlyphCount(), 3);
  EXPECT_TRUE(deva->IsInsideCluster(2));
  EXPECT_TRUE(deva->IsInsideCluster(3));
  EXPECT_FALSE(deva->IsInsideCluster(1));
  // a two-part vowel sign makes more glyphs than characters
  auto tamil = Layout(u"\u0B95\u0BCA\u0B95\u0BCA", Font(u"Latha", 40));
  ASSERT_EQ(tamil->RunCount(), 1);
  EXPECT_GT(tamil->GlyphCount(), 4);
  auto g = Glyphs(*tamil);
  for (const auto& i : g) EXPECT_NE(i.id.glyph, 0);
}

TEST(winTextElement, RefusedFacesAndZeroSize) {
  auto e = Layout(u"abc", Font(u"Arial", 0),
                  [](const TFontParams& f, bool check) { return !check || f.Face != u"Arial"; });
  EXPECT_EQ(e->Font.Size, 8.0f);
  ASSERT_GE(e->RunCount(), 1);
  for (const auto& r : e->Runs()) EXPECT_NE(r.Font.Face, u"Arial");
  EXPECT_EQ(e->GlyphCount(), 3);
  // insertion clamps its arguments
  auto t = MakeOwned<TWinTextElement>(Font(u"Arial", 12), 0);
  t->InsertText(5, u"xyz", -3, 2);
  EXPECT_EQ(t->Text(), u"xy");
  t->InsertText(1, u"ab", 2, 9);
  EXPECT_EQ(t->Text(), u"bxy");
  t->InsertText(2, u"ab", 1, -1);
  EXPECT_EQ(t->Text(), u"bxy");
}

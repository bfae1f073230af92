#include "ZoDir/TextOut/winTextElement.h"

#include "Platform/Gdi/GdiText.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "Platform/Win32/Win32Kernel.h"

#include <hb.h>

#include <cmath>
#include <ostream>
#include <string>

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

namespace {

// One glyph as HarfBuzz shapes it: its index and its advance in whole pixels.
struct TShapedGlyph {
  uint16_t Glyph = 0;
  int32_t Advance = 0;
  bool operator==(const TShapedGlyph&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TShapedGlyph& g) {
  return os << g.Glyph << "+" << g.Advance;
}

// HarfBuzz's own shaping of a text in the font file a run's font resolves to, at the same
// pixel size, direction and script guessed from the text. Like GDI's placement, the stand-in
// neither kerns nor ligates the simple scripts: those features are off for them here too.
std::vector<TShapedGlyph> HarfBuzzGlyphs(const TFontParams& font, const WideString& text,
                                         std::string* family = nullptr) {
  std::vector<TShapedGlyph> out;
  HFONT handle = CreateFontFromParams(font);
  TGdiFontInfo info;
  const bool found = GdiGetFontInfo(handle, info);
  DeleteObject(handle);
  EXPECT_TRUE(found) << Utf16ToUtf8(font.Face);
  if (!found) return out;
  if (family) *family = info.Family;
  hb_blob_t* blob = hb_blob_create_from_file(info.File.c_str());
  hb_face_t* face = hb_face_create(blob, unsigned(info.FaceIndex));
  hb_font_t* hb = hb_font_create(face);
  const unsigned upem = hb_face_get_upem(face);
  hb_font_set_scale(hb, int(upem), int(upem));
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                      int(text.size()));
  hb_buffer_guess_segment_properties(buf);
  std::vector<hb_feature_t> features;
  const hb_script_t script = hb_buffer_get_script(buf);
  if (script == HB_SCRIPT_LATIN || script == HB_SCRIPT_HEBREW || script == HB_SCRIPT_COMMON)
    for (const char* f : {"kern=0", "liga=0", "clig=0"}) {
      hb_feature_t ft;
      if (hb_feature_from_string(f, -1, &ft)) features.push_back(ft);
    }
  hb_shape(hb, buf, features.data(), unsigned(features.size()));
  unsigned n = 0;
  const hb_glyph_info_t* g = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* p = hb_buffer_get_glyph_positions(buf, &n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back({uint16_t(g[i].codepoint),
                   int32_t(std::floor(p[i].x_advance * info.PixelsPerEm / upem + 0.5))});
  hb_buffer_destroy(buf);
  hb_font_destroy(hb);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

}  // namespace

// Lines of complex scripts, alone and with a second run, glyph by glyph against HarfBuzz: every
// glyph a cluster shapes to is kept, in display order, with its advance and pen position.
TEST(winTextElement, EveryShapedGlyphIsKeptInSingleAndMultiRunLines) {
  const WideString bengali = u"\u0995\u09BF";                              // one cluster, two glyphs
  const WideString hindi = u"\u0926\u0941\u0928\u093F\u092F\u093E";        // a pre-base vowel sign
  const WideString hebrew = u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD";  // points over the letters
  struct TCase {
    WideString Text;
    const char16_t* Face;  // the element's font
    size_t Runs;
    const char* Family;    // the font family of the first run in display order
  };
  const TCase cases[] = {
      {bengali, u"Arial", 1, "Noto Sans Bengali"},
      {bengali + u" " + bengali, u"Arial", 3, "Noto Sans Bengali"},
      {hindi, u"Arial", 1, "Noto Sans Devanagari"},
      {hindi + u" " + hindi, u"Arial", 3, "Noto Sans Devanagari"},
      {hebrew, u"Arial", 1, "Liberation Sans"},
      {hebrew + u" abc", u"Arial", 2, "Liberation Sans"}, // one face, two directions
      {hebrew + u" abc", u"Noto Sans", 2, "DejaVu Sans"}, // the Hebrew from a fall-back face
      {hebrew, u"Noto Sans Hebrew", 1, "Noto Sans Hebrew"},
      {hebrew + u" abc", u"Noto Sans Hebrew", 3, "Noto Sans Hebrew"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text) + " in " + Utf16ToUtf8(c.Face));
    auto e = Layout(c.Text, Font(c.Face, 40));
    EXPECT_EQ(size_t(e->RunCount()), c.Runs);
    // the element's runs in display order, each shaped by HarfBuzz alone in its own font
    std::vector<TShapedGlyph> want;
    std::string family;
    for (const auto& r : e->Runs()) {
      auto g = HarfBuzzGlyphs(r.Font, e->Text().substr(size_t(r.Start), size_t(r.Length)),
                              family.empty() ? &family : nullptr);
      EXPECT_EQ(r.GlyphCount, int32_t(g.size())) << Utf16ToUtf8(r.Font.Face);
      want.insert(want.end(), g.begin(), g.end());
    }
    std::vector<TShapedGlyph> got;
    int32_t x = 0;
    for (const auto& g : Glyphs(*e)) {
      got.push_back({g.id.glyph, g.advance});
      EXPECT_EQ(g.x, x) << got.size() - 1;
      x += g.advance;
    }
    EXPECT_EQ(family, c.Family);
    EXPECT_EQ(got, want);
    int32_t inkLeft, inkWidth, right, advance;
    e->GetExtents(inkLeft, inkWidth, right, advance);
    EXPECT_EQ(advance, x);
  }
}

#include "ZoDir/VectorGraphics/ovGlyphCache.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Little-endian bytes built by hand, independent of the writer under test.
struct TBytes {
  std::vector<uint8_t> b;
  TBytes& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  TBytes& u16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
  TBytes& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(int32_t(u));
  }
  TBytes& units(const WideString& s) {
    for (char16_t c : s) u16(uint16_t(c));
    return *this;
  }
  TBytes& key(const WideString& s) { return i32(int32_t(s.size())).units(s); }
};

// A square glyph of the given index, 72-point outline of side 40.
void SquareGlyph(TBytes& s, uint16_t glyph, int32_t A, int32_t B, int32_t C) {
  s.u16(glyph).i32(A).i32(B).i32(C).i32(65).i32(15).f32(72.0f).i32(5);
  const float pts[5][2] = {{0, -40}, {40, -40}, {40, 0}, {0, 0}, {0, -40}};
  const int32_t cmds[5] = {0, 1, 1, 1, 9};
  for (int i = 0; i < 5; ++i) s.f32(pts[i][0]).f32(pts[i][1]).i32(cmds[i]);
}

TBytes ArialCache() {
  TBytes s;
  s.i32(2).key(u"Arial:");
  SquareGlyph(s, 36, 2, 40, 3);
  SquareGlyph(s, 68, -1, 40, 5);
  return s;
}

// Two lines: glyphs 36 and 68 at 72 points, then glyph 68 at 36 points.
TBytes TwoLineText() {
  TBytes s;
  s.i32(2).i32(65).i32(15).f32(7.5f).f32(5.0f).f32(25.0f).f32(5.0f);
  s.i32(2);
  s.i32(0).f32(72.0f).u16(36).key(u"Arial:");
  s.i32(45).f32(72.0f).u16(68).key(u"Arial:");
  s.i32(1);
  s.i32(0).f32(36.0f).u16(68).key(u"Arial:");
  return s;
}

std::vector<uint8_t> Save(const TGlyphCache& c) {
  std::vector<uint8_t> out;
  TTextStreamWriter w(out);
  c.SaveTo(w);
  return out;
}

std::vector<uint8_t> Save(const TCachedVectorText& t) {
  std::vector<uint8_t> out;
  TTextStreamWriter w(out);
  t.SaveTo(w);
  return out;
}

TOwned<TCachedVectorText> Load(const TBytes& s, TFontHook hook = nullptr, void* data = nullptr) {
  TTextStreamReader r(s.b.data(), s.b.size());
  return TOwned<TCachedVectorText>(ReadCachedVectorText(r, hook, data));
}

class GlyphCache : public ::testing::Test {
protected:
  void SetUp() override {
    FontCache()->Clear();
  }
  void TearDown() override { FontCache()->Clear(); }
  // The show's cache of Arial, as the slide host's font hook loads it.
  static void LoadArial(void* data, const WideString& key) {
    static_cast<std::vector<WideString>*>(data)->push_back(key);
    int32_t index;
    if (FontCache()->FindGlyphCache(key, index)) return;
    const TBytes s = ArialCache();
    TTextStreamReader r(s.b.data(), s.b.size());
    FontCache()->AddGlyphCache()->LoadFrom(r);
  }
};

}  // namespace

TEST_F(GlyphCache, VectTextCacheStreamLoadsAndWritesBackByteForByte) {
  const TBytes s = ArialCache();
  TGlyphCache c;
  TTextStreamReader r(s.b.data(), s.b.size());
  c.LoadFrom(r);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(c.FontKey, u"Arial:");
  ASSERT_EQ(c.Count(), 2);
  int32_t index;
  const TGlyphData* g = c.FindGlyph(68, index);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(g->Info.A, -1);
  EXPECT_EQ(g->Info.C, 5);
  EXPECT_EQ(g->Info.ascent, 65);
  EXPECT_EQ(g->Info.id.size, 72.0f);
  EXPECT_EQ(g->Info.advance, 0);
  EXPECT_EQ(g->Path.count, 5);
  EXPECT_EQ(g->Path.elements[1], (TPathElement{40, -40, 1}));
  EXPECT_EQ(c.FindGlyph(99, index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(Save(c), s.b);

  TBytes empty;
  empty.i32(0).i32(0);
  TTextStreamReader r2(empty.b.data(), empty.b.size());
  c.LoadFrom(r2);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.FontKey, u"");
  EXPECT_EQ(Save(c), empty.b);
}

TEST_F(GlyphCache, ShortAndOversizedCacheStreamsRaiseTheReadError) {
  // Three glyphs announced, one present: the read error, the first glyph kept.
  TBytes s;
  s.i32(3).key(u"Arial:");
  SquareGlyph(s, 36, 0, 40, 0);
  TGlyphCache c;
  TTextStreamReader r(s.b.data(), s.b.size());
  EXPECT_THROW(c.LoadFrom(r), ETextStreamReadError);
  EXPECT_EQ(c.Count(), 1);
  struct Case { TBytes bytes; } cases[] = {
      {TBytes().i32(1).i32(0x7FFFFFFF)},                                                    // name length
      {TBytes().i32(1).key(u"A:").u16(1).i32(0).i32(0).i32(0).i32(0).i32(0).f32(72).i32(0x10000000)},  // points
      {TBytes().i32(1)},                                                                     // cut header
  };
  for (const auto& k : cases) {
    TTextStreamReader rr(k.bytes.b.data(), k.bytes.b.size());
    EXPECT_THROW(c.LoadFrom(rr), ETextStreamReadError);
  }
  // A negative name length reads as an empty name.
  TBytes neg;
  neg.i32(0).i32(-5);
  TTextStreamReader rn(neg.b.data(), neg.b.size());
  c.LoadFrom(rn);
  EXPECT_EQ(c.FontKey, u"");
}

TEST_F(GlyphCache, VectTxt2StreamLoadsWithTheHookAndWritesBackByteForByte) {
  const TBytes s = TwoLineText();
  std::vector<WideString> asked;
  auto text = Load(s, &GlyphCache::LoadArial, &asked);
  EXPECT_EQ(asked, (std::vector<WideString>{u"Arial:", u"Arial:", u"Arial:"}));
  EXPECT_EQ(FontCache()->Count(), 1);
  ASSERT_EQ(text->LineCount, 2);
  EXPECT_EQ(text->FontMetrics.ascent, 65);
  EXPECT_EQ(text->FontMetrics.underlinePosition, 7.5f);
  EXPECT_EQ(text->GetGlyphCount(0), 2);
  EXPECT_EQ(text->GetGlyphCount(1), 1);
  EXPECT_EQ(Save(*text), s.b);

  TBytes zero;
  zero.i32(0).i32(1).i32(2).f32(0).f32(0).f32(0).f32(0);
  auto empty = Load(zero);
  EXPECT_EQ(empty->LineCount, 0);
  EXPECT_EQ(Save(*empty).size(), 28u);
  EXPECT_EQ(Save(*empty), zero.b);
}

TEST_F(GlyphCache, MalformedVectTxt2StreamsRaiseTheReadError) {
  TBytes s = TwoLineText();
  s.b.resize(s.b.size() - 3);
  EXPECT_THROW(Load(s), ETextStreamReadError);
  EXPECT_THROW(Load(TBytes().i32(0x40000000).i32(0)), ETextStreamReadError);  // lines beyond the stream
  TBytes glyphs;
  glyphs.i32(1).i32(0).i32(0).f32(0).f32(0).f32(0).f32(0).i32(0x20000000);
  EXPECT_THROW(Load(glyphs), ETextStreamReadError);
}

TEST_F(GlyphCache, CachedTextWithoutFontsGivesMetricsAndScaledPaths) {
  std::vector<WideString> asked;
  auto text = Load(TwoLineText(), &GlyphCache::LoadArial, &asked);
  TVectorLineMetrics m;
  text->GetLineMetrics(0, m);
  // Glyph 36 at 0: 0, 2, 42, 45; glyph 68 at 45: 45, 44, 84, 89.
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.right, 89);
  EXPECT_EQ(m.advance, 89);
  EXPECT_EQ(m.trail, 0);
  EXPECT_EQ(m.ascent, 65);
  EXPECT_EQ(m.descent, 15);
  int32_t A, B, C, adv, asc, desc, h, x;
  text->GetLineGlyphMetrics(0, 1, A, B, C, adv, asc, desc, h, x);
  EXPECT_EQ(A, -1);
  EXPECT_EQ(B, 40);
  EXPECT_EQ(x, 45);
  // Glyph 68 stored at 72 points and used at 36: half scale.
  TPath p;
  text->GetLineGlyphPath(1, 0, p);
  ASSERT_EQ(p.count, 5);
  EXPECT_EQ(p.elements[0], (TPathElement{0, -20, 0}));
  EXPECT_EQ(p.elements[2], (TPathElement{20, 0, 1}));
  EXPECT_EQ(p.elements[4].command, 9);
}

TEST_F(GlyphCache, MissingFontOrGlyphFailsTheAssertions) {
  auto text = Load(TwoLineText());  // no hook: nothing loaded
  TVectorLineMetrics m;
  {
    TDebugCapture capture;
    EXPECT_THROW(text->GetLineMetrics(0, m), EAbort);
    ASSERT_FALSE(capture.Lines().empty());
    EXPECT_NE(capture.Lines()[0].find("'Font Arial: not found' (ZoDir\\VectorGraphics\\ovGlyphCache, line: 281)"),
              std::string::npos);
  }
  int32_t index;
  FontCache()->AddNamedGlyphCache(u"Arial:", index);
  TDebugCapture capture;
  EXPECT_THROW(text->GetLineMetrics(0, m), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines()[0].find("'Glyph Arial: 36 not found' (ZoDir\\VectorGraphics\\ovGlyphCache, line: 284)"),
            std::string::npos);
}

TEST_F(GlyphCache, GlyphStoredAtSizeZeroGivesAnEmptyPath) {
  TBytes s;
  s.i32(1).key(u"Z:");
  s.u16(1).i32(0).i32(4).i32(0).i32(5).i32(1).f32(0.0f).i32(1).f32(1).f32(1).i32(0);
  TTextStreamReader r(s.b.data(), s.b.size());
  FontCache()->AddGlyphCache()->LoadFrom(r);
  auto text = MakeOwned<TCachedVectorText>(1);
  text->Line(0)->Add(u"Z:", 1, 72.0f, 0);
  TPath p;
  AddPathElement(p, 3, 3, 0);
  text->GetLineGlyphPath(0, 0, p);
  EXPECT_EQ(p.count, 0);
}

TEST_F(GlyphCache, FontCacheKeysAddsAndShowId) {
  int32_t index;
  TGlyphCache* a = FontCache()->AddNamedGlyphCache(u"Arial:", index);
  EXPECT_EQ(index, 0);
  FontCache()->AddNamedGlyphCache(u"Arial:Bold", index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FontCache()->FindGlyphCache(u"Arial:", index), a);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FontCache()->FindGlyphCache(u"arial:", index), nullptr);
  EXPECT_EQ(index, -1);
  TGlyphInfo info;
  info.id.fontKey = u"Arial:";
  info.id.glyph = 5;
  TPath path;
  AddPathElement(path, 1, 2, 0);
  a->AddGlyph(info, path, index);
  EXPECT_EQ(index, 0);
  info.id.fontKey = u"Other:";
  {
    TDebugCapture capture;
    EXPECT_THROW(a->AddGlyph(info, path, index), EAbort);
    EXPECT_NE(capture.Lines().at(0).find("ovGlyphCache, line: 442"), std::string::npos);
  }
  FontCache()->SetShowId(u"{show-1}");
  EXPECT_EQ(FontCache()->Count(), 0);
  FontCache()->AddNamedGlyphCache(u"Arial:", index);
  FontCache()->SetShowId(u"{show-1}");
  EXPECT_EQ(FontCache()->Count(), 1);
  FontCache()->SetShowId(u"{show-2}");
  EXPECT_EQ(FontCache()->Count(), 0);
  FontCache()->SetShowId(u"");
}

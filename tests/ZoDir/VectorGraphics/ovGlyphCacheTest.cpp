/*
 * Checks the glyph caches and the vector texts that draw on them. Fixture streams are read into a
 * TGlyphCache or a TCachedVectorText, written back and compared byte for byte. A text names its
 * glyphs by font key and index and looks them up in the global FontCache() when metrics or paths
 * are asked for, so the caches must be filled by then; the LoadArial hook does this while a text
 * is read. The last test builds texts through a fake vectorizer that counts its path requests, so
 * glyph sharing shows up as a number.
 */
#include "ZoDir/VectorGraphics/ovGlyphCache.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/VectorTextStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vectortext;

// Both Save helpers return exactly the bytes that SaveTo writes, so a result can be held against
// the stream it was loaded from.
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

// The raw pointer from the reader passes into TOwned, so the caller owns the text. Without a hook
// the text still loads, but no font cache is filled for it. Read errors pass through to the test.
TOwned<TCachedVectorText> Load(const TBytes& s, TFontHook hook = nullptr, void* data = nullptr) {
  TTextStreamReader r(s.b.data(), s.b.size());
  return TOwned<TCachedVectorText>(ReadCachedVectorText(r, hook, data));
}

class GlyphCache : public ::testing::Test {
protected:
  // FontCache() is shared by the whole process, so each test clears it before it starts and again
  // when it ends; otherwise counts and indexes would depend on the order of the tests.
  void SetUp() override {
    FontCache()->Clear();
  }
  void TearDown() override { FontCache()->Clear(); }
  // The show's cache of Arial, as the slide host's font hook loads it.
  static void LoadArial(void* data, const WideString& key) {
    // Noted before the lookup, so that repeated requests for a key are seen even when its cache is
    // already there.
    static_cast<std::vector<WideString>*>(data)->push_back(key);
    int32_t index;
    // Without this return each request for the same key would add another cache, and the count of
    // 1 checked after loading the two-line text would not hold.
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
  // The index is the glyph's place in the cache; a miss, as for 99 below, gives null and -1.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(g->Info.A, -1);
  EXPECT_EQ(g->Info.C, 5);
  EXPECT_EQ(g->Info.ascent, 65);
  EXPECT_EQ(g->Info.id.size, 72.0f);
  // The stream record has no advance, so it stays 0 after loading. The line metrics work from A +
  // B + C instead, here -1 + 40 + 5 = 44.
  EXPECT_EQ(g->Info.advance, 0);
  EXPECT_EQ(g->Path.count, 5);
  EXPECT_EQ(g->Path.elements[1], (TPathElement{40, -40, 1}));
  EXPECT_EQ(c.FindGlyph(99, index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(Save(c), s.b);

  TBytes empty;
  empty.i32(0).i32(0);
  TTextStreamReader r2(empty.b.data(), empty.b.size());
  // The cache still holds two glyphs and a key from the first load; loading again replaces both
  // instead of adding to them.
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
  // A failed load does not roll back: glyphs read before the error stay, so after a throw the
  // cache may be partly filled.
  EXPECT_EQ(c.Count(), 1);
  // Each stream announces more than it holds, and each must end in the read error. All of them
  // load into the same cache, so a failed load must not get in the way of the next one.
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
  // A text without lines is just its header: the line count, two more integers and four floats,
  // seven fields of four bytes.
  EXPECT_EQ(Save(*empty).size(), 28u);
  EXPECT_EQ(Save(*empty), zero.b);
}

TEST_F(GlyphCache, MalformedVectTxt2StreamsRaiseTheReadError) {
  TBytes s = TwoLineText();
  s.b.resize(s.b.size() - 3);
  EXPECT_THROW(Load(s), ETextStreamReadError);
  EXPECT_THROW(Load(TBytes().i32(0x40000000).i32(0)), ETextStreamReadError);  // lines beyond the stream
  TBytes glyphs;
  // One line is announced, then the header, then a glyph count for that line with nothing behind
  // it.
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
  // The pen moves on by A + B + C: 2 + 40 + 3 = 45 for glyph 36. Glyph 68 starts there, its A of
  // -1 pulls the ink back to 44, B ends it at 84 and C brings the line to 89.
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
  // The scale is 36 / 72 = 0.5, so -40 becomes -20 and 40 becomes 20. The commands are not scaled.
  EXPECT_EQ(p.elements[0], (TPathElement{0, -20, 0}));
  EXPECT_EQ(p.elements[2], (TPathElement{20, 0, 1}));
  EXPECT_EQ(p.elements[4].command, 9);
}

TEST_F(GlyphCache, MissingFontOrGlyphFailsTheAssertions) {
  auto text = Load(TwoLineText());  // no hook: nothing loaded
  TVectorLineMetrics m;
  {
    TDebugCapture capture;
    // Loading succeeded without the font; the failure comes only with the first metrics call that
    // needs it. The capture has to exist before that call, as the message goes to the debug output
    // and not into the exception checked here.
    EXPECT_THROW(text->GetLineMetrics(0, m), EAbort);
    ASSERT_FALSE(capture.Lines().empty());
    // The colon belongs to the key "Arial:", whose style part is empty.
    EXPECT_NE(capture.Lines()[0].find("'Font Arial: not found' (ZoDir\\VectorGraphics\\ovGlyphCache, line: 281)"),
              std::string::npos);
  }
  int32_t index;
  // An empty cache under the right key gets the lookup past the font, so the same call now fails
  // one step later, at the glyph.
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
  // The 0.0f is the stored size. Paths are scaled by wanted size over stored size, so a zero here
  // leaves no scale to compute.
  s.u16(1).i32(0).i32(4).i32(0).i32(5).i32(1).f32(0.0f).i32(1).f32(1).f32(1).i32(0);
  TTextStreamReader r(s.b.data(), s.b.size());
  FontCache()->AddGlyphCache()->LoadFrom(r);
  auto text = MakeOwned<TCachedVectorText>(1);
  text->Line(0)->Add(u"Z:", 1, 72.0f, 0);
  TPath p;
  // A point put in beforehand shows that the call empties the path and does not simply leave it
  // alone.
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
  // Font keys are compared with case, so "arial:" does not find "Arial:".
  EXPECT_EQ(FontCache()->FindGlyphCache(u"arial:", index), nullptr);
  EXPECT_EQ(index, -1);
  TGlyphInfo info;
  info.id.fontKey = u"Arial:";
  info.id.glyph = 5;
  TPath path;
  AddPathElement(path, 1, 2, 0);
  a->AddGlyph(info, path, index);
  EXPECT_EQ(index, 0);
  // A glyph may only go into the cache of its own font: the key in its id has to equal the cache's
  // key, or the assertion aborts the call.
  info.id.fontKey = u"Other:";
  {
    TDebugCapture capture;
    EXPECT_THROW(a->AddGlyph(info, path, index), EAbort);
    EXPECT_NE(capture.Lines().at(0).find("ovGlyphCache, line: 442"), std::string::npos);
  }
  // A new show id drops the caches, since they belong to one show. Setting the same id again, as
  // below, keeps them; another id empties them once more.
  FontCache()->SetShowId(u"{show-1}");
  EXPECT_EQ(FontCache()->Count(), 0);
  FontCache()->AddNamedGlyphCache(u"Arial:", index);
  FontCache()->SetShowId(u"{show-1}");
  EXPECT_EQ(FontCache()->Count(), 1);
  FontCache()->SetShowId(u"{show-2}");
  EXPECT_EQ(FontCache()->Count(), 0);
  FontCache()->SetShowId(u"");
}

TEST_F(GlyphCache, StreamsThroughTStream) {
  auto m = MakeOwned<TMemoryStream>();
  const TBytes cache = ArialCache();
  m->WriteData(cache.b.data(), int32_t(cache.b.size()));
  m->WriteInteger(77);  // whatever follows the cache stays unread
  // Writing left the position at the end. The load has to stop right behind the cache, at its size
  // in bytes, so that a caller can read on from there.
  m->SetPosition(0);
  FontCache()->AddGlyphCache()->LoadFromStream(m.get());
  EXPECT_EQ(m->GetPosition(), int64_t(cache.b.size()));
  EXPECT_EQ(FontCache()->Cache(0)->Count(), 2);

  const TBytes text = TwoLineText();
  auto t = MakeOwned<TMemoryStream>();
  t->WriteData(text.b.data(), int32_t(text.b.size()));  // position at the end: read from the start
  TCachedVectorText* loaded = nullptr;
  LoadCachedVectorText(loaded, t.get(), nullptr, nullptr);
  // From here owned deletes the text, so the failing load below may overwrite loaded without
  // losing it.
  TOwned<TCachedVectorText> owned(loaded);
  ASSERT_NE(loaded, nullptr);
  auto out = MakeOwned<TMemoryStream>();
  loaded->SaveToStream(out.get());
  ASSERT_EQ(out->GetSize(), int64_t(text.b.size()));
  EXPECT_EQ(std::vector<uint8_t>(out->Data(), out->Data() + out->GetSize()), text.b);

  t->SetSize(int64_t(text.b.size()) - 1);
  // Through a TStream the short read raises the stream's own error type, and the pointer is null
  // afterwards, so a caller never sees a half-read text.
  EXPECT_THROW(LoadCachedVectorText(loaded, t.get(), nullptr, nullptr), EStreamReadError);
  EXPECT_EQ(loaded, nullptr);
}

#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"

TEST_F(GlyphCache, TextImageFromItsNameWithAStoredText) {
  const WideString name = u"Text: Arial:0.5:0:0:Underline:1:0:32:64:128:255:\"ab^&c\"";
  TTextLines lines;
  TTextParams p = DefaultTextParams();
  ParseTextImageName(UnmarkUpperCase(name), lines, p);
  EXPECT_EQ(TextToVectorTextName(name), u"VectTxt2: Arial:Underline:\"ab^&c\"");
  std::vector<WideString> asked;
  auto text = Load(TwoLineText(), &GlyphCache::LoadArial, &asked);
  auto producer = MakeOwned<TTextProducer>();
  // release() gives the text away, so from here on the producer has to own it.
  producer->SetText(text.release(), true);
  producer->Alignment = p.alignment;
  producer->LineSpacing = float(p.lineSpacing);
  // Style bit 4 is underline and 8 is strikeout; the name asks for underline only, which gives the
  // one rectangle per line counted below.
  TOwned<TImage> image(producer->RenderText(p.color, p.color & 0xFFFFFF, float(p.scale), (p.style & 4) != 0,
                                            (p.style & 8) != 0, TFloatPoint{p.offsetX, p.offsetY}, name));
  ASSERT_NE(image, nullptr);
  // Line 0 advances 89 pixels at 72 points: Ceil(44.5) at half scale, plus the second line's
  // left overhang Ceil(0.5) and 2; two lines of 40 plus 2.
  EXPECT_EQ(image->Width(), 48);
  // A line is 65 + 15 = 80 high at 72 points and 40 at half scale; two of them and the extra 2
  // make 82.
  EXPECT_EQ(image->Height(), 82);
  EXPECT_EQ(producer->Rects.count, 2);
  EXPECT_EQ(producer->Rects.rects[0], (RECT{1, 1, 46, 42}));  // moved down by round(33.5)
}

// ---- building with the installed fonts ------------------------------------------------------

#include "ZoDir/VectorGraphics/ovTextVectorizer.h"

namespace {

// Global because the vectorizers are created inside the code under test, where a test has no
// pointer to them.
int gPathRequests = 0;

// One glyph per character (index = code unit), 10 pixels apart, in the element's font key.
class TFakeElement : public TTextElementEx {
  LVX_CLASS(TFakeElement)
public:
  WideString text;
  // Length has to match the text, as GlyphCount and GetExtents answer from it.
  TFakeElement(const TFontParams& f, const WideString& t) : TTextElementEx(f), text(t) { Length = int32_t(t.size()); }
  void GetMetrics(int32_t& a, int32_t& d, int32_t& h) override { a = 65; d = 15; h = 80; }
  int32_t GetCaretPos(int32_t) override { return 0; }
  bool IsInsideCluster(int32_t) override { return false; }
  int32_t GetUnderlineThickness() override { return 1; }
  int32_t GetUnderlinePosition() override { return -2; }
  int32_t MeasureRange(int32_t, int32_t count) override { return 10 * count; }
  void GetExtents(int32_t& l, int32_t& w, int32_t& r, int32_t& adv) override { l = 0; w = 10 * Length; r = 0; adv = w; }
  TTextElement* CreateSubElement(int32_t, int32_t) override { return nullptr; }
  int32_t GlyphCount() override { return Length; }
  void GetGlyph(int32_t i, TGlyphInfo& g) override {
    g = TGlyphInfo();
    // The id depends only on font, character and size, so the same letter in two texts has the
    // same id and can share one cached path.
    g.id = TGlyphID{MakeFontKey(Font.Face, Font.Style), uint16_t(text[size_t(i)]), Font.Size};
    // A + B + C equals the advance of 10, and x is a multiple of it. Keep these in step, or the
    // totals expected below, 10 for each character, no longer follow.
    g.A = 1; g.B = 8; g.C = 1; g.advance = 10; g.ascent = 65; g.descent = 15; g.height = 80; g.x = 10 * i;
  }
};

class TFakeVectorizer : public TVectorizer {
  LVX_CLASS(TFakeVectorizer)
public:
  TTextElementEx* CreateTextElement(const TFontParams& f, const WideString& t, int32_t, int32_t) override {
    return new TFakeElement(f, t);
  }
  bool GetGlyphPath(const TGlyphID&, TPath& p) override {
    ++gPathRequests;
    // AddPathElement appends, so a path used before has to be emptied first. Three points are
    // added, the count the test reads back later.
    p.count = 0;
    AddPathElement(p, 0, -40, pcMoveTo);
    AddPathElement(p, 8, -40, pcLineTo);
    AddPathElement(p, 8, 0, pcLineTo);
    return true;
  }
  void GetOutlineMetrics(const TFontParams&, TVectorFontMetrics& m) override { m = TVectorFontMetrics{65, 15, -7, 5, 25, 5}; }
  // "Modern" is the one face refused here, which drives the switch to the default face.
  bool IsTrueType(const TFontParams& f) override { return f.Face != u"Modern"; }
};

struct THookSwap {
  // Initialized before the constructor body runs, so it holds the old hook. The destructor puts
  // that back even when a failed ASSERT leaves the test early; otherwise later tests would get the
  // fake vectorizer.
  TCreateVectorizerHook saved = CreateVectorizerHook;
  THookSwap() { CreateVectorizerHook = [] { return static_cast<TVectorizer*>(new TFakeVectorizer()); }; }
  ~THookSwap() { CreateVectorizerHook = saved; }
};

}  // namespace

TEST_F(GlyphCache, BuiltTextsShareCachesKeyedByTheFontFile) {
  THookSwap swap;
  gPathRequests = 0;
  // A show's stored cache of "Arial:" must not be used for glyphs built here.
  int32_t index;
  FontCache()->AddNamedGlyphCache(u"Arial:", index);
  TFontParams f = DefaultFontParams();
  TOwned<TCachedVectorText> a(BuildCachedVectorText(f, {u"ab"}));
  TOwned<TCachedVectorText> b(BuildCachedVectorText(f, {u"bc", u""}));
  EXPECT_EQ(gPathRequests, 3);  // a, b, c: the second text adds only c
  ASSERT_EQ(FontCache()->Count(), 2);
  const WideString key = FontCache()->Cache(1)->FontKey;
  // rfind from position 0 tests for a prefix. The key of a built cache goes on after "Arial:" with
  // the font file, so it cannot meet the stored key.
  EXPECT_EQ(key.rfind(u"Arial::", 0), 0u);
  EXPECT_NE(key.find(u".ttf"), WideString::npos);
  EXPECT_EQ(FontCache()->Cache(0)->Count(), 0);
  EXPECT_EQ(FontCache()->Cache(1)->Count(), 3);
  EXPECT_EQ(b->LineCount, 2);
  TVectorLineMetrics m;
  b->GetLineMetrics(0, m);
  // Two glyphs, b and c, at 10 pixels each.
  EXPECT_EQ(m.advance, 20);
  EXPECT_EQ(b->FontMetrics.strikeoutPosition, 25.0f);

  // Not TrueType: built with the default face, which the caller's record receives.
  TFontParams modern = DefaultFontParams();
  modern.Face = u"Modern";
  TOwned<TCachedVectorText> c(BuildCachedVectorText(modern, {u"a"}));
  EXPECT_EQ(modern.Face, u"Arial");
  // Still 3: with the face changed to Arial, the letter a is already in the cache from the first
  // text.
  EXPECT_EQ(gPathRequests, 3);

  // The stream built on demand reads back into the same glyphs.
  TOwned<TMemoryStream> s(RenderVectorTextStream(u"VectTxt2: Arial::\"ab^&c\""));
  TCachedVectorText* loaded = nullptr;
  // No hook is needed, as the caches filled by the builds above are still in FontCache().
  LoadCachedVectorText(loaded, s.get(), nullptr, nullptr);
  TOwned<TCachedVectorText> owned(loaded);
  ASSERT_EQ(loaded->LineCount, 2);
  loaded->GetLineMetrics(1, m);
  EXPECT_EQ(m.advance, 10);
  TPath p;
  loaded->GetLineGlyphPath(0, 1, p);
  EXPECT_EQ(p.count, 3);

  // The simple text asks the vectorizer directly.
  TOwned<TSimpleVectorText> simple(CreateSimpleVectorText(f, {u"xyz"}));
  EXPECT_EQ(simple->GetGlyphCount(0), 3);
  simple->GetLineMetrics(0, m);
  EXPECT_EQ(m.advance, 30);
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(TextParamsToFontParams(DefaultTextParams()).Size, 72.0f);
  // The lines are joined with the same ^& that separates them when a name is read. The plain style
  // leaves an empty field between the two colons.
  EXPECT_EQ(VectorTextImageName({u"Hello", u"World"}, f), u"VectTxt2: Arial::\"Hello^&World\"");
}

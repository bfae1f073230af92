/*
 * Checks how FontReplacer splits a text into runs, each with a face for its characters. Split
 * hands a text to SplitText with a sink that turns each offered run into a TRun, asks the
 * collector's Accept and files the run under Runs or Refused. The answer goes back through the
 * sink's accepted reference, which is how a test turns a face away. The expected faces and sizes
 * depend on the fonts installed where the tests run.
 */
#include "ZoDir/TextOut/winFontSubstitute.h"

#include "Platform/Gdi/GdiText.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct TRun {
  // Counted from 1, like the start position given to SplitText.
  int32_t Position;
  // False for characters that no usable face covers; such a run still arrives, so that nothing of
  // the text is lost.
  bool Real;
  WideString Face;
  float Size;
  int32_t Count;
};

struct TCollector {
  std::vector<TRun> Runs;
  std::function<bool(const TRun&)> Accept = [](const TRun&) { return true; };
  std::vector<TRun> Refused;
};

// The lambda captures nothing and gets its state through data, which must point to a TCollector
// that lives until SplitText returns.
TFontRunSink Sink() {
  return [](void* data, const WideString&, int32_t position, bool& accepted, bool real,
            const TFontParams& font, int32_t count) {
    auto* c = static_cast<TCollector*>(data);
    TRun r{position, real, font.Face, font.Size, count};
    // Has to be set before the push below, which picks the list by it.
    accepted = c->Accept(r);
    (accepted ? c->Runs : c->Refused).push_back(r);
  };
}

TFontParams Font(const char16_t* face, float size = 72, uint8_t style = 0) {
  TFontParams f;
  f.Face = face;
  f.Size = size;
  f.Style = style;
  return f;
}

// Pass a collector to set Accept or to look at the refused runs; without one a local collector
// accepts everything and only the accepted runs come back.
std::vector<TRun> Split(const WideString& text, const TFontParams& f, TCollector* c = nullptr) {
  TCollector local;
  if (!c) c = &local;
  FontReplacer->SplitText(text, 1, Sink(), c, f, int32_t(text.size()));
  return c->Runs;
}

int32_t AscentOf(const WideString& face, float size, uint8_t style = 0) {
  HDC dc = GetDC(nullptr);
  HFONT f = CreateFontHandle(face, 96, style, size);
  HGDIOBJ old = SelectObject(dc, f);
  TFontMetrics m;
  GetFontMetrics(dc, m);
  // The old font goes back into the device context first, because GDI must not be asked to delete
  // a font that is still selected.
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  return m.Ascent;
}

}  // namespace

TEST(winFontSubstitute, FallBackFacesKeepTheirOrder) {
  ASSERT_NE(FontReplacer, nullptr);
  std::vector<WideString> faces;
  for (TFontItem* item : FontReplacer->Fallbacks()) faces.push_back(item->Font.Face);
  std::vector<WideString> expected = {u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga",
                                      u"Shruti", u"Raavi", u"Sylfaen", u"Estrangelo Edessa",
                                      u"Arial", u"Latha", u"Mangal", u"Microsoft Sans Serif"};
  // This face is optional: it is expected, in last place, only where the system resolves it.
  if (!GdiResolveFamily(u"Ms Gothic").empty()) expected.push_back(u"Ms Gothic");
  EXPECT_EQ(faces, expected);
  for (TFontItem* item : FontReplacer->Fallbacks()) {
    EXPECT_TRUE(item->Loaded);
    EXPECT_EQ(item->PitchClass, 1);
    ASSERT_NE(item->Coverage[0], nullptr);
    // One entry for each possible UTF-16 code unit.
    EXPECT_EQ(item->Coverage[0]->Size(), 0x10000);
  }
  // Faces match whatever their case.
  EXPECT_EQ(FontReplacer->GetItem(Font(u"ARIAL"), false), FontReplacer->GetItem(Font(u"Arial"), false));
  EXPECT_EQ(FontReplacer->GetItem(Font(u"No Such Face"), false), nullptr);
}

TEST(winFontSubstitute, LatinStaysInTheRequestedFace) {
  auto runs = Split(u"Hello, world", Font(u"Arial", 36));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].Real);
  EXPECT_EQ(runs[0].Face, u"Arial");
  EXPECT_EQ(runs[0].Size, 36.0f);
  EXPECT_EQ(runs[0].Position, 1);
  EXPECT_EQ(runs[0].Count, 12);
}

TEST(winFontSubstitute, OtherScriptsGoToTheFirstFaceThatCoversThem) {
  const WideString text = u"ab \u0915\u092E\u0932 cd";
  auto runs = Split(text, Font(u"Arial", 72));
  // The blanks stay with Arial: "ab " takes positions 1 to 3, the Devanagari letters 4 to 6, and "
  // cd" starts at 7.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].Face, u"Arial");
  EXPECT_EQ(runs[0].Count, 3);
  EXPECT_EQ(runs[1].Face, u"Mangal");
  EXPECT_EQ(runs[1].Position, 4);
  EXPECT_EQ(runs[1].Count, 3);
  EXPECT_EQ(runs[2].Face, u"Arial");
  EXPECT_EQ(runs[2].Position, 7);
  // the matched size is the smallest whose ascent exceeds Arial's
  const int32_t arial = AscentOf(u"Arial", 72);
  // The two checks bracket the size: at the chosen one the ascent is above Arial's, and 0.75 lower
  // it no longer is.
  EXPECT_GT(AscentOf(u"Mangal", runs[1].Size), arial);
  EXPECT_LE(AscentOf(u"Mangal", runs[1].Size - 0.75f), arial);
  // Tamil and Bengali find their own faces, also those listed before the requested face.
  auto tamil = Split(u"\u0B95\u0BBE", Font(u"Arial", 20));
  ASSERT_EQ(tamil.size(), 1u);
  EXPECT_EQ(tamil[0].Face, u"Latha");
  auto bengali = Split(u"\u0995", Font(u"Arial", 20));
  ASSERT_EQ(bengali.size(), 1u);
  EXPECT_EQ(bengali[0].Face, u"Vrinda");
}

TEST(winFontSubstitute, UncoveredCharactersAndPitchClasses) {
  auto runs = Split(u"a\u0378b", Font(u"Arial", 20));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[1].Real);
  // With no real font for the character, the run keeps the requested face.
  EXPECT_EQ(runs[1].Face, u"Arial");
  EXPECT_EQ(runs[1].Count, 1);
  // No fall-back face is of fixed pitch: Devanagari in Courier New has no real font.
  auto mono = Split(u"x\u0915", Font(u"Courier New", 20));
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_TRUE(mono[0].Real);
  EXPECT_FALSE(mono[1].Real);
  // An absent face hands everything to the fall-back list.
  auto absent = Split(u"abc", Font(u"No Such Face", 20));
  // Without this check the loop below would pass on an empty result.
  ASSERT_FALSE(absent.empty());
  for (const auto& r : absent) EXPECT_TRUE(r.Real);
}

TEST(winFontSubstitute, ClustersMoveAsAWhole) {
  // The last argument can cut a cluster short: a with two marks gives 3, but a limit of 2 leaves
  // the letter and its first mark.
  EXPECT_EQ(ClusterLength(u"a\u0301\u0302b", 1, 4), 3);
  EXPECT_EQ(ClusterLength(u"a\u0301\u0302b", 1, 2), 2);
  EXPECT_EQ(ClusterLength(u"ab", 2, 2), 1);
  // a base with a combining arrow Arial lacks goes to the fall-back face with its base
  auto runs = Split(u"xv\u20D7", Font(u"Arial", 20));
  ASSERT_EQ(runs.size(), 2u);
  // Only x stays behind; v leaves with its arrow although Arial has the letter, which makes the
  // second run two code units long.
  EXPECT_EQ(runs[0].Count, 1);
  EXPECT_TRUE(runs[1].Real);
  EXPECT_EQ(runs[1].Position, 2);
  EXPECT_EQ(runs[1].Count, 2);
  EXPECT_EQ(runs[1].Face, u"Sylfaen");
}

TEST(winFontSubstitute, RefusedRunsGoToTheNextFace) {
  TCollector c;
  c.Accept = [](const TRun& r) { return r.Face != u"Arial"; };
  const WideString text = u"abc def";
  auto runs = Split(text, Font(u"Arial", 20), &c);
  // Shows that Arial was really offered and turned down, so the runs below come from a second
  // choice and not from a split that skipped it.
  ASSERT_FALSE(c.Refused.empty());
  int32_t total = 0;
  for (const auto& r : runs) {
    EXPECT_NE(r.Face, u"Arial");
    total += r.Count;
  }
  EXPECT_EQ(total, int32_t(text.size()));  // every character placed once, and the split ended
}

TEST(winFontSubstitute, RightToLeftPiecesAndArguments) {
  // Hebrew after Latin in Arial: Liberation covers both, one piece per direction
  auto runs = Split(u"ab \u05D0\u05D1", Font(u"Arial", 20));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Count, 3);
  EXPECT_EQ(runs[1].Position, 4);
  EXPECT_EQ(runs[1].Count, 2);
  EXPECT_TRUE(Split(u"", Font(u"Arial")).empty());
  TCollector c;
  FontReplacer->SplitText(u"abc", 2, Sink(), &c, Font(u"Arial"), 99);  // cut to the text
  ASSERT_EQ(c.Runs.size(), 1u);
  // From position 2 of three characters only b and c are left, so the count of 99 becomes 2.
  EXPECT_EQ(c.Runs[0].Position, 2);
  EXPECT_EQ(c.Runs[0].Count, 2);
}

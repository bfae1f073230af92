/*
 * Checks font creation, metrics, character coverage, glyph widths and text placement against a
 * working GDI with known fonts installed. A typical test builds a font from parameters, selects it
 * into a screen DC, measures, then selects the old object back before deleting the font and
 * releasing the DC. Some GDI entry points are held in replaceable pointers, which the tests swap
 * for fakes or null to reach cases that real fonts do not give.
 */
#include "ZoDir/Win32/winFontUtils.h"
#include "ZoDir/Win32/winGDIApi.h"
#include "ZoDir/Win32/winTextAPI.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 60 is the full size of LOGFONTA: 28 bytes of numeric fields and 32 for the face name. A shorter
// result would leave part of the struct unset.
LOGFONTA LogFontOf(HFONT f) {
  LOGFONTA a;
  EXPECT_EQ(GetObjectA(f, 60, &a), 60);
  return a;
}

TFontParams Params(const char16_t* face, float size = 72, uint8_t style = 0) {
  TFontParams p;
  p.Face = face;
  p.Size = size;
  p.Style = style;
  return p;
}

// Replaces an entry point for one test.
template <class T>
struct TSwap {
  T& Slot;
  T Saved;
  // The old value is copied in the initialiser list, before the body overwrites the slot. The
  // destructor puts it back even when an ASSERT leaves the test early.
  TSwap(T& slot, T value) : Slot(slot), Saved(slot) { slot = value; }
  ~TSwap() { Slot = Saved; }
};

// Writes the GLYPHSET layout by hand: total size at offset 0, range count at 12, and 4-byte ranges
// from 16 on. A null buffer asks for the size only, so two ranges answer 24; the caller allocates
// that much and calls again.
DWORD FakeRanges(HDC, GLYPHSET* gs, std::initializer_list<WCRANGE> ranges) {
  const DWORD size = DWORD(16 + 4 * ranges.size());
  if (!gs) return size;
  auto* b = reinterpret_cast<uint8_t*>(gs);
  const DWORD n = DWORD(ranges.size());
  std::memcpy(b, &size, 4);
  std::memcpy(b + 12, &n, 4);
  size_t i = 0;
  for (const auto& r : ranges) std::memcpy(b + 16 + 4 * i++, &r, 4);
  return size;
}

}  // namespace

TEST(winFontUtils, LogFontHeightsAndStyles) {
  // Heights are size times DPI over 72, negated: 10.5 at 96 gives -14. Halves round to the even
  // number, so 2.5 becomes -2 and 3.5 becomes -4.
  const struct {
    int32_t Dpi;
    float Size;
    LONG Height;
  } heights[] = {{96, 12, -16}, {96, 10.5f, -14}, {72, 2.5f, -2}, {72, 3.5f, -4}, {96, 72, -96}};
  for (const auto& h : heights)
    EXPECT_EQ(FontHandleLogFont(u"Arial", h.Dpi, 0, h.Size).lfHeight, h.Height) << h.Size;
  // Style 5 is bits 1 and 4, bold and underline; bit 2, used further down, is italic.
  const LOGFONTW lf = FontHandleLogFont(u"Arial", 96, 5, 12);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfStrikeOut, 0);
  EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(FontHandleLogFont(u"Arial", 96, 0xF0, 12).lfWeight, 0);  // unknown bits ignored

  HFONT f = CreateFontHandle(u"Arial", 96, 2, 12);
  ASSERT_NE(f, nullptr);
  const LOGFONTA a = LogFontOf(f);
  EXPECT_EQ(a.lfHeight, -16);
  EXPECT_EQ(a.lfItalic, 1);
  EXPECT_STREQ(a.lfFaceName, "Arial");
  DeleteObject(f);
}

TEST(winFontUtils, FaceNamesLongerThan31CharactersAreCut) {
  const WideString face31 = u"Noto Sans Anatolian Hieroglyphs";  // an installed face
  ASSERT_EQ(face31.size(), 31u);
  // The face field holds 31 characters and a terminator. The longer name starts with the installed
  // face, so cutting it must lead to the same font with no debug output.
  for (const WideString& face : {face31, face31 + u" and more text"}) {
    TDebugCapture capture;
    HFONT f = CreateFontHandle(face, 96, 0, 12);
    ASSERT_NE(f, nullptr) << face.size();
    EXPECT_STREQ(LogFontOf(f).lfFaceName, "Noto Sans Anatolian Hieroglyphs");
    EXPECT_TRUE(capture.Lines().empty());
    DeleteObject(f);
  }
}

TEST(winFontUtils, ScreenDpiAndMetrics) {
  int32_t x = 0, y = 0;
  GetScreenDpi(x, y);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 96);
  HDC dc = GetDC(nullptr);
  // Nonzero seeds show that the call really writes zeros when it has nothing to measure.
  TFontMetrics m{1, 2, 3};
  GetFontMetrics(dc, m);  // no font selected
  EXPECT_EQ(m.Ascent, 0);
  EXPECT_EQ(m.Height, 0);
  HFONT f = CreateFontFromParams(Params(u"Arial", 72));
  ASSERT_NE(f, nullptr);
  HGDIOBJ old = SelectObject(dc, f);
  GetFontMetrics(dc, m);
  // 72 points at 96 DPI is an em of 96 pixels, so 0.905 em is about 86.9 and 0.212 em about 20.4.
  EXPECT_NEAR(m.Ascent, 87, 1);   // 0.905 em of 96 pixels
  EXPECT_NEAR(m.Descent, 20, 1);  // 0.212 em
  EXPECT_EQ(m.Height, m.Ascent + m.Descent);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  // An unknown face gives null, not a substitute font.
  EXPECT_EQ(CreateFontFromParams(Params(u"Nowhere Sans")), nullptr);
}

TEST(winTextAPI, CoverageMarksTheFontsRanges) {
  ASSERT_EQ(FontCoverageHook, &GetFontCoverage);
  auto set = MakeOwned<TBitSet>();
  FontCoverageHook(Params(u"Arial", 10), *set);
  EXPECT_EQ(set->Size(), 0x10000);
  EXPECT_TRUE(set->GetBit('A'));
  EXPECT_TRUE(set->GetBit(0x5D0));    // Liberation has Hebrew
  EXPECT_FALSE(set->GetBit(0x915));   // but no Devanagari
  // The same code point is present in this font, so the miss above comes from the font and not
  // from the lookup.
  auto deva = MakeOwned<TBitSet>();
  FontCoverageHook(Params(u"Mangal", 10), *deva);
  EXPECT_TRUE(deva->GetBit(0x915));
}

TEST(winTextAPI, CoverageOfGivenRangesAndMissingEntryPoint) {
  // A lambda without captures converts to a plain function pointer, which the slot requires; the
  // ranges therefore have to be written inside it.
  TSwap<TGetFontUnicodeRanges> swap(GdiGetFontUnicodeRanges, [](HDC dc, GLYPHSET* gs) {
    return FakeRanges(dc, gs, {{0x20, 95}, {0xA0, 96}});
  });
  auto set = MakeOwned<TBitSet>();
  GetFontCoverage(Params(u"Arial"), *set);
  // Each range is a first character and a count: 0x20 with 95 ends at 0x7E, and 0xA0 with 96 ends
  // at 0xFF.
  for (int i = 0; i < 0x10000; ++i)
    ASSERT_EQ(set->GetBit(i), (i >= 0x20 && i <= 0x7E) || (i >= 0xA0 && i <= 0xFF)) << i;

  // The first range runs from 0x20 to 0x29 and the second starts inside it at 0x25; such overlap
  // is refused. Direct assignment is fine here, since swap still restores the original.
  GdiGetFontUnicodeRanges = [](HDC dc, GLYPHSET* gs) { return FakeRanges(dc, gs, {{0x20, 10}, {0x25, 2}}); };
  auto overlap = MakeOwned<TBitSet>();
  TDebugCapture capture;
  EXPECT_THROW(GetFontCoverage(Params(u"Arial"), *overlap), EAbort);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_NE(capture.Lines()[0].find("winTextAPI"), std::string::npos);

  // Without the entry point the set must keep its size and bits.
  GdiGetFontUnicodeRanges = nullptr;
  auto untouched = MakeOwned<TBitSet>();
  untouched->SetSize(7);
  untouched->SetBit(3, true);
  GetFontCoverage(Params(u"Arial"), *untouched);
  EXPECT_EQ(untouched->Size(), 7);
  EXPECT_TRUE(untouched->GetBit(3));
}

TEST(winTextAPI, GlyphWidthsByIndex) {
  HDC dc = GetDC(nullptr);
  HFONT f = CreateFontFromParams(Params(u"Arial", 72));
  HGDIOBJ old = SelectObject(dc, f);
  const std::vector<uint16_t> glyphs = {0, 36, 37, 3};  // .notdef, A, B, space in Liberation
  std::vector<ABC> w;
  // Start 1 and count 2 pick glyphs 36 and 37, so two widths come back.
  ASSERT_TRUE(GlyphABCWidthsHook(dc, glyphs, 1, 2, w));
  ASSERT_EQ(w.size(), 2u);
  EXPECT_GT(w[0].abcB, 0u);
  // The last valid index is 3, so starting at 4 is already out of range.
  EXPECT_THROW(GetGlyphABCWidths(dc, glyphs, 4, 1, w), ERangeError);
  EXPECT_THROW(GetGlyphABCWidths(dc, glyphs, -1, 1, w), ERangeError);
  EXPECT_THROW(GetGlyphABCWidths(dc, glyphs, 0, -1, w), ERangeError);
  {
    TSwap<TGetCharABCWidthsI> swap(GdiGetCharABCWidthsI, nullptr);
    EXPECT_FALSE(GetGlyphABCWidths(dc, glyphs, 99, -7, w));  // arguments not looked at
  }
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
}

TEST(winGDIApi, OperationsThroughTheClass) {
  ASSERT_NE(GDIApiClass, nullptr);
  EXPECT_STREQ(GDIApiClass->ClassName(), "TGDIApi");
  LOGFONTA msg;
  EXPECT_TRUE(GDIApiClass->GetMessageFont(msg));
  HDC dc = GetDC(nullptr);
  int32_t asc = 5, desc = 5;
  EXPECT_EQ(GDIApiClass->GetTextHeights(dc, asc, desc), 0);  // no font
  EXPECT_EQ(asc, 0);
  HFONT f = CreateFontFromParams(Params(u"Sylfaen", 24));
  HGDIOBJ old = SelectObject(dc, f);
  LOGFONTA info;
  EXPECT_TRUE(GDIApiClass->GetFontInfo(f, info));
  EXPECT_STREQ(info.lfFaceName, "Sylfaen");
  const int32_t h = GDIApiClass->GetTextHeights(dc, asc, desc);
  EXPECT_EQ(h, asc + desc);
  EXPECT_GT(GDIApiClass->GetTextWidth(dc, u"abc"), 0);

  // Latin positions rise; a right-to-left stretch gets negative advances from its right edge.
  const WideString text = u"xab \u05D0\u05D1";
  int32_t pos[6] = {}, adv[6] = {};
  // Positions count from 1: start 2 with 5 characters covers a, b, the space and both Hebrew
  // letters, ending exactly at the sixth. Start 3 would need a seventh.
  ASSERT_TRUE(GDIApiClass->GetCharPlacement(dc, text, 2, 5, pos, adv));
  EXPECT_EQ(pos[0], 0);
  EXPECT_GT(adv[0], 0);
  EXPECT_EQ(pos[1], adv[0]);
  EXPECT_LT(adv[3], 0);
  EXPECT_LT(adv[4], 0);
  EXPECT_FALSE(GDIApiClass->GetCharPlacement(dc, text, 3, 5, pos, adv));  // past the end
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
}

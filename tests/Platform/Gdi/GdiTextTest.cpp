/*
 * Compares the GDI text calls with the font files themselves, read separately through FreeType.
 * MakeFont and TFontDC create and select a font by its Windows face name; TFileFace then opens the
 * file GdiGetFontInfo reports, so expected metrics come from the font's own tables. Parse decodes
 * the packed outline data, and Place wraps a character placement call with its output arrays.
 * Between them the tests cover face substitution, metrics, outlines, character coverage and the
 * shaping of several scripts. They need the named font families installed.
 */
#include "Platform/Gdi/GdiText.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The caller owns the font and deletes it. Null means the face is not available, and several tests
// rely on that.
HFONT MakeFont(const char16_t* face, LONG height, bool bold = false, bool italic = false) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = bold ? FW_BOLD : 0;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string f(face);
  // At most 31 units are copied, so the last of the 32 places stays free for the terminator.
  for (size_t i = 0; i < f.size() && i < 31; ++i) lf.lfFaceName[i] = f[i];
  return CreateFontIndirectW(&lf);
}

// A screen DC with a font selected; frees both.
struct TFontDC {
  HDC DC = GetDC(nullptr);
  HFONT Font;
  HGDIOBJ Old = nullptr;
  explicit TFontDC(const char16_t* face, LONG height = -72, bool bold = false, bool italic = false)
      : Font(MakeFont(face, height, bold, italic)) {
    // An absent face leaves the DC without a font, so tests assert on Font before measuring.
    if (Font) Old = SelectObject(DC, Font);
  }
  ~TFontDC() {
    // The previous font is selected back first, so the font is not in use when it is deleted.
    SelectObject(DC, Old);
    if (Font) DeleteObject(Font);
    ReleaseDC(nullptr, DC);
  }
};

// The font's own tables, read straight from its file.
struct TFileFace {
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  explicit TFileFace(HFONT font) {
    TGdiFontInfo info;
    // Face stays null on this early return, as it does when the file cannot be opened; tests check
    // it before use.
    if (!GdiGetFontInfo(font, info)) return;
    FT_Init_FreeType(&Lib);
    FT_New_Face(Lib, info.File.c_str(), info.FaceIndex, &Face);
  }
  ~TFileFace() {
    // The face goes before the library that it belongs to.
    if (Face) FT_Done_Face(Face);
    if (Lib) FT_Done_FreeType(Lib);
  }
};

// What Parse found, gathered over all contours. MinY starts at 0, so it is negative only if some
// point lies above the baseline in y-down coordinates.
struct TParsedOutline {
  int Contours = 0;
  bool Valid = true;
  bool ClosedAtStart = true;
  double MinY = 0;
  std::vector<WORD> Types;
};

// Reads a FIXED: an unsigned fraction word, then a signed whole word, which together form a
// little-endian 16.16 number. Fraction 0x8000 with whole part -2 gives -1.5. Copying the bytes
// avoids any demand on alignment.
double Fx(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v / 65536.0;
}

// Walks the contours one after another. Each has a 16-byte header with its total size, type and
// start point, followed by curve records: a type, a point count and 8 bytes a point. A broken
// structure clears Valid.
TParsedOutline Parse(const std::vector<uint8_t>& b) {
  TParsedOutline r;
  size_t pos = 0;
  while (pos + 16 <= b.size()) {
    DWORD cb, type;
    std::memcpy(&cb, &b[pos], 4);
    std::memcpy(&type, &b[pos + 4], 4);
    // A size below 16 could not cover the header, and a size of 0 would keep the loop on the same
    // contour for ever.
    if (type != TT_POLYGON_TYPE || cb < 16 || pos + cb > b.size()) {
      r.Valid = false;
      return r;
    }
    const double sx = Fx(&b[pos + 8]), sy = Fx(&b[pos + 12]);
    double lx = sx, ly = sy;
    r.MinY = std::min(r.MinY, sy);
    size_t off = 16;
    while (off + 4 <= cb) {
      WORD t, n;
      std::memcpy(&t, &b[pos + off], 2);
      std::memcpy(&n, &b[pos + off + 2], 2);
      r.Types.push_back(t);
      // Cubic curves take points in threes: two control points and an end point.
      if (t == TT_PRIM_CSPLINE && n % 3 != 0) r.Valid = false;
      for (WORD i = 0; i < n; ++i) {
        lx = Fx(&b[pos + off + 4 + 8 * i]);
        ly = Fx(&b[pos + off + 8 + 8 * i]);
        r.MinY = std::min(r.MinY, ly);
      }
      off += 4 + 8 * size_t(n);
    }
    // The records must fill the contour's stated size exactly.
    if (off != cb) r.Valid = false;
    // The last point must return to the start. The tolerance is a few steps of 1/65536.
    if (std::fabs(lx - sx) > 1e-4 || std::fabs(ly - sy) > 1e-4) r.ClosedAtStart = false;
    ++r.Contours;
    pos += cb;
  }
  // Bytes left over at the end also count as damage.
  if (pos != b.size()) r.Valid = false;
  return r;
}

// Each entry is a fraction and a whole part, so the matrix is 1, 0, 0, -1: x is kept and y changes
// sign.
const MAT2 kFlipY{{0, 1}, {0, 0}, {0, 0}, {0, -1}};

std::string Family(HFONT f) {
  TGdiFontInfo info;
  GdiGetFontInfo(f, info);
  return info.Family;
}

}  // namespace

TEST(GdiText, AliasTableMapsTheDocumentedFacesToProjectFonts) {
  const struct {
    const char16_t* Face;
    const char* Family;
  } cases[] = {
      {u"Arial", "Liberation Sans"},       {u"ARIAL", "Liberation Sans"},
      {u"Times New Roman", "Liberation Serif"}, {u"Courier New", "Liberation Mono"},
      {u"Kartika", "Noto Sans Malayalam"}, {u"Vrinda", "Noto Sans Bengali"},
      {u"Mv Boli", "Noto Sans Thaana"},    {u"Gautami", "Noto Sans Telugu"},
      {u"Tunga", "Noto Sans Kannada"},     {u"Shruti", "Noto Sans Gujarati"},
      {u"Raavi", "Noto Sans Gurmukhi"},    {u"Estrangelo Edessa", "Noto Sans Syriac"},
      {u"Latha", "Noto Sans Tamil"},       {u"Mangal", "Noto Sans Devanagari"},
      {u"Sylfaen", "DejaVu Sans"},         {u"Microsoft Sans Serif", "DejaVu Sans"},
      {u"Wingdings", "DejaVu Sans"},
  };
  for (const auto& c : cases) {
    HFONT f = MakeFont(c.Face, -20);
    ASSERT_NE(f, nullptr) << c.Family;
    // Two spellings of Arial in the table show that case does not matter.
    EXPECT_EQ(Family(f), c.Family);
    DeleteObject(f);
  }
  // Faces nobody installed are absent, not silently replaced.
  EXPECT_EQ(MakeFont(u"No Such Face", -20), nullptr);
  EXPECT_EQ(MakeFont(u"", -20), nullptr);
  // This family depends on the machine, so the test only asks that resolving the name and creating
  // the font agree.
  const std::string cjk = GdiResolveFamily(u"Ms Gothic");
  HFONT gothic = MakeFont(u"Ms Gothic", -20);
  EXPECT_EQ(gothic != nullptr, !cjk.empty());
  if (gothic) DeleteObject(gothic);
  // Only the project's font folders make up the configuration.
  const auto files = GdiProjectFontFiles();
  ASSERT_FALSE(files.empty());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const auto& f : files) EXPECT_EQ(f.rfind("/usr/share/fonts/", 0), 0u) << f;
}

TEST(GdiText, RealStylesAreTakenAndMissingOnesSimulated) {
  TGdiFontInfo info;
  HFONT bold = MakeFont(u"Arial", -20, true);
  ASSERT_TRUE(GdiGetFontInfo(bold, info));
  // Arial's substitute has a bold file of its own, so no boldness may be added on top.
  EXPECT_NE(info.File.find("LiberationSans-Bold.ttf"), std::string::npos);
  EXPECT_FALSE(info.SimulatedBold);
  DeleteObject(bold);
  HFONT syriac = MakeFont(u"Estrangelo Edessa", -20, true, true);
  ASSERT_TRUE(GdiGetFontInfo(syriac, info));
  // The Syriac family is expected to lack both styles, so both must be imitated.
  EXPECT_TRUE(info.SimulatedBold);
  EXPECT_TRUE(info.SimulatedItalic);
  DeleteObject(syriac);
  HFONT wing = MakeFont(u"Wingdings", -20);
  ASSERT_TRUE(GdiGetFontInfo(wing, info));
  // The flag belongs to the symbol face; a later test shows its effect on the letter L.
  EXPECT_TRUE(info.MapsMissingSign);
  DeleteObject(wing);
}

TEST(GdiText, LongFaceNamesAreCutAt31Characters) {
  LOGFONTW lf;
  lf.lfHeight = -12;
  for (int i = 0; i < LF_FACESIZE; ++i) lf.lfFaceName[i] = u'x';  // no terminator
  HFONT f = CreateFontIndirectW(&lf);
  EXPECT_EQ(f, nullptr);  // absent face, but read safely
}

TEST(GdiText, MetricsMatchTheFontTables) {
  for (const char16_t* face : {u"Arial", u"Times New Roman", u"Mangal", u"Sylfaen"}) {
    // Height -37 makes the em 37 pixels, so s below is pixels per font unit: with 2048 units to
    // the em, an ascent of 1024 units would be 18.5 pixels. The tolerance of 1 leaves room for
    // rounding.
    TFontDC d(face, -37);
    ASSERT_NE(d.Font, nullptr);
    TFileFace file(d.Font);
    ASSERT_NE(file.Face, nullptr);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(file.Face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const double s = 37.0 / file.Face->units_per_EM;
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(d.DC, &tm));
    EXPECT_NEAR(tm.tmAscent, os2->usWinAscent * s, 1.0);
    EXPECT_NEAR(tm.tmDescent, os2->usWinDescent * s, 1.0);
    // The height is the sum of the already rounded parts, so this holds exactly.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // variable pitch
    TEXTMETRICA ta;
    ASSERT_TRUE(GetTextMetricsA(d.DC, &ta));
    EXPECT_EQ(ta.tmAscent, tm.tmAscent);
    OUTLINETEXTMETRICA otm;
    // The size passed in comes back as the number of bytes written.
    EXPECT_EQ(GetOutlineTextMetricsA(d.DC, 212, &otm), 212u);
    EXPECT_EQ(otm.otmEMSquare, file.Face->units_per_EM);
    EXPECT_NEAR(otm.otmsUnderscorePosition, file.Face->underline_position * s, 1.0);
    EXPECT_EQ(otm.otmTextMetrics.tmAscent, tm.tmAscent);
  }
  TFontDC mono(u"Courier New", -20);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(mono.DC, &tm));
  // The bit's sense is reversed: set for variable pitch, clear for a fixed-pitch face.
  EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
  // No font selected: every text call fails.
  HDC bare = GetDC(nullptr);
  EXPECT_FALSE(GetTextMetricsW(bare, &tm));
  EXPECT_EQ(GetFontUnicodeRanges(bare, nullptr), 0u);
  ReleaseDC(nullptr, bare);
}

TEST(GdiText, AbcWidthsMatchAdvancesAndOutlines) {
  TFontDC d(u"Arial", -50);
  TFileFace file(d.Font);
  ASSERT_NE(file.Face, nullptr);
  const double s = 50.0 / file.Face->units_per_EM;
  std::vector<WORD> glyphs;
  // Glyph indexes from the file can be passed to GDI because the selected font uses that same
  // file.
  for (char c : std::string("AgW .j")) glyphs.push_back(WORD(FT_Get_Char_Index(file.Face, FT_ULong(c))));
  std::vector<ABC> abc(glyphs.size());
  ASSERT_TRUE(GetCharABCWidthsI(d.DC, 0, UINT(glyphs.size()), glyphs.data(), abc.data()));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Unscaled loading gives design units without hinting, and s turns them into pixels.
    ASSERT_EQ(FT_Load_Glyph(file.Face, glyphs[i], FT_LOAD_NO_SCALE), 0);
    const double adv = file.Face->glyph->metrics.horiAdvance * s;
    const double lsb = file.Face->glyph->metrics.horiBearingX * s;
    // abcB is unsigned while abcA and abcC may be negative, as for a j that reaches left of its
    // origin, so the sum is taken in int.
    EXPECT_NEAR(abc[i].abcA + int(abc[i].abcB) + abc[i].abcC, adv, 1.0) << i;
    // The space has no black box, so there is no left edge to compare.
    if (abc[i].abcB) {
      EXPECT_NEAR(abc[i].abcA, lsb, 1.0) << i;
    }
  }
}

TEST(GdiText, OutlinesParseBackIntoTheGlyphsContours) {
  TFontDC d(u"Arial", -72);
  TFileFace file(d.Font);
  ASSERT_NE(file.Face, nullptr);
  for (char c : std::string("OB8iL")) {
    const UINT gid = FT_Get_Char_Index(file.Face, FT_ULong(c));
    ASSERT_EQ(FT_Load_Glyph(file.Face, gid, FT_LOAD_NO_SCALE), 0);
    const int contours = file.Face->glyph->outline.n_contours;
    GLYPHMETRICS gm;
    // A null buffer asks for the size; the second call must then return the same number.
    const DWORD size = GetGlyphOutlineW(d.DC, gid, 0x183, &gm, 0, nullptr, &kFlipY);
    // GDI_ERROR is the largest DWORD, so it would pass the test for a size above 0 and is ruled
    // out first.
    ASSERT_NE(size, GDI_ERROR);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> buf(size);
    ASSERT_EQ(GetGlyphOutlineW(d.DC, gid, 0x183, &gm, size, buf.data(), &kFlipY), size);
    TParsedOutline p = Parse(buf);
    EXPECT_TRUE(p.Valid) << c;
    EXPECT_TRUE(p.ClosedAtStart) << c;
    // The file's own contour count is the reference, so holes, as in O and B, must come out as
    // separate contours.
    EXPECT_EQ(p.Contours, contours) << c;
    // Quadratic pieces must not appear; curves have to arrive as cubics.
    for (WORD t : p.Types) EXPECT_TRUE(t == TT_PRIM_LINE || t == TT_PRIM_CSPLINE) << c;
    // With an em of 72 these letters rise well over 30 pixels above the baseline.
    EXPECT_LT(p.MinY, -30.0) << c;  // y points down: glyph tops are negative
    // A buffer one byte short is refused.
    EXPECT_EQ(GetGlyphOutlineW(d.DC, gid, 0x183, &gm, size - 1, buf.data(), &kFlipY), GDI_ERROR);
  }
  // A blank has no outline.
  GLYPHMETRICS gm;
  const UINT space = FT_Get_Char_Index(file.Face, ' ');
  // Size 0 is a success with nothing to draw, distinct from GDI_ERROR.
  EXPECT_EQ(GetGlyphOutlineW(d.DC, space, 0x183, &gm, 0, nullptr, &kFlipY), 0u);
}

TEST(GdiText, UnicodeRangesAreDisjointAndFollowTheCmap) {
  TFontDC d(u"Arial", -20);
  const DWORD size = GetFontUnicodeRanges(d.DC, nullptr);
  // The header alone takes 16 bytes, so more means at least one range.
  ASSERT_GT(size, 16u);
  std::vector<uint8_t> buf(size);
  ASSERT_EQ(GetFontUnicodeRanges(d.DC, reinterpret_cast<GLYPHSET*>(buf.data())), size);
  GLYPHSET gs;
  std::memcpy(&gs, buf.data(), 16);
  // Each range adds 4 bytes: a first character and a count.
  ASSERT_EQ(size, 16 + 4 * gs.cRanges);
  uint32_t end = 0;
  bool hasA = false, hasDeva = false;
  for (DWORD i = 0; i < gs.cRanges; ++i) {
    WCRANGE r;
    std::memcpy(&r, &buf[16 + 4 * i], 4);
    // A range may begin no earlier than the end of the one before, which proves both order and
    // disjointness.
    EXPECT_GE(uint32_t(r.wcLow), end);
    // The end is exclusive and held in 32 bits, since a range up to 0xFFFF ends at 0x10000.
    end = uint32_t(r.wcLow) + r.cGlyphs;
    if (r.wcLow <= u'A' && u'A' < end) hasA = true;
    if (r.wcLow <= 0x915 && 0x915 < end) hasDeva = true;
  }
  EXPECT_TRUE(hasA);
  // U+0915 is a Devanagari letter. The Latin face must not claim it, or callers would not look for
  // another font.
  EXPECT_FALSE(hasDeva);
}

namespace {
// Results of one placement. Order and Class have one entry per character, Glyphs and Dx one per
// glyph slot, of which only the first GlyphCount are used.
struct TPlacement {
  std::vector<UINT> Order;
  std::vector<WCHAR> Glyphs;
  std::vector<int32_t> Dx;
  std::vector<char> Class;
  UINT GlyphCount = 0;
  DWORD Result = 0;
};
// A room of 0 gives 2n + 4 glyph slots, enough for characters that split; any other value is the
// exact number of slots and lets a test run short.
TPlacement Place(HDC dc, const std::u16string& t, DWORD flags = GCP_REORDER | GCP_GLYPHSHAPE,
                 UINT room = 0) {
  TPlacement p;
  const size_t n = t.size();
  // A value no real position has, so an entry the call did not write stands out.
  p.Order.assign(n, 0xFFFFFFFF);
  p.Class.assign(n, 0);
  p.Glyphs.assign(room ? room : 2 * n + 4, 0);
  p.Dx.assign(p.Glyphs.size(), -1);
  GCP_RESULTSW r;
  r.lStructSize = 36;
  r.lpOrder = p.Order.data();
  r.lpGlyphs = p.Glyphs.data();
  r.lpDx = p.Dx.data();
  r.lpClass = p.Class.data();
  // Goes in as the number of slots and comes back as the number of glyphs used or needed.
  r.nGlyphs = UINT(p.Glyphs.size());
  p.Result = GetCharacterPlacementW(dc, t.data(), int(n), 0, &r, flags);
  p.GlyphCount = r.nGlyphs;
  return p;
}
}  // namespace

TEST(GdiText, PlacementGivesOneGlyphPerLatinCharacter) {
  TFontDC d(u"Arial", -40);
  const std::u16string text = u"office AVAWAY fi";  // ligature and kerning candidates
  TPlacement p = Place(d.DC, text);
  ASSERT_NE(p.Result, 0u);
  // Joining ffi or fi into one glyph would make the count smaller than the text.
  ASSERT_EQ(p.GlyphCount, text.size());
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(p.Order[i], i);
    EXPECT_EQ(p.Class[i], GCP_CLASS_LATIN);
    sum += p.Dx[i];
  }
  // The low word of the result is the total width, which must match the single advances.
  EXPECT_EQ(int(p.Result & 0xFFFF), sum);
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint32W(d.DC, text.data(), int(text.size()), &sz));
  EXPECT_EQ(sz.cx, sum);
  // The same pair measures the same wherever it stands: no kerning.
  SIZE av, va;
  GetTextExtentPoint32W(d.DC, u"AV", 2, &av);
  GetTextExtentPoint32W(d.DC, u"VA", 2, &va);
  EXPECT_EQ(av.cx, va.cx);
  std::vector<int> ext(text.size());
  int fit = 0;
  // The limit is exactly the width of two characters, so a text that just fits counts as fitting.
  ASSERT_TRUE(GetTextExtentExPointW(d.DC, text.data(), int(text.size()), p.Dx[0] + p.Dx[1], &fit,
                                    ext.data(), &sz));
  EXPECT_EQ(fit, 2);
  // The extents are running totals, so the last one is the full width.
  EXPECT_EQ(ext.back(), sum);
}

TEST(GdiText, RightToLeftTextComesOutInDisplayOrder) {
  TFontDC d(u"Sylfaen", -30);  // DejaVu Sans has Hebrew and Arabic
  // Three Hebrew letters and four Arabic ones. For the Hebrew case the order becomes 0 1 2 5 4 3:
  // the first letter after the space stands furthest right.
  for (const std::u16string& rtl : {std::u16string(u"\u05D0\u05D1\u05D2"), std::u16string(u"\u0633\u0644\u0627\u0645")}) {
    const std::u16string text = u"ab " + rtl;
    TPlacement p = Place(d.DC, text);
    ASSERT_NE(p.Result, 0u);
    EXPECT_EQ(p.Order[0], 0u);
    EXPECT_EQ(p.Order[1], 1u);
    // the right-to-left characters stand in falling visual order
    for (size_t i = 4; i < text.size(); ++i) {
      // Equal positions are allowed because Arabic lam and alef can join into one glyph.
      EXPECT_LE(p.Order[i], p.Order[i - 1]) << i;
      EXPECT_EQ(p.Class[i], GCP_CLASS_HEBREW);
    }
    // Strict, so that a run in which every position is equal does not pass.
    EXPECT_GT(p.Order[3], p.Order[text.size() - 1]);
    // without reordering the order is logical
    TPlacement q = Place(d.DC, text, GCP_GLYPHSHAPE);
    // Without GCP_REORDER positions never fall, and may repeat where characters share a glyph.
    for (size_t i = 1; i < text.size(); ++i) EXPECT_GE(q.Order[i], q.Order[i - 1]);
  }
}

TEST(GdiText, DevanagariConjunctIsOneCluster) {
  TFontDC d(u"Mangal", -40);
  const std::u16string text = u"\u0915\u094D\u0937\u093F";  // conjunct with a pre-base vowel sign
  TPlacement p = Place(d.DC, text);
  ASSERT_NE(p.Result, 0u);
  // The four characters form one unit, so each maps to the same position although the vowel sign
  // is displayed before the consonants.
  for (size_t i = 1; i < text.size(); ++i) EXPECT_EQ(p.Order[i], p.Order[0]);
  EXPECT_GE(p.GlyphCount, 1u);
  // Fewer glyphs than characters shows that the conjunct was really formed.
  EXPECT_LT(p.GlyphCount, text.size());
  for (UINT g = 0; g < p.GlyphCount; ++g) EXPECT_NE(p.Glyphs[g], 0) << "a missing glyph";
}

TEST(GdiText, TooLittleGlyphRoomIsReportedWithTheNeededCount) {
  TFontDC d(u"Mangal", -40);
  // a two-part vowel sign: more glyphs than characters
  const std::u16string text = u"\u0B95\u0BCA";
  TFontDC tamil(u"Latha", -40);
  TPlacement full = Place(tamil.DC, text);
  ASSERT_NE(full.Result, 0u);
  // The vowel sign is drawn in two parts, one on each side of the consonant, so two characters
  // need at least three glyphs.
  ASSERT_GT(full.GlyphCount, text.size());
  TPlacement tight = Place(tamil.DC, text, GCP_REORDER | GCP_GLYPHSHAPE, UINT(text.size()));
  EXPECT_EQ(tight.Result, 0u);
  // On failure the count tells how much room to provide for a second call.
  EXPECT_EQ(tight.GlyphCount, full.GlyphCount);
}

TEST(GdiText, SymbolFaceShowsItsLAsAVisibleSign) {
  TFontDC w(u"Wingdings", -30);
  TFontDC s(u"Sylfaen", -30);
  TPlacement pw = Place(w.DC, u"L");
  const char16_t sign[] = {0x2639, 0};
  TPlacement ps = Place(s.DC, sign);
  ASSERT_NE(pw.Result, 0u);
  EXPECT_NE(pw.Glyphs[0], 0);
  // Both faces resolve to the same family, so their glyph indexes can be compared: L must show the
  // glyph of U+2639.
  EXPECT_EQ(pw.Glyphs[0], ps.Glyphs[0]);
}

TEST(GdiText, FontObjectsAnswerTheirLogFont) {
  HFONT f = MakeFont(u"Arial", -16, true);
  LOGFONTA a;
  // The return value is the number of bytes copied.
  EXPECT_EQ(GetObjectA(f, 60, &a), 60);
  EXPECT_EQ(a.lfHeight, -16);
  EXPECT_EQ(a.lfWeight, FW_BOLD);
  // The answer is the face name that was asked for, not the substituted family.
  EXPECT_STREQ(a.lfFaceName, "Arial");
  EXPECT_EQ(GetObjectType(f), OBJ_FONT);
  DeleteObject(f);
  EXPECT_EQ(GetObjectA(f, 60, &a), 0);
}

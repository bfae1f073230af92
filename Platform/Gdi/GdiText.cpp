// The GDI-shaped text API: font objects, their metrics, coverage, glyph widths and outlines,
// and character placement, over the font set, the faces, shaping and outlines of this folder.
#include "Platform/Gdi/GdiTextPrivate.h"

#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace GdiTextImpl;

// Provides the GDI-style entry points: they check arguments, find the font and copy results into
// the caller's records, leaving shaping to Shape and outlines to GlyphOutline. Calls with a DC
// work on its selected font and fail without one, while calls with a handle look it up as a
// TGdiFont. Placement and extents both pass the text through MapText and then Shape, so their
// widths come from the same per-glyph advances. Calls that fill a record of variable or clipped
// size report the size needed when given a null pointer.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto font = NewFont(*lf);
  return font ? static_cast<HFONT>(GdiRegisterObject(font)) : nullptr;
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  auto font = GdiLookup<TGdiFont>(object);
  if (!font) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The size query comes before the check of size, so a caller may pass 0 there.
  if (!buffer) return int(sizeof(LOGFONTA));
  if (size <= 0) return 0;
  LOGFONTA a;
  const LOGFONTW& w = font->Log;
  a.lfHeight = w.lfHeight;
  a.lfWidth = w.lfWidth;
  a.lfEscapement = w.lfEscapement;
  a.lfOrientation = w.lfOrientation;
  a.lfWeight = w.lfWeight;
  a.lfItalic = w.lfItalic;
  a.lfUnderline = w.lfUnderline;
  a.lfStrikeOut = w.lfStrikeOut;
  a.lfCharSet = w.lfCharSet;
  a.lfOutPrecision = w.lfOutPrecision;
  a.lfClipPrecision = w.lfClipPrecision;
  a.lfQuality = w.lfQuality;
  a.lfPitchAndFamily = w.lfPitchAndFamily;
  // Stops one short of the array, so the zero from LOGFONTA's initialiser ends the name.
  // Characters below 0x100 keep their value, U+00E9 becoming the byte 0xE9; the rest turn into
  // "?".
  for (int i = 0; i < LF_FACESIZE - 1 && w.lfFaceName[i]; ++i)
    a.lfFaceName[i] = w.lfFaceName[i] < 0x100 ? char(w.lfFaceName[i]) : '?';
  // A short buffer gets the front part of the record, and the result says how much was written.
  const int n = std::min(size, int(sizeof(LOGFONTA)));
  std::memcpy(buffer, &a, size_t(n));
  return n;
}

bool GdiGetFontInfo(HFONT handle, TGdiFontInfo& info) {
  auto font = GdiLookup<TGdiFont>(handle);
  // On a handle that is not a font, info is left as it was.
  if (!font) return false;
  info.File = font->Face->File;
  info.FaceIndex = font->Face->Index;
  info.Family = font->Face->Family;
  info.PixelsPerEm = font->Ppem;
  info.SimulatedBold = font->SimBold;
  info.SimulatedItalic = font->SimItalic;
  info.MapsMissingSign = font->SymbolMap;
  return true;
}

template <class TChar>
BOOL GetTextMetricsT(HDC dc, TEXTMETRIC_T<TChar>* metrics) {
  auto font = SelectedFont(dc);
  if (!font || !metrics) return 0;
  const TEXTMETRICW& w = font->Metrics;
  // Clamps instead of casting, because a cast to BYTE would keep the low byte and name another
  // character: 0x2122 gives 255 here, not 0x22.
  auto narrow = [](WCHAR c) { return TChar(std::min<unsigned>(c, std::numeric_limits<TChar>::max())); };
  TEXTMETRIC_T<TChar> m;
  m.tmHeight = w.tmHeight;
  m.tmAscent = w.tmAscent;
  m.tmDescent = w.tmDescent;
  m.tmInternalLeading = w.tmInternalLeading;
  m.tmExternalLeading = w.tmExternalLeading;
  m.tmAveCharWidth = w.tmAveCharWidth;
  m.tmMaxCharWidth = w.tmMaxCharWidth;
  m.tmWeight = w.tmWeight;
  m.tmOverhang = w.tmOverhang;
  m.tmDigitizedAspectX = w.tmDigitizedAspectX;
  m.tmDigitizedAspectY = w.tmDigitizedAspectY;
  m.tmFirstChar = narrow(w.tmFirstChar);
  m.tmLastChar = narrow(w.tmLastChar);
  m.tmDefaultChar = narrow(w.tmDefaultChar);
  m.tmBreakChar = narrow(w.tmBreakChar);
  m.tmItalic = w.tmItalic;
  m.tmUnderlined = w.tmUnderlined;
  m.tmStruckOut = w.tmStruckOut;
  m.tmPitchAndFamily = w.tmPitchAndFamily;
  m.tmCharSet = w.tmCharSet;
  *metrics = m;
  return 1;
}
// The header declares these two instantiations extern, so they must exist here; a further
// character type would need its own line in both places.
template BOOL GetTextMetricsT<WCHAR>(HDC dc, TEXTMETRICW* metrics);
template BOOL GetTextMetricsT<BYTE>(HDC dc, TEXTMETRICA* metrics);

UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics) {
  auto font = SelectedFont(dc);
  if (!font) return 0;
  if (!metrics) return sizeof(OUTLINETEXTMETRICA);
  const TFontFace& face = *font->Face;
  OUTLINETEXTMETRICA o;
  o.otmSize = sizeof(OUTLINETEXTMETRICA);
  GetTextMetricsA(dc, &o.otmTextMetrics);
  o.otmPanoseNumber = face.Panose;
  o.otmfsSelection = UINT(face.FsSelection);
  o.otmfsType = UINT(face.FsType);
  o.otmsCharSlopeRise = 1;
  o.otmsCharSlopeRun = 0;
  // Turns 16.16 degrees into tenths of a degree: -12 degrees is stored as -786432, and -786432 *
  // 10 / 65536 = -120.
  o.otmItalicAngle = int32_t(face.ItalicAngle * 10 / 65536);
  o.otmEMSquare = UINT(face.UnitsPerEm);
  o.otmAscent = font->Px(face.TypoAscender);
  o.otmDescent = font->Px(face.TypoDescender);
  // The field is unsigned, so a negative gap is held at 0 instead of wrapping to a huge number.
  o.otmLineGap = UINT(std::max(0, font->Px(face.TypoLineGap)));
  o.otmsCapEmHeight = UINT(std::max(0, font->Px(face.CapHeight)));
  o.otmsXHeight = UINT(std::max(0, font->Px(face.XHeight)));
  // Font coordinates grow upward, so the rectangle's top comes from yMax and its bottom from yMin.
  o.otmrcFontBox = RECT{font->Px(double(face.Box.xMin)), font->Px(double(face.Box.yMax)),
                        font->Px(double(face.Box.xMax)), font->Px(double(face.Box.yMin))};
  o.otmMacAscent = font->Px(face.HheaAscender);
  o.otmMacDescent = font->Px(face.HheaDescender);
  o.otmMacLineGap = UINT(std::max(0, font->Px(face.HheaLineGap)));
  o.otmusMinimumPPEM = 9;
  // At least one pixel, so the line does not vanish at small sizes.
  o.otmsStrikeoutSize = UINT(std::max(1, font->Px(face.StrikeoutSize)));
  o.otmsStrikeoutPosition = font->Px(face.StrikeoutPosition);
  o.otmsUnderscoreSize = std::max(1, font->Px(face.UnderlineThickness));
  o.otmsUnderscorePosition = font->Px(face.UnderlinePosition);
  // A smaller buffer gets a truncated record, whose otmSize still gives the full size.
  const UINT n = std::min<UINT>(size, sizeof(OUTLINETEXTMETRICA));
  std::memcpy(metrics, &o, n);
  return n;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* gm, DWORD size,
                       void* buffer, const MAT2* matrix) {
  auto font = SelectedFont(dc);
  if (!font || !gm || !matrix) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  // The low four bits select the kind and the flags sit above them: 0x82 is GGO_NATIVE with
  // GGO_GLYPH_INDEX.
  const UINT kind = format & 0x0F;
  if (kind != GGO_METRICS && kind != GGO_NATIVE && kind != GGO_BEZIER) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return GDI_ERROR;
  }
  hb_codepoint_t gid = character;
  if (!(format & GGO_GLYPH_INDEX)) {
    UINT c = character;
    // The replacement concerns characters only; a caller passing a glyph index skips this block.
    if (font->SymbolMap && c == 'L') c = kMissingSign;
    // An unmapped character is drawn as glyph 0, the font's missing-glyph shape, and does not fail
    // the call.
    if (!hb_font_get_nominal_glyph(font->Face->Hb, c, &gid)) gid = 0;
  }
  // A glyph index comes straight from the caller, so it is checked before GlyphOutline loads the
  // glyph.
  if (gid >= hb_face_get_glyph_count(hb_font_get_face(font->Face->Hb))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  return GlyphOutline(*font, gid, kind, gm, size, buffer, *matrix);
}

BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths) {
  auto font = SelectedFont(dc);
  if (!font || !widths) return 0;
  const unsigned total = hb_face_get_glyph_count(hb_font_get_face(font->Face->Hb));
  for (UINT i = 0; i < count; ++i) {
    // Without an array the indices are consecutive: first 10 and count 3 read glyphs 10, 11 and
    // 12. An index beyond the face gets zero widths and the call still succeeds.
    const unsigned gid = glyphs ? glyphs[i] : first + i;
    widths[i] = gid < total ? font->AbcOf(gid) : ABC{};
  }
  return 1;
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet) {
  auto font = SelectedFont(dc);
  if (!font) return 0;
  const auto& ranges = font->Face->Ranges;
  // 16 bytes of fixed fields plus 4 per range, counting at least one as the declared array does:
  // three ranges need 28 bytes, none needs 20.
  const DWORD bytes = DWORD(16 + 4 * std::max<size_t>(ranges.size(), 1));
  if (!glyphSet) return bytes;
  glyphSet->cbThis = bytes;
  glyphSet->flAccel = 0;
  glyphSet->cGlyphsSupported = font->Face->GlyphsSupported;
  glyphSet->cRanges = DWORD(ranges.size());
  // the caller allocated cbThis bytes; write through a byte pointer past the declared array
  auto* out = reinterpret_cast<uint8_t*>(glyphSet) + 16;
  // Entries are copied as raw bytes, so the elements of Ranges must keep the layout of WCRANGE.
  for (size_t i = 0; i < ranges.size(); ++i) std::memcpy(out + 4 * i, &ranges[i], 4);
  return bytes;
}

DWORD GetFontLanguageInfo(HDC dc) {
  auto font = SelectedFont(dc);
  if (!font) return GCP_ERROR;
  // The answer does not depend on the face; the DC is only checked for having a font.
  return GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE | GCP_DIACRITIC;
}

DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int count, int, GCP_RESULTSW* r,
                             DWORD flags) {
  auto font = SelectedFont(dc);
  if (!font || count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // MapText has to return one unit per input character, because positions in s also index text and
  // the caller's arrays below.
  const std::u16string s = font->MapText(text, count);
  TShaped sh = Shape(*font, s, (flags & GCP_REORDER) != 0);
  const int n = count;
  if (r) {
    // The presence of lpGlyphs decides what lpDx, lpOrder and nGlyphs count: glyphs when it is
    // given, otherwise characters in display order.
    const bool byGlyph = r->lpGlyphs != nullptr;
    // Tested before any array is written, so a caller that must retry finds its arrays unchanged.
    if (byGlyph && sh.Glyphs.size() > r->nGlyphs) {
      r->nGlyphs = UINT(sh.Glyphs.size());  // what shaping needs; the caller may ask again
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // Inverts VisualChars, which lists characters by display place. A Hebrew letter followed by
    // two digits is shown as characters 1, 2, 0, so visualPos becomes 2, 0, 1.
    std::vector<int32_t> visualPos(size_t(n), 0);
    for (size_t v = 0; v < sh.VisualChars.size(); ++v) visualPos[size_t(sh.VisualChars[v])] = int32_t(v);
    // Left edges of the glyphs, with the total width as an extra last entry: advances 5, 7, 6 give
    // 0, 5, 12, 18.
    std::vector<int32_t> glyphX(sh.Glyphs.size() + 1, 0);
    for (size_t g = 0; g < sh.Glyphs.size(); ++g) glyphX[g + 1] = glyphX[g] + sh.Dx[g];
    if (byGlyph)
      for (size_t g = 0; g < sh.Glyphs.size(); ++g) r->lpGlyphs[g] = sh.Glyphs[g];
    if (r->lpDx) {
      if (byGlyph)
        for (size_t g = 0; g < sh.Glyphs.size(); ++g) r->lpDx[g] = sh.Dx[g];
      else
        for (int v = 0; v < n; ++v) r->lpDx[v] = sh.CharAdvance[size_t(sh.VisualChars[size_t(v)])];
    }
    for (int c = 0; c < n; ++c) {
      const int32_t g = std::max(0, sh.CharGlyph[size_t(c)]);
      if (r->lpOrder) r->lpOrder[c] = UINT(byGlyph ? g : visualPos[size_t(c)]);
      // The extra entry of glyphX is used when a character's segment gave no glyphs and its index
      // lies past the last one.
      if (r->lpCaretPos) r->lpCaretPos[c] = glyphX[size_t(std::min<size_t>(size_t(g), sh.Glyphs.size()))];
      // An odd bidi level means right to left, so the class tells direction rather than script;
      // GCP_CLASS_ARABIC has the same value as GCP_CLASS_HEBREW.
      if (r->lpClass) r->lpClass[c] = (sh.Levels[size_t(c)] & 1) ? GCP_CLASS_HEBREW : GCP_CLASS_LATIN;
      // Stores the caller's own character, not the one MapText produced, and adds no terminating
      // zero.
      if (r->lpOutString) r->lpOutString[visualPos[size_t(c)]] = text[c];
    }
    r->nGlyphs = byGlyph ? UINT(sh.Glyphs.size()) : UINT(n);
    r->nMaxFit = n;
  }
  // Width fills the low word and height the high one: 100 by 16 gives 0x00100064. Without the
  // clamp a very wide text would spill into the height.
  const DWORD width = DWORD(std::clamp(sh.Width, 0, 0xFFFF));
  const DWORD height = DWORD(std::clamp<LONG>(font->Metrics.tmHeight, 0, 0xFFFF));
  const DWORD result = width | height << 16;
  return result ? result : 1u << 16;  // an empty text of a zero-height font still succeeds
}

BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit,
                           int* extents, SIZE* size) {
  auto font = SelectedFont(dc);
  if (!font || count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string s = font->MapText(text, count);
  TShaped sh = Shape(*font, s, true);
  int sum = 0, fits = 0;
  for (int i = 0; i < count; ++i) {
    // Sums in logical order, so fits counts characters from the start of the text. Advances 6, 5,
    // 0, 7 with maxExtent 11 give sums 6, 11, 11, 18 and fits 3; the zero-width tail of a cluster
    // stays with its first character.
    sum += sh.CharAdvance[size_t(i)];
    if (extents) extents[i] = sum;
    if (sum <= maxExtent) fits = i + 1;
  }
  if (fit) *fit = fits;
  // Measures the whole text even if only part of it fits; an empty text still gets the font's
  // height.
  if (size) *size = SIZE{sh.Width, font->Metrics.tmHeight};
  return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size) {
  // The extent of 0 affects only the fit count, which is dropped here.
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPointW(HDC dc, const WCHAR* text, int count, SIZE* size) {
  // Forwards unchanged, so both calls measure alike.
  return GetTextExtentPoint32W(dc, text, count, size);
}


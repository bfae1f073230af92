/*
 * Asks GDI which characters a font covers and how wide its glyphs are. Both routines call GDI
 * through function pointers that the unit sets at start-up and clears at its end; while a pointer
 * is null, they return without touching their output. Start-up also publishes the routines through
 * the two hooks.
 */
#include "ZoDir/Win32/winTextAPI.h"

#include "ZoDir/Win32/oxUnits.h"

#include <cstring>

TGetFontUnicodeRanges GdiGetFontUnicodeRanges = nullptr;
TGetCharABCWidthsI GdiGetCharABCWidthsI = nullptr;
TFontCoverageProc FontCoverageHook = nullptr;
TGlyphABCWidthsProc GlyphABCWidthsHook = nullptr;

void GetFontCoverage(const TFontParams& font, TBitSet& set) {
  const TGetFontUnicodeRanges ranges = GdiGetFontUnicodeRanges;
  if (!ranges) return;
  HDC dc = GetDC(nullptr);
  set.SetSize(0x10000);
  HFONT handle = CreateFontFromParams(font);
  HGDIOBJ previous = SelectObject(dc, handle);
  // The first call returns the size needed, the second fills the buffer.
  const DWORD size = ranges(dc, nullptr);
  if (size >= 16) {
    std::vector<uint8_t> buffer(size, 0);
    auto* gs = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (ranges(dc, gs) != 0) {
      DWORD count = 0;
      // A GLYPHSET starts with four 32-bit fields, the last being the range count at offset 12;
      // the 4-byte ranges follow from offset 16.
      std::memcpy(&count, buffer.data() + 12, 4);
      // A 24-byte buffer has room for (24 - 16) / 4 = 2 ranges.
      count = std::min<DWORD>(count, (size - 16) / 4);  // never past the buffer
      for (DWORD r = 0; r < count; ++r) {
        WCRANGE range;
        std::memcpy(&range, buffer.data() + 16 + 4 * r, 4);
        // A range starting at 0x41 with 26 glyphs sets bits 0x41 to 0x5A.
        for (uint32_t k = 0; k < range.cGlyphs; ++k) {
          const int32_t bit = int32_t(uint32_t(range.wcLow) + k);
          // the stand-in's ranges are disjoint; an overlap would be a broken table
          LVX_ASSERT(!set.GetBit(bit), "   \xD3\xC6\xC5   ");
          set.SetBit(bit, true);
        }
      }
    }
  }
  // GDI does not delete a font that is still selected, so the previous one goes back first.
  if (previous) SelectObject(dc, previous);
  if (handle) DeleteObject(handle);
  ReleaseDC(nullptr, dc);
}

bool GetGlyphABCWidths(HDC dc, const std::vector<uint16_t>& glyphs, int32_t start, int32_t count,
                       std::vector<ABC>& widths) {
  const TGetCharABCWidthsI abc = GdiGetCharABCWidthsI;
  if (!abc) return false;
  // Subtracting instead of adding start and count avoids overflow: with 10 glyphs and start 4,
  // count may be at most 6.
  if (start < 0 || count < 0 || size_t(start) > glyphs.size() ||
      size_t(count) > glyphs.size() - size_t(start))
    throw ERangeError("Range check error");
  // The vector grows but does not shrink, so entries from count on keep their old contents.
  if (widths.size() < size_t(count)) widths.resize(size_t(count));
  if (count == 0) return true;
  // With a glyph array given, the first-glyph argument of 0 is ignored; widths[i] belongs to
  // glyphs[start + i] in the font selected into dc.
  return abc(dc, 0, UINT(count), glyphs.data() + start, widths.data()) != 0;
}

namespace {
TUnitRegistration gWinTextAPIUnit(
    2100, "winTextAPI",
    [] {
      GdiGetFontUnicodeRanges = &GetFontUnicodeRanges;
      GdiGetCharABCWidthsI = &GetCharABCWidthsI;
      FontCoverageHook = &GetFontCoverage;
      GlyphABCWidthsHook = &GetGlyphABCWidths;
    },
    [] {
      GdiGetFontUnicodeRanges = nullptr;
      GdiGetCharABCWidthsI = nullptr;
    });
}  // namespace

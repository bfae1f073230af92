// The gdi32 text entry points the text parts use through hooks: a font's character coverage
// and glyph widths by glyph index. The entry points are taken from the platform layer at
// start-up; either may be missing (null), and then coverage does nothing and glyph widths
// answer false.
#pragma once

#include "ZoDir/Win32/winFontUtils.h"
#include "ZoDir/ovBitUtils.h"

#include <vector>

using TGetFontUnicodeRanges = DWORD (*)(HDC dc, GLYPHSET* glyphSet);
using TGetCharABCWidthsI = BOOL (*)(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths);
extern TGetFontUnicodeRanges GdiGetFontUnicodeRanges;
extern TGetCharABCWidthsI GdiGetCharABCWidthsI;

using TFontCoverageProc = void (*)(const TFontParams& font, TBitSet& set);
using TGlyphABCWidthsProc = bool (*)(HDC dc, const std::vector<uint16_t>& glyphs, int32_t start,
                                     int32_t count, std::vector<ABC>& widths);
extern TFontCoverageProc FontCoverageHook;
extern TGlyphABCWidthsProc GlyphABCWidthsHook;

// Sets the bit of every UTF-16 code unit the font has a glyph for, after sizing the set to
// 65,536 bits; does nothing at all without GetFontUnicodeRanges.
void GetFontCoverage(const TFontParams& font, TBitSet& set);
// GetCharABCWidthsI for count glyphs of the array from start; widths gets count records.
// False without the entry point (arguments unread) or when the call fails; a start outside the
// array, a negative count or a range past its end raise ERangeError.
bool GetGlyphABCWidths(HDC dc, const std::vector<uint16_t>& glyphs, int32_t start, int32_t count,
                       std::vector<ABC>& widths);

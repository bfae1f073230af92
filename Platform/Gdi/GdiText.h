// The text services of the GDI stand-in: font objects over FreeType, HarfBuzz and ICU, with
// faces found through the project's own fontconfig configuration (only the fonts the project
// installs, never the host's) and an alias table from the Windows face names the program asks
// for to those fonts. A face the table cannot place is absent: CreateFontIndirectW refuses it.
//
// All sizes are device pixels at the fixed 96 dpi. Outlines are unhinted; advances are whole
// pixels rounded once per glyph (floor(v + 0.5)), so every call agrees with every other.
#pragma once

#include "Platform/Gdi/GdiObjects.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr int LF_FACESIZE = 32;

inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE PROOF_QUALITY = 2;

// The font description of the wide (TChar = WCHAR) and the ANSI (TChar = char) calls.
template <class TChar>
struct LOGFONT_T {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  TChar lfFaceName[LF_FACESIZE] = {};
};
using LOGFONTW = LOGFONT_T<WCHAR>;
using LOGFONTA = LOGFONT_T<char>;
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA layout");

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch face (the documented
// inversion); TMPF_TRUETYPE is set for every scalable outline face, CFF ones included.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
inline constexpr BYTE TMPF_DEVICE = 0x08;

template <class TChar>
struct TEXTMETRIC_T {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 0;
  LONG tmDigitizedAspectY = 0;
  TChar tmFirstChar = 0;
  TChar tmLastChar = 0;
  TChar tmDefaultChar = 0;
  TChar tmBreakChar = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};
using TEXTMETRICA = TEXTMETRIC_T<BYTE>;
using TEXTMETRICW = TEXTMETRIC_T<WCHAR>;
static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA layout");

struct PANOSE {
  BYTE bFamilyType = 0, bSerifStyle = 0, bWeight = 0, bProportion = 0, bContrast = 0;
  BYTE bStrokeVariation = 0, bArmStyle = 0, bLetterform = 0, bMidline = 0, bXHeight = 0;
};

// The 212-byte record of the 32-bit platform: the four name fields are byte offsets from the
// start of the record (0 here: no names are appended).
struct OUTLINETEXTMETRICA {
  UINT otmSize = 0;
  TEXTMETRICA otmTextMetrics;
  BYTE otmFiller = 0;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection = 0;
  UINT otmfsType = 0;
  int32_t otmsCharSlopeRise = 0;
  int32_t otmsCharSlopeRun = 0;
  int32_t otmItalicAngle = 0;
  UINT otmEMSquare = 0;
  int32_t otmAscent = 0;
  int32_t otmDescent = 0;
  UINT otmLineGap = 0;
  UINT otmsCapEmHeight = 0;
  UINT otmsXHeight = 0;
  RECT otmrcFontBox;
  int32_t otmMacAscent = 0;
  int32_t otmMacDescent = 0;
  UINT otmMacLineGap = 0;
  UINT otmusMinimumPPEM = 0;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;
  UINT otmpFamilyName = 0;
  UINT otmpFaceName = 0;
  UINT otmpStyleName = 0;
  UINT otmpFullName = 0;
};
static_assert(sizeof(OUTLINETEXTMETRICA) == 212, "OUTLINETEXTMETRICA layout");

struct ABC {
  int32_t abcA = 0;
  UINT abcB = 0;
  int32_t abcC = 0;
};

struct FIXED {
  WORD fract = 0;
  int16_t value = 0;
};
struct POINTFX {
  FIXED x, y;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX = 0;
  UINT gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  int16_t gmCellIncX = 0;
  int16_t gmCellIncY = 0;
};
struct TTPOLYGONHEADER {
  DWORD cb;
  DWORD dwType;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  POINTFX apfx[1];
};
static_assert(sizeof(TTPOLYGONHEADER) == 16, "TTPOLYGONHEADER layout");

inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_NATIVE = 2;
inline constexpr UINT GGO_BEZIER = 3;
inline constexpr UINT GGO_GLYPH_INDEX = 0x80;
inline constexpr UINT GGO_UNHINTED = 0x100;
inline constexpr DWORD TT_POLYGON_TYPE = 24;
inline constexpr WORD TT_PRIM_LINE = 1;
inline constexpr WORD TT_PRIM_QSPLINE = 2;
inline constexpr WORD TT_PRIM_CSPLINE = 3;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct WCRANGE {
  WCHAR wcLow;
  uint16_t cGlyphs;
};
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};

// Character placement.
struct GCP_RESULTSW {
  DWORD lStructSize = 0;
  WCHAR* lpOutString = nullptr;
  UINT* lpOrder = nullptr;
  int32_t* lpDx = nullptr;
  int32_t* lpCaretPos = nullptr;
  char* lpClass = nullptr;
  WCHAR* lpGlyphs = nullptr;  // room for nGlyphs entries
  UINT nGlyphs = 0;
  int32_t nMaxFit = 0;
};

inline constexpr DWORD GCP_DBCS = 0x0001;
inline constexpr DWORD GCP_REORDER = 0x0002;
inline constexpr DWORD GCP_USEKERNING = 0x0008;
inline constexpr DWORD GCP_GLYPHSHAPE = 0x0010;
inline constexpr DWORD GCP_LIGATE = 0x0020;
inline constexpr DWORD GCP_DIACRITIC = 0x0100;
inline constexpr DWORD GCP_KASHIDA = 0x0400;
inline constexpr DWORD GCP_ERROR = 0x8000;
inline constexpr DWORD GCP_CLASSIN = 0x80000;
inline constexpr DWORD GCP_MAXEXTENT = 0x100000;

inline constexpr char GCP_CLASS_LATIN = 1;
inline constexpr char GCP_CLASS_HEBREW = 2;
inline constexpr char GCP_CLASS_ARABIC = 2;
inline constexpr char GCP_CLASS_NEUTRAL = 3;

// Font objects. A font handle names a resolved face at one pixel size.
HFONT CreateFontIndirectW(const LOGFONTW* logFont);
// The LOGFONTA (60 bytes) of a font handle; 0 for anything that is not a font, else the bytes
// written (the size needed when buffer is null).
int GetObjectA(HGDIOBJ object, int size, void* buffer);

// Metrics and glyphs of the font selected into a DC; every call fails (0 / FALSE / GDI_ERROR)
// on a DC without a font.
// The text metrics in either character type: characters beyond the type's range read as its
// largest value.
template <class TChar>
BOOL GetTextMetricsT(HDC dc, TEXTMETRIC_T<TChar>* metrics);
extern template BOOL GetTextMetricsT<WCHAR>(HDC dc, TEXTMETRICW* metrics);
extern template BOOL GetTextMetricsT<BYTE>(HDC dc, TEXTMETRICA* metrics);
inline BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) { return GetTextMetricsT(dc, metrics); }
inline BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) { return GetTextMetricsT(dc, metrics); }
UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics);
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix);
BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths);
// Disjoint ranges of the Basic Multilingual Plane the face maps to glyphs, ascending.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet);
DWORD GetFontLanguageInfo(HDC dc);
DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int count, int maxExtent,
                             GCP_RESULTSW* results, DWORD flags);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);
BOOL GetTextExtentPointW(HDC dc, const WCHAR* text, int count, SIZE* size);
BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit,
                           int* extents, SIZE* size);
// One line of text into a 32-bit surface, anti-aliased from the glyph outlines: (x, y) is the
// top-left of the text cell; ETO_OPAQUE fills the rectangle with the background colour first,
// ETO_CLIPPED clips to it; an OPAQUE background mode fills the text cell. dx, when given, are
// the advances per glyph. FALSE (ERROR_CALL_NOT_IMPLEMENTED) for surfaces of other depths.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                 UINT count, const int* dx);
// Single-line DrawTextW: the text placed in the rectangle by the alignment flags, "&" marking
// nothing but itself unless DT_NOPREFIX ("&&" shows one "&"); DT_CALCRECT only measures.
// Returns the text height. A count of -1 reads up to the terminating zero.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format);

// ---- inspection, for tests and diagnostics -------------------------------------------------
struct TGdiFontInfo {
  std::string File;        // font file the face was taken from
  int FaceIndex = 0;
  std::string Family;      // family name in the file
  double PixelsPerEm = 0;
  bool SimulatedBold = false;
  bool SimulatedItalic = false;
  bool MapsMissingSign = false;  // the symbol face stand-in: "L" shows a visible sign
};
bool GdiGetFontInfo(HFONT font, TGdiFontInfo& info);
// The family the alias table resolves a face name to (empty when absent). Looks into the
// project's fontconfig configuration, so "Ms Gothic" is empty without a CJK font.
std::string GdiResolveFamily(const std::u16string& faceName);
// The font files of the project's configuration.
std::vector<std::string> GdiProjectFontFiles();

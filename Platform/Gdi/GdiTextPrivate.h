// The parts of the text services shared by their files, for those files only: the font set of
// the project's fontconfig configuration (GdiFontSet.cpp), FreeType faces and font objects
// (GdiFontFaces.cpp), shaping with HarfBuzz and ICU's bidi (GdiShaping.cpp), glyph outlines
// (GdiOutlines.cpp) and the GDI-shaped API over them (GdiText.cpp).
#pragma once

#include "Platform/Gdi/GdiText.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace GdiTextImpl {

// ---- the font set ---------------------------------------------------------------------------

struct TFontConfig {
  FcConfig* Config = nullptr;
  std::vector<std::string> Files;
};
// The project's configuration, built on first use; empty after shut-down.
const TFontConfig& ProjectFonts();

// One face of a family in the configuration.
struct TFaceChoice {
  std::string File;
  int Index = 0;
  std::string Family;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
};

std::string Lower(std::string s);
// The family the alias table (or the face's own family name) resolves a face name to.
std::string ResolveFamily(const std::string& face);
// The faces a face name resolves to, looked up once per name.
std::vector<TFaceChoice> ResolvedFaces(const std::string& face);

constexpr char16_t kMissingSign = 0x2639;  // the symbol face shows its "L" as this sign

// ---- faces and font objects -----------------------------------------------------------------

struct TFontFace {
  std::string File;
  int Index = 0;
  std::string Family;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
  FT_Face Face = nullptr;
  hb_font_t* Hb = nullptr;
  int UnitsPerEm = 2048;
  bool FixedPitch = false;
  // vertical metrics in font units
  int WinAscent = 0, WinDescent = 0, TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0;
  int HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
  int AvgCharWidth = 0, MaxAdvance = 0, WeightClass = 400, CapHeight = 0, XHeight = 0;
  int StrikeoutSize = 0, StrikeoutPosition = 0, UnderlinePosition = 0, UnderlineThickness = 0;
  int FsSelection = 0, FsType = 0;
  long ItalicAngle = 0;  // 16.16 degrees
  FT_BBox Box{};
  PANOSE Panose;
  std::vector<WCRANGE> Ranges;  // BMP coverage
  DWORD GlyphsSupported = 0;
  WCHAR FirstChar = 0, LastChar = 0, DefaultChar = 0x1F;

  bool Maps(char16_t c) const;
};

inline int RoundPx(double v) { return int(std::floor(v + 0.5)); }

struct TGlyphData {
  std::vector<FT_Vector> Points;
  std::vector<char> Tags;
  std::vector<short> Contours;
  FT_BBox Box{};
  long Advance = 0;  // font units
  bool Valid = false;
};

class TGdiFont final : public TGdiObject {
public:
  DWORD ObjectType() const override { return OBJ_FONT; }

  LOGFONTW Log;
  std::shared_ptr<TFontFace> Face;
  double Ppem = 16;
  double Scale = 1;  // pixels per font unit
  bool SimBold = false;
  bool SimItalic = false;
  bool SymbolMap = false;
  long BoldStrength = 0;  // font units
  TEXTMETRICW Metrics;

  int Px(double fontUnits) const { return RoundPx(fontUnits * Scale); }

  // The shaping text: the symbol face maps its "L" to the visible sign.
  std::u16string MapText(const WCHAR* text, int count) const {
    std::u16string s(text, text + count);
    if (SymbolMap)
      for (auto& c : s)
        if (c == u'L') c = kMissingSign;
    return s;
  }

  // The unhinted outline in font units, with the simulated styles applied; loaded once.
  const TGlyphData& Glyph(unsigned gid);
  // The shaping advance: the font's horizontal metrics, read without loading the outline.
  int AdvancePx(unsigned gid) const;
  ABC AbcOf(unsigned gid);

private:
  std::mutex FLock;
  std::unordered_map<unsigned, TGlyphData> FGlyphs;
};

// A font object for a LOGFONTW whose face resolves; null (with the last error set) otherwise.
std::shared_ptr<TGdiFont> NewFont(const LOGFONTW& logFont);
// The font selected into a DC; null (ERROR_INVALID_HANDLE) for a DC without one.
std::shared_ptr<TGdiFont> SelectedFont(HDC dc);

// ---- shaping --------------------------------------------------------------------------------

struct TShaped {
  std::vector<uint16_t> Glyphs;       // visual order
  std::vector<int32_t> Dx;            // per glyph, whole pixels
  std::vector<int32_t> CharGlyph;     // per character: first glyph (visual) of its cluster
  std::vector<int32_t> CharAdvance;   // per character: its cluster's advance on the first char
  std::vector<int32_t> VisualChars;   // characters in display order
  std::vector<uint8_t> Levels;        // per character
  int32_t Width = 0;
};
// Shapes a text in a font, in display order when reorder is set (ICU's bidi levels and runs).
TShaped Shape(TGdiFont& font, const std::u16string& text, bool reorder);

// Renders an outline (26.6 pixels, y up) into a gray bitmap, under the FreeType lock.
bool RenderCoverage(FT_Outline& outline, FT_Bitmap& bitmap);

// ---- outlines -------------------------------------------------------------------------------

// GetGlyphOutlineW of glyph gid of a font (the format's kind is one of GGO_METRICS, GGO_NATIVE,
// GGO_BEZIER).
DWORD GlyphOutline(TGdiFont& font, unsigned gid, UINT kind, GLYPHMETRICS* metrics, DWORD size,
                   void* buffer, const MAT2& matrix);

}  // namespace GdiTextImpl

// Glyph outlines through the GDI text services.
#pragma once

#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"
#include "ZoDir/VectorGraphics/ovTextVectorizer.h"

#include <cstddef>
#include <cstdint>

// Parses a glyph outline buffer (polygon headers of type 24 with line, quadratic and cubic
// curve records, 16.16 coordinates) into path elements, replacing the path's content. A
// polygon of another type fails an assertion; a buffer whose lengths do not fit in it leaves
// the path empty and answers false.
bool ParseGlyphOutline(const uint8_t* data, size_t size, TPath& path);

// Face and style of a font key: the text before the first ":" and the style words after it.
void ParseFontKey(const WideString& fontKey, WideString& face, uint8_t& style);

// Glyph shapes and outline metrics through the GDI text services, on one screen device context
// that one lock guards.
class TWinVectorizer : public TVectorizer {
  LVX_CLASS(TWinVectorizer)
public:
  TTextElementEx* CreateTextElement(const TFontParams& font, const WideString& text, int32_t length,
                                    int32_t flag) override;
  // Always true; a glyph that cannot be read gives an empty path.
  bool GetGlyphPath(const TGlyphID& id, TPath& path) override;
  void GetOutlineMetrics(const TFontParams& font, TVectorFontMetrics& metrics) override;
  bool IsTrueType(const TFontParams& font) override;
};

TVectorizer* CreateWinVectorizer();

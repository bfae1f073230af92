// The source of glyph shapes: lays text out into glyphs, gives each glyph's outline as a path
// and the font's outline metrics.
#pragma once

#include <cstdint>

// Outline metrics in device pixels at the requested size; positions are distances above the
// baseline as the font reports them.
struct TVectorFontMetrics {
  int32_t ascent = 0;
  int32_t descent = 0;
  float underlinePosition = 0.0f;
  float underlineThickness = 0.0f;
  float strikeoutPosition = 0.0f;
  float strikeoutThickness = 0.0f;
};

#include "ZoDir/TextOut/ovTextElementEx.h"
#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"

class TVectorizer : public TCommonObject {
  LVX_CLASS(TVectorizer)
public:
  // A text element (the caller owns it) that laid the whole text out in the font.
  virtual TTextElementEx* CreateTextElement(const TFontParams& font, const WideString& text, int32_t length,
                                            int32_t flag) = 0;
  virtual bool GetGlyphPath(const TGlyphID& id, TPath& path) = 0;
  virtual void GetOutlineMetrics(const TFontParams& font, TVectorFontMetrics& metrics) = 0;
  virtual bool IsTrueType(const TFontParams& font) = 0;
};

// Makes a new vectorizer (the caller owns it); nil until a platform module sets it.
using TCreateVectorizerHook = TVectorizer* (*)();
extern TCreateVectorizerHook CreateVectorizerHook;

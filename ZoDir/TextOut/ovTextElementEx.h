// Text elements that also give their glyphs.
#pragma once

#include "ZoDir/TextOut/ovTextElement.h"

class TTextElementEx : public TTextElement {
  LVX_CLASS(TTextElementEx)
public:
  using TTextElement::TTextElement;
  virtual int32_t GlyphCount() = 0;
  virtual void GetGlyph(int32_t index, TGlyphInfo& info) = 0;
};

// Text elements: one run of text measured in one font description, its glyphs with their
// positions, extents and bounds. This header also names glyphs across fonts and sizes.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>

// One glyph of one font at one size.
struct TGlyphID {
  WideString fontKey;  // face ":" style text, e.g. u"Arial:" or u"Arial:Bold,Italic"
  uint16_t glyph = 0;  // glyph index in that font
  float size = 0.0f;   // points
};

// One glyph of an element.
struct TGlyphInfo {
  TGlyphID id;
  int32_t A = 0;        // left bearing, pixels
  int32_t B = 0;        // ink width
  int32_t C = 0;        // right bearing
  int32_t advance = 0;  // A + B + C
  int32_t ascent = 0;   // of the glyph's font
  int32_t descent = 0;
  int32_t height = 0;   // ascent + descent
  int32_t x = 0;        // pen position from the element's start
};

// "Bold", "Italic", "Underline", "StrikeOut" for the style bits 1, 2, 4, 8 that are set, in that
// order, joined by ",".
WideString FontKeyStyleText(uint8_t style);
// The style bits of the first four comma-separated words (blanks and tabs before a word are
// skipped; words are compared exactly): the inverse of FontKeyStyleText.
uint8_t TextToFontStyle(const WideString& text);
// face + ":" + the style text.
WideString MakeFontKey(const WideString& face, uint8_t style);

#include "ZoDir/Win32/winFontUtils.h"

#include <functional>
#include <vector>

class TTextElement;
// Proposes the next shorter count (for instance at a word break).
using TFitStepFunction = std::function<int32_t(TTextElement* element, int32_t count)>;

class TTextElement : public TCommonObject {
  LVX_CLASS(TTextElement)
public:
  explicit TTextElement(const TFontParams& font);
  void Dispose() override;

  virtual void GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) = 0;
  virtual int32_t GetCaretPos(int32_t index) = 0;
  virtual bool IsInsideCluster(int32_t index) = 0;  // 1-based
  virtual int32_t GetUnderlineThickness() = 0;
  virtual int32_t GetUnderlinePosition() = 0;
  virtual int32_t MeasureRange(int32_t start, int32_t count) = 0;  // 1-based start
  virtual void GetExtents(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightValue, int32_t& advance) = 0;
  // The number of characters from start that fit into maxWidth.
  virtual int32_t FitCount(int32_t start, int32_t maxWidth, const TFitStepFunction& step);
  virtual TTextElement* CreateSubElement(int32_t count, int32_t start) = 0;
  virtual void GetBounds(int32_t x, int32_t y, RECT& bounds);
  virtual void GetAdvanceRect(const RECT& r, RECT& out);

  int32_t TotalWidth();
  // Width of characters start .. start + count - 1, answered from the prefix and suffix caches
  // where it can be.
  int32_t RangeWidth(int32_t start, int32_t count);

  uint8_t ReadingMode = 0;
  int32_t Length = 0;
  TFontParams Font;

protected:
  std::vector<int32_t> FPrefixWidths;  // per count from the start; -1 = not measured
  std::vector<int32_t> FSuffixWidths;  // per count up to the end
};

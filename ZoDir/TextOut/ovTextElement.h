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
// face + ":" + the style text.
WideString MakeFontKey(const WideString& face, uint8_t style);

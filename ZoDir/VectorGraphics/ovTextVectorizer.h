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

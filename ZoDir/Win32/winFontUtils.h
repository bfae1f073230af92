// Font descriptions and the GDI fonts made from them at the screen's resolution.
#pragma once

#include "Platform/Gdi/GdiText.h"
#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>

// Style bits of a font description.
inline constexpr uint8_t FONT_STYLE_BOLD = 1;
inline constexpr uint8_t FONT_STYLE_ITALIC = 2;
inline constexpr uint8_t FONT_STYLE_UNDERLINE = 4;
inline constexpr uint8_t FONT_STYLE_STRIKEOUT = 8;

// The font description every text part passes around (a value copied by assignment).
struct TFontParams {
  WideString Face;           // at most 31 characters reach GDI
  float Size = 0;            // points
  uint8_t Style = 0;         // FONT_STYLE_* bits; other bits are ignored
  uint32_t FirstValue = 0;   // 24-bit colour, carried along
  uint32_t SecondValue = 0;  // 24-bit colour, carried along
  uint8_t TightBounds = 0;   // non-zero: text elements report ink-tight bounds
  friend bool operator==(const TFontParams&, const TFontParams&) = default;
};

struct TFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;
};

// LOGPIXELSX / LOGPIXELSY of the screen.
void GetScreenDpi(int32_t& dpiX, int32_t& dpiY);
// A font of the face at size points for dpi; the caller deletes it. Faces longer than 31
// characters are cut to 31, as the LOGFONTW field holds. Null when GDI refuses the face.
HFONT CreateFontHandle(const WideString& face, int32_t dpi, uint8_t style, float size);
// The only way the text parts make fonts: the record's face, style and size at the screen's
// vertical resolution.
HFONT CreateFontFromParams(const TFontParams& params);
// GetTextMetricsA of the font selected into dc; zeros when that fails.
void GetFontMetrics(HDC dc, TFontMetrics& metrics);
// The LOGFONTW CreateFontHandle passes to GDI.
LOGFONTW FontHandleLogFont(const WideString& face, int32_t dpi, uint8_t style, float size);

/*
 * Turns a face, style bits and a size in points into a GDI font by filling a LOGFONTW and handing
 * it to CreateFontIndirectW. CreateFontFromParams asks for the screen's resolution first and uses
 * only the vertical one, because lfHeight is a vertical measure. GetFontMetrics works apart from
 * this, on whichever font is already selected into the dc.
 */
#include "ZoDir/Win32/winFontUtils.h"

#include <algorithm>
#include <cmath>

void GetScreenDpi(int32_t& dpiX, int32_t& dpiY) {
  HDC dc = GetDC(nullptr);
  dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
}

// The negative lfHeight asks for the character height without internal leading: 10 points at 96
// dpi give 13.33, so -13.
LOGFONTW FontHandleLogFont(const WideString& face, int32_t dpi, uint8_t style, float size) {
  LOGFONTW lf;
  // Halves round to the even neighbour (the current rounding mode is to nearest).
  lf.lfHeight = -LONG(std::nearbyint(double(dpi) * double(size) / 72.0));
  // 0 is FW_DONTCARE, not FW_NORMAL.
  lf.lfWeight = (style & FONT_STYLE_BOLD) ? FW_BOLD : 0;
  lf.lfItalic = (style & FONT_STYLE_ITALIC) ? 1 : 0;
  lf.lfUnderline = (style & FONT_STYLE_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (style & FONT_STYLE_STRIKEOUT) ? 1 : 0;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfCharSet = DEFAULT_CHARSET;
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  lf.lfFaceName[n] = 0;
  return lf;
}

HFONT CreateFontHandle(const WideString& face, int32_t dpi, uint8_t style, float size) {
  const LOGFONTW lf = FontHandleLogFont(face, dpi, style, size);
  return CreateFontIndirectW(&lf);
}

HFONT CreateFontFromParams(const TFontParams& params) {
  int32_t dpiX = 0, dpiY = 0;
  GetScreenDpi(dpiX, dpiY);
  return CreateFontHandle(params.Face, dpiY, params.Style, params.Size);
}

void GetFontMetrics(HDC dc, TFontMetrics& metrics) {
  metrics = TFontMetrics{};
  TEXTMETRICA tm;
  if (!GetTextMetricsA(dc, &tm)) return;
  metrics.Ascent = tm.tmAscent;
  metrics.Descent = tm.tmDescent;
  metrics.Height = tm.tmHeight;
}

/*
 * A new canvas owns a new font that starts at the screen's vertical pixels per inch, measured on
 * first use and 96 if the reading is not positive.
 */
#include "ZoDir/Win32/portGraphics.h"

namespace {

int32_t ReadScreenPixelsPerInch() {
  HDC screen = GetDC(nullptr);
  const int32_t dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int32_t ScreenPixelsPerInch() {
  static const int32_t dpi = ReadScreenPixelsPerInch();
  return dpi;
}

TFont::TFont() : PixelsPerInch(ScreenPixelsPerInch()) {}

TCanvas::TCanvas() : FFont(MakeOwned<TFont>()) {}

void TCanvas::Dispose() {
  FFont.reset();
  TCommonObject::Dispose();
}

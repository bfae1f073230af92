/*
 * Reads the screen's DPI at start-up and scales 96-DPI pixel values by it. InitScreenScale fills
 * the shared factors; until it runs they describe a 96-DPI screen, on which values stay unchanged.
 * Scaling uses the vertical DPI for widths and heights alike.
 */
#include "ZoDir/Win32/winScreenScale.h"

#include "Platform/Gdi/GdiObjects.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cmath>

namespace {

int32_t gDpiX = 96;
int32_t gDpiY = 96;
float gDpiYPer72 = 96.0f / 72.0f;
float g72PerDpiY = 72.0f / 96.0f;
float gDpiYPer96 = 1.0f;
float g96PerDpiY = 1.0f;

int32_t Scale(int64_t value) {
  // nearbyint rounds halves to even in the default rounding mode
  return int32_t(std::nearbyint(double(value) * double(gDpiYPer96)));
}

TUnitRegistration gWinScreenScaleUnit(1450, "winScreenScale", [] { InitScreenScale(); });

}  // namespace

void InitScreenScale() {
  HDC dc = GetDC(nullptr);
  const int x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // A failed query yields 0, which would make the divisions below meaningless.
  gDpiX = x > 0 ? x : 96;
  gDpiY = y > 0 ? y : 96;
  gDpiYPer72 = float(gDpiY) / 72.0f;
  g72PerDpiY = 72.0f / float(gDpiY);
  gDpiYPer96 = float(gDpiY) / 96.0f;
  g96PerDpiY = 96.0f / float(gDpiY);
}

int32_t ScaleByDPI(int32_t value) { return Scale(value); }
int32_t ScaleWordByDPI(uint16_t value) { return Scale(value); }
int32_t GetScreenDpiX() { return gDpiX; }
int32_t GetScreenDpiY() { return gDpiY; }

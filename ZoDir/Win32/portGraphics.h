// The canvas and font of the printer layer: a canvas draws into a device context and owns its
// font, whose pixels per inch follow the device.
#pragma once

#include "Platform/Gdi/GdiObjects.h"
#include "ZoDir/Win32/oxTypes.h"

class TFont : public TCommonObject {
  LVX_CLASS(TFont)
public:
  TFont();
  // Starts at the screen's LOGPIXELSY, read once when the program starts.
  int32_t PixelsPerInch;
  int32_t Size = 9;
};

class TCanvas : public TCommonObject {
  LVX_CLASS(TCanvas)
public:
  TCanvas();
  void Dispose() override;
  virtual void SetHandle(HDC dc) = 0;
  virtual HDC GetHandle() = 0;
  virtual void Refresh() = 0;
  TFont* Font() const { return FFont.get(); }

private:
  TOwned<TFont> FFont;
};

// The screen's LOGPIXELSY as read at start-up.
int32_t ScreenPixelsPerInch();

// The clipboard object: text and device-independent bitmaps to and from the clipboard. One
// global instance (made by the Win32 module at start-up).
#pragma once

#include "ZoDir/Win32/oxTypes.h"

class TBitmap;
class TImage;

class TClipbrd : public TCommonObject {
  LVX_CLASS(TClipbrd)
public:
  virtual WideString GetText() = 0;
  virtual void SetText(const WideString& text) = 0;
  virtual bool CopyBitmap(TBitmap* bitmap, const WideString& name) = 0;
  virtual bool CopyImage(TImage* image) = 0;
  // A new bitmap the caller owns, or null.
  virtual TBitmap* PasteBitmap() = 0;
};

// The global clipboard; null until a module installs one. Setting frees the one before.
TClipbrd* Clipbrd();
void SetClipbrd(TClipbrd* clipboard);

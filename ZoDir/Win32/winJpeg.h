// The JPEG decoder over the IJG library: a picture held in memory decodes into a DIB section at
// 1/1, 1/2, 1/4 or 1/8 of its size with the fast integer DCT.
//   TRef<TJpegImage> ... image->LoadFromStream(stream);   // header only
//   TOwned<TFastDIB> dib(DecodeJpegToDib(image, 2));       // a quarter of the size, 24 bits
// Grey files decode to 236 grey levels in an 8-bit DIB with a palette; CMYK files are turned
// into colour. Library errors raise EJPEG "JPEG error #<message number>".
#pragma once

#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/winJpegTypes.h"

#include <functional>

class TJpegImage : public TProgress {
  LVX_CLASS(TJpegImage)
public:
  TJpegImage();
  void Dispose() override;
  void Progress(TCommonObject* sender, TProgressStage stage, int32_t percent) override;
  virtual void Changed() {}

  // Copies the stream from its position to its end and reads the header; EStreamReadError when
  // fewer bytes arrive, EJPEG for a damaged header.
  void LoadFromStream(TStream* stream);
  TJPEGData* Data() const { return FData; }
  int32_t Width() const { return FData->Width; }
  int32_t Height() const { return FData->Height; }
  bool Grayscale() const { return FData->Grayscale; }

  bool ProgressiveEncoding = false;
  TJPEGScale Scale = jsFullSize;
  bool Smoothing = false;
  TJPEGPixelFormat PixelFormat = jf24Bit;
  TJPEGPerformance Performance = jpBestSpeed;
  bool ProgressiveDisplay = false;
  // Built when the decoder quantises (grey output): entries in memory order blue, green, red.
  RGBQUAD Palette[256]{};
  int32_t PaletteSize = 0;
  bool HasPalette = false;

  std::function<void(TCommonObject* sender, TProgressStage stage, int32_t percent)> OnProgress;

private:
  TJPEGData* FData;
};

// Decodes the image at scale 1 / 2^scale into a top-down DIB. A silent abort (EAbort, or the load callback saying
// stop) keeps the rows decoded so far.
TFastDIB* DecodeJpegToDib(TJpegImage* image, int32_t scale);

// Declarations of the JPEG decoder: the shared copy of a JPEG file, the progress base, the
// decoder's error and its settings.
#pragma once

#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/ovStream.h"

LVX_COMMON_EXCEPTION(EJPEG, TCommonException);

// The whole JPEG file in memory, with what its header says.
class TJPEGData : public TCommonRefObject {
  LVX_CLASS(TJPEGData)
public:
  TJPEGData();
  void Dispose() override;
  TMemoryStream* Data;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Grayscale = false;
};

enum TProgressStage : int32_t { psStarting = 0, psRunning = 1, psEnding = 2 };

class TProgress : public TCommonObject {
  LVX_CLASS(TProgress)
public:
  virtual void Progress(TCommonObject* sender, TProgressStage stage, int32_t percent) = 0;
};

enum TJPEGScale : int32_t { jsFullSize = 0, jsHalf = 1, jsQuarter = 2, jsEighth = 3 };
enum TJPEGPixelFormat : int32_t { jf24Bit = 0, jf8Bit = 1 };
enum TJPEGPerformance : int32_t { jpBestQuality = 0, jpBestSpeed = 1 };

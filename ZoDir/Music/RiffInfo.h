// RIFF WAVE files: PCM, MS ADPCM and MPEG audio stored inside WAVE.
#pragma once

#include "ZoDir/Music/MusicTypes.h"

class TRiffInfo : public TCommonObject {
  LVX_CLASS(TRiffInfo)
public:
  bool ReadInfo(TStream* stream, TMediaInfo& info);
};

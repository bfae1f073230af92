// Reads the media information of a source: RIFF WAVE and MPEG audio here, every other file
// through the external hook (the decoder libraries, then the FFmpeg wrapper).
#pragma once

#include "ZoDir/Music/MusicTypes.h"

using TExternalMediaInfoHook = bool (*)(TStream* stream, const WideString& extension, TMediaInfo& info);
extern TExternalMediaInfoHook ExternalMediaInfoHook;

class TMediaInfoExtractor : public TCommonObject {
  LVX_CLASS(TMediaInfoExtractor)
public:
  bool Extract(TStream* stream, const WideString& extension, TMediaInfo& info);
};

// extension with its dot (".mp3"). False leaves the record cleared.
bool ExtractMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info);

// The MS ADPCM WAVE converter: whole blocks of the input are decoded through the audio
// compression manager into Decoded (16-bit PCM at the source's rate and channels), which the
// base converter delivers. A partial block waits in the input for the rest of its bytes; the
// data's short last block is decoded as far as it goes.
#pragma once

#include "ZoDir/Music/WavConverter.h"

class TAdpcmConverter : public TWavConverter {
  LVX_CLASS(TAdpcmConverter)
public:
  TAdpcmConverter();
  void Dispose() override;
  bool Convert(TLocalBuffer* input) override;
  bool Open(const TMediaInfo& info) override;

  TLocalBuffer* Decoded = nullptr;

private:
  bool Decode(TLocalBuffer* input);
};

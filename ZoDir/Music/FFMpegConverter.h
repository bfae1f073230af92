// The converter over the FFmpeg wrapper: the media's audio stream (the name's ?n picks it),
// decoded to 16-bit PCM and, when its format differs, resampled to the mixing format.
#pragma once

#include "ZoDir/Music/WavConverter.h"

class TFFMpegDll;
struct TLvxMediaRecord;

class TFFMpegConverter : public TWavConverter {
  LVX_CLASS(TFFMpegConverter)
public:
  explicit TFFMpegConverter(const WideString& name);
  void Dispose() override;
  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer* input) override;
  bool ReadInput() override;
  bool Open(const TMediaInfo& info) override;

  WideString FileName;
  int32_t AudioIndex = 0;
  TLocalBuffer* Decoded = nullptr;
  TFFMpegDll* Dll = nullptr;  // one use of the shared instance
  TLvxMediaRecord* Media = nullptr;
  TPcmResampler* StreamResampler = nullptr;
  WAVEFORMATEX SourceFormat{};

private:
  bool Decode();
};

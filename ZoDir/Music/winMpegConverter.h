// The MPEG audio converter: the stream's frames are checked as they are read, fed to the
// shared MPEG decoder, and the 16-bit PCM it gives (in Decoded) is delivered by the base
// converter. A seek restarts the decoder up to 100 ms early, on a frame, and drops the
// warm-up output.
#pragma once

#include "ZoDir/Music/MpegInfo3.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/mpg123.h"

class TMpegConverter : public TWavConverter {
  LVX_CLASS(TMpegConverter)
public:
  TMpegConverter();
  void Dispose() override;
  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer* input) override;
  bool ReadInput() override;
  bool Open(const TMediaInfo& info) override;

  TLocalBuffer* Decoded = nullptr;
  TMpegDecoderState DecoderState;
  TMpegInfo* MpegInfo = nullptr;
  int32_t ResyncOffset = 0;

private:
  bool Decode();
  void InitDecoder();
  TMpg123* FMpg123 = nullptr;  // one use of the shared decoder gate
  bool FOpened = false;
};

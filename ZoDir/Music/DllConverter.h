// The converter over a decoder library (WMA, OGG, APE, AAC): the library reads the stream
// through the callbacks itself and writes its 16-bit PCM into Decoded.
#pragma once

#include "ZoDir/Music/DllDec.h"
#include "ZoDir/Music/WavConverter.h"

class TDllConverter : public TWavConverter {
  LVX_CLASS(TDllConverter)
public:
  TDllConverter();
  void Dispose() override;
  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer* input) override;
  bool ReadInput() override;
  // False when the library gives no decoder for the stream.
  bool Open(const TMediaInfo& info) override;

  TLocalBuffer* Decoded = nullptr;
  TDllDec* Library = nullptr;  // not owned
  void* DecoderHandle = nullptr;
};

// Where a decoder library delivers PCM; user is the converter's Decoded buffer.
extern "C" void DllConverterWriteCallback(void* user, const void* data, uint32_t length);

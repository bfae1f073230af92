// TCacheStream: a memory stream that fetches the bytes of a source window in 4,096-byte
// steps, as far as they are asked for, so that readers may seek back and forth over a stream
// that is read only forward and only once.
//   auto cache = MakeOwned<TCacheStream>(window);   // the window stays the caller's
//   cache->SetPosition(4990);             // fetches 8,192 bytes
//   cache->ReadData(buf, 20);             // 10: cut at the source's end
// A position or read end beyond the source raises the silent abort (EAbort): the reader over
// the cache treats it as the end of its data.
#pragma once

#include "ZoDir/ovStream.h"

class TCacheStream : public TMemoryStream {
  LVX_CLASS(TCacheStream)
public:
  static constexpr int32_t FetchStep = 4096;

  explicit TCacheStream(TStream* source);

  int64_t GetSize() override { return FSourceSize; }
  void SetPosition(int64_t position) override;
  // The offset must be 0 (an assertion failure otherwise).
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  int64_t Fetched() const { return FFetched; }

private:
  // Makes the first `needed` bytes of the source available.
  void FetchTo(int64_t needed);
  TStream* FSource;
  int64_t FSourceSize;
  int64_t FFetched = 0;
};

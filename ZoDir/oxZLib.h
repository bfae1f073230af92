// The base of the deflate streams, their exception classes and the check of zlib's results.
// The decompression streams and the one-shot inflator are in oxZlibUnpack.
#pragma once

#include "ZoDir/ovStreamUtils.h"

#include <zlib.h>

#include <memory>

LVX_EXCEPTION(EZLibError, Exception);
LVX_EXCEPTION(EZDecompressionError, EZLibError);

// zlib's generic text for a result code ("data error", "buffer error", ...).
const char* ZLibResultText(int code);
// Passes results 0 and above unchanged; a negative one raises EZDecompressionError with
// zlib's generic text for it.
int ZDecompressCheck(int code);

// A stream over zlib data that lies in a source stream (borrowed, never freed here).
class TCustomZStream : public TStream {
  LVX_CLASS(TCustomZStream)
public:
  static constexpr int32_t InputBufferSize = 65536;

  // Fired after each refill of the input buffer; nothing in the player sets it.
  TStreamProgressProc OnProgress = nullptr;
  void* OnProgressData = nullptr;

protected:
  explicit TCustomZStream(TStream* source);
  void Progress() {
    if (OnProgress) OnProgress(OnProgressData, this);
  }

  TStream* FSource;
  int64_t FSourcePosition;  // where the next input chunk is read
  int64_t FStartPosition;   // the source's position when the stream was made
  z_stream FZRec{};
  std::unique_ptr<uint8_t[]> FBuffer;
};

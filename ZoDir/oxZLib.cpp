/*
 * Gives zlib result codes their texts, turns negative ones into exceptions and sets up the state
 * shared by the decompression streams.
 */
#include "ZoDir/oxZLib.h"

const char* ZLibResultText(int code) {
  switch (code) {
    case Z_OK: return "";
    case Z_STREAM_END: return "stream end";
    case Z_NEED_DICT: return "need dictionary";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
  }
}

int ZDecompressCheck(int code) {
  if (code < 0) throw EZDecompressionError(ZLibResultText(code));
  return code;
}

// The source must not be null, as its position is read here. FStartPosition keeps that value as
// the point to restart from.
TCustomZStream::TCustomZStream(TStream* source)
    : FSource(source),
      FSourcePosition(source->GetPosition()),
      FStartPosition(FSourcePosition),
      FBuffer(new uint8_t[InputBufferSize]) {}

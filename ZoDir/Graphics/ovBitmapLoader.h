// The reader of Windows BMP files: 1, 4, 8, 16, 24 and 32 bits per pixel, plain rows (bottom-up
// or top-down) and run-length data (RLE8, RLE4).
//   TDirectBitmap* b = ReadBmpStream(stream);   // null, with the stream put back, when refused
// Palette pictures and 24-bit files become "R8G8B8"; 16-bit files "B5G5R5X1" or "B5G6R5" (by
// the green mask); 32-bit files "A8R8G8B8" with the fourth byte as alpha.
#pragma once

#include "ZoDir/Graphics/ovBitmap.h"

class TStream;

// The most pixels a run-length picture with dataBytes bytes of data (from its pixel offset to
// the end of the file) may declare: 2^22, and 256 more per byte (a two-byte run paints at most
// 255 pixels), never more than 2^26. Beyond it the picture is refused as damaged: a few bytes
// must not cost a large decode.
inline constexpr int64_t MaxBmpRlePixels(int64_t dataBytes) {
  constexpr int64_t free = int64_t(1) << 22, perByte = 256, most = int64_t(1) << 26;
  return dataBytes >= (most - free) / perByte ? most : free + perByte * dataBytes;
}

// Decodes the BMP file that starts at the stream's position. Null when the data is not a BMP
// this reader takes, is damaged or shorter than its rows; the stream is then back where it was.
TDirectBitmap* ReadBmpStream(TStream* stream);

// The MS ADPCM block format: each block starts with a header per channel (predictor index
// byte, 16-bit delta, sample 1, sample 2; all channels' predictor bytes first, then all deltas,
// and so on), which gives the first two samples (sample 2 first); every following byte holds
// two 4-bit codes, the high one first (stereo: high left, low right).
#pragma once

#include <cstdint>

inline constexpr int32_t kMsAdpcmMostCoefficients = 7;

struct TMsAdpcmCoefficients {
  int16_t Coef1[kMsAdpcmMostCoefficients];
  int16_t Coef2[kMsAdpcmMostCoefficients];
  int32_t Count;  // usable pairs, at most 7
};

// Samples per channel that a block of blockBytes holds; 0 when it cannot hold the headers.
inline int32_t MsAdpcmSamplesPerBlock(int32_t blockBytes, int32_t channels) {
  if (channels <= 0 || blockBytes < 7 * channels) return 0;
  return (blockBytes - 7 * channels) * 2 / channels + 2;
}

// Decodes one block of blockBytes (a short last block too) into interleaved 16-bit samples;
// returns the samples per channel written (MsAdpcmSamplesPerBlock). A block whose predictor
// index is not below the coefficient count decodes as silence. channels is 1 or 2.
int32_t DecodeMsAdpcmBlock(const uint8_t* block, int32_t blockBytes, int32_t channels,
                           const TMsAdpcmCoefficients& coefficients, int16_t* out);

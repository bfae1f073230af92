// PCM between sample rates, channel counts (1, 2, and 6 in) and widths (8 and 16 bits) with
// three-point interpolation whose state carries across blocks: a stream converted block by
// block has no seams. The output lags the input by one source frame.
//   uint32_t n = r->Prepare(src, dst, inputBytes);   // output bytes for that input
//   r->Process(input, output);                        // output has room for n bytes
#pragma once

#include "ZoDir/Music/MusicTypes.h"

// The rates a source or target may have.
inline constexpr uint32_t kMinResampleRate = 1000;
inline constexpr uint32_t kMaxResampleRate = 768000;

class TPcmResampler : public TCommonObject {
  LVX_CLASS(TPcmResampler)
public:
  // Sources of 1 or 2 channels at 8 or 16 bits or 6 channels at 16 bits; targets of 1 or 2
  // channels at 8 or 16 bits; rates above 0. Other layouts convert to nothing.
  // Channels 1 or 2 (6 for 16-bit sources), 8 or 16 bits, rates kMinResampleRate to
  // kMaxResampleRate on both sides.
  static bool Supports(const WAVEFORMATEX& source, const WAVEFORMATEX& target);

  uint32_t Prepare(const WAVEFORMATEX& source, const WAVEFORMATEX& target, uint32_t inputBytes);
  void Process(const uint8_t* input, uint8_t* output);

private:
  template <int SrcChannels, int SrcBits, int DstChannels, int DstBits>
  void Run(const uint8_t* input, uint8_t* output);
  template <int SrcChannels, int SrcBits>
  void RunTo(const uint8_t* input, uint8_t* output);

  uint32_t FSrcRate = 0, FSrcChannels = 0, FSrcBits = 0, FInputBytes = 0;
  uint32_t FDstRate = 0, FDstChannels = 0, FDstBits = 0, FOutputBytes = 0;
  bool FSupported = false;
  double FHistory[4] = {0, 0, 0, 0};  // frame before last: A, B; last frame: A, B
  double FCarry = 0;
};

// The one process-wide gate to the MPEG audio decoder library: every decoder call, and the
// creation, use counting and release of the shared object, run under one lock. Each stream has
// its own decoder state; the decoder is fed the stream's bytes and gives signed 16-bit PCM at
// the stream's rate and channel count, frames exactly as stored (no gapless trimming, an info
// frame decodes like any other frame).
//   TMpg123* m = TMpg123::Acquire();
//   m->InitMP3(state, 44100, 2);
//   m->DecodeMP3(state, in, n, out, space, written);  // 0 PCM written, 1 needs more, -1 error
//   m->ExitMP3(state);  TMpg123::Release();
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>

struct mpg123_handle_struct;

// One stream's decoder state.
struct TMpegDecoderState {
  mpg123_handle_struct* Handle = nullptr;
};

class TMpg123 : public TCommonObject {
  LVX_CLASS(TMpg123)
public:
  static constexpr uint32_t kLeastOutput = 4608;  // one frame of Layer III stereo

  // The shared object, created by its first user; one use more.
  static TMpg123* Acquire();
  // One use less; the object is freed with its last use.
  static void Release();
  static int32_t UseCount();

  // A fresh decoder for a stream of rate Hz and channels (1 or 2); a decoder the state still
  // held is ended first. False (no decoder) when the library refuses.
  bool InitMP3(TMpegDecoderState& state, int32_t rate, int32_t channels);
  void ExitMP3(TMpegDecoderState& state);
  // Feeds input (may be empty) and writes up to outputSize bytes of PCM. 0: bytes were written;
  // 1: more input is needed first; -1: an error, no decoder, or less than kLeastOutput bytes
  // of output space.
  int32_t DecodeMP3(TMpegDecoderState& state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                    uint32_t outputSize, uint32_t& written);
};

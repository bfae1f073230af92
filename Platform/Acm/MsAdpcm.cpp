/*
 * Decodes one MS ADPCM block into interleaved 16-bit PCM. The decoder loads each channel's state
 * from the block header, writes the two header samples, then passes every 4-bit code through
 * Expand, which predicts a sample and adapts that state. No state outlives the call, so blocks
 * decode independently.
 */
#include "Platform/Acm/MsAdpcm.h"

#include <climits>
#include <cstring>

namespace {

constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

struct TChannelState {
  int32_t Coef1, Coef2, Delta, Sample1, Sample2;
};

inline int16_t Le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

inline int16_t Expand(TChannelState& s, uint32_t code) {
  int32_t p = (s.Sample1 * s.Coef1 + s.Sample2 * s.Coef2) / 256;
  // Code 7 gives +7, code 8 gives -8 and code 15 gives (15 ^ 8) - 8 = -1.
  p += (int32_t(code ^ 8) - 8) * s.Delta;  // the code is a signed 4-bit value
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  s.Sample2 = s.Sample1;
  s.Sample1 = p;
  int32_t d = (kAdaptation[code] * s.Delta) >> 8;
  if (d < 16) d = 16;
  // 768 is the largest adaptation factor, so the next product still fits 32 bits.
  if (d > INT_MAX / 768) d = INT_MAX / 768;  // damaged deltas must not overflow
  s.Delta = d;
  return int16_t(p);
}

}  // namespace

int32_t DecodeMsAdpcmBlock(const uint8_t* block, int32_t blockBytes, int32_t channels,
                           const TMsAdpcmCoefficients& coefficients, int16_t* out) {
  // out must have room for samples x channels values.
  const int32_t samples = MsAdpcmSamplesPerBlock(blockBytes, channels);
  if (samples == 0 || channels > 2) return 0;
  TChannelState st[2]{};
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t index = block[c];
    if (index >= coefficients.Count) {
      // The silence has the block's full length, so later blocks keep their place in time.
      memset(out, 0, size_t(samples) * size_t(channels) * sizeof(int16_t));
      return samples;
    }
    st[c].Coef1 = coefficients.Coef1[index];
    st[c].Coef2 = coefficients.Coef2[index];
    st[c].Delta = Le16(block + channels + 2 * c);
    st[c].Sample1 = Le16(block + 3 * channels + 2 * c);
    st[c].Sample2 = Le16(block + 5 * channels + 2 * c);
  }
  const uint8_t* p = block + 7 * channels;
  const uint8_t* end = block + blockBytes;
  if (channels == 1) {
    out[0] = int16_t(st[0].Sample2);
    out[1] = int16_t(st[0].Sample1);
    out += 2;
    for (; p < end; ++p) {
      *out++ = Expand(st[0], *p >> 4);
      *out++ = Expand(st[0], *p & 15);
    }
  } else {
    out[0] = int16_t(st[0].Sample2);
    out[1] = int16_t(st[1].Sample2);
    out[2] = int16_t(st[0].Sample1);
    out[3] = int16_t(st[1].Sample1);
    out += 4;
    for (; p < end; ++p) {
      *out++ = Expand(st[0], *p >> 4);
      *out++ = Expand(st[1], *p & 15);
    }
  }
  return samples;
}

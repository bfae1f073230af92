/*
 * Converts blocks of PCM between sample rates, sample widths and channel counts, using a parabola
 * through three neighbouring frames for the values between them. Prepare stores the formats and
 * computes the output size of the next block; Process then picks the Run instance for those
 * formats, which writes the samples. FCarry and FHistory take the read position and the last two
 * frames into the next block, so split input joins up. Process moves FCarry, so each call needs
 * its own Prepare before it.
 */
#include "ZoDir/Music/PcmResample.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool TPcmResampler::Supports(const WAVEFORMATEX& s, const WAVEFORMATEX& t) {
  const bool source = ((s.nChannels == 1 || s.nChannels == 2) && (s.wBitsPerSample == 8 || s.wBitsPerSample == 16)) ||
                      (s.nChannels == 6 && s.wBitsPerSample == 16);
  const bool target = (t.nChannels == 1 || t.nChannels == 2) && (t.wBitsPerSample == 8 || t.wBitsPerSample == 16);
  // A rate far outside what sound cards play would turn each block of input into hundreds of
  // megabytes of output (a 1 Hz file played at 44100 Hz); such sources give nothing.
  auto playable = [](uint32_t rate) { return rate >= kMinResampleRate && rate <= kMaxResampleRate; };
  return source && target && playable(s.nSamplesPerSec) && playable(t.nSamplesPerSec);
}

// Steps through the frames exactly as Run does, adding step repeatedly instead of multiplying, so
// both round alike and the size matches what Run writes into the caller's buffer. FCarry is only
// read here. From 22050 to 44100 Hz step is 0.5, and 100 frames with no carry give 200 output
// frames, or 800 bytes in 16-bit stereo.
uint32_t TPcmResampler::Prepare(const WAVEFORMATEX& source, const WAVEFORMATEX& target, uint32_t inputBytes) {
  FSrcRate = source.nSamplesPerSec;
  FSrcChannels = source.nChannels;
  FSrcBits = source.wBitsPerSample;
  FDstRate = target.nSamplesPerSec;
  FDstChannels = target.nChannels;
  FDstBits = target.wBitsPerSample;
  FInputBytes = inputBytes;
  FSupported = Supports(source, target);
  FOutputBytes = 0;
  if (!FSupported) return 0;
  const double step = double(FSrcRate) / double(FDstRate);
  // whole frames only: a partial frame at the end is not read
  const uint64_t frames = uint64_t(inputBytes) / (FSrcBits / 8) / FSrcChannels;
  double pos = FCarry;
  uint64_t outFrames = 0;
  for (uint64_t k = 1; k <= frames; ++k) {
    while (double(k) > pos) {
      ++outFrames;
      pos += step;
    }
  }
  FOutputBytes = uint32_t(outFrames * FDstChannels * (FDstBits / 8));
  return FOutputBytes;
}

namespace {

// Rounds to the nearest integer, halves to even (the processor's default rounding).
inline int32_t RoundEven(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return int32_t(std::nearbyint(x));
#endif
}

// Eight-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
// becomes 32512.
inline int32_t Sample8(const uint8_t* p) { return (int32_t(*p) - 128) * 256; }
inline int32_t Sample16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline void Put16(uint8_t*& o, int32_t v) {
  o[0] = uint8_t(v);
  o[1] = uint8_t(uint32_t(v) >> 8);
  o += 2;
}
inline void Put8(uint8_t*& o, int32_t v) { *o++ = uint8_t(v / 256 + 128); }

}  // namespace

template <int SrcChannels, int SrcBits, int DstChannels, int DstBits>
void TPcmResampler::Run(const uint8_t* input, uint8_t* output) {
  constexpr int kFrameBytes = SrcChannels * SrcBits / 8;
  const double step = double(FSrcRate) / double(FDstRate);
  const uint64_t frames = uint64_t(FInputBytes) / kFrameBytes;
  constexpr bool stereoOut = DstChannels == 2;
  constexpr bool wide = DstBits == 16;
  double p2a = std::nearbyint(FHistory[0]), p2b = std::nearbyint(FHistory[1]);
  double p1a = std::nearbyint(FHistory[2]), p1b = std::nearbyint(FHistory[3]);
  double pos = FCarry;
  uint8_t* o = output;
  uint64_t k = 0;
  for (uint64_t f = 0; f < frames; ++f, input += kFrameBytes) {
    int32_t a, b;
    if constexpr (SrcChannels == 6) {
      const int32_t s0 = Sample16(input), s1 = Sample16(input + 2), s2 = Sample16(input + 4);
      const int32_t s3 = Sample16(input + 6), s4 = Sample16(input + 8), s5 = Sample16(input + 10);
      // The channels are summed without scaling, so a value can reach 4 * 32767 = 131068; it is
      // cut to the 16-bit range only after interpolation.
      a = s0 + s1 + s3 + s5;
      b = s1 + s2 + s4 + s5;
    } else if constexpr (SrcBits == 8) {
      a = Sample8(input);
      b = SrcChannels == 2 ? Sample8(input + 1) : a;
    } else {
      a = Sample16(input);
      b = SrcChannels == 2 ? Sample16(input + 2) : a;
    }
    ++k;
    const double kd = double(k);
    while (kd > pos) {
      // t is 0 at the frame before last, 1 at the last and 2 at the current one. pos is at least k
      // - 1 here, so t runs from 1 to just below 2 and the output lies between the last frame and
      // the current one. At 1.5 the weights are -0.25, 1.5 and 0.75: frames 0, 100 and 200 give
      // 300, halved to 150.
      const double t = (2 + pos) - kd;
      const double c2 = (t - 1) * (t - 2), c1 = t * (2 - t) * 2, c0 = t * (t - 1);
      // twice the parabola through the last three frames, rounded half to even, then halved
      const int32_t outA = std::clamp(RoundEven(p2a * c2 + p1a * c1 + a * c0) / 2, -32768, 32767);
      const int32_t outB = SrcChannels == 1
                               ? outA
                               : std::clamp(RoundEven(p2b * c2 + p1b * c1 + b * c0) / 2, -32768, 32767);
      if constexpr (stereoOut) {
        if constexpr (wide) {
          Put16(o, outA);
          Put16(o, outB);
        } else {
          Put8(o, outA);
          Put8(o, outB);
        }
      } else {
        const int32_t m = (outA + outB) / 2;
        if constexpr (wide)
          Put16(o, m);
        else
          Put8(o, m);
      }
      pos += step;
    }
    p2a = p1a;
    p2b = p1b;
    p1a = a;
    p1b = b;
  }
  // Makes the position relative to the next block. At step 2 with no earlier carry, three frames
  // give output at frames 1 and 3 and leave pos at 4, so the carry is 1 and the next output waits
  // for the second frame of the next block.
  FCarry = pos - double(k);
  FHistory[0] = p2a;
  FHistory[1] = p2b;
  FHistory[2] = p1a;
  FHistory[3] = p1b;
}

template <int SrcChannels, int SrcBits>
void TPcmResampler::RunTo(const uint8_t* input, uint8_t* output) {
  if (FDstChannels == 2)
    FDstBits == 16 ? Run<SrcChannels, SrcBits, 2, 16>(input, output) : Run<SrcChannels, SrcBits, 2, 8>(input, output);
  else
    FDstBits == 16 ? Run<SrcChannels, SrcBits, 1, 16>(input, output) : Run<SrcChannels, SrcBits, 1, 8>(input, output);
}

// input must hold the byte count given to Prepare, and output must have room for the size it
// returned. Nothing is written for unsupported formats.
void TPcmResampler::Process(const uint8_t* input, uint8_t* output) {
  if (!FSupported) return;
  if (FSrcChannels == 6)
    RunTo<6, 16>(input, output);
  else if (FSrcChannels == 2)
    FSrcBits == 16 ? RunTo<2, 16>(input, output) : RunTo<2, 8>(input, output);
  else
    FSrcBits == 16 ? RunTo<1, 16>(input, output) : RunTo<1, 8>(input, output);
}

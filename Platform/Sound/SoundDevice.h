// Inside the sound stand-in: the mixer that the backends pull, and the sinks they are.
#pragma once

#include "Platform/Win32/Win32Kernel.h"

#include <cstdint>
#include <memory>

inline constexpr uint32_t kMixRate = 44100;

// Mixes frames of the mixing format into out (interleaved 16-bit stereo; null: the cursors
// move and nothing is kept) and moves the play cursors of the playing buffers. Takes the
// mixer lock.
void SoundMixFrames(int16_t* out, uint32_t frames);

// A backend's device: opened with the first DirectSound object, closed after the last.
class TSoundSink {
public:
  virtual ~TSoundSink() = default;
  // Frames of one mixer period (how far the write cursor leads the play cursor).
  virtual uint32_t PeriodFrames() const = 0;
  // Called under the mixer lock before cursors are read: a sink that follows a clock mixes
  // the frames due by now.
  virtual void Catch() {}
};

// Consumes the mixing format in real time on the installed time source (a new source starts
// it again from its present time).
class TClockFollower {
public:
  // Frames due since the last call.
  uint64_t Due() {
    ITimeSource* source = &GetTimeSource();
    const uint64_t now = source->NowMs();
    if (source != FSource || now < FStartMs) {
      FSource = source;
      FStartMs = now;
      FConsumed = 0;
      return 0;
    }
    const uint64_t total = (now - FStartMs) * kMixRate / 1000;
    const uint64_t due = total - FConsumed;
    FConsumed = total;
    return due;
  }
  // Mixes what is due (more than two seconds behind: the older part only moves the cursors).
  template <class Keep>
  void MixDue(Keep keep) {
    uint64_t due = Due();
    constexpr uint64_t kMost = 2 * kMixRate;
    if (due > kMost) {
      SoundMixFrames(nullptr, uint32_t(due - kMost));
      due = kMost;
    }
    while (due > 0) {
      const uint32_t n = uint32_t(due < 4096 ? due : 4096);
      int16_t block[2 * 4096];
      SoundMixFrames(block, n);
      keep(block, n);
      due -= n;
    }
  }

private:
  ITimeSource* FSource = nullptr;
  uint64_t FStartMs = 0;
  uint64_t FConsumed = 0;
};

// The SDL sink, or null when no audio device opens.
std::unique_ptr<TSoundSink> OpenSdlSoundSink();

// The audio timer channel: a silent looping buffer whose play cursor is the music clock. The
// clock runs on the system timer and is pulled toward the audio position by at most 1 ms per
// 10 ms poll.
#pragma once

#include "ZoDir/Music/WaveOutTypes.h"

#include <atomic>

class TClockThread;

class TwinTimerChannel : public TTimerChannel {
  LVX_CLASS(TwinTimerChannel)
public:
  // Raises "WaveOutDevice is not TwinWaveOutDevice", or "SoundBuffer = nil" when no buffer can
  // be made.
  explicit TwinTimerChannel(TWaveOutDevice* device);
  void Dispose() override;

  uint32_t Elapsed() override;
  void SetPosition(uint32_t ms) override;
  bool IsPlaying() override { return Playing; }
  void Play() override;
  void Stop() override;

  uint32_t AudioTime();
  // One clock step (the clock thread's work every 10 ms).
  void Poll();
  void PollLoop();
  // Polls done so far (tests step the clock thread by it).
  uint32_t Polls() const { return FPolls.load(); }

  static constexpr uint32_t kBufferBytes = 2 * 176400;

  std::atomic<bool> Synchronising{true};
  std::atomic<bool> Playing{false};
  std::atomic<uint32_t> SavedPosition{0};
  std::atomic<uint32_t> ClockBase{0};
  int64_t AudioOffset = 0;
  uint32_t LapTime = 0;

protected:
  bool KeepsMemoryAfterDispose() override { return FAbandoned; }

private:
  void StopPolling();

  IDirectSound8* FDirectSound = nullptr;
  IDirectSoundBuffer* FBuffer = nullptr;
  CRITICAL_SECTION FLock;
  int64_t FLastPlayCursor = -1;
  uint32_t FCursorTick = 0;
  uint32_t FPollCounter = 0;
  uint32_t FNextPoll = 0;
  std::atomic<uint32_t> FPolls{0};
  TClockThread* FThread = nullptr;
  HANDLE FStopEvent = nullptr;
  bool FAbandoned = false;
};

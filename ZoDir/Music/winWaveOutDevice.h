// The sound device of the player over DirectSound: the device at priority level on a hidden
// window, the streaming buffers of the voices (two seconds, looping, kept topped up by their
// own fill thread, able to re-render what is queued), and the audio trace lines.
#pragma once

#include "ZoDir/Music/WaveOutTypes.h"
#include "ZoDir/Music/winDSEventThread.h"

#include <atomic>
#include <string>

// "-> call [unit, line]" before a DirectSound call, "<- call [unit, line]" after it.
void DSTrace(const char* prefix, const char* call, const char* unit, int line);

class TwinWaveOutDevice : public TWaveOutDevice {
  LVX_CLASS(TwinWaveOutDevice)
public:
  TwinWaveOutDevice();
  void Dispose() override;
  bool IsReady() override { return FReady; }
  TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX& format) override;
  TTimerChannel* CreateTimerChannel() override;
  IDirectSound8* DirectSound() const { return FDirectSound; }

private:
  IDirectSound8* FDirectSound = nullptr;
  bool FReady = false;
};

TWaveOutDevice* CreateWinWaveOutDevice();

class TwinWaveOutBuffer : public TWaveOutBuffer {
  LVX_CLASS(TwinWaveOutBuffer)
public:
  // Raises when the device is not a TwinWaveOutDevice; SoundBuffer() is null when DirectSound
  // refused the buffer (such a buffer must not be used).
  TwinWaveOutBuffer(TWaveOutDevice* device, uint32_t bufferBytes, const WAVEFORMATEX& format);
  void Dispose() override;

  float GetVolume() override;
  void SetVolume(float volume) override;
  void Start() override;
  void RequestRefill() override;
  uint32_t InitialFillSize() override { return AlignDown(FBufferBytes * 3 / 4); }
  uint32_t BufferedBytes() override;
  uint32_t PlayedTime() override;

  // The fill thread's passes (public for tests that drive them without the thread).
  void InitialFill();
  void PeriodicFill();

  IDirectSoundBuffer* SoundBuffer() const { return FBuffer; }
  uint32_t BufferBytes() const { return FBufferBytes; }
  uint32_t AlignDown(uint32_t n) const { return n - n % FFormat.nBlockAlign; }
  uint32_t WrapPosition(uint32_t n) const { return n % FBufferBytes; }
  // DirectSound volume for a linear factor.
  static LONG VolumeOfFactor(float x);

  uint32_t WritePosition = 0;
  std::atomic<uint32_t> FillMark{0};
  uint32_t PassLimit = 0;
  std::atomic<bool> RefillRequested{false};
  std::atomic<bool> Closed{false};
  float CachedVolume = -1.0f;

protected:
  bool KeepsMemoryAfterDispose() override { return FAbandoned; }

private:
  void UpdateClock();
  void PlayLooping();

  TwinWaveOutDevice* FDevice = nullptr;
  IDirectSound8* FDirectSound = nullptr;
  IDirectSoundBuffer* FBuffer = nullptr;
  uint32_t FBufferBytes = 0;
  WAVEFORMATEX FFormat{};
  CRITICAL_SECTION FBufferLock;
  TOwned<TSafeCriticalSection> FClockLock;
  int64_t PlayedLaps = 0;
  int64_t LastPlayCursor = -1;
  uint32_t LastClockTick = 0;
  TDSEventThread* FThread = nullptr;
  bool FAbandoned = false;
};

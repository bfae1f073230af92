// One voice of a music channel: a single pass over the source through its own converter and
// its own streaming output buffer, with a software gain that fades in and out frame by frame.
// A voice that has faded out or run out of data is handed to the channel killer, which frees
// it through its channel once the sound queued in its buffer has played.
#pragma once

#include "ZoDir/Music/WaveOutTypes.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/winWavConverters.h"

#include <atomic>
#include <vector>

class TChannelMusic;

// Voice states.
enum : int32_t {
  voice_Prepared = 0,
  voice_Playing = 1,
  voice_FadingOut = 2,
};

class TMusicChannel : public TCommonObject {
  LVX_CLASS(TMusicChannel)
public:
  // Asks the device for an output buffer in the voice's output format; Buffer() is none when
  // the device made none.
  TMusicChannel(TChannelMusic* channel, const TMediaInfo& info, TWaveOutDevice* device);
  void Dispose() override;

  // Opens the source and its converter; false when either fails.
  bool Open(const WideString& fileName);
  // Seeks the converter and converts the buffer's initial fill ahead; only before the start.
  void Prepare(uint32_t ms);
  // Starts the buffer with the gain rising from 0 over ms.
  void FadeIn(uint32_t ms);
  // The gain falls from where it stands to 0 over ms, about 25 ms after the request.
  void FadeOut(uint32_t ms);
  void SetVolume(float volume);
  // ms of the source played.
  uint32_t GetPosition();
  // The release time has come (killer thread).
  bool IsDue();

  // The fill callbacks of the output buffer (its fill thread).
  void OnInitialFill(uint8_t* memory, uint32_t bytes);
  void OnRefill(uint8_t* memory, uint32_t bytes);
  void OnFill(uint8_t* memory, uint32_t bytes);
  // Writes n bytes of source to the destination with the gain applied.
  void CopyScaled(uint8_t* destination, const uint8_t* source, uint32_t n);
  // Applies the falling gain to bytes already queued in the device buffer.
  void ScaleInPlace(uint8_t* memory, uint32_t n);
  // Schedules the release once the buffered sound and the given bytes have played.
  void ScheduleRelease(uint32_t bytesAhead);
  // The release delay in ms for a count of bytes still to play.
  uint32_t ReleaseDelay(uint32_t bytes) const;

  TChannelMusic* Channel() const { return FChannel; }
  TWaveOutBuffer* Buffer() const { return FBuffer; }
  TWavConverter* Converter() const { return FConverter; }

  TMediaInfo MediaInfo;
  WAVEFORMATEX OutputFormat{};
  uint32_t FrameBytes = 0;
  std::atomic<int32_t> State{voice_Prepared};
  // The fade fields: written by the requesting thread, read on the fill thread.
  std::atomic<float> Gain{1.0f};
  std::atomic<float> GainStep{0.0f};
  std::atomic<bool> FadingIn{false};
  std::atomic<bool> FadingOut{false};
  std::atomic<uint32_t> FadeInFrames{0};
  std::atomic<uint32_t> FadeOutFrames{0};
  std::atomic<bool> FadePending{false};
  // Read by the killer and the channel.
  std::atomic<bool> SourceEnded{false};
  std::atomic<int64_t> ReleaseTime{-1};
  std::atomic<uint32_t> ReleaseBase{0};
  uint32_t StartPosition = 0;
  std::vector<uint8_t>* PreparedBlock = nullptr;

private:
  // Scales whole frames from source to destination (they may be the same) until the end or,
  // for 16 bits when copyRest is set, until a frame starts with no fade active.
  uint32_t ScaleFrames(uint8_t* destination, const uint8_t* source, uint32_t n, bool copyRest);
  void StepGain(float& gain, bool& fadingIn, bool& fadingOut, float step, uint32_t bytesHandled);

  TChannelMusic* FChannel;
  TWaveOutBuffer* FBuffer = nullptr;
  WideString FFileName;
  TStream* FStream = nullptr;
  TWavConverter* FConverter = nullptr;
};

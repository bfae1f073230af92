/*
 * Plays one pass of a source: the converter fills its output with PCM, and the buffer's callbacks
 * copy that to the device memory, multiplied by the gain while a fade runs. A voice is
 * constructed, opened, prepared and then started by FadeIn, which prepares it from 0 if that was
 * left out. FadeOut only sets fields and asks for a refill; the callbacks do the fading. When the
 * gain reaches 0 or the converter has no more data, a release time is set and the voice is given
 * to the channel killer.
 */
#include "ZoDir/Music/MusicChannel.h"

#include "ZoDir/Music/ChannelKiller.h"
#include "ZoDir/Music/MusicClasses.h"
#include "ZoDir/Win32/oxTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

WAVEFORMATEX OutputFormatOf(const WAVEFORMATEX& source) {
  // PCM passes unchanged. Other formats become 16-bit PCM with the same rate and channels, so
  // 44100 Hz stereo gets blocks of 4 bytes and 176400 bytes a second.
  WAVEFORMATEX f = source;
  if (f.wFormatTag != WAVE_FORMAT_PCM) {
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.wBitsPerSample = 16;
    f.nBlockAlign = WORD(f.nChannels * 2);
    f.nAvgBytesPerSec = DWORD(f.nBlockAlign) * f.nSamplesPerSec;
    f.cbSize = 0;
  }
  return f;
}

uint32_t FramesOfMs(uint32_t ms, uint32_t rate) {
  // At least one frame, because the gain step divides by the result. 10 ms at 44100 Hz are 441
  // frames; the 64-bit product keeps long times from overflowing.
  return std::max<uint32_t>(1, uint32_t(uint64_t(ms) * rate / 1000));
}

}  // namespace

TMusicChannel::TMusicChannel(TChannelMusic* channel, const TMediaInfo& info, TWaveOutDevice* device)
    : MediaInfo(info), FChannel(channel) {
  OutputFormat = OutputFormatOf(info.WaveFormat);
  FrameBytes = uint32_t(OutputFormat.wBitsPerSample) * OutputFormat.nChannels / 8;
  if (!device) return;
  FBuffer = device->CreateBuffer(OutputFormat);
  if (!FBuffer) return;
  FBuffer->InitialFillProc = [this](TWaveOutBuffer*, uint8_t* p, uint32_t n) { OnInitialFill(p, n); };
  FBuffer->RefillProc = [this](TWaveOutBuffer*, uint8_t* p, uint32_t n) { OnRefill(p, n); };
  FBuffer->FillProc = [this](TWaveOutBuffer*, uint8_t* p, uint32_t n) { OnFill(p, n); };
}

void TMusicChannel::Dispose() {
  FreeAndClear(FBuffer);  // stops the fill thread first
  // The callbacks use the converter and the converter was given the stream, so they go in that
  // order, the stream last.
  FreeAndClear(FConverter);
  delete PreparedBlock;
  PreparedBlock = nullptr;
  if (FStream && StreamWrapper) StreamWrapper->CloseStream(this, FStream, FChannel->CloseStream());
  FStream = nullptr;
  TCommonObject::Dispose();
}

bool TMusicChannel::Open(const WideString& fileName) {
  FFileName = fileName;
  // A virtual name gets no stream here. A failed opening also just leaves the stream null, and the
  // choice below handles both alike.
  if (!(VirtualNameHook && VirtualNameHook(fileName)) && StreamWrapper) {
    try {
      FStream = StreamWrapper->OpenStream(this, StripStreamIndex(fileName), FChannel->OpenStream());
    } catch (...) {
      FStream = nullptr;
    }
  }
  if (FStream || !CompositeConverterFactory) {
    // a source that has vanished since its channel read it plays nothing
    if (!FStream || !WavConverterFactory) return false;
    FConverter = WavConverterFactory(FStream, fileName, MediaInfo);
  } else {
    FConverter = CompositeConverterFactory(FChannel->GetPlayer(), fileName);
  }
  if (!FConverter) return false;
  FConverter->Stream = FStream;
  return FConverter->Open(MediaInfo);
}

void TMusicChannel::Prepare(uint32_t ms) {
  StartPosition = ms;
  // Seeking and converting here would collide with the fill thread once the voice has started.
  if (State != voice_Prepared) AssertFailed("", ModulePathOf(__FILE__), 367);
  FConverter->Seek(ms);
  const uint32_t n = FBuffer->InitialFillSize();
  // The first block is converted ahead, so the initial fill only has to copy it. A repeated call,
  // as when the position is set again before the start, reuses the vector.
  if (!PreparedBlock) PreparedBlock = new std::vector<uint8_t>(n);
  PreparedBlock->resize(n);
  SourceEnded = !FConverter->Fill(n);
  memcpy(PreparedBlock->data(), FConverter->Output->Start(), n);
  FConverter->Output->Consume(n);
}

void TMusicChannel::FadeIn(uint32_t ms) {
  if (!PreparedBlock) Prepare(0);
  State = voice_Playing;
  const uint32_t n = FramesOfMs(ms, OutputFormat.nSamplesPerSec);
  FadeInFrames = n;
  FadingIn = true;
  Gain = 0.0f;
  GainStep = 1.0f / float(n);
  // Started last, since the callbacks read the fade fields set above.
  FBuffer->Start();
}

void TMusicChannel::FadeOut(uint32_t ms) {
  const uint32_t n = FramesOfMs(ms, OutputFormat.nSamplesPerSec);
  FadeOutFrames = n;
  FadingIn = false;
  // The step is a whole gain of 1 spread over ms, so a fade that begins at gain 0.5 reaches 0 in
  // half the time.
  GainStep = 1.0f / float(n);
  State = voice_FadingOut;
  // Marks a request whose release is not yet scheduled; it lets ScheduleRelease replace a time set
  // earlier.
  FadePending = true;
  FBuffer->RequestRefill();
}

void TMusicChannel::SetVolume(float volume) { FBuffer->SetVolume(volume); }

uint32_t TMusicChannel::GetPosition() { return FBuffer->PlayedTime() + StartPosition; }

bool TMusicChannel::IsDue() {
  const int64_t release = ReleaseTime;
  // ReleaseTime is a delay in ms counted from ReleaseBase, and -1 means none is set. The unsigned
  // 32-bit difference stays right when the tick count wraps: base 0xFFFFFF00 and now 0x100 give
  // 512.
  return release >= 0 && release < int64_t(uint32_t(ProgramTicks() - ReleaseBase.load()));
}

// ---- the fill callbacks --------------------------------------------------------------------------

void TMusicChannel::OnInitialFill(uint8_t* memory, uint32_t bytes) {
  if (PreparedBlock && PreparedBlock->size() >= bytes) {
    CopyScaled(memory, PreparedBlock->data(), bytes);
  } else {
    // 8-bit PCM is unsigned, so its silence is 128.
    memset(memory, OutputFormat.wBitsPerSample == 8 ? 128 : 0, bytes);
  }
  delete PreparedBlock;
  PreparedBlock = nullptr;
}

void TMusicChannel::OnRefill(uint8_t* memory, uint32_t bytes) {
  // The memory already holds converted sound, so nothing is taken from the converter and only the
  // gain is applied.
  FadingOut = true;
  FadingIn = false;
  ScaleInPlace(memory, bytes);
}

void TMusicChannel::OnFill(uint8_t* memory, uint32_t bytes) {
  SourceEnded = !FConverter->Fill(bytes);
  CopyScaled(memory, FConverter->Output->Start(), bytes);
  FConverter->Output->Consume(bytes);
  // Later fills come here again, but without a pending fade-out the first release time stands.
  if (SourceEnded) ScheduleRelease(0);
}

// ---- gain ----------------------------------------------------------------------------------------

void TMusicChannel::StepGain(float& gain, bool& fadingIn, bool& fadingOut, float step, uint32_t bytesHandled) {
  if (fadingIn) {
    gain += step;
    if (gain >= 1.0f) {
      gain = 1.0f;
      fadingIn = false;
    }
  }
  if (fadingOut) {
    gain -= step;
    if (gain <= 0.0f) {
      // once scheduled, a later call changes something only for a newer fade-out request
      if (ReleaseTime < 0 || FadePending) ScheduleRelease(bytesHandled);
      gain = 0.0f;
    }
  }
}

uint32_t TMusicChannel::ScaleFrames(uint8_t* destination, const uint8_t* source, uint32_t n, bool copyRest) {
  const uint32_t bits = OutputFormat.wBitsPerSample;
  const uint32_t channels = OutputFormat.nChannels;
  // The gain and flags are worked on as local copies and stored after the loop.
  float gain = Gain;
  bool fadingIn = FadingIn, fadingOut = FadingOut;
  const bool wasFadingIn = fadingIn;
  const float step = GainStep;
  const uint32_t frames = FrameBytes ? n / FrameBytes : 0;
  uint32_t done = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    // Only a finished fade-in gets here. A fade-out keeps its flag at gain 0, so the frames after
    // it are written as silence.
    if (copyRest && !fadingIn && !fadingOut) break;
    const uint32_t at = f * FrameBytes;
    if (bits == 16) {
      for (uint32_t c = 0; c < channels; ++c) {
        int16_t s;
        memcpy(&s, source + at + 2 * c, 2);
        const int16_t out = int16_t(std::nearbyint(gain * float(s)));
        memcpy(destination + at + 2 * c, &out, 2);
      }
    } else {
      for (uint32_t c = 0; c < channels; ++c) {
        // 8-bit samples are scaled around their middle, 128: at gain 0.5, 200 becomes 164 and 28
        // becomes 78.
        const int v = source[at + c];
        const int out = v > 128 ? 128 + int(std::nearbyint(gain * float(v - 128)))
                                : 128 - int(std::nearbyint(gain * float(128 - v)));
        destination[at + c] = uint8_t(out);
      }
    }
    done = at + FrameBytes;
    StepGain(gain, fadingIn, fadingOut, step, done);
  }
  Gain = gain;
  // the requesting thread may have ended the fade-in meanwhile: only an ending is stored
  if (wasFadingIn && !fadingIn) FadingIn = false;
  return done;
}

void TMusicChannel::CopyScaled(uint8_t* destination, const uint8_t* source, uint32_t n) {
  if (!FadingIn && !FadingOut && FadeOutFrames == 0) {
    memcpy(destination, source, n);
    return;
  }
  // A normal fill can come before the refill callback, so the requested fade-out is taken up here
  // as well.
  if (FadeOutFrames > 0) {
    FadingIn = false;
    FadingOut = true;
  }
  const uint32_t bits = OutputFormat.wBitsPerSample;
  if (bits != 16 && bits != 8) AssertFailed("", ModulePathOf(__FILE__), 336);
  const uint32_t done = ScaleFrames(destination, source, n, bits == 16);
  // Copies what follows a finished fade-in, and any bytes short of a whole frame.
  if (done < n) memcpy(destination + done, source + done, n - done);
}

void TMusicChannel::ScaleInPlace(uint8_t* memory, uint32_t n) {
  if (!FadingOut) return;
  const uint32_t bits = OutputFormat.wBitsPerSample;
  if (bits != 16 && bits != 8) AssertFailed("", ModulePathOf(__FILE__), 278);
  ScaleFrames(memory, memory, n, false);
}

// ---- release -------------------------------------------------------------------------------------

uint32_t TMusicChannel::ReleaseDelay(uint32_t bytes) const {
  const double perSecond = std::max<double>(1, OutputFormat.nAvgBytesPerSec);
  int64_t delay = int64_t(std::nearbyint(double(bytes) / perSecond * 1000));
  // At 176400 bytes a second, 17640 bytes give 100 + 20 = 120 ms. A delay that rounds to 0 becomes
  // 2020 ms.
  if (delay <= 0) delay += 2000;
  return uint32_t(delay + 20);
}

void TMusicChannel::ScheduleRelease(uint32_t bytesAhead) {
  if (ReleaseTime < 0) {
    // The base is stored before the time, because IsDue takes a time of 0 or more as valid and
    // would otherwise measure from an old base.
    ReleaseBase = ProgramTicks();
    ReleaseTime = ReleaseDelay(FBuffer->BufferedBytes() + bytesAhead);
    FadePending = false;
    if (TChannelKiller* killer = GetChannelKiller()) killer->Add(this);
    return;
  }
  // Already with the killer, so only the time is renewed, and only for a fade-out requested since.
  if (FadePending) {
    ReleaseBase = ProgramTicks();
    ReleaseTime = ReleaseDelay(FBuffer->BufferedBytes() + bytesAhead);
  }
  FadePending = false;
}

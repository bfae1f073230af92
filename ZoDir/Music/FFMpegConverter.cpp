/*
 * Decodes one audio stream of a media file through the shared FFmpeg wrapper. Open acquires the
 * wrapper, opens the media and its audio, and sets up a resampler if the stream differs from the
 * mixing format. Each Convert decodes one more frame into Decoded, resampled or copied, and lets
 * the base Convert take it from there.
 */
#include "ZoDir/Music/FFMpegConverter.h"

#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "Platform/Win32/Win32Kernel.h"

#include <cstring>

TFFMpegConverter::TFFMpegConverter(const WideString& name)
    : FileName(name), AudioIndex(StreamIndexOfName(name)), Decoded(new TLocalBuffer) {
  BlockSize = 4096;
}

void TFFMpegConverter::Dispose() {
  TWavConverter::Dispose();
  if (Dll) {
    if (Media) {
      // Audio closes before its media, and both before the wrapper is released, because the
      // closing calls go through Dll.
      Dll->CloseAudio(Media);
      Dll->CloseMedia(Media);
      Media = nullptr;
    }
    ReleaseFFMpegDll(Dll);
  }
  FreeAndClear(StreamResampler);
  FreeAndClear(Decoded);
}

bool TFFMpegConverter::Open(const TMediaInfo& info) {
  const bool result = TWavConverter::Open(info);
  if (!Dll) {
    try {
      // A failed load ends as false with Dll still null, so Dispose, Decode and Seek skip the
      // wrapper.
      Dll = AcquireFFMpegDll(u"");
    } catch (...) {
      return false;
    }
  }
  SeekStream(0, 0);  // the wrapper reads from the current position
  Media = Dll->OpenMedia(Utf16ToUtf8(FileName), Stream);
  if (!Media) return false;
  if (Media->AudioStream < 0) {
    Dll->CloseMedia(Media);
    // Cleared so that Dispose does not close the media a second time.
    Media = nullptr;
    return false;
  }
  TLvxAudioInfo audio{};
  Dll->GetAudioInfo(Media, AudioIndex, audio);
  if (Dll->OpenAudio(Media, AudioIndex) <= 0) {
    Dll->CloseMedia(Media);
    Media = nullptr;
    return false;
  }
  Decoded->Format = info.WaveFormat;
  Decoded->Grow(BlockSize);
  FreeAndClear(StreamResampler);
  const WAVEFORMATEX& mix = MixingFormat;
  if (uint32_t(audio.SampleRate) != mix.nSamplesPerSec || audio.Channels != mix.nChannels ||
      audio.BitsPerSample != mix.wBitsPerSample) {
    StreamResampler = new TPcmResampler;
    // Bytes per frame over all channels: mono 16-bit at 22050 Hz gives 2, and 44100 bytes per
    // second.
    const WORD align = WORD(audio.Channels * audio.BitsPerSample / 8);
    SourceFormat = {WAVE_FORMAT_PCM, WORD(audio.Channels), DWORD(audio.SampleRate), DWORD(align) * DWORD(audio.SampleRate),
                    align, WORD(audio.BitsPerSample), 0};
  }
  return result;
}

bool TFFMpegConverter::ReadInput() { return true; }

bool TFFMpegConverter::Decode() {
  if (!Dll || !Media) return false;
  const int32_t n = Dll->NextAudioFrame(Media);
  if (n <= 0) return false;
  const auto* pcm = static_cast<const uint8_t*>(Media->AudioBuffer);
  if (StreamResampler) {
    // Prepare gives the output size for n source bytes, so room is made before Process writes.
    const uint32_t m = StreamResampler->Prepare(SourceFormat, Decoded->Format, uint32_t(n));
    if (Decoded->FreeSpace() < m) Decoded->Grow(m);
    StreamResampler->Process(pcm, Decoded->Tail());
    Decoded->Count += m;
  } else {
    if (Decoded->FreeSpace() < uint32_t(n)) Decoded->Grow(uint32_t(n));
    std::memcpy(Decoded->Tail(), pcm, size_t(n));
    Decoded->Count += uint32_t(n);
  }
  return true;
}

bool TFFMpegConverter::Convert(TLocalBuffer*) {
  // The result is ignored on purpose: after the last frame, bytes still in Decoded go on to the
  // base Convert until none are left.
  Decode();
  if (Decoded->Count == 0) return false;
  return TWavConverter::Convert(Decoded);
}

void TFFMpegConverter::Seek(uint32_t ms) {
  if (!Dll || !Media) return;
  // All three stages are emptied so that no audio from before the jump follows it.
  Input->Consume(Input->Count);
  Decoded->Consume(Decoded->Count);
  Output->Consume(Output->Count);
  Dll->SeekAudioMs(Media, ms);
  Position = ms;
}

// Any bytes as a media file through the player's wrapper interface over the installed wrapper
// library: the analysis, frame seeks by every strategy (next, ahead, back, far, exact), the
// interlace probe and the audio seeks. The first byte picks the container hint.
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "fuzz/FuzzInput.h"

#include <cstdint>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !FuzzInputTaken(size)) return 0;
  static const char* const kNames[] = {"qwe.avi", "qwe.mkv", "qwe.mp4", "qwe.mpg", "qwe.ts", "qwe.ogg", "qwe.wav", "qwe"};
  static TFFMpegDll* dll = AcquireFFMpegDll(u"");
  TOwned<TMemoryStream> stream = FuzzInputStream(data + 1, size - 1);
  TLvxMediaRecord* media = dll->OpenMedia(kNames[data[0] % 8], stream.get());
  if (!media) return 0;
  if (media->VideoStream >= 0) {
    int32_t order = 0;
    dll->ProbeCodec(media, order);
    if (TLvxFrameBuffer* buffer = dll->Exports.AllocBuffer(media, LVX_PIXEL_YUV420P)) {
      for (int32_t f : {0, 1, 2, 12, 5, 600, 601, 3, 0})
        dll->SeekToFrame(media, f, false, buffer, 0);
      dll->SeekToFrame(media, 7, true, buffer, 0);
      dll->CurrentFrameIndex(media);
      dll->Exports.FreeBuffer(buffer);
    }
  }
  if (media->AudioStreamCount > 0) {
    TLvxAudioInfo info{};
    dll->GetAudioInfo(media, 0, info);
    if (dll->OpenAudio(media, 0) > 0) {
      for (int i = 0; i < 4 && dll->NextAudioFrame(media) > 0; ++i) {
      }
      dll->SeekAudioMs(media, 500);
      dll->NextAudioFrame(media);
      dll->CloseAudio(media);
    }
  }
  dll->CloseMedia(media);
  return 0;
}

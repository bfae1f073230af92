// Any bytes as a media file through the FFmpeg wrapper library, loaded as the player loads it:
// open, a few frames, a seek, conversion, audio and the audio search. The first byte picks the
// name the container is hinted by.
#include "ZoDir/Music/LvxDecoderAbi.h"
#include "tests/fixtures/MemoryCallbacks.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {


// Binds the wrapper library's exports once per process, then takes one in-memory media through
// them for each input. The record from Open is handed to the later calls: video first, then audio
// on the same record, each only if the record reports such a stream. Buffers and the audio stream
// are released before the record is closed.
struct TApi {
  TApi() {
    void* m = dlopen(LVX_FUZZ_FFMPEG_WRAPPER, RTLD_NOW | RTLD_LOCAL);
    if (!m) abort();
    // The cast takes its type from the member passed in, while dlsym matches the name alone. A
    // signature declared wrongly below would therefore still bind and only go wrong when called.
    auto bind = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(m, name));
      if (!f) abort();
    };
    bind(Open, "OpenMediaFile");
    bind(Close, "CloseMediaFile");
    bind(Alloc, "AllocBuffer");
    bind(Free, "FreeBuffer");
    bind(Next, "GetNextVideoFrame");
    bind(Info, "GetFrameInfo");
    bind(Convert, "ConvertFrame");
    bind(SeekFile, "SeekFile");
    bind(Pts, "GetCurrentPts");
    bind(AudioInfo, "GetAudioInfo");
    bind(OpenAudio, "OpenAudioStream");
    bind(CloseAudio, "CloseAudioStream");
    bind(NextAudio, "GetNextAudioFrame");
    bind(After, "AfterAudioSeek");
  }
  TLvxMediaRecord* (*Open)(const char*, void*, const TStreamCallbacks*);
  void (*Close)(TLvxMediaRecord*);
  TLvxFrameBuffer* (*Alloc)(TLvxMediaRecord*, int32_t);
  void (*Free)(TLvxFrameBuffer*);
  int32_t (*Next)(TLvxMediaRecord*, TLvxFrameBuffer*, int32_t);
  void (*Info)(TLvxFrameBuffer*);
  int32_t (*Convert)(TLvxMediaRecord*, TLvxFrameBuffer*, TLvxFrameBuffer*, int32_t, int32_t);
  int32_t (*SeekFile)(TLvxMediaRecord*, int32_t, int64_t, int32_t);
  int64_t (*Pts)(TLvxMediaRecord*, int32_t);
  int32_t (*AudioInfo)(TLvxMediaRecord*, int32_t, TLvxAudioInfo*);
  int32_t (*OpenAudio)(TLvxMediaRecord*, int32_t);
  void (*CloseAudio)(TLvxMediaRecord*);
  int32_t (*NextAudio)(TLvxMediaRecord*, uint8_t*, int32_t*);
  int32_t (*After)(TLvxMediaRecord*, int32_t);
};

const char* const kNames[] = {"a.avi", "a.mkv", "a.mp4", "a.wav", "a.mpg", "a.ts", "a.ogg", "a.nut", "a.flv", "a.asf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TApi api;
  if (size < 1) return 0;
  // The first byte is kept out of the media, so a one-byte input opens as an empty file. The
  // record is opened over this object, which has to outlive Close.
  TMemoryBytes in(data + 1, int64_t(size - 1));
  TLvxMediaRecord* m = api.Open(kNames[data[0] % 10], &in, &kMemoryCallbacks);
  if (!m) return 0;
  if (m->VideoStream >= 0) {
    TLvxFrameBuffer* b = api.Alloc(m, LVX_PIXEL_YUV420P);
    TLvxFrameBuffer* rgb = api.Alloc(m, LVX_PIXEL_RGB24);
    if (b && rgb) {
      for (int i = 0; i < 4 && api.Next(m, b, 0) > 0; ++i) api.Info(b);
      // The first byte also sets the seek target, from 0 to 765: byte 200 gives 600.
      api.SeekFile(m, m->VideoStream, int64_t(data[0]) * 3, 9);
      // Conversion waits for a frame decoded after the seek.
      if (api.Next(m, b, 0) > 0) api.Convert(m, b, rgb, LVX_PIXEL_YUV420P, LVX_PIXEL_RGB24);
      api.Pts(m, m->VideoStream);
    }
    api.Free(b);
    api.Free(rgb);
  }
  TLvxAudioInfo info{};
  // The order matters: the stream is opened only once its info was read, and CloseAudio is reached
  // only after a successful open.
  if (m->AudioStreamCount > 0 && api.AudioInfo(m, 0, &info) && api.OpenAudio(m, 0) > 0) {
    std::vector<uint8_t> buffer(LVX_AUDIO_BUFFER_BYTES);
    int32_t bytes = 0;
    // The calls in the condition are the whole work; an empty block ends the loop as a failure
    // does.
    for (int i = 0; i < 3 && api.NextAudio(m, buffer.data(), &bytes) > 0 && bytes > 0; ++i) {
    }
    if (api.SeekFile(m, -1, 100000, 0) >= 0)
      for (int i = 0; i < 3 && api.After(m, 0) > 0; ++i) api.Pts(m, m->VideoStream);
    api.CloseAudio(m);
  }
  api.Close(m);
  return 0;
}

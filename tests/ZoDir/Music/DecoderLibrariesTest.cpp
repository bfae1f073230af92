// The OGG and WMA decoder libraries as the player loads them: by their paths, through their
// five exports and the stream callbacks.
#include "ZoDir/Music/LvxDecoderAbi.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/MemoryCallbacks.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libswresample/swresample.h>
}

#include <fstream>
#include <iterator>

// The encoder that makes the test sounds keeps one block of its set-up (libvorbisenc).
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisenc.so\n"; }

namespace {


// Owns one loaded library and the addresses of its exports. Pass it by reference, as a copy would
// close the same module twice.
struct TLibrary {
  explicit TLibrary(const char* path) {
    // Both libraries export the same names. RTLD_LOCAL keeps them out of the global scope, and
    // each dlsym below searches through this module's own handle.
    Module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The pointers keep their null defaults, so a library that failed to load shows up as not
    // Complete.
    if (!Module) return;
    GetMediaInfo = reinterpret_cast<TLvxGetMediaInfo>(dlsym(Module, "GetMediaInfo"));
    CreateDecoder = reinterpret_cast<TLvxCreateDecoder>(dlsym(Module, "CreateDecoder"));
    DestroyDecoder = reinterpret_cast<TLvxDestroyDecoder>(dlsym(Module, "DestroyDecoder"));
    Decode = reinterpret_cast<TLvxDecode>(dlsym(Module, "Decode"));
    SetPosition = reinterpret_cast<TLvxSetPosition>(dlsym(Module, "SetPosition"));
  }
  // The code behind the pointers may be unmapped here, so decoders have to be destroyed before
  // their TLibrary goes.
  ~TLibrary() {
    if (Module) dlclose(Module);
  }
  bool Complete() const { return GetMediaInfo && CreateDecoder && DestroyDecoder && Decode && SetPosition; }
  void* Module = nullptr;
  TLvxGetMediaInfo GetMediaInfo = nullptr;
  TLvxCreateDecoder CreateDecoder = nullptr;
  TLvxDestroyDecoder DestroyDecoder = nullptr;
  TLvxDecode Decode = nullptr;
  TLvxSetPosition SetPosition = nullptr;
};

// Receives the PCM during Decode. user is the sink pointer given to CreateDecoder, and count is in
// bytes.
void Collect(void* user, const void* data, uint32_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + count);
}

// Everything the decoder delivers from now to the end.
std::vector<uint8_t> DecodeAll(TLibrary& lib, void* decoder, std::vector<uint8_t>& sink) {
  // sink must be the very vector the decoder was created with, since Collect appends to that one.
  // Clearing it leaves out what was delivered before, for example ahead of a seek.
  sink.clear();
  // The limit only stops a decoder that never comes to an end; normally the loop ends at the first
  // call that adds nothing.
  for (int calls = 0; calls < 100000; ++calls) {
    const size_t before = sink.size();
    lib.Decode(decoder);
    if (sink.size() == before) break;
  }
  return sink;
}

// A file that can't be opened gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libvorbisfile's own decode of a file, from pcm frame `from`.
std::vector<uint8_t> VorbisReference(const std::string& path, int64_t from = 0) {
  std::vector<uint8_t> out;
  OggVorbis_File f;
  if (ov_fopen(path.c_str(), &f) != 0) return out;
  // Seeks to the exact PCM frame, so the result can be compared byte for byte with a decoder's
  // output after SetPosition.
  if (from > 0) ov_pcm_seek(&f, from);
  char buffer[16384];
  int section = 0;
  long n;
  // The arguments ask for little-endian, 16-bit, signed samples. OV_HOLE is negative but reports
  // only a gap in the data, so reading goes on; other negative values and 0 end the loop.
  while ((n = ov_read(&f, buffer, sizeof buffer, 0, 2, 1, &section)) > 0 || n == OV_HOLE)
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
  ov_clear(&f);
  return out;
}

// libavcodec's own decode of the first audio stream, as 16-bit interleaved PCM.
std::vector<uint8_t> AvReference(const std::string& path) {
  std::vector<uint8_t> out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fc, nullptr);
  const int si = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fc->streams[si]->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, fc->streams[si]->codecpar);
  avcodec_open2(c, codec, nullptr);
  SwrContext* swr = nullptr;
  AVChannelLayout layout{};
  // Mono stays mono and anything else becomes stereo, at the unchanged sample rate.
  av_channel_layout_default(&layout, c->ch_layout.nb_channels == 1 ? 1 : 2);
  swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, c->sample_rate, &c->ch_layout, c->sample_fmt, c->sample_rate, 0,
                      nullptr);
  swr_init(swr);
  const int channels = layout.nb_channels;
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  // Converts one frame and appends it; a null frame asks the resampler for what it still holds.
  auto drain = [&](const AVFrame* frame) {
    const int in = frame ? frame->nb_samples : 0;
    // An upper bound, so the buffer is made for it and only the n frames really converted are
    // kept, at 2 bytes per sample and channel.
    const int room = swr_get_out_samples(swr, in);
    if (room <= 0) return;
    std::vector<uint8_t> buf(size_t(room) * 2 * size_t(channels));
    uint8_t* o = buf.data();
    const int n = swr_convert(swr, &o, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
    if (n > 0) out.insert(out.end(), buf.begin(), buf.begin() + n * 2 * channels);
  };
  while (av_read_frame(fc, p) >= 0) {
    // Packets of other streams are skipped but still released below. One packet may yield several
    // frames or none, hence the inner loop.
    if (p->stream_index == si && avcodec_send_packet(c, p) >= 0)
      while (avcodec_receive_frame(c, f) == 0) drain(f);
    av_packet_unref(p);
  }
  // A null packet makes the codec hand out the frames it has held back. This has to come before
  // the resampler is flushed, or the end of the sound would be missing or out of order.
  avcodec_send_packet(c, nullptr);
  while (avcodec_receive_frame(c, f) == 0) drain(f);
  drain(nullptr);
  av_frame_free(&f);
  av_packet_free(&p);
  swr_free(&swr);
  avcodec_free_context(&c);
  avformat_close_input(&fc);
  return out;
}

class DecoderLibraries : public ::testing::Test {
protected:
  std::string Make(const char* name, const char* container, const char* codec, int channels, int rate) {
    TClipSpec spec;
    spec.Container = container;
    spec.Codec = "";
    spec.AudioCodec = codec;
    spec.AudioChannels = channels;
    spec.AudioRate = rate;
    spec.Frames = 200;  // 8 s
    const std::string path = Folder.Posix(name);
    // An empty path reports that the clip could not be made, which the tests check before they
    // read the file.
    return MakeClip(path, spec) ? path : std::string();
  }
  // googletest builds a new fixture for each test, so clips of different tests don't meet; the
  // cases within one test reuse the same name.
  TTempFolder Folder;
};

TEST_F(DecoderLibraries, OggDecodesAsLibvorbisfileDoesAndSeeks) {
  TLibrary lib(LVX_TEST_OGG_LIBRARY);
  ASSERT_TRUE(lib.Complete()) << dlerror();
  struct TCase {
    int Channels, Rate, Reported;
  };
  // The third number is the channel count the library should report: six channels come out as two.
  for (const TCase c : {TCase{1, 22050, 1}, TCase{2, 44100, 2}, TCase{6, 48000, 2}}) {
    const std::string path = Make("tone.ogg", "ogg", "libvorbis", c.Channels, c.Rate);
    ASSERT_FALSE(path.empty());
    TMemoryBytes stream(ReadFileBytes(path));
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t duration = 0, offset = -1;
    TLvxWaveFormat format{};
    // Only the low byte of the result counts as the answer; the upper bits are ignored.
    ASSERT_NE(lib.GetMediaInfo(&stream, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF, 0u);
    EXPECT_NEAR(duration, 8000, 50);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(format.nChannels, c.Reported);
    EXPECT_EQ(format.nSamplesPerSec, uint32_t(c.Rate));
    EXPECT_EQ(format.wBitsPerSample, 16);

    std::vector<uint8_t> sink;
    // GetMediaInfo has read through the same stream, so it is rewound before the decoder starts on
    // it.
    stream.Position = 0;
    void* d = lib.CreateDecoder(&stream, &kMemoryCallbacks, 0, &sink, Collect);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> all = DecodeAll(lib, d, sink);
    if (c.Channels <= 2) {
      EXPECT_EQ(all, VorbisReference(path)) << c.Channels;
    } else {
      // A frame shrinks from 12 bytes to 4, hence a third of the size. The samples aren't
      // compared, because the reference is not mixed down.
      EXPECT_EQ(all.size(), VorbisReference(path).size() / 3) << "six channels mixed to two";
    }
    // Passed by address: the call takes the wanted time in milliseconds and leaves the time it
    // reached.
    int32_t ms = 5000;
    ASSERT_EQ(lib.SetPosition(d, &ms), 1);
    EXPECT_EQ(ms, 5000);
    const std::vector<uint8_t> rest = DecodeAll(lib, d, sink);
    if (c.Channels <= 2) {
      // 5000 ms is frame 110250 at 22050 Hz and 220500 at 44100 Hz, so the seek has to be exact to
      // the sample.
      EXPECT_EQ(rest, VorbisReference(path, int64_t(5000) * c.Rate / 1000));
    }
    lib.DestroyDecoder(d);
  }
}

TEST_F(DecoderLibraries, WmaDecodesAsLibavcodecDoesAndSeeks) {
  TLibrary lib(LVX_TEST_WMA_LIBRARY);
  ASSERT_TRUE(lib.Complete()) << dlerror();
  // An export beyond the five that Complete checks, looked up for this library alone.
  EXPECT_NE(dlsym(lib.Module, "isFileProtected"), nullptr);
  for (const int channels : {1, 2}) {
    const std::string path = Make("tone.wma", "asf", "wmav2", channels, 44100);
    ASSERT_FALSE(path.empty());
    TMemoryBytes stream(ReadFileBytes(path));
    int32_t duration = 0, offset = -1;
    TLvxWaveFormat format{};
    ASSERT_NE(lib.GetMediaInfo(&stream, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF, 0u);
    EXPECT_NEAR(duration, 8000, 200);
    EXPECT_EQ(format.nChannels, channels);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);

    std::vector<uint8_t> sink;
    stream.Position = 0;
    void* d = lib.CreateDecoder(&stream, &kMemoryCallbacks, 0, &sink, Collect);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DecodeAll(lib, d, sink), AvReference(path)) << channels;
    int32_t ms = 4000;
    ASSERT_EQ(lib.SetPosition(d, &ms), 1);
    // The seek may land near the wanted time and not on it, so the length of the rest is measured
    // from the time reached.
    EXPECT_NEAR(ms, 4000, 200);
    // Bytes become seconds through 2 bytes per sample: after landing on 4000 ms in stereo, about 4
    // * 2 * 2 * 44100 = 705600 bytes should remain of the 8 seconds.
    const std::vector<uint8_t> rest = DecodeAll(lib, d, sink);
    // From the reached time on.
    EXPECT_NEAR(double(rest.size()) / (2.0 * channels * 44100), 8.0 - ms / 1000.0, 0.2);
    lib.DestroyDecoder(d);
  }
}

TEST_F(DecoderLibraries, OtherFormatsAreNotTheirs) {
  TLibrary ogg(LVX_TEST_OGG_LIBRARY), wma(LVX_TEST_WMA_LIBRARY);
  ASSERT_TRUE(ogg.Complete() && wma.Complete());
  const std::string wav = Make("tone.wav", "wav", "pcm_s16le", 2, 8000);
  const std::string oggFile = Make("tone.ogg", "ogg", "libvorbis", 2, 8000);
  // A valid file of a foreign format for each library, and 4096 equal bytes that form no format at
  // all.
  TMemoryBytes a(ReadFileBytes(wav)), b(ReadFileBytes(oggFile)), noise(std::vector<uint8_t>(4096, 0x33));
  int32_t duration = 0, offset = 0;
  TLvxWaveFormat format{};
  EXPECT_EQ(ogg.GetMediaInfo(&a, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF, 0u);
  EXPECT_EQ(wma.GetMediaInfo(&b, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF, 0u);
  EXPECT_EQ(wma.GetMediaInfo(&noise, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF, 0u);
  std::vector<uint8_t> sink;
  // Rewound so that the refusal comes from the content and not from a stream left at a later
  // position.
  noise.Position = 0;
  EXPECT_EQ(ogg.CreateDecoder(&noise, &kMemoryCallbacks, 0, &sink, Collect), nullptr);
}

}  // namespace

// The FFmpeg wrapper library as the player loads it: by its path, through its C exports.
#include "ZoDir/Music/LvxDecoderAbi.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/MemoryCallbacks.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>

namespace {


// Checks the wrapper library from outside, by loading it and calling its exports through function
// pointers. The fixture binds them, makes clips in a temporary folder and feeds their bytes to the
// library through memory callbacks. The library is given a pointer to the fixture's Stream, so a
// media must be closed before Stream gets other bytes. Test pictures carry their frame number as a
// pattern, which DecodeIndex reads back, so decoding order and seek landings are compared as plain
// numbers.
struct TWrapper {
  TWrapper() {
    // RTLD_NOW resolves the undefined functions at once, so an unmet dependency shows up here and
    // not in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the lookup for
    // libraries loaded later.
    Module = dlopen(LVX_TEST_FFMPEG_WRAPPER, RTLD_NOW | RTLD_LOCAL);
    // The pointers then stay null, and SetUp fails the test before any of them is called.
    if (!Module) return;
    Bind(OpenMediaFile, "OpenMediaFile");
    Bind(CloseMediaFile, "CloseMediaFile");
    Bind(GetFormatName, "GetFormatName");
    Bind(AllocBuffer, "AllocBuffer");
    Bind(FreeBuffer, "FreeBuffer");
    Bind(GetNextVideoFrame, "GetNextVideoFrame");
    Bind(GetFrameInfo, "GetFrameInfo");
    Bind(ConvertFrame, "ConvertFrame");
    Bind(SeekFile, "SeekFile");
    Bind(GetCurrentPts, "GetCurrentPts");
    Bind(GetAudioInfo, "GetAudioInfo");
    Bind(OpenAudioStream, "OpenAudioStream");
    Bind(CloseAudioStream, "CloseAudioStream");
    Bind(GetNextAudioFrame, "GetNextAudioFrame");
    Bind(AfterAudioSeek, "AfterAudioSeek");
  }
  ~TWrapper() {
    if (Module) dlclose(Module);
  }
  template <class F>
  void Bind(F& f, const char* name) {
    // The member passed in determines the type of the cast, so each declaration below must match
    // the export's C signature; dlsym cannot check it. An unknown name gives null.
    f = reinterpret_cast<F>(dlsym(Module, name));
  }
  void* Module = nullptr;
  TLvxMediaRecord* (*OpenMediaFile)(const char*, void*, const TStreamCallbacks*) = nullptr;
  void (*CloseMediaFile)(TLvxMediaRecord*) = nullptr;
  int32_t (*GetFormatName)(TLvxMediaRecord*, char*, int32_t, int32_t) = nullptr;
  TLvxFrameBuffer* (*AllocBuffer)(TLvxMediaRecord*, int32_t) = nullptr;
  void (*FreeBuffer)(TLvxFrameBuffer*) = nullptr;
  int32_t (*GetNextVideoFrame)(TLvxMediaRecord*, TLvxFrameBuffer*, int32_t) = nullptr;
  void (*GetFrameInfo)(TLvxFrameBuffer*) = nullptr;
  int32_t (*ConvertFrame)(TLvxMediaRecord*, TLvxFrameBuffer*, TLvxFrameBuffer*, int32_t, int32_t) = nullptr;
  int32_t (*SeekFile)(TLvxMediaRecord*, int32_t, int64_t, int32_t) = nullptr;
  int64_t (*GetCurrentPts)(TLvxMediaRecord*, int32_t) = nullptr;
  int32_t (*GetAudioInfo)(TLvxMediaRecord*, int32_t, TLvxAudioInfo*) = nullptr;
  int32_t (*OpenAudioStream)(TLvxMediaRecord*, int32_t) = nullptr;
  void (*CloseAudioStream)(TLvxMediaRecord*) = nullptr;
  int32_t (*GetNextAudioFrame)(TLvxMediaRecord*, uint8_t*, int32_t*) = nullptr;
  int32_t (*AfterAudioSeek)(TLvxMediaRecord*, int32_t) = nullptr;
};

class WrapperTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, and dlerror tells why the load
  // failed.
  void SetUp() override { ASSERT_NE(W.Module, nullptr) << dlerror(); }

  // Makes a clip and opens it from memory under the given name.
  TLvxMediaRecord* Open(const TClipSpec& spec, const char* name) {
    const std::string path = Folder.Posix(name);
    if (!MakeClip(path, spec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    // The empty braces stand for the end iterator, so the whole file is read.
    Stream.Keep(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // The content reaches the library through the callbacks; the name given here lacks the folder
    // in which the clip was written.
    return W.OpenMediaFile(name, &Stream, &kMemoryCallbacks);
  }
  int DecodeIndex(TLvxMediaRecord* m, TLvxFrameBuffer* b) {
    // -2 stands for no picture, either at the end or on an error, so loops can stop at the first
    // negative value.
    if (W.GetNextVideoFrame(m, b, 0) <= 0) return -2;
    // Rows are stepped by the line size, which may be larger than the picture's width.
    return ClipFrameIndex(b->Planes[0], b->LineSizes[0], b->Width);
  }

  TWrapper W;
  TTempFolder Folder;
  TMemoryBytes Stream;
};

std::string FormatName(TWrapper& w, TLvxMediaRecord* m) {
  // The first call, without a buffer, asks for the length; the second fills a string of exactly
  // that size. A negative answer gives an empty string.
  const int32_t n = w.GetFormatName(m, nullptr, 0, 0);
  std::string s(size_t(std::max(n, 0)), '\0');
  if (n > 0) w.GetFormatName(m, s.data(), n, 0);
  return s;
}

TEST_F(WrapperTest, OpensThroughTheCallbacksAndDescribesTheVideo) {
  TLvxMediaRecord* m = Open(TClipSpec{}, "clip.avi");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->CurrentFrame, -1);
  EXPECT_GE(m->VideoStream, 0);
  EXPECT_EQ(m->AudioStream, -1);
  EXPECT_EQ(m->PictureWidth, 128);
  EXPECT_EQ(m->PictureHeight, 32);
  EXPECT_EQ(m->CodecCode, int32_t(AV_CODEC_ID_MPEG4));
  EXPECT_STREQ(m->CodecName, "mpeg4");
  // Compared crosswise, so an unreduced rate such as 50 / 2 passes as well as 25 / 1.
  EXPECT_EQ(m->RateNum * 1, 25 * m->RateDen);
  EXPECT_EQ(m->NativePixelFormat, LVX_PIXEL_YUV420P);
  // In microseconds: the default clip has 60 frames at 25 per second, which is 2.4 s.
  EXPECT_GT(m->MediaDuration, 2000000);
  EXPECT_EQ(FormatName(W, m), "avi");
  W.CloseMediaFile(m);

  m = Open(TClipSpec{"matroska"}, "clip.mkv");
  ASSERT_NE(m, nullptr);
  // FFmpeg lists this demuxer as matroska,webm; the wrapper is expected to give the single word.
  EXPECT_EQ(FormatName(W, m), "matroska");
  W.CloseMediaFile(m);
}

TEST_F(WrapperTest, DecodesFramesInOrderAndSeeksToKeyframes) {
  TLvxMediaRecord* m = Open(TClipSpec{}, "clip.avi");
  ASSERT_NE(m, nullptr);
  TLvxFrameBuffer* b = W.AllocBuffer(m, LVX_PIXEL_YUV420P);
  ASSERT_NE(b, nullptr);
  // Twelve frames run past the keyframe at 10, so decoding is seen to go on from one group of
  // pictures into the next.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(DecodeIndex(m, b), i);
  EXPECT_EQ(W.GetCurrentPts(m, m->VideoStream), 11);  // the AVI time base is the frame

  // Backward to the keyframe at or before 35, forward to the one at or after it.
  ASSERT_GE(W.SeekFile(m, m->VideoStream, 35, 9), 0);
  // Keyframes are ten frames apart in the default clip, which puts 30 and 40 on either side of 35.
  EXPECT_EQ(DecodeIndex(m, b), 30);
  // Decoding carries on from the landing point, so a caller who wants frame 35 has to decode up to
  // it.
  EXPECT_EQ(DecodeIndex(m, b), 31);
  ASSERT_GE(W.SeekFile(m, m->VideoStream, 35, 4), 0);
  EXPECT_EQ(DecodeIndex(m, b), 40);
  ASSERT_GE(W.SeekFile(m, m->VideoStream, 0, 9), 0);
  EXPECT_EQ(DecodeIndex(m, b), 0);

  // To the end: then no more frames.
  ASSERT_GE(W.SeekFile(m, m->VideoStream, 55, 9), 0);
  // The seek lands on 50, and the loop runs through 59 until DecodeIndex returns -2; last keeps
  // the final good index.
  int last = -1, n;
  while ((n = DecodeIndex(m, b)) >= 0) last = n;
  EXPECT_EQ(last, 59);
  // Asking once more at the end gives 0 again and not an error code.
  EXPECT_EQ(W.GetNextVideoFrame(m, b, 0), 0);

  // RGB: the same pattern, white and black blocks.
  ASSERT_GE(W.SeekFile(m, m->VideoStream, 0, 9), 0);
  // The seek alone does not change b, which still holds an older picture. Frame 0 has no bits set,
  // so its blocks are black.
  ASSERT_EQ(DecodeIndex(m, b), 0);
  TLvxFrameBuffer* rgb = W.AllocBuffer(m, LVX_PIXEL_RGB24);
  ASSERT_EQ(W.ConvertFrame(m, b, rgb, LVX_PIXEL_YUV420P, LVX_PIXEL_RGB24), 1);
  // Row 8, pixel 8 is the middle of the first block, at three bytes per pixel. The limit of 40
  // leaves room for losses of the compression.
  EXPECT_LT(rgb->Planes[0][8 * rgb->LineSizes[0] + 3 * 8], 40);  // black block
  EXPECT_EQ(W.ConvertFrame(m, b, rgb, LVX_PIXEL_RGB24, LVX_PIXEL_RGB24), 0);  // b is not RGB
  W.GetFrameInfo(b);
  EXPECT_EQ(b->Interlaced, 0);
  W.FreeBuffer(rgb);
  // Buffers go before the media they were allocated for.
  W.FreeBuffer(b);
  W.CloseMediaFile(m);
}

TEST_F(WrapperTest, RefusesNestedOpensOversizedPicturesAndNonMedia) {
  // A concatenation list names another file: it is not opened.
  ASSERT_TRUE(MakeClip(Folder.Posix("inner.avi"), TClipSpec{}));
  const std::string list = "ffconcat version 1.0\nfile 'inner.avi'\n";
  Stream.Keep(std::vector<uint8_t>(list.begin(), list.end()));
  TLvxMediaRecord* m = W.OpenMediaFile("list.ffconcat", &Stream, &kMemoryCallbacks);
  // Two outcomes are accepted: no media at all, or one without a video stream. What must not
  // happen is that the picture of inner.avi becomes reachable.
  if (m) {
    EXPECT_EQ(m->VideoStream, -1);
    W.CloseMediaFile(m);
  }
  // Wider than 8192: no video stream.
  TClipSpec wide;
  wide.Codec = "rawvideo";
  wide.Container = "nut";
  // Just above the limit; two rows and two frames keep the uncompressed clip small.
  wide.Width = 8200;
  wide.Height = 2;
  wide.Frames = 2;
  m = Open(wide, "wide.nut");
  // The container itself may open, as only the oversized stream has to be turned down.
  if (m) {
    EXPECT_EQ(m->VideoStream, -1);
    W.CloseMediaFile(m);
  }
  // A thousand equal bytes form no container, and here nothing but null is accepted, in spite of
  // the .avi name.
  Stream.Keep(std::vector<uint8_t>(1000, 0x5A));
  EXPECT_EQ(W.OpenMediaFile("noise.avi", &Stream, &kMemoryCallbacks), nullptr);
}

TEST_F(WrapperTest, AudioComesAsSixteenBitInterleavedWithinTheBuffer) {
  struct TCase {
    int Channels, Expected;
  };
  // One, two and six channels come out as they are; three are mixed down to two.
  for (const TCase c : {TCase{1, 1}, TCase{2, 2}, TCase{3, 2}, TCase{6, 6}}) {
    TClipSpec spec;
    spec.Container = "wav";
    spec.Codec = "";
    spec.AudioCodec = "pcm_s16le";
    spec.AudioChannels = c.Channels;
    spec.Frames = 250;  // 10 s
    TLvxMediaRecord* m = Open(spec, "tone.wav");
    ASSERT_NE(m, nullptr) << c.Channels;
    EXPECT_EQ(m->VideoStream, -1);
    EXPECT_EQ(m->AudioStreamCount, 1);
    TLvxAudioInfo info{};
    ASSERT_EQ(W.GetAudioInfo(m, 0, &info), 1);
    EXPECT_EQ(info.SampleRate, 44100);
    EXPECT_EQ(info.Channels, c.Expected);
    EXPECT_EQ(info.BitsPerSample, 16);
    // Audio streams are counted from 0, so with a single stream index 1 must be refused, both for
    // the information and for opening.
    EXPECT_EQ(W.GetAudioInfo(m, 1, &info), 0);
    EXPECT_EQ(W.OpenAudioStream(m, 1), 0);
    ASSERT_EQ(W.OpenAudioStream(m, 0), 1);
    // GetNextAudioFrame is not told how large the buffer is, so this constant is the agreed upper
    // limit of what one call may write.
    std::vector<uint8_t> buffer(LVX_AUDIO_BUFFER_BYTES);
    int64_t total = 0;
    int32_t bytes = 0, calls = 0;
    // The end is reported by zero bytes; the test on the result also stops the loop on an error.
    while (W.GetNextAudioFrame(m, buffer.data(), &bytes) > 0 && bytes > 0) {
      EXPECT_LE(bytes, LVX_AUDIO_BUFFER_BYTES);
      // Only whole sample groups are delivered: two bytes per channel, so a block for six channels
      // is a multiple of 12.
      EXPECT_EQ(bytes % (2 * c.Expected), 0);
      total += bytes;
      ++calls;
    }
    EXPECT_EQ(bytes, 0);
    // 10 s at 44100 Hz are 441000 samples per channel, which makes 882000 bytes for one channel
    // and 1764000 for two. The exact match shows that nothing is lost between blocks or held back
    // at the end.
    EXPECT_EQ(total, int64_t(441000) * 2 * c.Expected) << c.Channels;
    EXPECT_GT(calls, 1);

    // The audio search: a seek in microseconds, then the first audio packet's time.
    ASSERT_GE(W.SeekFile(m, -1, 5000000, 0), 0);
    // VideoStream is -1 in this file, and the call is still expected to tell the time of the audio
    // packet found by the search.
    const int64_t p = W.GetCurrentPts(m, m->VideoStream);
    EXPECT_NE(p, LVX_NO_PTS);
    // The value is turned into seconds by the audio time base: with 1 / 44100, for instance,
    // 220500 is 5 s. A search lands on a packet boundary, hence the tolerance of 0.1 s.
    EXPECT_NEAR(double(p) * m->AudioTimeBaseNum / m->AudioTimeBaseDen, 5.0, 0.1);
    // Steps to the following audio packet, so the time read next has to be later than p.
    EXPECT_EQ(W.AfterAudioSeek(m, 0), 1);
    EXPECT_GT(W.GetCurrentPts(m, m->VideoStream), p);
    // The audio stream is closed before the media it belongs to.
    W.CloseAudioStream(m);
    W.CloseMediaFile(m);
  }
}

TEST_F(WrapperTest, TheExportsThePlayerNeverCallsExistAndFail) {
  for (const char* name : {"OpenMediaFile2", "GetDtsPts", "GetDtsPts2", "CreateVideoFile", "CreateAudioFile",
                           "CreateVideoAudioFile", "AllocBufferWithData", "Flush", "FlushVideo"})
    EXPECT_NE(dlsym(W.Module, name), nullptr) << name;
  auto open2 = reinterpret_cast<TLvxMediaRecord* (*)(const char*, void*, const TStreamCallbacks*, int32_t)>(
      dlsym(W.Module, "OpenMediaFile2"));
  // The only one of these exports that is called; for the rest it is enough that the name is
  // found.
  EXPECT_EQ(open2("x.avi", &Stream, &kMemoryCallbacks, 0), nullptr);
}

// An MPEG-TS whose audio frames change format on the way: the resampler follows them.
const uint8_t kChangingAudio[] = {
   0x04, 0x2b, 0x2b, 0x6b, 0x2b, 0x00, 0x01, 0x00, 0x00, 0x00, 0x8d, 0x2b,
   0x2b, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2b, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0x2b, 0x2b, 0x11, 0xdb, 0x00, 0x00, 0x00,
   0x00, 0x2b, 0x01, 0xdb, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x27, 0x00,
   0x00, 0x8d, 0x00, 0x2b, 0x00, 0x2b, 0x04, 0x2b, 0x9d, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0xdb, 0x2b, 0x2b, 0x01, 0x2b, 0x00, 0x22,
   0x19, 0x22, 0x73, 0x74, 0x61, 0x72, 0x74, 0x54, 0x69, 0x6d, 0x65, 0x22,
   0x74, 0x61, 0x72, 0x74, 0x54, 0x69, 0x6d, 0x65, 0x22, 0x2d, 0x2d, 0x2d,
   0x2d, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x01, 0xdb, 0x06, 0xff, 0xff, 0xff, 0xff, 0xff, 0x2b, 0x2b, 0x01,
   0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca,
   0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x04, 0x04, 0x8d, 0x00, 0x2b,
   0x00, 0x2b, 0x04, 0x2b, 0x9d, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2a, 0xfa, 0xfb, 0x00, 0x22, 0x19, 0x22, 0x73, 0x74,
   0x61, 0xf2, 0x74, 0x54, 0x69, 0x6d, 0x65, 0x22, 0x74, 0x61, 0x72, 0x00,
   0x00, 0x9d, 0x2b, 0x04, 0xec, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x00,
   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2b, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0x2b, 0x2b, 0x11, 0xdb, 0x00, 0x00, 0x00, 0x00, 0x2b, 0x01,
   0xdb, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x27, 0x00, 0x00, 0x8d, 0x00,
   0x2b, 0x00, 0x2b, 0x04, 0x2b, 0x9d, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0xdb, 0x2b, 0x2b, 0x01, 0x2b, 0x00, 0x22, 0x19, 0x22, 0x73,
   0x74, 0x61, 0x72, 0x74, 0x54, 0x69, 0x6d, 0x65, 0x22, 0x74, 0x61, 0x72,
   0x74, 0x54, 0x69, 0x6d, 0x65, 0x22, 0x2d, 0x2d, 0x2d, 0x2d, 0x00, 0x00,
   0x00, 0x01, 0x00, 0x00, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x01, 0xdb,
   0x06, 0xff, 0xff, 0xff, 0xff, 0xff, 0x2b, 0x2b, 0x01, 0xca, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xca, 0xca,
   0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0x72, 0x72, 0x72,
   0x72, 0x72, 0x72, 0x72, 0x04, 0x04, 0x8d, 0x00, 0x2b, 0x00, 0x2b, 0x04,
   0x2b, 0x9d, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2a, 0xfa, 0xfb, 0x00, 0x22, 0x19, 0x22, 0x73, 0x74, 0x61, 0xf2, 0x74,
   0x54, 0x69, 0x6d, 0x65, 0x22, 0x74, 0x61, 0x72, 0x74, 0x54, 0x69, 0x6d,
   0x65, 0x22, 0x2d, 0x2d, 0x2d, 0x2d, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
   0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x01, 0xdb, 0x06, 0xff, 0xff, 0xff,
   0xff, 0x19, 0x19, 0x04, 0x00, 0x04, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
   0x2b, 0x01, 0xfb, 0x00, 0x22, 0x19, 0x22, 0x73, 0x74, 0x61, 0x72, 0x74,
   0x54, 0x2b, 0x2b, 0x2b, 0x01, 0xdb, 0x06, 0xff, 0xff, 0x2b, 0x2b, 0x01,
   0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca, 0xca,
   0x72, 0x72, 0x2b, 0x01, 0xdb, 0x06, 0xff, 0xff, 0xff, 0xff, 0x19, 0x19,
   0x04, 0x04, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x6d, 0x65,
   0x22, 0x00, 0x00, 0x27, 0x04, 0x00, 0x04, 0x19, 0x19, 0x19, 0x19, 0x19,
   0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
   0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x04, 0x2b, 0x2b, 0x2b, 0x2b, 0x19,
   0x3f, 0x19, 0x19, 0x1b
};

TEST_F(WrapperTest, AudioFramesChangingFormatAreResampledAnew) {
  Stream.Keep(std::vector<uint8_t>(std::begin(kChangingAudio), std::end(kChangingAudio)));
  TLvxMediaRecord* m = W.OpenMediaFile("qwe.ts", &Stream, &kMemoryCallbacks);
  // A demuxer that does not recognise these bytes leaves nothing to check, so the test is skipped
  // and not failed.
  if (!m) GTEST_SKIP() << "not opened";
  std::vector<uint8_t> buffer(LVX_AUDIO_BUFFER_BYTES);
  if (W.OpenAudioStream(m, 0) > 0) {
    // The results of the calls are ignored, since damaged frames may be refused. What counts is
    // that the buffer limit holds while the format changes; bytes starts at 0 each time, so a call
    // that writes nothing passes.
    for (int i = 0; i < 8; ++i) {
      int32_t bytes = 0;
      W.GetNextAudioFrame(m, buffer.data(), &bytes);
      EXPECT_LE(bytes, LVX_AUDIO_BUFFER_BYTES);
    }
    W.CloseAudioStream(m);
  }
  W.CloseMediaFile(m);
}

// A damaged JPEG XL picture in an MP4 that crashed the libjxl decoder (found by fuzzing): such
// streams are not decoded.
TEST_F(WrapperTest, JpegXlPicturesAreNotDecoded) {
  static const uint8_t kDamaged[] = {0xff, 0x0a, 0x0a, 0x00, 0x0a, 0x20, 0x2d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0xff, 0x0a, 0x43, 0x0a, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1a, 0xff, 0x00, 0x00, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2d, 0xff, 0x31, 0x04, 0x3e, 0x20, 0x00, 0x14, 0x00, 0x00};
  Stream.Keep(std::vector<uint8_t>(std::begin(kDamaged), std::end(kDamaged)));
  TLvxMediaRecord* m = W.OpenMediaFile("qwe.mp4", &Stream, &kMemoryCallbacks);
  // Refusing the file as a whole is as good as opening it without a video stream.
  if (!m) return;
  EXPECT_EQ(m->VideoStream, -1);
  W.CloseMediaFile(m);
}

}  // namespace

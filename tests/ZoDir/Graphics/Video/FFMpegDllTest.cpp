// The wrapper interface: the media analysis, the seek strategies and the audio search on a
// scripted wrapper, the loading rule, and frame-accurate seeking through the real wrapper.
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "FakeWrapper.h"
#include "Platform/Win32/Win32Kernel.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

// Runs a real TFFMpegDll on scripted exports: Next hands a TFakeMedia to the following OpenMedia,
// and the script then records the decodes and seeks made on that media. The destructor closes the
// media first, while both Dll and the Fake member still exist.
struct FakeDll : testing::Test {
  TFFMpegDll* Dll = new TFFMpegDll(fake_wrapper::Exports());
  TFakeMedia Fake;
  TLvxMediaRecord* Media = nullptr;
  TLvxFrameBuffer Buffer{};

  ~FakeDll() override {
    if (Media) Dll->CloseMedia(Media);
    FreeObject(Dll);
  }
  TLvxMediaRecord* Open() {
    fake_wrapper::Next() = &Fake;
    Media = Dll->OpenMedia("qwe.avi", nullptr);
    fake_wrapper::Next() = nullptr;
    return Media;
  }
  // Clears only the counters and logs. The scripted behaviour, such as Land or FailDecodeFrom,
  // stays in force, and so does the decoder position.
  void ResetCounts() {
    Fake.Decodes = Fake.FlushVideos = Fake.Flushes = Fake.AfterAudioSeeks = 0;
    Fake.Seeks.clear();
    Fake.Decoded.clear();
  }
  // Passes the same Buffer each time, which matters: a frame counts as held only for the buffer it
  // was decoded into.
  int32_t SeekTo(int32_t frame) { return Dll->SeekToFrame(Media, frame, false, &Buffer, 0); }
  // Positions the media on frame (a backward seek and steps), then clears the counters.
  void StandOn(int32_t frame) {
    ASSERT_EQ(SeekTo(frame), frame);
    ResetCounts();
  }
};

// ---- analysis --------------------------------------------------------------------------------

struct TRateCase {
  // The fields up to Ticks are what the fake reports when opened; the Want fields and Untrusted
  // are what the analysis must make of it. Fractions are compared as they stand, so 50/1 at two
  // ticks a frame has to come out as 50/2, not 25/1.
  const char* Format;
  int32_t Codec, RateNum, RateDen, AvgNum, AvgDen, Ticks;
  int32_t WantNum, WantDen;
  bool Untrusted;
};

TEST_F(FakeDll, RateCorrections) {
  const TRateCase cases[] = {
      {"avi", 12, 2997, 100, 2997, 100, 0, 2997, 100, false},       // an odd rate stays
      {"avi", 12, 30, 1, 30000, 1001, 0, 30000, 1001, false},       // the average rate is NTSC
      {"avi", 12, 24000, 1001, 25, 1, 0, 24000, 1001, false},       // already NTSC film
      {"avi", 12, 60, 1, 48000, 1001, 2, 24000, 1001, false},       // average per tick
      {"mpegts", 2, 500, 1, 25, 1, 0, 25, 1, false},                // MPEG-2: never untrusted
      {"mpegts", 27, 500, 1, 25, 1, 0, 500, 1, true},               // too fast to trust
      {"avi", 16, 25, 1, 25, 1, 0, 25, 1, true},                    // MS-MPEG4 v3
      {"mpeg", 2, 50, 1, 50, 1, 2, 50, 2, false},                   // MPEG-PS: average per tick
      {"flv", 12, 1000, 1, 140, 1, 0, 1000, 1, true},               // untrusted: left as is
      {"flv", 12, 90, 1, 140, 1, 0, 90, 1, false},                  // average above 130
      {"mpeg", 2, 25, 0, 0, 0, 0, 25, 0, false},                    // no rate at all
      {"mov,mp4,m4a,3gp,3g2,mj2", 27, 50, 1, 25, 1, 0, 50, 1, false},  // only kinds 4 to 6
  };
  for (const TRateCase& c : cases) {
    SCOPED_TRACE(std::string(c.Format) + " " + std::to_string(c.RateNum) + "/" + std::to_string(c.RateDen));
    TFakeMedia fake;
    fake.FormatName = c.Format;
    fake.Record.CodecCode = c.Codec;
    fake.Record.RateNum = c.RateNum;
    fake.Record.RateDen = c.RateDen;
    fake.Record.AvgRateNum = c.AvgNum;
    fake.Record.AvgRateDen = c.AvgDen;
    fake.Record.TicksPerFrame = c.Ticks;
    fake_wrapper::Next() = &fake;
    TLvxMediaRecord* m = Dll->OpenMedia("qwe", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->RateNum, c.WantNum);
    EXPECT_EQ(m->RateDen, c.WantDen);
    EXPECT_EQ(VideoDataOf(m)->RateUntrusted, c.Untrusted);
    if (c.WantDen == 0) {
      EXPECT_EQ(m->MediaFrameCount, 0);
    }
    Dll->CloseMedia(m);
  }
  fake_wrapper::Next() = nullptr;
}

TEST_F(FakeDll, ContainerKindFrameCountStartAndAspect) {
  const std::pair<const char*, uint8_t> kinds[] = {
      {"avi", kContainerAvi},   {"matroska", kContainerMatroska}, {"mov,mp4,m4a,3gp,3g2,mj2", kContainerMp4},
      {"mpeg", kContainerMpeg}, {"mpegvideo", kContainerMpeg},    {"flv", kContainerFlv},
      {"mpegts", kContainerMpegTs}, {"matroska,webm", kContainerOther}, {"", kContainerOther}};
  // The whole format name has to match: matroska is a known kind, but matroska,webm falls to the
  // other one.
  for (const auto& [name, kind] : kinds) {
    TFakeMedia fake;
    fake.FormatName = name;
    fake_wrapper::Next() = &fake;
    TLvxMediaRecord* m = Dll->OpenMedia("qwe", nullptr);
    EXPECT_EQ(VideoDataOf(m)->ContainerKind, kind) << name;
    Dll->CloseMedia(m);
  }
  Fake.Record.MediaDuration = 10020000;  // 10.02 s at 25 fps
  Fake.Record.StartTime = LVX_NO_PTS;
  Fake.Record.PictureWidth = 1440;
  Fake.Record.PictureHeight = 1080;
  Fake.Record.SampleAspectNum = 0;
  // 10.02 s * 25 fps = 250.5, which counts as 251 frames. The missing start time becomes 0, and
  // the sample aspect numerator 0 is replaced by a ratio, 64:36 for this picture size. The audio
  // buffer waits for OpenAudio.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Media->MediaFrameCount, 251);
  EXPECT_EQ(Media->StartTime, 0);
  EXPECT_EQ(Media->SampleAspectNum, 64);
  EXPECT_EQ(Media->SampleAspectDen, 36);
  EXPECT_EQ(Media->AudioBuffer, nullptr);
}

TEST_F(FakeDll, MediaWithoutStreamsIsClosed) {
  Fake.Record.VideoStream = -1;
  Fake.Record.AudioStream = -1;
  // OpenMedia closes the media itself and returns null, so the fixture's destructor has nothing
  // left to close.
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Fake.Closes, 1);
}

// ---- video seeking ---------------------------------------------------------------------------

TEST_F(FakeDll, NextFrameDecodesOneWithoutSeeking) {
  ASSERT_NE(Open(), nullptr);
  StandOn(120);
  EXPECT_EQ(SeekTo(121), 121);
  EXPECT_EQ(Fake.Decodes, 1);
  EXPECT_TRUE(Fake.Seeks.empty());
  EXPECT_EQ(Buffer.Reserved, 121);
}

TEST_F(FakeDll, TenAheadDecodesTenWithoutSeeking) {
  ASSERT_NE(Open(), nullptr);
  StandOn(120);
  EXPECT_EQ(SeekTo(130), 130);
  // Stepping ten frames on must not go through a seek, which would land on the keyframe 100 and
  // decode 31 frames, 100 to 130.
  EXPECT_EQ(Fake.Decodes, 10);
  EXPECT_TRUE(Fake.Seeks.empty());
  EXPECT_EQ(Buffer.Reserved, 130);
}

TEST_F(FakeDll, BackwardsSeeksToTheKeyframeAndSteps) {
  ASSERT_NE(Open(), nullptr);
  StandOn(180);
  EXPECT_EQ(SeekTo(123), 123);
  ASSERT_EQ(Fake.Seeks.size(), 1u);
  EXPECT_EQ(Fake.Seeks[0].Flags, 9);
  EXPECT_EQ(Fake.Seeks[0].Time, 123);
  EXPECT_EQ(Fake.FlushVideos, 1);
  EXPECT_EQ(Fake.Decodes, 24);  // 100 to 123
  EXPECT_EQ(Buffer.Reserved, 123);
  EXPECT_EQ(Media->CurrentFrame, 123);
}

TEST_F(FakeDll, LandingPastTheFrameTriesFurtherBack) {
  // The first seek lands 10 frames late (the index is off): the next starts 20 earlier.
  ASSERT_NE(Open(), nullptr);
  Fake.Land = [](int64_t time, int32_t) { return time >= 200 ? int32_t(time) + 10 : int32_t(time) / 50 * 50; };
  // 205 lands on 215, which is too late. The second try asks for 185, lands on 150 and steps on
  // from there to 205.
  EXPECT_EQ(SeekTo(205), 205);
  ASSERT_EQ(Fake.Seeks.size(), 2u);
  EXPECT_EQ(Fake.Seeks[1].Time, 185);
  EXPECT_EQ(Buffer.Reserved, 205);
}

TEST_F(FakeDll, FarLandingFallsBackToAForwardSeek) {
  // Backward seeks land at the start (a file without an index): 21 tries, then a forward seek.
  Fake.Frames = 2000;
  ASSERT_NE(Open(), nullptr);
  Fake.Land = [](int64_t time, int32_t flags) { return flags == 9 ? 0 : int32_t(time) / 50 * 50; };
  // Landing on 0 leaves 1234 frames to step, so a forward seek is tried: it lands on 1200, and
  // stepping does the rest.
  EXPECT_EQ(SeekTo(1234), 1234);
  ASSERT_EQ(Fake.Seeks.size(), 2u);  // r = 0 is not past f: one backward try
  EXPECT_EQ(Fake.Seeks[1].Flags, 4);
  EXPECT_EQ(Buffer.Reserved, 1234);
  // A forward seek that lands past the frame reports the frame reached.
  ResetCounts();
  Fake.Land = [](int64_t, int32_t flags) { return flags == 9 ? 0 : 1600; };
  // The fallback does not step back, so the caller gets 1600 and must use the returned number, not
  // the one asked for.
  EXPECT_EQ(SeekTo(1500), 1600);
  EXPECT_EQ(Media->CurrentFrame, 1600);
  EXPECT_EQ(Buffer.Reserved, 1600);
}

TEST_F(FakeDll, HeldFrameIsNotDecodedAgain) {
  ASSERT_NE(Open(), nullptr);
  StandOn(77);
  EXPECT_EQ(SeekTo(77), 77);
  EXPECT_EQ(Fake.Decodes, 0);
  EXPECT_TRUE(Fake.Seeks.empty());
  // Another buffer gets the picture decoded into it.
  TLvxFrameBuffer other{};
  // The same frame number with a different buffer must decode again; skipping it would leave that
  // buffer without the picture.
  EXPECT_EQ(Dll->SeekToFrame(Media, 77, false, &other, 0), 77);
  EXPECT_EQ(other.Reserved, 77);
}

TEST_F(FakeDll, LoopsEndAtTheLastFrameAndAtFailures) {
  Fake.Frames = 100;
  ASSERT_NE(Open(), nullptr);
  StandOn(90);
  EXPECT_EQ(SeekTo(99), 99);     // the last
  EXPECT_EQ(SeekTo(100), -1);    // the next one does not exist
  EXPECT_EQ(SeekTo(150), 99);    // beyond the end: the last frame reached
  EXPECT_EQ(Buffer.Reserved, 99);
  Fake.FailDecodeFrom = 60;
  // Going back from 99 starts at an earlier keyframe and steps up to 59, the last frame that
  // decodes. The two requests after it show that a failure leaves the media usable.
  EXPECT_EQ(SeekTo(70), 59);     // stepping stops at the failure
  EXPECT_EQ(SeekTo(0), 0);
  EXPECT_EQ(SeekTo(20), 20);
}

TEST_F(FakeDll, FrameZeroFlushesAndSeeksToTheStart) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(SeekTo(0), 0);
  ASSERT_EQ(Fake.Seeks.size(), 1u);
  EXPECT_EQ(Fake.Seeks[0].Flags, 9);
  EXPECT_EQ(Fake.Seeks[0].Time, 0);
  EXPECT_EQ(Fake.Decodes, 1);
  StandOn(300);
  EXPECT_EQ(SeekTo(0), 0);
  EXPECT_EQ(Buffer.Reserved, 0);
}

TEST_F(FakeDll, ExactSeekDecodesOneAfterTheKeyframe) {
  ASSERT_NE(Open(), nullptr);
  // With the exact flag true, no stepping follows the seek: the result is the decoded keyframe
  // 100, while CurrentFrame holds the 130 asked for.
  EXPECT_EQ(Dll->SeekToFrame(Media, 130, true, &Buffer, 0), 100);
  EXPECT_EQ(Fake.Decodes, 1);
  EXPECT_EQ(Media->CurrentFrame, 130);
}

TEST_F(FakeDll, MpegProgramStreamDecodesFromTheStartBeforeItsFirstFrame) {
  Fake.FormatName = "mpeg";
  Fake.Record.CodecCode = 2;
  ASSERT_NE(Open(), nullptr);
  VideoDataOf(Media)->FirstFrameIndex = 3;
  // Frame 1 comes before the first frame index 3, so pictures 0 and 1 are decoded from the start.
  // CurrentFrame is then one behind the returned 1.
  EXPECT_EQ(SeekTo(1), 1);
  EXPECT_EQ(Fake.Decodes, 2);
  EXPECT_EQ(Media->CurrentFrame, 0);
}

TEST_F(FakeDll, UntrustedRateSeeksByTimestampsAndStopsAtTheEnd) {
  // 500 fps announced, 25 real: frame timestamps 20 apart in a 1/500 time base.
  Fake.FormatName = "mpegts";
  Fake.Record.CodecCode = 27;
  Fake.Record.RateNum = 500;
  Fake.Record.VideoTimeBaseDen = 500;
  Fake.Frames = 50;
  for (int i = 0; i < Fake.Frames; ++i) Fake.Pts.push_back(int64_t(i) * 20);
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(VideoDataOf(Media)->RateUntrusted);
  // At 500 fps in a 1/500 time base, frame numbers equal timestamps, and picture i stands at 20 *
  // i. A request returns the first timestamp strictly past it: 410 and 415 give 420, but 420
  // itself gives 440. The last picture is at 49 * 20 = 980.
  EXPECT_EQ(SeekTo(410), 420);  // the first picture past 410
  ResetCounts();
  EXPECT_EQ(SeekTo(415), 420);  // still that picture
  EXPECT_EQ(Fake.Decodes, 0);
  EXPECT_EQ(SeekTo(420), 440);  // the next one
  EXPECT_EQ(Fake.Decodes, 1);
  EXPECT_EQ(SeekTo(5000), 980);  // past the last: the last picture, no endless decoding
  Fake.FailDecodeFrom = 0;
  EXPECT_EQ(SeekTo(100), -1);
}

TEST_F(FakeDll, ProbeCodec) {
  int32_t order = -1;
  Fake.FormatName = "mpegts";
  Fake.Interlaced = {0, 1};
  ASSERT_NE(Open(), nullptr);
  // The probe stops at the first interlaced picture, here the second, and gives up after three.
  // CurrentFrame has to be -1 afterwards because the decoding moved the position, so the next
  // request cannot take the old one for granted.
  EXPECT_TRUE(Dll->ProbeCodec(Media, order));
  EXPECT_EQ(order, 1);
  EXPECT_EQ(Fake.Decodes, 2);
  EXPECT_EQ(Media->CurrentFrame, -1);
  Fake.Interlaced = {};
  ResetCounts();
  EXPECT_FALSE(Dll->ProbeCodec(Media, order));
  EXPECT_EQ(Fake.Decodes, 3);
  EXPECT_EQ(order, 0);
  VideoDataOf(Media)->ContainerKind = kContainerAvi;
  ResetCounts();
  EXPECT_FALSE(Dll->ProbeCodec(Media, order));
  EXPECT_EQ(Fake.Decodes, 0);
  Media->CodecName = "Orvane_ITFA";
  EXPECT_TRUE(Dll->ProbeCodec(Media, order));
  EXPECT_EQ(order, 1);
}

// ---- audio -----------------------------------------------------------------------------------

TEST_F(FakeDll, OpenAudioSeeksToTheBeginningAndAllocatesTheBuffer) {
  Fake.Record.StartTime = 1400000;  // 1.4 s
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Dll->OpenAudio(Media, 0), 1);
  ASSERT_FALSE(Fake.Seeks.empty());
  EXPECT_EQ(Fake.Seeks.back().Flags, 8);
  EXPECT_EQ(Fake.Seeks.back().Time, 1400);  // the start, in the 1/1000 audio time base
  ASSERT_NE(Media->AudioBuffer, nullptr);
  EXPECT_EQ(Dll->NextAudioFrame(Media), 4096);
  TLvxAudioInfo info{};
  Dll->GetAudioInfo(Media, 0, info);
  EXPECT_EQ(info.BitsPerSample, 16);
  Dll->CloseAudio(Media);
  EXPECT_EQ(Media->AudioBuffer, nullptr);
}

TEST_F(FakeDll, AudioSeekModes) {
  ASSERT_NE(Open(), nullptr);
  // The first audio seek finds out which method the file supports and stores it in AudioSeekMode:
  // 2 seeks directly, 1 searches by stepping back.
  Dll->SeekAudioMs(Media, 5000);
  ASSERT_EQ(Fake.Seeks.size(), 2u);  // the probe to 0, then the direct seek
  EXPECT_EQ(Fake.Seeks[1].Time, 5000);
  EXPECT_EQ(VideoDataOf(Media)->AudioSeekMode, 2);
  EXPECT_EQ(Fake.Flushes, 1);
  // A failing direct seek chooses the step-back search.
  TFakeMedia fake;
  fake.DirectSeekResult = -1;
  fake.AudioPts = {0, 100, 200};
  fake_wrapper::Next() = &fake;
  TLvxMediaRecord* m = Dll->OpenMedia("qwe", nullptr);
  Dll->SeekAudioMs(m, 150);
  EXPECT_EQ(VideoDataOf(m)->AudioSeekMode, 1);
  EXPECT_EQ(fake.Seeks.back().Flags, 0);
  // Stream -1 names no stream; times then count in microseconds, so 1000 ms is 1,000,000.
  EXPECT_EQ(fake.Seeks.back().Stream, -1);
  Dll->CloseMedia(m);
}

struct TAudioSearchCase {
  // Pts lists the packet timestamps the fake plays; Stuck makes them stop advancing. WantPts is
  // the last timestamp read when the search ends.
  const char* What;
  std::vector<int64_t> Pts;
  bool Stuck;
  int64_t Ms;
  int WantSeeks;
  int64_t WantPts;
};

TEST_F(FakeDll, StepBackAudioSearchEnds) {
  const TAudioSearchCase cases[] = {
      {"lands on the target", {0, 100, 200, 300, 400}, false, 300, 1, 300},
      {"steps forward to the target", {0, 1000, 2000, 3000}, false, 1500, 1, 2000},
      {"stops at the end", {0, 100, 200}, false, 900, 1, 200},
      {"stops without progress", {0, 100, 200}, true, 150, 1, 100},
      {"no packets: no value", {}, false, 500, 1, LVX_NO_PTS},
  };
  for (const TAudioSearchCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeMedia fake;
    fake.FormatName = "matroska";
    fake.AudioPts = c.Pts;
    fake.AudioPtsStuck = c.Stuck;
    fake_wrapper::Next() = &fake;
    TLvxMediaRecord* m = Dll->OpenMedia("qwe", nullptr);
    Dll->SeekAudioMs(m, c.Ms);
    EXPECT_EQ(int(fake.Seeks.size()), c.WantSeeks);
    EXPECT_EQ(fake.LastPts, c.WantPts);
    // Bounds the forward steps: with a timestamp that stays at 100 and a target of 150, waiting
    // for progress would not end.
    EXPECT_LE(fake.AfterAudioSeeks, 10);
    Dll->CloseMedia(m);
  }
  fake_wrapper::Next() = nullptr;
}

TEST_F(FakeDll, StepBackAudioSearchStepsBackAtMost101Times) {
  // Every landing is late: the time shrinks by 1 % a try, 101 tries in all.
  Fake.FormatName = "matroska";
  Fake.AudioPts = {5000};
  ASSERT_NE(Open(), nullptr);
  Dll->SeekAudioMs(Media, 1000);
  // The one packet, at 5000, is past the target of 1000, so no landing is early enough. Try k asks
  // for 1,000,000 * 0.99^k; the last one, k = 100, is about 366,032.
  EXPECT_EQ(Fake.Seeks.size(), 101u);
  EXPECT_NEAR(double(Fake.Seeks.back().Time), 1000000 * std::pow(0.99, 100), 1);
}

// ---- loading ---------------------------------------------------------------------------------

TEST(FFMpegDllLoading, OnlyTheInstalledWrapperLoads) {
  for (const char16_t* refused : {u"/tmp/lvxffmpeg.so", u"C:\\Show\\FFmpeg.dll", u"..\\Common\\other.dll",
                                  u"lvxffmpeg.so"}) {
    // A throwing constructor leaves no object, so nothing needs freeing here. A bare file name is
    // refused too, since it would leave the choice of folder to the system's search.
    EXPECT_THROW(new TFFMpegDll(WideString(refused)), Exception);
  }
  EXPECT_EQ(InstalledLibraryPath("lvxffmpeg.so"), LVX_TEST_FFMPEG_WRAPPER);
  for (const WideString& accepted : {WideString(), WideString(u"..\\Common\\FFmpeg.dll"),
                                     WideString(u"..\\common\\ffmpeg.DLL"), Utf8ToUtf16(LVX_TEST_FFMPEG_WRAPPER)}) {
    auto* dll = new TFFMpegDll(accepted);
    EXPECT_NE(dll->Exports.CreateVideoAudioFile, nullptr);
    FreeObject(dll);
  }
}

TEST(FFMpegDllLoading, SharedInstanceIsCounted) {
  TFFMpegDll* a = AcquireFFMpegDll(u"");
  TFFMpegDll* b = AcquireFFMpegDll(u"/elsewhere/ignored.so");  // the instance exists already
  EXPECT_EQ(a, b);
  // Release takes the variable by reference and sets it to null, while a, the same object, stays
  // valid until its own release.
  ReleaseFFMpegDll(b);
  EXPECT_EQ(b, nullptr);
  ReleaseFFMpegDll(a);
}

// ---- the real wrapper ------------------------------------------------------------------------

struct RealClip : testing::Test {
  TTempFolder Folder;
  TFFMpegDll* Dll = AcquireFFMpegDll(u"");
  TMemoryStream* Stream = new TMemoryStream;
  TLvxMediaRecord* Media = nullptr;
  TLvxFrameBuffer* Buffer = nullptr;

  // Order matters: the wrapper frees its own buffer, the media goes before the Stream it reads
  // from, and the shared instance is released last because the calls above need it.
  ~RealClip() override {
    if (Buffer) Dll->Exports.FreeBuffer(Buffer);
    if (Media) Dll->CloseMedia(Media);
    FreeObject(Stream);
    ReleaseFFMpegDll(Dll);
  }
  bool Open(const TClipSpec& spec, const char* name) {
    const std::string path = Folder.Posix(name);
    if (!MakeClip(path, spec)) return false;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stream->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(bytes.size()), 0);
    // Writing leaves the position at the end, and the media must read from the beginning.
    Stream->SetPosition(0);
    Media = Dll->OpenMedia(AnsiString("qwe") + name, Stream);
    // Sound-only clips have no video stream and leave Buffer null, so Shown must not be called for
    // them.
    if (Media && Media->VideoStream >= 0) Buffer = Dll->Exports.AllocBuffer(Media, LVX_PIXEL_YUV420P);
    return Media != nullptr;
  }
  int Shown() const { return ClipFrameIndex(Buffer->Planes[0], Buffer->LineSizes[0], Buffer->Width); }
};

TEST_F(RealClip, SeekToFrameIsFrameAccurate) {
  TClipSpec spec;
  spec.Frames = 500;
  spec.Gop = 50;
  ASSERT_TRUE(Open(spec, ".avi"));
  EXPECT_EQ(VideoDataOf(Media)->ContainerKind, kContainerAvi);
  EXPECT_EQ(Media->MediaFrameCount, 500);
  // Mixes the ways a request can relate to the position: the next frame (37, 38), a short way back
  // (38, 20), a long jump (20, 460), the return to 0, the last frame, 499, and 250, which is a
  // keyframe with a Gop of 50.
  const int32_t steps[] = {0, 1, 2, 12, 37, 38, 20, 460, 461, 35, 0, 499, 3, 250};
  for (int32_t f : steps) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Dll->SeekToFrame(Media, f, false, Buffer, 0), f);
    EXPECT_EQ(Shown(), f % 256);
  }
}

TEST_F(RealClip, AudioThroughTheInterface) {
  TClipSpec spec;
  spec.Codec = "";
  spec.AudioCodec = "pcm_s16le";
  spec.Container = "wav";
  spec.Frames = 50;  // two seconds
  ASSERT_TRUE(Open(spec, ".wav"));
  ASSERT_EQ(Dll->OpenAudio(Media, 0), 1);
  int64_t total = 0;
  for (int32_t n; (n = Dll->NextAudioFrame(Media)) > 0;) {
    EXPECT_LE(n, LVX_AUDIO_BUFFER_BYTES);
    total += n;
  }
  // Two seconds of 44,100 samples at 4 bytes, two channels of 16 bits: 352,800 bytes.
  EXPECT_EQ(total, 2 * 44100 * 4);
  Dll->SeekAudioMs(Media, 1000);
  int64_t rest = 0;
  for (int32_t n; (n = Dll->NextAudioFrame(Media)) > 0;) rest += n;
  // One second is left. The seek may land a little off, so the check allows 4096 samples of 4
  // bytes either way.
  EXPECT_NEAR(double(rest), 44100 * 4, 4096 * 4);
  Dll->CloseAudio(Media);
}

}  // namespace

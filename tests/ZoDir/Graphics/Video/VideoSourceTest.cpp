// Video sources: opening rules, the aspect and grey tables, the copy into frame images and
// bitmaps on a scripted wrapper, and decoded pictures of generated clips through the real one.
#include "ZoDir/Graphics/Video/winVideoSource.h"
#include "ZoDir/Graphics/Video/LvxVideoExtractor.h"
#include "FakeWrapper.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/ovPixelFormat.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/MemoryFrameImage.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Buffers with pixels: every decoded picture has its frame index in each Y byte, 128 in U and V,
// and (in RGB) the bytes index, index + 1, index + 2.
TLvxFrameBuffer* AllocPixels(TLvxMediaRecord* m, int32_t format) {
  auto* b = new TLvxFrameBuffer{};
  b->Width = m->PictureWidth;
  b->Height = m->PictureHeight;
  b->PixelFormat = format;
  const int32_t w = m->PictureWidth, h = m->PictureHeight;
  if (format == LVX_PIXEL_RGB24) {
    b->LineSizes[0] = 3 * w;
    // The parentheses zero the memory. Rows are packed without padding, which Paint relies on when
    // it fills a plane in one run.
    b->Planes[0] = new uint8_t[size_t(3 * w * h)]();
  } else {
    b->LineSizes[0] = w;
    b->LineSizes[1] = b->LineSizes[2] = w / 2;
    b->Planes[0] = new uint8_t[size_t(w * h)]();
    // The additional row covers odd heights: a picture of 7 rows has 7 / 2 + 1 = 4 chroma rows.
    b->Planes[1] = new uint8_t[size_t(w / 2 * (h / 2 + 1))]();
    b->Planes[2] = new uint8_t[size_t(w / 2 * (h / 2 + 1))]();
  }
  return b;
}
void FreePixels(TLvxFrameBuffer* b) {
  // An RGB buffer has one plane only; the others are still null from the value initialisation, and
  // delete[] ignores null.
  for (uint8_t* p : b->Planes) delete[] p;
  delete b;
}
void Paint(TLvxFrameBuffer* b, int32_t index) {
  const size_t n = size_t(b->Width * b->Height);
  if (b->PixelFormat == LVX_PIXEL_RGB24) {
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < 3; ++c) b->Planes[0][3 * i + c] = uint8_t(index + int32_t(c));
    return;
  }
  std::memset(b->Planes[0], index, n);
  // Writes Height / 2 chroma rows, so the additional row from AllocPixels keeps its zeros.
  std::memset(b->Planes[1], 128, size_t(b->Width / 2 * (b->Height / 2)));
  std::memset(b->Planes[2], 128, size_t(b->Width / 2 * (b->Height / 2)));
}
// Lets the scripted decode choose the frame, then paints the index it left in Reserved. After a
// failed decode the buffer keeps its former pixels.
int32_t DecodePixels(TLvxMediaRecord* m, TLvxFrameBuffer* b, int32_t extra) {
  const int32_t r = fake_wrapper::GetNextVideoFrame(m, b, extra);
  if (r) Paint(b, b->Reserved);
  return r;
}
// Global because the export table takes plain function pointers, which carry no state; the
// fixture's constructor sets it back to 0.
int gConverts = 0;
int32_t ConvertPixels(TLvxMediaRecord*, TLvxFrameBuffer* s, TLvxFrameBuffer* t, int32_t, int32_t) {
  ++gConverts;
  t->Reserved = s->Reserved;
  // Paint goes by the target's own pixel format, so the two format arguments can be ignored.
  Paint(t, s->Reserved);
  return 1;
}

// A 24-bit scan-line bitmap over rows of its own.
struct TBitmap24 {
  std::vector<uint8_t> Bytes;
  TOwned<TSysBitmap> Bitmap;
  // The bitmap's rows point into Bytes, which therefore must not be resized. Bytes is declared
  // first and so is destroyed after the bitmap.
  TBitmap24(int32_t w, int32_t h) : Bytes(size_t(3 * w * h)) {
    TScanLines rows;
    for (int32_t y = 0; y < h; ++y) rows.push_back(Bytes.data() + 3 * w * y);
    Bitmap.reset(new TSysBitmap(SIZE{w, h}, rows, pfR8G8B8));
  }
};

struct FakeSource : testing::Test {
  TFakeMedia Fake;
  TFFMpegDll* Dll = nullptr;
  TLogCapture Log;

  FakeSource() {
    TFFMpegExports e = fake_wrapper::Exports();
    // Both allocators change together with FreeBuffer: FreePixels deletes the planes and expects
    // them to come from AllocPixels. The table has to be complete before TFFMpegDll is built from
    // it.
    e.AllocBuffer = e.AllocBufferWithData = AllocPixels;
    e.FreeBuffer = FreePixels;
    e.GetNextVideoFrame = DecodePixels;
    e.ConvertFrame = ConvertPixels;
    Dll = new TFFMpegDll(e);
    Fake.Record.PictureWidth = 16;
    Fake.Record.PictureHeight = 8;
    Fake.Frames = 100;
    // 100 frames at the default 25 per second are 4 s, kept in step with Frames.
    Fake.Record.MediaDuration = 4000000;
    gConverts = 0;
  }
  // Tests free their source first, because it was opened through this Dll.
  ~FakeSource() override { FreeObject(Dll); }
  // The source over the fake media, or null; the stream is owned.
  TWinVideoSource* Open(TStream* stream = new TMemoryStream) {
    // Set for the length of this one call; any other open finds null and fails.
    fake_wrapper::Next() = &Fake;
    TFrameSource* s = CreateWinVideoSource(stream, true, u"qwe.avi", Dll);
    fake_wrapper::Next() = nullptr;
    return static_cast<TWinVideoSource*>(s);
  }
};

class TFreedStream : public TMemoryStream {
  LVX_CLASS(TFreedStream)
public:
  explicit TFreedStream(int* freed) : FFreed(freed) {}
  void Dispose() override {
    // Counted before the base class runs, so nothing of this object is touched afterwards.
    ++*FFreed;
    TMemoryStream::Dispose();
  }
private:
  int* FFreed;
};

TEST(VideoSourceTables, DisplayAspectBySampleAspect) {
  // Only the numerator of the sample aspect is looked up.
  for (int32_t n : {8, 10, 16, 59, 256}) EXPECT_EQ(DisplayAspectOf(n), kAspect4x3) << n;
  for (int32_t n : {32, 40, 64, 118}) EXPECT_EQ(DisplayAspectOf(n), kAspect16x9) << n;
  // The match is exact and not by range: 64 is in the table, while its neighbour 65 falls back to
  // square.
  for (int32_t n : {0, 1, 12, 65}) EXPECT_EQ(DisplayAspectOf(n), kAspectSquare) << n;
}

TEST(VideoSourceFactoryHook, OpensThroughTheInstalledFactory) {
  ASSERT_NE(VideoSourceFactory, nullptr);  // installed at start-up
  int freed = 0;
  // Kept to be put back below. The checks in between are EXPECTs, which go on after a failure; an
  // ASSERT would return early and leave later tests without a factory.
  const TVideoSourceFactory saved = VideoSourceFactory;
  VideoSourceFactory = nullptr;
  EXPECT_EQ(OpenVideoSource(new TFreedStream(&freed), true, u"a.avi"), nullptr);
  EXPECT_EQ(freed, 1);  // an owned stream is not left behind
  VideoSourceFactory = saved;
  EXPECT_EQ(CreateWinVideoSource(nullptr, true, u"a.avi"), nullptr);
}

TEST_F(FakeSource, InformationBlock) {
  Fake.Record.SampleAspectNum = 64;
  Fake.Record.SampleAspectDen = 45;
  Fake.Record.RateNum = 30000;
  Fake.Record.RateDen = 1001;
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  const TFrameSourceInfo& i = s->Info();
  EXPECT_EQ(i.FrameWidth, 16);
  EXPECT_EQ(i.FrameHeight, 8);
  EXPECT_EQ(i.DisplayAspect, kAspect16x9);
  EXPECT_DOUBLE_EQ(i.FrameRate, 30000.0 / 1001.0);
  // The exact count is left open: 4 s at 30000 / 1001 are about 119.88 frames, so it would depend
  // on the rounding.
  EXPECT_GT(i.FrameCount, 0);
  EXPECT_EQ(s->LastFrame(), -1);
  FreeObject(s);
}

TEST_F(FakeSource, MediaThatIsNoVideoIsNeverReturned) {
  struct TCase {
    const char* What;
    void (*Spoil)(TLvxMediaRecord&);
  };
  // Each case spoils one field of a record that is otherwise accepted, so the refusal can only
  // come from that field.
  const TCase cases[] = {
      {"no video stream", [](TLvxMediaRecord& r) { r.VideoStream = -1; }},
      {"rate denominator 0", [](TLvxMediaRecord& r) { r.RateDen = 0; }},
      {"rate 0", [](TLvxMediaRecord& r) { r.RateNum = 0; }},
      {"unknown duration", [](TLvxMediaRecord& r) { r.MediaDuration = 0; }},
      {"picture too wide", [](TLvxMediaRecord& r) { r.PictureWidth = 8193; }},
      {"no picture", [](TLvxMediaRecord& r) { r.PictureHeight = 0; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeMedia fake;
    fake.Record.PictureWidth = 16;
    fake.Record.PictureHeight = 8;
    c.Spoil(fake.Record);
    int freed = 0;
    fake_wrapper::Next() = &fake;
    EXPECT_EQ(CreateWinVideoSource(new TFreedStream(&freed), true, u"qwe.avi", Dll), nullptr);
    fake_wrapper::Next() = nullptr;
    // A refused media must give back both things it was passed or had opened, each exactly once:
    // the owned stream and the media record.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(fake.Closes, 1);
  }
  int freed = 0;  // a media that does not open at all
  // Next() is null again, so there is no record to close, but the stream still has to go.
  EXPECT_EQ(CreateWinVideoSource(new TFreedStream(&freed), true, u"qwe.avi", Dll), nullptr);
  EXPECT_EQ(freed, 1);
}

TEST_F(FakeSource, SameFrameTwiceDecodesOnceAndCopiesTwice) {
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(16, 8));
  ASSERT_TRUE(s->GetFrame(10, image.Get()));
  // Taken after the first call, since that one may decode its way up to frame 10 from an earlier
  // keyframe.
  const int decodes = Fake.Decodes;
  // Wiped so that the 10 read below can only come from the second copy.
  std::fill(image->Planes[0].begin(), image->Planes[0].end(), 0);
  ASSERT_TRUE(s->GetFrame(10, image.Get()));
  EXPECT_EQ(Fake.Decodes, decodes);
  EXPECT_EQ(image->Changes, 2);
  EXPECT_EQ(image->Y(3, 7), 10);
  ASSERT_TRUE(s->GetFrame(11, image.Get()));  // the next frame: one decode
  EXPECT_EQ(Fake.Decodes, decodes + 1);
  EXPECT_EQ(image->Y(0, 0), 11);
  EXPECT_EQ(image->Locks, image->Unlocks);
  FreeObject(s);
}

TEST_F(FakeSource, OddHeightLeavesTheLastRowUnwritten) {
  Fake.Record.PictureHeight = 7;
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(16, 7));
  ASSERT_TRUE(s->GetFrame(5, image.Get()));
  // Rows are copied in pairs: 7 / 2 = 3 pairs fill rows 0 to 5, and row 6 keeps the value the
  // image was created with.
  EXPECT_EQ(image->Y(15, 5), 5);
  EXPECT_EQ(image->Y(0, 6), TMemoryFrameImage::kUnwritten);
  EXPECT_EQ(image->Planes[1][0], 128);
  FreeObject(s);
}

TEST_F(FakeSource, GreyFormThroughTheTable) {
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  // Table entries are 5-6-5 pixels. Luma 0 becomes grey 16, stored as 16 / 8 = 2 and 16 / 4 = 4;
  // luma 255 becomes 235, stored as 29 and 58.
  EXPECT_EQ(s->GreyTable()[0], (2 << 11) | (4 << 5) | 2);       // grey 16
  EXPECT_EQ(s->GreyTable()[255], (29 << 11) | (58 << 5) | 29);  // grey 235
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(16, 8));
  image->GreyForm = true;
  ASSERT_TRUE(s->GetFrame(7, image.Get()));
  EXPECT_EQ(image->Grey(4, 7), s->GreyTable()[7]);
  EXPECT_EQ(image->Planes[0][0], TMemoryFrameImage::kUnwritten);  // the colour planes stay
  FreeObject(s);
}

TEST_F(FakeSource, NativeFormatIsConvertedAndLockFailuresUnlock) {
  // With this native format the picture has to pass through ConvertFrame once before it can be
  // copied.
  Fake.Record.NativePixelFormat = 5;
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(16, 8));
  ASSERT_TRUE(s->GetFrame(3, image.Get()));
  EXPECT_EQ(gConverts, 1);
  EXPECT_EQ(image->Y(1, 1), 3);
  // Frame 3 is already decoded, so the second call goes straight to the copy, where locking a
  // plane now fails. Locks taken before that must be undone, and the image must not count as
  // changed.
  image->FailPlane = 2;
  EXPECT_FALSE(s->GetFrame(3, image.Get()));
  EXPECT_EQ(image->Locks, image->Unlocks);
  EXPECT_EQ(image->Changes, 1);
  FreeObject(s);
}

TEST_F(FakeSource, FailedDecodeLogsAndIsTriedAgain) {
  // The very first decode fails, and opening still succeeds: it does not depend on a decoded
  // picture.
  Fake.FailDecodeFrom = 0;
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(16, 8));
  EXPECT_FALSE(s->GetFrame(20, image.Get()));
  EXPECT_TRUE(Log.Contains("GetFrame Error"));
  // The failed frame must not be remembered as the current one, or the second request would copy
  // an old picture instead of decoding.
  EXPECT_EQ(s->LastFrame(), -1);
  EXPECT_EQ(image->Changes, 0);
  Fake.FailDecodeFrom = -1;
  const int decodes = Fake.Decodes;
  EXPECT_TRUE(s->GetFrame(20, image.Get()));  // asked again, decoded again
  EXPECT_GT(Fake.Decodes, decodes);
  EXPECT_EQ(image->Y(0, 0), 20);
  FreeObject(s);
}

TEST_F(FakeSource, Frame24SwapsToBlueGreenRed) {
  TWinVideoSource* s = Open();
  ASSERT_NE(s, nullptr);
  TBitmap24 bitmap(16, 8);
  TSysBitmap* sys = bitmap.Bitmap.get();
  ASSERT_TRUE(s->GetFrame24(9, sys));
  // The last pixel of the last row is read, so the copy has to cover the whole bitmap.
  EXPECT_EQ(sys->Row24(7)[15], (TFColor{11, 10, 9}));  // R 9, G 10, B 11
  FreeObject(s);
}

// ---- the real wrapper ------------------------------------------------------------------------

struct RealSource : testing::Test {
  TTempFolder Folder;
  TWinVideoSource* Source = nullptr;
  ~RealSource() override { FreeObject(Source); }
  // Makes the clip on disk, reads it whole into a memory stream and opens that through the
  // installed factory. False means that the clip could not be made or was not accepted.
  bool Open(const TClipSpec& spec, const char* name) {
    const std::string path = Folder.Posix(name);
    if (!MakeClip(path, spec)) return false;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* stream = new TMemoryStream;
    stream->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(bytes.size()), 0);
    // Back to the first byte after writing, so that opening reads from the start.
    stream->SetPosition(0);
    Source = static_cast<TWinVideoSource*>(OpenVideoSource(stream, true, Utf8ToUtf16(std::string("qwe") + name)));
    return Source != nullptr;
  }
};

TEST_F(RealSource, DecodedFramesShowTheirIndex) {
  TClipSpec spec;
  spec.Frames = 120;
  spec.Gop = 25;
  ASSERT_TRUE(Open(spec, ".avi"));
  EXPECT_EQ(Source->Info().FrameWidth, 128);
  EXPECT_EQ(Source->Info().FrameCount, 120);
  EXPECT_DOUBLE_EQ(Source->Info().FrameRate, 25.0);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(128, 32));
  // The order mixes the ways to reach a frame: one after another, a jump ahead, one step back, the
  // last frame and a long way back.
  for (int32_t f : {0, 1, 2, 30, 29, 119, 60}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(Source->GetFrame(f, image.Get()));
    EXPECT_EQ(ClipFrameIndex(image->Planes[0].data(), 128, 128), f);
  }
  TBitmap24 bitmap(128, 32);
  TSysBitmap* sys = bitmap.Bitmap.get();
  ASSERT_TRUE(Source->GetFrame24(77, sys));
  // a white block of the pattern (bit 0 of 77) and a black one (bit 1)
  EXPECT_GT(sys->Row24(8)[7 * 16 + 8].g, 200);
  // 77 is 1001101 in binary. Bit n lies in the 16-pixel block 7 - n, so bit 1, a zero, is read in
  // the middle of block 6, at pixel 6 * 16 + 8 = 104.
  EXPECT_LT(sys->Row24(8)[6 * 16 + 8].g, 50);
}

TEST_F(RealSource, MotionJpegOfOddWidthInMatroska) {
  TClipSpec spec;
  spec.Container = "matroska";
  spec.Codec = "mjpeg";
  // 130 is no multiple of 16 and its half, 65, is odd, so rows and chroma rows end at uneven
  // places.
  spec.Width = 130;
  spec.Height = 34;
  spec.Frames = 30;
  ASSERT_TRUE(Open(spec, ".mkv"));
  EXPECT_EQ(Source->Info().FrameWidth, 130);
  auto image = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(130, 34));
  // Motion JPEG pictures do not depend on each other, so the jump from 29 back to 0 needs no
  // earlier frame.
  for (int32_t f : {5, 6, 29, 0}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(Source->GetFrame(f, image.Get()));
    EXPECT_EQ(ClipFrameIndex(image->Planes[0].data(), 130, 130), f);
  }
}

TEST_F(RealSource, ExtractorServesFramesOfTheClip) {
  TClipSpec spec;
  spec.Frames = 100;
  spec.Gop = 12;
  ASSERT_TRUE(Open(spec, ".avi"));
  TRef<TLvxVideoExtractor> x = TLvxVideoExtractor::Create(Source, true);
  // Cleared so that the fixture's destructor does not free it a second time.
  Source = nullptr;  // the extractor's now
  x->AddImage(new TMemoryFrameImage(128, 32));
  x->AddImage(new TMemoryFrameImage(128, 32));
  // Covers the start, the following frame, a jump ahead, a jump back and, with 3960 ms, frame 99,
  // the last one. Each request waits, so the frame taken must be the exact one.
  for (double ms : {0.0, 40.0, 2000.0, 400.0, 3960.0}) {
    SCOPED_TRACE(ms);
    x->Request(true, ms);
    TVideoFrameRecord r;
    EXPECT_TRUE(x->TakeNearestFrame(r, 25, ms));
    ASSERT_NE(r.FrameImage, nullptr);
    EXPECT_EQ(ClipFrameIndex(static_cast<TMemoryFrameImage*>(r.FrameImage)->Planes[0].data(), 128, 128),
              x->FrameIndexOfTime(ms));
    x->ReturnFrame(r);
  }
  x->Stop();
  x.Reset();
  EXPECT_EQ(WaitForActiveThreads(5000), 0);
}

TEST_F(RealSource, ABrokenFileIsNoSource) {
  auto* stream = new TMemoryStream;
  const char junk[] = "RIFF\x10\0\0\0AVI junk that is not a video";
  // sizeof rather than a string length, because the text contains zero bytes and would be cut at
  // the first of them.
  stream->Write(reinterpret_cast<const uint8_t*>(junk), sizeof junk, int32_t(sizeof junk), 0);
  stream->SetPosition(0);
  EXPECT_EQ(OpenVideoSource(stream, true, u"qwe.avi"), nullptr);
}

}  // namespace

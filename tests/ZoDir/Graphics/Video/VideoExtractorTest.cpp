// The frame extractor: time and index mapping, the pool choices, the next request of a take,
// and the worker serving, failing and stopping over a scripted source.
#include "ZoDir/Graphics/Video/LvxVideoExtractor.h"
#include "tests/fixtures/MemoryFrameImage.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Writes the frame index into every Y byte; frames from FailFrom on fail.
class TScriptedSource : public TFrameSource {
  LVX_CLASS(TScriptedSource)
public:
  TScriptedSource(double rate, int32_t count, std::atomic<int>* freed = nullptr) : FFreed(freed) {
    FInfo.FrameWidth = 4;
    FInfo.FrameHeight = 2;
    FInfo.FrameRate = rate;
    FInfo.FrameCount = count;
  }
  bool GetFrame(int32_t index, TYUVImage* image) override {
    ++Calls;
    // The call has been counted by now, so failing requests show in Calls as well.
    if (FailFrom >= 0 && index >= FailFrom) return false;
    auto* m = static_cast<TMemoryFrameImage*>(image);
    // The index is cut to a byte; the 250 frames used here still have distinct values.
    std::fill(m->Planes[0].begin(), m->Planes[0].end(), uint8_t(index));
    return true;
  }
  bool GetFrame24(int32_t, TSysBitmap*) override { return false; }
  void Dispose() override {
    if (FFreed) ++*FFreed;
    TFrameSource::Dispose();
  }
  // Atomic, as the extractor's worker calls GetFrame while the test thread reads the count and
  // sets FailFrom.
  std::atomic<int> Calls{0};
  std::atomic<int32_t> FailFrom{-1};
private:
  std::atomic<int>* FFreed;
};

TMemoryFrameImage* NewImage() { return new TMemoryFrameImage(4, 2); }

struct Extractor : testing::Test {
  // Only the address of Freed is taken here; its own initialiser runs next, before the extractor
  // is created.
  TScriptedSource* Source = new TScriptedSource(25, 250, &Freed);
  std::atomic<int> Freed{0};
  TRef<TLvxVideoExtractor> X = TLvxVideoExtractor::Create(Source, true);
  // The wait keeps the fixture's members alive until the worker is gone, since disposing of the
  // source still writes to Freed.
  ~Extractor() override {
    X->Stop();
    X.Reset();
    WaitForActiveThreads(5000);
  }
};

TEST_F(Extractor, TimesAndIndexes) {
  const struct {
    double Ms;
    int32_t Frame;
  } cases[] = {{0, 0}, {40, 1}, {20, 0}, {60, 2}, {100, 2}, {19.9, 0}, {1e9, 249}, {9990, 249}, {-500, 0}};
  // A frame lasts 40 ms and halves round to the even frame: 20 ms is 0.5 and gives 0, 60 ms is 1.5
  // and gives 2, 100 ms is 2.5 and gives 2. Results are held within 0 and 249.
  for (const auto& c : cases) EXPECT_EQ(X->FrameIndexOfTime(c.Ms), c.Frame) << c.Ms;
  const auto [a, b] = X->FrameTimeRange(2);
  EXPECT_DOUBLE_EQ(a, 60);
  EXPECT_DOUBLE_EQ(b, 100);
}

TEST(ExtractorPool, NearestAndFarthestEntries) {
  const auto pool = [](std::initializer_list<int32_t> frames) {
    std::vector<TVideoFrameRecord> p;
    // The entries have no image: the choice rests on the frame numbers alone.
    for (int32_t f : frames) p.push_back({nullptr, -2, f});
    return p;
  };
  struct TCase {
    std::vector<TVideoFrameRecord> Pool;
    int32_t Frame, Nearest, Farthest;
  };
  // A tie goes to the lower frame, whatever its slot: 4 and 6 are both one away from 5, and 4 is
  // nearest in either order. A stale entry loses even to a frame 95 away.
  const TCase cases[] = {
      {pool({4, 6}), 5, 0, 1},
      {pool({6, 4}), 5, 1, 0},
      {pool({3, 9}), 5, 0, 1},
      {pool({3, 7}), 5, 0, 1},
      {pool({7, 3}), 5, 1, 0},
      {pool({kStaleFrame, 5}), 5, 1, 0},
      {pool({5, kStaleFrame}), 100, 0, 1},
      {pool({-2, -2}), 0, 1, 0},  // empty images: the later one is taken, the earlier recycled
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Frame);
    EXPECT_EQ(TLvxVideoExtractor::NearestEntry(c.Pool.data(), int32_t(c.Pool.size()), c.Frame), c.Nearest);
    EXPECT_EQ(TLvxVideoExtractor::FarthestEntry(c.Pool.data(), int32_t(c.Pool.size()), c.Frame), c.Farthest);
  }
  EXPECT_EQ(TLvxVideoExtractor::NearestEntry(nullptr, 0, 3), -1);
}

TEST_F(Extractor, TakeRequestsTheFrameOfTheNextTick) {
  // One image: once taken the worker has nothing to decode into, so the request stays.
  const struct {
    double Rate, Ms;
    int32_t Next;
  } cases[] = {{25, 400, 11}, {50, 80, 3}, {50, 40, 2}, {0, 400, 11}, {25, 9960, 249}};
  // The request lies one frame past the one shown, up to the last. At 80 ms frame 2 is shown, and
  // 20 ms later is 100 ms, which still maps to 2, yet 3 is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ms);
    X->AddImage(NewImage());
    TVideoFrameRecord r;
    X->TakeNearestFrame(r, c.Rate, c.Ms);
    ASSERT_NE(r.FrameImage, nullptr);
    EXPECT_EQ(r.WantedFrame, X->FrameIndexOfTime(c.Ms));
    EXPECT_EQ(X->RequestedFrame(), c.Next);
    X->Stop();  // drops the pool; the record's image is ours
    r.FrameImage->_Release();
    X.Reset();
    WaitForActiveThreads(5000);
    // A new extractor for each case, so that its pool holds just the one image added above.
    X = TLvxVideoExtractor::Create(Source = new TScriptedSource(25, 250), true);
  }
}

TEST_F(Extractor, EmptyPoolGivesNoFrameAndAWaitThatEnds) {
  TVideoFrameRecord r;
  EXPECT_FALSE(X->TakeNearestFrame(r, 60, 0));
  EXPECT_EQ(r.FrameImage, nullptr);
  X->Request(true, 1000);  // nothing to decode into: returns at once
  // The request is noted although nobody can serve it: 1000 ms is frame 25.
  EXPECT_EQ(X->RequestedFrame(), 25);
  EXPECT_EQ(Source->Calls.load(), 0);
}

TEST_F(Extractor, WorkerServesAWaitingRequest) {
  X->AddImage(NewImage());
  X->AddImage(NewImage());
  X->Request(true, 2000);  // frame 50
  TVideoFrameRecord r;
  EXPECT_TRUE(X->TakeNearestFrame(r, 25, 2000));
  ASSERT_NE(r.FrameImage, nullptr);
  EXPECT_EQ(r.FrameIndex, 50);
  EXPECT_EQ(static_cast<TMemoryFrameImage*>(r.FrameImage)->Y(0, 0), 50);
  EXPECT_FALSE(r.FrameImage->Lost.load());
  X->ReturnFrame(r);
  EXPECT_EQ(r.FrameImage, nullptr);
  EXPECT_EQ(r.FrameIndex, -2);
  // a frame already pooled is not asked for again
  X->Request(true, 2000);
  const int32_t before = X->RequestedFrame();
  X->Request(false, 2000);
  EXPECT_EQ(X->RequestedFrame(), before);
}

TEST_F(Extractor, FailedDecodeMarksTheImageAndIsAskedAgain) {
  // Set before there is an image, because the worker calls the source only when it has something
  // to decode into.
  Source->FailFrom = 10;
  X->AddImage(NewImage());
  X->AddImage(NewImage());
  X->Request(true, 400);  // frame 10 fails
  TVideoFrameRecord r;
  X->TakeNearestFrame(r, 25, 400);
  ASSERT_NE(r.FrameImage, nullptr);
  EXPECT_EQ(r.FrameIndex, 10);
  EXPECT_TRUE(r.FrameImage->Lost.load());
  X->ReturnFrame(r);
  const int calls = Source->Calls.load();
  Source->FailFrom = -1;
  X->Request(true, 400);  // the failed image counts as stale: decoded again
  // Only a rise is checked: taking a frame also requests the next one, so the worker may have made
  // further calls.
  EXPECT_GT(Source->Calls.load(), calls);
  X->TakeNearestFrame(r, 25, 400);
  ASSERT_NE(r.FrameImage, nullptr);
  EXPECT_EQ(r.FrameIndex, 10);
  EXPECT_FALSE(r.FrameImage->Lost.load());
  X->ReturnFrame(r);
}

TEST_F(Extractor, StopReleasesTheImagesAndTheSourceGoesWithTheExtractor) {
  TMemoryFrameImage* image = NewImage();
  // The extra reference keeps the image readable after Stop; a count of 1 then means that the pool
  // has let go of its own.
  image->_AddRef();  // watch it
  X->AddImage(image);
  X->AddImage(NewImage());
  EXPECT_EQ(X->PoolCount(), 2);
  X->Stop();
  EXPECT_EQ(X->PoolCount(), 0);
  EXPECT_EQ(image->RefCount(), 1);
  image->_Release();
  X.Reset();
  EXPECT_EQ(WaitForActiveThreads(5000), 0);
  EXPECT_EQ(Freed.load(), 1);
  // The fixture's destructor calls Stop through X, so it needs an extractor again.
  X = TLvxVideoExtractor::Create(Source = new TScriptedSource(25, 250), true);
}

}  // namespace

// The slide loader: the window options of a show, its passes on the program clock, and the
// delivery of each new set of containers to the engine's queue.
#include "LvxLib2/LvxViewer/ovLvxSlideLoader2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxScreen.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/SlideShowFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace slideshow;
using namespace std::chrono_literals;

struct TWindowCase {
  const char* Keys;
  bool Framed;
  bool ScreenSize;  // else Width x Height
  int32_t Width, Height;
  const char16_t* Title;
};

TEST(SlideLoaderTest, WindowOptionsOfTheShow) {
  int32_t sw = 0, sh = 0;
  GetScreen()->GetSize(sw, sh);
  const TWindowCase cases[] = {
      {"projectname=Trip\n", false, true, 0, 0, u"Trip"},
      {"opt_scr_full=1\nopt_withoutborder=0\nopt_scr_width=800\nopt_scr_height=500\nprojectname=Trip\n", false, true,
       0, 0, u"Trip"},
      {"opt_scr_full=0\nopt_withoutborder=0\nopt_scr_caption=Holiday\nprojectname=Trip\n", true, false, 640, 480,
       u"Holiday"},
      {"opt_scr_full=0\nopt_withoutborder=0\nopt_scr_width=800\nopt_scr_height=500\n", true, false, 800, 500,
       u"LvxShow"},
      {"opt_scr_full=0\nopt_scr_caption=Holiday\n", false, false, 640, 480, u"LvxShow"},
      {"opt_scr_full=3\nopt_withoutborder=0\nopt_scr_caption=Holiday\nopt_scr_width=800\nopt_scr_height=500\n", false,
       false, 800, 500, u"LvxShow"},
      {"", false, true, 0, 0, u"LvxShow"},
  };
  for (const TWindowCase& c : cases) {
    TShowRig rig;
    TOwned<TLvxSlideLoader> loader =
        MakeOwned<TLvxSlideLoader>(rig.Make(Replace(Project, "[main]\n", std::string("[main]\n") + c.Keys)), 3, true);
    EXPECT_EQ(loader->Framed, c.Framed) << c.Keys;
    EXPECT_EQ(loader->Title, c.Title) << c.Keys;
    EXPECT_EQ(loader->WindowWidth, c.ScreenSize ? sw : c.Width) << c.Keys;
    EXPECT_EQ(loader->WindowHeight, c.ScreenSize ? sh : c.Height) << c.Keys;
    EXPECT_TRUE(loader->GetAcceleration());
  }
  TShowRig rig;
  TOwned<TLvxSlideLoader> loader =
      MakeOwned<TLvxSlideLoader>(rig.Make(Replace(Project, "[main]\n", "[main]\nopt_scr_acceleration=0\n")), 3, true);
  EXPECT_FALSE(loader->GetAcceleration());
  // Without a slide size the area takes the window's proportions.
  loader->WindowWidth = 1000, loader->WindowHeight = 500;
  loader->SetOutputSize(false);
  const RECT r = loader->GetOutputRect();
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 1000, 500}));
}

TEST(SlideLoaderTest, ArgumentsAreChecked) {
  TDebugCapture debug;
  EXPECT_THROW(MakeOwned<TLvxSlideLoader>(nullptr, 3, false), EAbort);
  TDrawContainer* four[4] = {};
  EXPECT_THROW(TSlideData(four, 4), EAbort);
}

TEST(SlideLoaderTest, DirectTargetIsFiredOnTheCallersThread) {
  TShowRig rig;
  TOwned<TLvxSlideLoader> loader = MakeOwned<TLvxSlideLoader>(rig.Make(), 3, true);
  TOwned<TThreadEventList> target = MakeOwned<TThreadEventList>();
  TSetRecorder sets;
  target->MessageFilter = [&sets](TThreadEventList*, int32_t id, bool& handled, TCommonObject* data) {
    if (id == 101) sets.Take(data);
    handled = true;
  };
  loader->SetTarget(target.get(), 101, true);
  while (loader->Cache()->Update(0)) {}
  ASSERT_EQ(sets.Sets().size(), 3u);
  EXPECT_EQ(sets.Sets()[2].Indexes, (std::vector<int32_t>{-1, 0, 1}));
  // Without a target the cache still works and tells nobody.
  loader->SetTarget(nullptr, 0, false);
  loader->Timing()->PlayTime = 6001;
  while (loader->Cache()->Update(6001)) {}
  EXPECT_EQ(sets.Sets().size(), 3u);
  EXPECT_EQ(loader->Cache()->KeptCount(), 0);
}

// The loader thread on the manual clock, delivering to a consumer thread.
class SlideLoaderThreadTest : public testing::Test {
protected:
  TManualTimeSource Clock{0};
  ITimeSource* Previous = nullptr;
  TShowRig Rig;
  TOwned<TSlidesConsumer> Consumer;
  TOwned<TLvxSlideLoader> Loader;
  TMadeRecorder Made;

  void SetUp() override {
    Previous = SetTimeSource(&Clock);
    Consumer.reset(new TSlidesConsumer);
    Loader = MakeOwned<TLvxSlideLoader>(Rig.Make(), 3, true);
    Loader->SetTarget(Consumer->Queue(), TSlidesConsumer::SlidesEvent, false);
    Loader->Cache()->OnContainerMade = Made.Callback();
    Loader->WindowWidth = 800, Loader->WindowHeight = 600;
    Loader->SetOutputSize(false);
  }
  void TearDown() override {
    StopLoader();
    Loader.reset();
    if (Consumer) Consumer->Stop();
    Consumer.reset();
    SetTimeSource(Previous);
  }
  // Stops the loader, moving the clock so that its sleep ends.
  void StopLoader() {
    if (!Loader || !Loader->Running()) return;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      Loader->Stop();
      done = true;
    });
    while (!done) {
      Clock.Advance(10);
      std::this_thread::sleep_for(1ms);
    }
    stopper.join();
  }
  // The loader sleeps after its pass that made the nth container.
  bool PassesMade(size_t n) {
    return WaitUntil([&] { return Made.Count() >= n && Clock.Sleepers() >= 1; });
  }
};

TEST_F(SlideLoaderThreadTest, ColdStartMakesOneContainerPerPass) {
  Consumer->Start();
  Loader->Start();
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(PassesMade(n)) << n;
    EXPECT_EQ(Made.Count(), n);
    Clock.Advance(10);
  }
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(5ms);
    Clock.Advance(10);
  }
  StopLoader();
  EXPECT_EQ(Made.Indexes, (std::vector<int32_t>{-1, 0, 1}));
  const std::vector<TSlideSet> sets = Consumer->Recorder.Sets();
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].Indexes, (std::vector<int32_t>{-1}));
  EXPECT_EQ(sets[2].Indexes, (std::vector<int32_t>{-1, 0, 1}));
}

TEST_F(SlideLoaderThreadTest, SendReturnsOnlyAfterTheConsumerDrained) {
  Consumer->Draining = false;
  Consumer->Start();
  Loader->Start();
  ASSERT_TRUE(WaitUntil([&] { return Made.Count() == 1; }));
  // The loader waits in its delivery: it does not sleep, and moving the clock makes nothing.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(5ms);
    Clock.Advance(10);
  }
  EXPECT_EQ(Clock.Sleepers(), 0u);
  EXPECT_EQ(Made.Count(), 1u);
  EXPECT_TRUE(Consumer->Recorder.Sets().empty());
  Consumer->Draining = true;
  ASSERT_TRUE(PassesMade(1));
  EXPECT_EQ(Consumer->Recorder.Sets().size(), 1u);
}

TEST_F(SlideLoaderThreadTest, TargetClosedMidRunFreesNothingEarly) {
  Consumer->Start();
  Loader->Start();
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(PassesMade(n));
    Clock.Advance(10);
  }
  const std::vector<TDrawContainer*> held = Consumer->Recorder.Held();
  ASSERT_EQ(held.size(), 3u);
  Consumer->Stop();  // the engine's queue closes; it may still draw what it holds
  Loader->Timing()->PlayTime = 6001;
  // Pass after pass until containers 2 and 3 are made.
  ASSERT_TRUE(WaitUntil([&] {
    if (Made.Count() >= 5) return true;
    if (Clock.Sleepers() >= 1) Clock.Advance(10);
    return false;
  }));
  StopLoader();
  EXPECT_EQ(Loader->Cache()->KeptCount(), 2);
  int32_t sum = 0;
  for (TDrawContainer* c : held) sum += c->Index;  // still alive
  EXPECT_EQ(sum, 0);
  // Clock references: the loader's, the producer's, three cached and two kept containers.
  EXPECT_EQ(Loader->Timing()->RefCount(), 7);
}

}  // namespace

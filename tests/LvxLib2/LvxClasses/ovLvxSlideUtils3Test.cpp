// The slide producer's area and ranges, the slide cache's window and the root item's choice of
// the frame's slides and transition.
#include "LvxLib2/LvxClasses/LvxRootItem.h"
#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "LvxLib2/LvxClasses/ovLvxSlideUtils3.h"
#include "LvxLib2/LvxClasses/ovLvxDialogs.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/RecordingDrawer.h"
#include "fixtures/SlideShowFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace slideshow;

// Each test builds its producer from project text, usually the shared Project with a line
// replaced, so that the keys under test are visible in the test itself.
class SlideProducerTest : public testing::Test {
protected:
  TShowRig Rig;
  TOwned<TSlideProducer> Producer(const std::string& text = Project) {
    auto p = MakeOwned<TSlideProducer>(Rig.Make(text), true);
    // Containers refuse to be made without a clock, so every producer gets one of its own here;
    // one test takes it away again.
    p->CurrentTiming = MakeRef<TTiming>();
    return p;
  }
};

// Output size and fill mode go in; the size of the whole slide area and the part of the output it
// covers come out.
struct TAreaCase {
  const char* Keys;  // added to [main]
  int32_t W, H;
  bool Cover;
  int32_t AreaW, AreaH;
  RECT Rect;
};

TEST_F(SlideProducerTest, SlideAreaInTheOutput) {
  // The first rows trace a 4:3 slide in 1920 x 1080. Fitted, it is 1080 high and 1440 wide,
  // leaving (1920 - 1440) / 2 = 240 at each side. Covering, it is 1920 wide and 1440 high, and the
  // rectangle is cut to the output. A fixed size shrinks to fit 800 x 600 but is not enlarged:
  // 1024 x 768 is centred at 448, 156. With a ratio of 1.5 the width is 1080 x 1.5 = 1620.
  const TAreaCase cases[] = {
      {"opt_scr_width=1024\nopt_scr_height=768\n", 1920, 1080, false, 1440, 1080, {240, 0, 1680, 1080}},
      {"opt_scr_width=1024\nopt_scr_height=768\n", 1920, 1080, true, 1920, 1440, {0, 0, 1920, 1080}},
      {"opt_scr_width=1024\nopt_scr_height=768\nopt_scr_fullfixedsize=1\n", 800, 600, false, 800, 600, {0, 0, 800, 600}},
      {"opt_scr_width=1024\nopt_scr_height=768\nopt_scr_fullfixedsize=1\n", 1920, 1080, false, 1024, 768,
       {448, 156, 1472, 924}},
      // An odd width below the output's grows by one.
      {"opt_scr_width=1439\nopt_scr_height=1080\n", 1920, 1080, false, 1440, 1080, {240, 0, 1680, 1080}},
      // No slide size (and a fixed size without one): the output's proportions.
      {"", 1000, 500, false, 1000, 500, {0, 0, 1000, 500}},
      {"opt_scr_fullfixedsize=1\n", 1000, 500, false, 1000, 500, {0, 0, 1000, 500}},
      // Older projects: the output's ratio, replaced by a usable "opt_scr_ratio".
      {"MinorVersion=12\nopt_scr_ratio=1.5\n", 1920, 1080, false, 1620, 1080, {150, 0, 1770, 1080}},
      {"MinorVersion=12\nopt_scr_ratio=0\n", 1600, 900, false, 1600, 900, {0, 0, 1600, 900}},
      {"MinorVersion=12\nopt_scr_ratio=nan\n", 1600, 900, false, 1600, 900, {0, 0, 1600, 900}},
      {"MinorVersion=12\n", 1600, 0, false, 0, 0, {0, 0, 0, 0}},
  };
  for (const TAreaCase& c : cases) {
    // The keys go directly below the section line, so they belong to [main] whatever follows
    // there.
    auto p = Producer(Replace(Project, "[main]\n", std::string("[main]\n") + c.Keys));
    SetOutputArea(p.get(), c.W, c.H, c.Cover, 100, 100);
    EXPECT_EQ(p->AreaWidth, c.AreaW) << c.Keys << c.W;
    EXPECT_EQ(p->AreaHeight, c.AreaH) << c.Keys << c.W;
    const RECT r = p->GetOutputRect();
    // RECT has no comparison operator, so its four sides are compared as lists.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{c.Rect.left, c.Rect.top, c.Rect.right, c.Rect.bottom}))
        << c.Keys << c.W;
  }
}

TEST_F(SlideProducerTest, SlidesAreSizedAndTimedAndCarryTheirTransition) {
  auto p = Producer(Replace(Project, "[main]\n", "[main]\nopt_scr_width=1024\nopt_scr_height=768\n"));
  SetOutputArea(p.get(), 1920, 1080, false, 100, 100);
  TOwned<TLvxFilter> transition;
  // The running number 4 counts through the loops: with three slides per loop it is 1 x 3 + 1.
  TOwned<TLvxSlide> s = p->CreateSlide(4, 1, transition);  // slide 1 of the second loop
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Index, 1);
  EXPECT_EQ(s->Loop, 1);
  EXPECT_EQ(s->Width, 1440);
  EXPECT_EQ(s->Height, 1080);
  // The origin is the middle of the 1920 wide output, not of the 1440 wide slide.
  EXPECT_EQ(s->BaseOrigin.x, 960);
  // Begin and end are those of the first loop even though this slide is in the second; the shift
  // by whole loops is kept in the container.
  EXPECT_EQ(s->SlideBegin, 4000);
  EXPECT_EQ(s->SlideEnd, 9000);
  EXPECT_EQ(s->InTime, 2000);
  // The slide stays up after its end while the next one comes in, here from 9000 to 12000. InTime
  // is the length of its own transition.
  EXPECT_EQ(s->OutTime, 3000);
  EXPECT_EQ(s->Name, u"Slide2");
  ASSERT_TRUE(transition);
  EXPECT_GT(transition->EffectClass, 0);
  EXPECT_EQ(transition->Duration, 2000);
  // Before the show: an empty slide that hands over with the first slide's transition.
  TOwned<TLvxSlide> before = p->CreateSlide(-1, 0, transition);
  ASSERT_TRUE(before);
  // The filter of the previous call has to be cleared, because an empty slide before the show has
  // no transition of its own.
  EXPECT_FALSE(transition);
  // This is -(2^30 - 1), the earliest begin on the time line; times before it belong to no slide.
  EXPECT_EQ(before->SlideBegin, -1073741823.0);
  EXPECT_EQ(before->SlideEnd, 0);
  EXPECT_EQ(before->OutTime, 1000);
  // Loop offsets of containers past the first round.
  TOwned<TDrawContainer> c = p->CreateContainer(4);
  // One whole loop lasts 10500, so slide 1, which begins at 4000, starts at 14500 in the second
  // loop.
  EXPECT_EQ(c->LoopOffset, 10500);
  EXPECT_EQ(c->Info.Start, 14500);
  EXPECT_EQ(c->Slide->Loop, 1);
  EXPECT_EQ(p->CreateContainer(2)->LoopOffset, 0);
}

TEST_F(SlideProducerTest, MissingSectionsAndEmptyShowsMakeNoSlide) {
  // Sections are numbered from 1 and slides from 0: renaming [Slide2] takes away slide 1.
  auto p = Producer(Replace(Project, "[Slide2]\n", "[Other]\n"));
  TOwned<TLvxFilter> transition;
  EXPECT_FALSE(p->CreateSlide(1, 0, transition));
  // A missing section still gives a container, only without slide and effect, so the numbering of
  // the places around it does not shift. A show with no slides gives no container at all.
  TOwned<TDrawContainer> c = p->CreateContainer(1);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->Slide);
  EXPECT_EQ(c->EffectClass(), 0);
  auto empty = Producer("[main]\nopt_slidescount=0\n");
  EXPECT_FALSE(empty->CreateSlide(0, 0, transition));
  EXPECT_FALSE(empty->CreateContainer(0));
  EXPECT_FALSE(empty->CreateContainer(-1));
}

TEST_F(SlideProducerTest, ContainerNeedsTheClock) {
  auto p = Producer();
  p->CurrentTiming.Reset();
  TDebugCapture debug;
  EXPECT_THROW(p->CreateContainer(0), EAbort);
  std::string all;
  // Joined into one string so that the search does not depend on which line the message is in.
  for (const std::string& line : debug.Lines()) all += line;
  EXPECT_NE(all.find("TSlideProducer.CurrentTiming not Assigned"), std::string::npos);
}

TEST_F(SlideProducerTest, CustomDialogsByNameAndByNumber) {
  // The text gets a second [main] whose keys must be found as well. The dialog "about" is reached
  // through custom_dialog2, which leads to [dialog_2_], although there is no custom_dialog1;
  // "help" has no number and is found by its section name.
  auto p = Producer(std::string(Project) +
                    "[main]\nopt_customdialogscount=2\ncustom_dialog2=about\n[dialog_2_]\nDialogPause=1\n"
                    "[dialog_help]\n");
  EXPECT_EQ(p->FindCustomDialogSection(u"about")->GetName(), u"dialog_2_");
  EXPECT_EQ(p->FindCustomDialogSection(u"help")->GetName(), u"dialog_help");
  EXPECT_FALSE(p->FindCustomDialogSection(u"none"));
  TOwned<TLvxSlide> d = p->CreateCustomDialog(u"help");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Name, u"help");
  auto* help = dynamic_cast<TLvxDialog*>(d.get());
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->DialogName, u"help");
  EXPECT_FALSE(help->Pause);
  // Dialogs stand outside the numbering of slides.
  EXPECT_EQ(help->Index, -1);
  TOwned<TLvxSlide> about = p->CreateCustomDialog(u"about");
  ASSERT_TRUE(dynamic_cast<TLvxDialog*>(about.get()));
  // The cast is covered by the assertion above it, which has already tested the type.
  EXPECT_TRUE(static_cast<TLvxDialog*>(about.get())->Pause);
  EXPECT_FALSE(p->CreateCustomDialog(u"none"));
  // A huge count is not walked key by key.
  auto huge = Producer(std::string(Project) + "[main]\nopt_customdialogscount=2000000000\n");
  const auto start = std::chrono::steady_clock::now();
  // No dialog matches, so the search has to run to its end, and a key by key walk to two billion
  // would break the time limit.
  EXPECT_FALSE(huge->FindCustomDialogSection(u"x"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SlideProducerTest, HostAnswersSectionsTheClipCatalogueCameraAndArea) {
  auto p = Producer(Replace(Project, "[main]\n",
                            "[main]\nopt_scr_width=1024\nopt_scr_height=768\nobject B: VideoBoss\nend\n"));
  SetOutputArea(p.get(), 1920, 1080, false, 100, 100);
  TLvxSlideHost* host = p->Host();
  EXPECT_EQ(host->SlideCount, 3);
  // "tracks" is not looked up as a section name: it stands for the VideoBoss object inside [main],
  // which this project text adds.
  TCommonIniSection* tracks = host->SectionCallback(u"tracks");
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks, FindVideoBoss(p->Source()->Main()));
  EXPECT_EQ(host->SectionCallback(u"Slide2")->GetName(), u"Slide2");
  EXPECT_FALSE(host->SectionCallback(u"nothing"));
  // The camera stands over the middle of the 1440 x 1080 area, at 720 and 540, and as far in front
  // of it as the area is high.
  const TVector3 camera = host->CameraCallback();
  EXPECT_EQ((std::vector<float>{camera.x, camera.y, camera.z}), (std::vector<float>{720, 540, -1080}));
  int32_t w = 0, h = 0;
  // The size reported is that of the slide area, not of the 1920 x 1080 output.
  host->OutputSizeCallback(w, h);
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 1080);
}

// First and Last are both included; -1 is the place before the first slide.
struct TRangeCase {
  double T;
  int32_t First, Last;
};

TEST_F(SlideProducerTest, RangeAtFollowsTimeBothWays) {
  auto p = Producer();
  // One producer takes all rows in turn, forwards and back, so an answer must not depend on the
  // time asked before. Times are rounded: 1000.4 counts as 1000, where the slide before the show
  // is still leaving, and 1001 is the first time with slide 0 alone. Ends are included, so 6000
  // gives 0 to 1 and 6001 gives 1 to 1.
  const TRangeCase sweep[] = {{0, -1, 0},      {999, -1, 0},   {1000.4, -1, 0}, {1001, 0, 0}, {3990, 0, 0},
                              {4000, 0, 1},    {6000, 0, 1},   {6001, 1, 1},    {9000, 1, 2}, {10500, 1, 2},
                              {12001, 3, 3},   {5000, 0, 1},   {-5, -1, -1},     {20000, 4, 5}, {0, -1, 0}};
  // The time line runs on into later rounds (the end of the show is the engine's concern).
  for (const TRangeCase& c : sweep) {
    int32_t first = 99, last = 99;
    p->SlideRangeAt(c.T, first, last);
    EXPECT_EQ(first, c.First) << c.T;
    EXPECT_EQ(last, c.Last) << c.T;
  }
}

TEST_F(SlideProducerTest, RangeAtEndsForTimesNoRecordReaches) {
  struct TCase {
    const char* Text;
    double T;
    int32_t First, Last;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row could keep a search running that waits for a slide to reach the time. No slides, or a
  // time before the earliest begin, gives -1 for both; slides without length stop at the last one.
  const TCase cases[] = {
      {"[main]\nopt_slidescount=0\n", 5000, -1, -1},
      {"[main]\nopt_slidescount=2\n[Slide1]\n[Slide2]\n", 5000, 1, 1},  // every slide ends at 0
      {Project, -2e9, -1, -1},
      {Project, -1e300, -1, -1},
      {Project, nan, -1, 0},  // as 0
  };
  for (const TCase& c : cases) {
    auto p = Producer(c.Text);
    int32_t first = 99, last = 99;
    p->SlideRangeAt(c.T, first, last);
    EXPECT_EQ(first, c.First) << c.T;
    EXPECT_EQ(last, c.Last) << c.T;
  }
  // A repeating show far ahead: a jump, not a walk through every loop.
  auto p = Producer(Replace(Project, "opt_repeat=stop\n", ""));
  int32_t first, last;
  // At 10500 per loop this lies about 95 million loops ahead.
  p->SlideRangeAt(1e12, first, last);
  TSlideInfo info;
  p->GetSlideInfo(first, info);
  // The slide found must really span the time: begun by then, and its end with the following
  // transition not yet past.
  EXPECT_LE(std::llround(info.Start), 1000000000000LL);
  EXPECT_GE(std::llround(info.EndPlusOut), 1000000000000LL);
  // Far beyond what a 32 bit slide number could count; the result must still be a number from 0
  // up.
  p->SlideRangeAt(1e300, first, last);
  EXPECT_GE(first, 0);
}

// ---- cache ----------------------------------------------------------------------------------

class SlideCacheTest : public SlideProducerTest {
protected:
  // Shared by the test, the producer and the containers, so its reference count tells how many
  // containers are alive.
  TRef<TTiming> Clock = MakeRef<TTiming>();
  TOwned<TSlideCache> Cache;
  TMadeRecorder Made;
  TSetRecorder Sets;

  // Builds a cache with a window of n containers and records what it makes and each set it hands
  // out.
  void MakeCache(int32_t n, const std::string& text = Project) {
    auto p = MakeOwned<TSlideProducer>(Rig.Make(text), true);
    p->CurrentTiming = Clock;
    SetOutputArea(p.get(), 800, 600, false, 100, 100);
    // The cache takes over the producer, hence release() together with the flag.
    Cache = MakeOwned<TSlideCache>(p.release(), n, true);
    Cache->OnContainerMade = Made.Callback();
    // Returning true tells the cache that the set has been taken, which lets it free the
    // containers left out of it. One test replaces this with a callback that returns false.
    Cache->OnContainersChanged = [this](TSlideCache*, TDrawContainer* const* c, int32_t count) {
      TSlideData data(c, count);
      Sets.Take(&data);
      return true;
    };
  }
  // The slide numbers in the window, in the cache's order.
  std::vector<int32_t> Held() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Cache->Count(); ++i) out.push_back(Cache->Container(i)->Index);
    return out;
  }
};

TEST_F(SlideCacheTest, ColdStartMakesOneSlidePerCall) {
  MakeCache(3);
  // Each call makes one container at most and returns true as long as it changed something.
  // Loading a window is thus spread over several frames, beginning with the slide needed now.
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_EQ(Held(), (std::vector<int32_t>{-1}));
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_FALSE(Cache->Update(0));
  EXPECT_EQ(Held(), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(Made.Indexes, (std::vector<int32_t>{-1, 0, 1}));
  ASSERT_EQ(Sets.Sets().size(), 3u);
  // A set goes out after each container made, so the third is the first to hold the full window.
  EXPECT_EQ(Sets.Sets()[2].Indexes, (std::vector<int32_t>{-1, 0, 1}));
}

TEST_F(SlideCacheTest, RemovalIsDeliveredBeforeTheContainerGoes) {
  MakeCache(3);
  // Runs until a call has nothing left to do, which fills the window for this time.
  while (Cache->Update(0)) {}
  Clock->PlayTime = 6001;  // the window moves to [1, 3]
  while (Cache->Update(Clock->GetTime())) {}
  EXPECT_EQ(Held(), (std::vector<int32_t>{1, 2, 3}));
  // Clock references: the caller's, the producer's and one per live container. The set that
  // drops a container still sees it alive.
  bool sawRemoval = false;
  const std::vector<TSlideSet> sets = Sets.Sets();
  for (size_t i = 1; i < sets.size(); ++i) {
    if (sets[i].Indexes.size() < sets[i - 1].Indexes.size()) {
      // The 1 added is the container just dropped. Going from three to two, for example, the count
      // at delivery is 2 + 2 + 1 = 5; without the 1 it would have been freed before the receiver
      // had the new set.
      EXPECT_EQ(sets[i].ClockRefs, int32_t(2 + sets[i].Indexes.size() + 1)) << i;
      sawRemoval = true;
    }
  }
  EXPECT_TRUE(sawRemoval);
  // Once everything is settled only the three containers in the window still hold the clock.
  EXPECT_EQ(Clock->RefCount(), 2 + 3);
}

TEST_F(SlideCacheTest, WindowOfOneKeepsAtMostOneLeavingContainer) {
  MakeCache(1);
  // Steps through the slides of the first loop and into the second. Two calls per step must be
  // enough to bring in the slide due, and no more than one older container may remain beside it.
  for (double t = 0; t <= 11000; t += 250) {
    Clock->PlayTime = t;
    Cache->Update(t);
    Cache->Update(t);
    ASSERT_LE(Cache->Count(), 2) << t;
    int32_t first, last;
    Cache->Producer()->SlideRangeAt(t, first, last);
    // The newest container is the last one, and it has to be the first slide of the range for this
    // time.
    EXPECT_EQ(Cache->Container(Cache->Count() - 1)->Index, first) << t;
  }
  // A backward seek brings the earlier slide back.
  Cache->Update(500);
  Cache->Update(500);
  EXPECT_EQ(Held(), (std::vector<int32_t>{-1}));
}

TEST_F(SlideCacheTest, EmptyShowMakesNothing) {
  MakeCache(3, "[main]\nopt_slidescount=0\n");
  EXPECT_FALSE(Cache->Update(0));
  EXPECT_FALSE(Cache->Update(5000));
  EXPECT_EQ(Cache->Count(), 0);
}

TEST_F(SlideCacheTest, AnUndeliveredRemovalKeepsTheContainerUntilClear) {
  MakeCache(3);
  while (Cache->Update(0)) {}
  // A receiver that refuses every set, so it may go on using the containers of an earlier one.
  Cache->OnContainersChanged = [](TSlideCache*, TDrawContainer* const*, int32_t) { return false; };
  Clock->PlayTime = 6001;
  while (Cache->Update(Clock->GetTime())) {}
  // The two kept are -1 and 0, which left the window when it moved to [1, 3].
  EXPECT_EQ(Cache->KeptCount(), 2);
  // The test and the producer, three containers in the window and the two kept ones: 7 in all.
  EXPECT_EQ(Clock->RefCount(), 2 + 3 + 2);
  // Frees the window and the kept containers alike, leaving the test's and the producer's
  // references.
  Cache->Clear();
  EXPECT_EQ(Clock->RefCount(), 2);
}

TEST(SlideCacheArgs, WindowLengthIsChecked) {
  TShowRig rig;
  TDebugCapture debug;
  // Built without handing over ownership, so p still frees the producer after the constructors
  // below have thrown.
  TOwned<TSlideProducer> p = MakeOwned<TSlideProducer>(rig.Keep(), false);
  EXPECT_THROW(MakeOwned<TSlideCache>(p.get(), 4, false), EAbort);
  EXPECT_THROW(MakeOwned<TSlideCache>(nullptr, 3, false), EAbort);
  EXPECT_THROW(MakeOwned<TSlideProducer>(nullptr, false), EAbort);
}

// ---- root item -----------------------------------------------------------------------------

// Records the transition pairs with their arguments, and the unsharp pass.
class TRootDrawer : public TRecordingDrawer {
  LVX_CLASS(TRootDrawer)
public:
  struct TPair {
    TDrawItem *Old, *New;
    TFilterParams* Filter;
    bool Pre;
  };
  std::vector<TPair> Pairs;
  std::vector<TDrawItem*> Drawn;
  // Notes the pair and draws neither slide, which is why slides in a transition do not turn up in
  // Drawn.
  void DrawItemsFiltered(TDrawItem* o, TDrawItem* n, TFilterParams* f, bool pre) override {
    Calls.push_back("filtered");
    Pairs.push_back(TPair{o, n, f, pre});
  }
  // Notes the item and then draws it as usual, so that the root's own Draw runs and passes on its
  // children.
  void DrawItem(TDrawItem* item) override {
    Drawn.push_back(item);
    TDeviceDrawer::DrawItem(item);
  }
  // Both unsharp calls go into the common list, so their order relative to the other drawing steps
  // can be checked.
  void StartUnsharping() override { Calls.push_back("unsharp"); }
  void ApplyUnsharp(uint8_t threshold, float amount) override {
    Calls.push_back("apply" + std::to_string(threshold) + ":" + std::to_string(int(amount)));
  }
};

class TOverlay : public TDrawItem {
  LVX_CLASS(TOverlay)
public:
  void Draw(TDeviceDrawer*) override {}
};

TEST_F(SlideCacheTest, RootPicksTheSlideOrTheTransitionPair) {
  MakeCache(3);
  TOverlay overlay;
  TOwned<TRootItem> root = MakeOwned<TRootItem>(true);
  // Moves the clock, lets the cache settle and offers all its containers to the root, as one frame
  // would. The root remembers the frame before, so the order of these calls matters.
  auto select = [&](double t) {
    Clock->PlayTime = t;
    while (Cache->Update(t)) {}
    std::vector<TDrawContainer*> c;
    for (int32_t i = 0; i < Cache->Count(); ++i) c.push_back(Cache->Container(i));
    return root->SelectShownSlides(c.data(), &overlay, int32_t(c.size()));
  };
  // Looks the slide up in the current window; null means that it is not held or has no slide.
  auto slide = [&](int32_t index) -> TDrawItem* {
    for (int32_t i = 0; i < Cache->Count(); ++i)
      if (Cache->Container(i)->Index == index) return Cache->Container(i)->Slide.get();
    return nullptr;
  };
  auto filter = [&](int32_t index) -> TLvxFilter* {
    for (int32_t i = 0; i < Cache->Count(); ++i)
      if (Cache->Container(i)->Index == index) return Cache->Container(i)->Filter;
    return nullptr;
  };
  // Before the transition into slide 1: the pair, only slide 0 drawn.
  ASSERT_TRUE(select(3990));
  EXPECT_EQ(root->Items, (std::vector<TDrawItem*>{slide(0), slide(1), &overlay}));
  EXPECT_EQ(root->Filter, filter(1));
  EXPECT_TRUE(root->PreTransition);
  EXPECT_FALSE(root->InTransition);
  // Inside it: the pair with slide 1's filter at its time.
  ASSERT_TRUE(select(5000));
  EXPECT_EQ(root->Items, (std::vector<TDrawItem*>{slide(0), slide(1), &overlay}));
  ASSERT_EQ(root->Filter, filter(1));
  // The filter's time counts from the begin of slide 1: 5000 - 4000.
  EXPECT_EQ(root->Filter->Time, 1000);
  EXPECT_FALSE(root->PreTransition);
  EXPECT_TRUE(root->InTransition);
  // The slide itself is given the time of the show, not the time within the transition.
  EXPECT_EQ(static_cast<TLvxSlide*>(slide(1))->LastTime, 5000);

  TOwned<TRootDrawer> drawer = MakeOwned<TRootDrawer>();
  root->HiderColour = TColorRGB{1, 2, 3};
  root->UnsharpAmount = 50;
  root->UnsharpThreshold = 4;
  drawer->DeviceRect = RECT{0, 0, 800, 600};
  drawer->DrawItem(root.get());
  ASSERT_EQ(drawer->Pairs.size(), 1u);
  EXPECT_EQ(drawer->Pairs[0].Old, slide(0));
  EXPECT_EQ(drawer->Pairs[0].New, slide(1));
  EXPECT_EQ(drawer->Pairs[0].Filter, filter(1));
  EXPECT_FALSE(drawer->Pairs[0].Pre);
  // The pair went through DrawItemsFiltered, so only the root and the overlay were drawn as single
  // items.
  EXPECT_EQ(drawer->Drawn, (std::vector<TDrawItem*>{root.get(), &overlay}));
  // The unsharp pass is opened before the transition and applied after the overlay, so it takes in
  // both. The four fills come afterwards and are not sharpened.
  const std::vector<std::string> expected = {"stage0", "stage1+item", "unsharp", "filtered", "stage1+item",
                                             "stage2+item", "apply4:50", "fill255", "fill255", "fill255",
                                             "fill255", "stage2+item", "stage3", "end"};
  EXPECT_EQ(drawer->Calls, expected);
  // Right after the transition: slide 1 alone; from the next frame on slide 2 is attached.
  ASSERT_TRUE(select(6500));
  EXPECT_EQ(root->Items, (std::vector<TDrawItem*>{slide(1), &overlay}));
  EXPECT_FALSE(root->Filter);
  // Only 10 later, yet with another result: the frame at 6500 had just ended a transition, and the
  // next slide is attached one frame after that.
  ASSERT_TRUE(select(6510));
  EXPECT_EQ(root->Items, (std::vector<TDrawItem*>{slide(1), slide(2), &overlay}));
  EXPECT_TRUE(root->PreTransition);
}

TEST_F(SlideCacheTest, RootWithoutSlidesOrBeforeTheFirstStart) {
  // Takes away the section of slide 1 and sets the effect to 0, so the root meets a place without
  // a slide.
  MakeCache(3, Replace(Replace(Project, "[Slide2]\n", "[Other]\n"), "Effect_Class=7", "Effect_Class=0"));
  TOverlay overlay;
  TRootItem root(false);
  EXPECT_FALSE(root.SelectShownSlides(nullptr, &overlay, 0));
  Clock->PlayTime = 7000;
  while (Cache->Update(7000)) {}
  std::vector<TDrawContainer*> c;
  for (int32_t i = 0; i < Cache->Count(); ++i) c.push_back(Cache->Container(i));
  ASSERT_TRUE(root.SelectShownSlides(c.data(), &overlay, int32_t(c.size())));
  // Slide 1 has no section: its place is empty and draws nothing.
  EXPECT_EQ(root.Items, (std::vector<TDrawItem*>{nullptr, &overlay}));
  TOwned<TRootDrawer> drawer = MakeOwned<TRootDrawer>();
  drawer->DrawItem(&root);
  // The null entry is passed over while drawing, and the overlay after it is still reached.
  EXPECT_EQ(drawer->Drawn, (std::vector<TDrawItem*>{&root, &overlay}));
  // No container has started yet.
  Clock->PlayTime = -1e10;
  // The same containers are offered again, but this time lies before even the begin of the empty
  // slide ahead of the show.
  EXPECT_FALSE(root.SelectShownSlides(c.data(), &overlay, int32_t(c.size())));
}

TEST(RootItemTest, ChangesAndFinishedFrames) {
  // Counts the finished calls and draws nothing, so that NeedsDraw depends on the change marks
  // alone.
  struct TItem : TDrawItem {
    int Finished = 0;
    void Draw(TDeviceDrawer*) override {}
    void DrawFinished(TDeviceDrawer*) override { ++Finished; }
  };
  TItem a, b, overlay;
  TRootItem root;
  root.Items = {&a, &b, &overlay};
  EXPECT_FALSE(root.NeedsDraw());
  b.PlacementChanged = true;
  EXPECT_TRUE(root.NeedsDraw());
  root.PreTransition = true;  // the attached next slide does not count
  EXPECT_FALSE(root.NeedsDraw());
  root.DrawFinished(nullptr);
  // The calls are added up over both slides and the overlay, with the attached slide included
  // although its changes were ignored above.
  EXPECT_EQ(a.Finished + b.Finished + overlay.Finished, 3);
}

}  // namespace

// The show engine through the viewer, headless: the GDI drawer in a null window, the program
// clock moved by hand in 1 ms steps, every pass of the engine recorded.
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "LvxLib2/LvxViewer/ovLvxShowViewer.h"
#include "LvxLib2/LvxViewer/winLvxShowViewer.h"
#include "ZoDir/Win32/oxScreen.h"

#include "fixtures/AppFixture.h"
#include "fixtures/IniText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// One engine pass as the drawer saw it.
struct TPass {
  double Time = 0;
  bool Playing = false;
  std::vector<int32_t> Shown;  // sequence indexes of the slide items (-1: the empty slide)
  int32_t Effect = 0;          // effect class of the running transition, 0 without one
  bool Pre = false;
  double Progress = -1;  // the drawer's last transition progress
  int32_t StepMax = 0;   // the drawer's effect range
};

// A viewer that watches the engine's passes from the first opening on.
class TWatchedViewer : public TLvxShowViewer {
  LVX_CLASS(TWatchedViewer)
public:
  using TLvxShowViewer::TLvxShowViewer;
  void BeforeOpen(TIniStorage*) override {
    if (Engine()->OnPass) return;
    Engine()->OnPass = [this](TLvxEngine* e) { Record(e); };
  }
  std::vector<TPass> Passes() {
    std::lock_guard<std::mutex> g(FLock);
    return FPasses;
  }

private:
  void Record(TLvxEngine* e) {
    TPass p;
    p.Time = e->Loader() ? double(e->Loader()->Timing()->PlayTime) : -1;
    p.Playing = e->Playing();
    TRootItem* root = e->RootItem();
    for (TDrawItem* item : root->Items)
      for (int32_t i = 0; i < e->LiveCount(); ++i)
        if (e->LiveSlide(i)->Slide.get() == item && item) p.Shown.push_back(e->LiveSlide(i)->Index);
    p.Effect = root->Filter ? root->Filter->EffectClass : 0;
    p.Pre = root->PreTransition;
    if (auto* d = dynamic_cast<TAffinnDrawer*>(e->DrawController()->Drawer())) {
      p.Progress = d->LastProgress;
      p.StepMax = d->Effect ? d->Effect->StepMax : 0;
    }
    std::lock_guard<std::mutex> g(FLock);
    FPasses.push_back(p);
  }
  std::mutex FLock;
  std::vector<TPass> FPasses;
};

const char* const Show =
    "[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\nopt_slidescount=3\n"
    "opt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\nopt_fx_enable=1\nopt_fx_time=1000\nopt_fx_eff3=1\n"
    "[Slide1]\npicture=C:\\pics\\one.jpg\n"
    "[Slide2]\npicture=C:\\pics\\two.jpg\nUsePersonal=1\nPers_Effect=1\nEffect_Class=13\nEffect_Type=1\n"
    "EffectTime=1500\n"
    "[Slide3]\npicture=C:\\pics\\three.jpg\n";

class EngineTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    SetNullMonitors({{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 740}, true}});
    GetScreen()->Refresh();
    if (!FormControllerFactory) RegisterWinFormController();
    Form.reset(new TOvForm);
    Form->SetBounds(10, 10, 200, 100);
    Viewer = MakeOwned<TWatchedViewer>(Form.get());
    Viewer->OnShowPosition = [this](TLvxShowViewer*, int32_t ms, bool ended) {
      Reports.push_back({ms, ended});
    };
  }
  void TearDown() override {
    // Freeing the engine waits for its threads, which sleep on the clock.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      Viewer.reset();
      done = true;
    });
    while (!done) {
      Clock.Advance(1);
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stopper.join();
    Form.reset();
    TAppTest::TearDown();
  }
  // Moves the clock 1 ms at a time, letting the threads catch up after each step.
  void Run(int32_t ms) {
    for (int32_t i = 0; i < ms; ++i) {
      Clock.Advance(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      do {
        App->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      } while (Clock.Sleepers() < 3 && std::chrono::steady_clock::now() < until);
      App->ProcessMessages();
    }
  }
  void Open(const std::string& text) {
    Doc = MakeOwned<TIniFile>();
    ASSERT_TRUE(LoadIniText(Doc.get(), text));
    Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
    Viewer->SetActionsEnabled(true);
    Viewer->OpenShow(Files.get(), Doc.get(), 0);
  }

  TOwned<TOvForm> Form;
  TOwned<TWatchedViewer> Viewer;
  TOwned<TIniFile> Doc;
  TOwned<TFileAccessor> Files;
  std::vector<std::pair<int32_t, bool>> Reports;
};

TEST_F(EngineTest, ThreeSlidesPlayWithTheirTransitionsAndTheEndIsReportedOnce) {
  Open(Show);
  EXPECT_LT(Form->Left(), -5000);  // off screen until the first frame
  Viewer->SetPauseMode(false);
  Run(10000);

  const std::vector<TPass> passes = Viewer->Passes();
  ASSERT_FALSE(passes.empty());
  auto near = [](double a, double b) { return std::fabs(a - b) < 0.02; };
  int32_t checked = 0;
  int32_t fade = -1;
  for (const TPass& p : passes) {
    if (!p.Playing || p.Shown.empty()) continue;
    const double t = p.Time;
    auto away = [t](double a, double b) { return t > a + 20 && t < b - 20; };
    SCOPED_TRACE(testing::Message() << "t=" << t << " shown=" << testing::PrintToString(p.Shown) << " effect=" << p.Effect
                                    << " progress=" << p.Progress << " step max=" << p.StepMax);
    if (away(0, 1000)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{-1, 0}));
      if (fade < 0) fade = p.Effect;
      EXPECT_EQ(p.Effect, fade);
      EXPECT_EQ(p.StepMax, 256);
      EXPECT_TRUE(near(p.Progress, t / 1000));
    } else if (away(1000, 3000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 0);
      if (p.Shown.size() > 1) {
        EXPECT_TRUE(p.Pre);
      }
    } else if (away(3000, 4500)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{0, 1}));
      EXPECT_EQ(p.Effect, 13);
      EXPECT_EQ(p.StepMax, 319);
      EXPECT_TRUE(near(p.Progress, (t - 3000) / 1500));
    } else if (away(4500, 6000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 1);
    } else if (away(6000, 7000)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(p.Effect, fade);
      EXPECT_EQ(p.StepMax, 256);
      EXPECT_TRUE(near(p.Progress, (t - 6000) / 1000));
    } else if (away(7000, 9000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 2);
    } else {
      continue;
    }
    ++checked;
  }
  EXPECT_GT(checked, 1000);
  // The last passes stand at the end with the next loop's first slide attached.
  const TPass& last = passes.back();
  EXPECT_EQ(last.Time, 9000);
  EXPECT_FALSE(last.Playing);
  EXPECT_EQ(last.Shown, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(last.Effect, fade);  // the fade into the next loop, at step 0
  EXPECT_EQ(last.Progress, 0);
  EXPECT_EQ(last.StepMax, 256);

  int32_t ends = 0;
  for (auto& r : Reports) {
    if (!r.second) continue;
    ++ends;
    EXPECT_EQ(r.first, 9000);
  }
  EXPECT_EQ(ends, 1);
  EXPECT_GE(Form->Left(), 0);  // the first frame moved the form into place
  EXPECT_TRUE(Form->Visible());

  // A capture of the standing frame comes back at the output size.
  std::vector<std::pair<int32_t, int32_t>> images;
  Viewer->OnImage = [&images](TLvxShowViewer*, TImage* image) {
    if (image) images.push_back({image->Width(), image->Height()});
  };
  Viewer->CaptureImage();
  Run(20);
  EXPECT_EQ(images, (std::vector<std::pair<int32_t, int32_t>>{{320, 240}}));
}

TEST_F(EngineTest, ACaptureBeforeTheEngineRunsGivesNothingAndAFailedDrawerReachesTheViewer) {
  int32_t images = 0, failures = 0;
  Viewer->OnImage = [&images](TLvxShowViewer*, TImage*) { ++images; };
  Viewer->OnDrawFailed = [&failures](TLvxShowViewer*) { ++failures; };
  Viewer->CaptureImage();
  Open(Show);
  Run(10);
  EXPECT_EQ(images, 0);
  ASSERT_TRUE(Viewer->Allocator()->OnDrawFailed);
  Viewer->Allocator()->OnDrawFailed();
  EXPECT_EQ(failures, 1);
}

}  // namespace

namespace {

TEST_F(EngineTest, CapturesWhileTheGuiReleasesAndReinitializesTheDevice) {
  Open(Show);
  Viewer->SetPauseMode(false);
  Run(1500);
  auto* controller = dynamic_cast<TWinDrawController*>(Viewer->Engine()->DrawController()->Controller());
  ASSERT_NE(controller, nullptr);
  int32_t images = 0;
  Viewer->OnImage = [&images](TLvxShowViewer*, TImage* image) {
    if (image) ++images;
  };
  for (int32_t i = 0; i < 20; ++i) {
    Viewer->CaptureImage();
    controller->Release();
    Run(1);
    controller->Init();
    Run(i % 3);
  }
  Run(200);
  EXPECT_LE(images, 20);
  const int32_t before = images;
  Viewer->CaptureImage();
  Run(20);
  EXPECT_EQ(images, before + 1);  // ready again: the capture draws
}

}  // namespace

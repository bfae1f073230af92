// The show engine through the viewer, headless: the GDI drawer in a null window, the program
// clock moved by hand in 1 ms steps, every pass of the engine recorded with a few pixels of the
// window; slides of one colour each, and a button under the pointer.
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "LvxLib2/LvxViewer/ovLvxShowViewer.h"
#include "LvxLib2/LvxViewer/winLvxShowViewer.h"
#include "Platform/User/UserTesting.h"
#include "ZoDir/Win32/oxScreen.h"

#include "fixtures/AppFixture.h"
#include "fixtures/IniText.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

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
  std::array<uint32_t, 3> Pixels{};  // the window's RGB at PixelColumns, row 120
};

constexpr std::array<int32_t, 3> PixelColumns{40, 160, 280};

// What the pointer meets, as the engine saw it at the end of its last pass: the first button of
// the live slides (its centre on the window and its look) and the engine's hover report.
struct TPointerView {
  bool Found = false;
  float X = 0, Y = 0;
  uint8_t Look = 0;
  bool OverClickable = false;
  WideString PointerClass;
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
  TPointerView Pointer() {
    std::lock_guard<std::mutex> g(FLock);
    return FPointer;
  }
  size_t PassCount() {
    std::lock_guard<std::mutex> g(FLock);
    return FPasses.size();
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
      for (size_t i = 0; i < 3; ++i) p.Pixels[i] = ReadWindowPixel(d->Window, PixelColumns[i], 120) & 0xFFFFFF;
    }
    TPointerView pointer;
    pointer.OverClickable = e->OverClickable();
    pointer.PointerClass = e->PointerClass();
    for (int32_t i = 0; i < e->LiveCount() && !pointer.Found; ++i) {
      TLvxSlide* slide = e->LiveSlide(i)->Slide.get();
      for (int32_t k = 0; slide && k < slide->ChildCount() && !pointer.Found; ++k) {
        auto* button = dynamic_cast<TLvxButton*>(slide->ChildAt(k));
        if (!button) continue;
        TFloatPoint q[4];
        button->GetScreenQuad(q, 0);
        pointer = {true, (q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2, button->State, pointer.OverClickable,
                   pointer.PointerClass};
      }
    }
    std::lock_guard<std::mutex> g(FLock);
    FPasses.push_back(p);
    FPointer = pointer;
  }
  std::mutex FLock;
  std::vector<TPass> FPasses;
  TPointerView FPointer;
};

const char* const Show =
    "[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\nopt_slidescount=3\n"
    "opt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\nopt_fx_enable=1\nopt_fx_time=1000\nopt_fx_eff3=1\n"
    "[Slide1]\npicture=one.bmp\nobject p:Image\nImageName=one.bmp\nobject :KeyPoint\nend\nend\n"
    "[Slide2]\npicture=two.bmp\nUsePersonal=1\nPers_Effect=1\nEffect_Class=13\nEffect_Type=1\n"
    "EffectTime=1500\nobject p:Image\nImageName=two.bmp\nobject :KeyPoint\nend\nend\n"
    "[Slide3]\npicture=three.bmp\nobject p:Image\nImageName=three.bmp\nobject :KeyPoint\nend\nend\n";

// The slides' pictures, one colour each, in the window's XRGB.
constexpr uint32_t Red = 0xE02010, Green = 0x20C040, Blue = 0x3060F0;

TRef<showobjects::TMemoryFileSource> SlidePictures() {
  TRef<showobjects::TMemoryFileSource> files = MakeRef<showobjects::TMemoryFileSource>();
  files->Files[u"ONE.BMP"] = showobjects::BmpBytes(32, 24, Red);
  files->Files[u"TWO.BMP"] = showobjects::BmpBytes(32, 24, Green);
  files->Files[u"THREE.BMP"] = showobjects::BmpBytes(32, 24, Blue);
  return files;
}

// The GDI drawer's fade of weight w: each channel t + floor(w (p - t) / 256).
uint32_t Blend(uint32_t from, uint32_t to, int32_t w) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int32_t t = int32_t(from >> shift & 0xFF), p = int32_t(to >> shift & 0xFF);
    const int32_t d = w * (p - t);
    out |= uint32_t(t + (d >= 0 ? d / 256 : -((-d + 255) / 256))) << shift;
  }
  return out;
}

// The pixels of a fade from one colour to another at the drawer's step of 256 for its progress,
// or (the fade presents every other row per frame) at its step of the frame before.
bool Faded(const std::array<uint32_t, 3>& pixels, uint32_t from, uint32_t to, double before, double progress) {
  const int32_t low = int32_t(256 * std::clamp(std::min(before, progress), 0.0, 1.0)) - 1;
  const int32_t high = int32_t(256 * progress) + 1;
  for (uint32_t pixel : pixels) {
    bool found = false;
    for (int32_t w = low; w <= high && !found; ++w) found = pixel == Blend(from, to, std::clamp(w, 0, 256));
    if (!found) return false;
  }
  return true;
}

std::array<uint32_t, 3> All(uint32_t rgb) { return {rgb, rgb, rgb}; }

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
    for (int32_t i = 0; i < ms; ++i) StepClock();
  }
  // Runs until the engine has finished n more passes: a request posted before is then handled
  // and its frame drawn, however slowly the engine runs.
  void RunPasses(size_t n) {
    const size_t until = Viewer->PassCount() + n;
    for (int32_t i = 0; i < 5000 && Viewer->PassCount() < until; ++i) Run(1);
  }
  void Open(const std::string& text) {
    Doc = MakeOwned<TIniFile>();
    ASSERT_TRUE(LoadIniText(Doc.get(), text));
    Files = MakeOwned<TFileAccessor>(Pictures.Get());
    Viewer->SetActionsEnabled(true);
    Viewer->OpenShow(Files.get(), Doc.get(), 0);
  }

  TOwned<TOvForm> Form;
  TOwned<TWatchedViewer> Viewer;
  TOwned<TIniFile> Doc;
  TOwned<TFileAccessor> Files;
  TRef<showobjects::TMemoryFileSource> Pictures = SlidePictures();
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
  // The slide from the left: the new slide up to the effect's step (shaded in the last few
  // pixels before its edge), the old one after it.
  auto slid = [](const TPass& p, uint32_t from, uint32_t to) {
    const double edge = 319 * p.Progress;
    for (size_t i = 0; i < 3; ++i) {
      if (PixelColumns[i] + 8 < edge && p.Pixels[i] != to) return false;
      if (PixelColumns[i] > edge + 2 && p.Pixels[i] != from) return false;
    }
    return true;
  };
  int32_t checked = 0;
  int32_t fade = -1;
  double previous = 0;
  for (const TPass& p : passes) {
    const double before = std::exchange(previous, p.Progress);  // the progress of the pass before
    if (!p.Playing || p.Shown.empty()) continue;
    const double t = p.Time;
    auto away = [t](double a, double b) { return t > a + 20 && t < b - 20; };
    SCOPED_TRACE(testing::Message() << "t=" << t << " shown=" << testing::PrintToString(p.Shown) << " effect=" << p.Effect
                                    << " progress=" << p.Progress << " step max=" << p.StepMax << std::hex
                                    << " pixels=" << p.Pixels[0] << " " << p.Pixels[1] << " " << p.Pixels[2]);
    if (away(0, 1000)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{-1, 0}));
      if (fade < 0) fade = p.Effect;
      EXPECT_EQ(p.Effect, fade);
      EXPECT_EQ(p.StepMax, 256);
      EXPECT_TRUE(near(p.Progress, t / 1000));
      EXPECT_TRUE(Faded(p.Pixels, 0, Red, before, p.Progress));  // from the empty slide's black
    } else if (away(1000, 3000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 0);
      if (p.Shown.size() > 1) {
        EXPECT_TRUE(p.Pre);
      }
      EXPECT_EQ(p.Pixels, All(Red));
    } else if (away(3000, 4500)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{0, 1}));
      EXPECT_EQ(p.Effect, 13);
      EXPECT_EQ(p.StepMax, 319);
      EXPECT_TRUE(near(p.Progress, (t - 3000) / 1500));
      EXPECT_TRUE(slid(p, Red, Green));
    } else if (away(4500, 6000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 1);
      EXPECT_EQ(p.Pixels, All(Green));
    } else if (away(6000, 7000)) {
      EXPECT_EQ(p.Shown, (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(p.Effect, fade);
      EXPECT_EQ(p.StepMax, 256);
      EXPECT_TRUE(near(p.Progress, (t - 6000) / 1000));
      EXPECT_TRUE(Faded(p.Pixels, Green, Blue, before, p.Progress));
    } else if (away(7000, 9000)) {
      ASSERT_GE(p.Shown.size(), 1u);
      EXPECT_EQ(p.Shown[0], 2);
      EXPECT_EQ(p.Pixels, All(Blue));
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
  EXPECT_EQ(last.Pixels, All(Blue));  // Slide3's pixels
  // From the end on the time stands at 9000.
  const auto end = std::find_if(passes.begin(), passes.end(), [](const TPass& p) { return p.Time >= 9000; });
  ASSERT_NE(end, passes.end());
  EXPECT_GT(passes.end() - end, 100);
  for (auto p = end; p != passes.end(); ++p) {
    EXPECT_EQ(p->Time, 9000);
    if (p != end) {
      EXPECT_FALSE(p->Playing);  // stopped by the pass after the one that reached the end
    }
    EXPECT_EQ(p->Pixels, All(Blue));
  }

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
  RunPasses(3);
  EXPECT_EQ(images, (std::vector<std::pair<int32_t, int32_t>>{{320, 240}}));
}

// A button on the first slide doing GotoSlide(2), its skins one colour per look.
constexpr uint32_t NormalLook = 0x808080, HoverLook = 0xF0F000, ClickLook = 0x00F0F0;
constexpr uint8_t LeftHeld = 0x10;  // the shift state's left-button bit

const char* const ButtonShow =
    "[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\nopt_slidescount=2\n"
    "opt_synchpos1=3000\nopt_synchpos2=6000\nPathToButtons=Buttons\\\n"
    "[Slide1]\nobject p:Image\nImageName=one.bmp\nobject :KeyPoint\nend\nend\n"
    "object go:Button\nTheme=aqua\nAction=GotoSlide(2)\nobject :KeyPoint\nScaleX=30\nScaleY=30\nend\nend\n"
    "[Slide2]\nobject p:Image\nImageName=two.bmp\nobject :KeyPoint\nend\nend\n";

TEST_F(EngineTest, ThePointerHoversPressesAndClicksAButtonWhoseActionBeatsTheMappedOne) {
  showobjects::AddButtonTheme(*Pictures.Get());
  Pictures->Files[u"BUTTONS\\AQUA\\N.BMP"] = showobjects::BmpBytes(100, 40, NormalLook);
  Pictures->Files[u"BUTTONS\\AQUA\\H.BMP"] = showobjects::BmpBytes(100, 40, HoverLook);
  Pictures->Files[u"BUTTONS\\AQUA\\C.BMP"] = showobjects::BmpBytes(100, 40, ClickLook);
  std::vector<std::pair<int32_t, int32_t>> actions;
  Viewer->OnAction = [&actions](TLvxShowViewer*, const TLvxActionInfo& a) { actions.push_back({a.Kind, a.Value}); };
  Open(ButtonShow);
  Viewer->SetPauseMode(false);
  Run(1000);
  Viewer->SetPauseMode(true);
  RunPasses(3);
  const TPointerView at = Viewer->Pointer();
  ASSERT_TRUE(at.Found);
  auto* drawer = dynamic_cast<TAffinnDrawer*>(Viewer->Engine()->DrawController()->Drawer());
  ASSERT_NE(drawer, nullptr);
  const int32_t x = int32_t(at.X), y = int32_t(at.Y);
  auto look = [&] { return ReadWindowPixel(drawer->Window, x, y) & 0xFFFFFF; };
  EXPECT_EQ(look(), NormalLook);
  EXPECT_FALSE(at.OverClickable);

  TLvxActionInfo mapped;  // what the input mapping gives a left release
  MakeActionInfo(action_NextSlide, 0, WideString(), mapped);
  struct TStep {
    const char* What;
    uint8_t Shift;
    bool OnButton;
    int32_t Button;
    uint8_t Action;
    bool Mapped;
    uint32_t Pixel;
    uint8_t Look;
    bool Clickable;
    std::vector<std::pair<int32_t, int32_t>> Actions;  // reaching the GUI by this step
  };
  const std::vector<std::pair<int32_t, int32_t>> none, button{{action_GotoSlide, 2}},
      both{{action_GotoSlide, 2}, {action_NextSlide, 0}};
  const TStep steps[] = {
      {"hover", 0, true, 0, 0, false, HoverLook, state_Hover, true, none},
      {"press", LeftHeld, true, 1, 1, false, ClickLook, state_Click, true, none},
      {"release: the button's action, not the mapped one", 0, true, 1, 2, true, HoverLook, state_Hover, true, button},
      {"away", 0, false, 0, 0, false, NormalLook, state_Normal, false, button},
      {"release away: the mapped action", 0, false, 1, 2, true, NormalLook, state_Normal, false, both},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    const int32_t px = step.OnButton ? x : 4, py = step.OnButton ? y : 4;
    if (step.Mapped) {
      Viewer->MouseAction(step.Shift, px, py, step.Button, step.Action, mapped);
    } else {
      Viewer->MouseEvent(step.Shift, px, py, step.Button, step.Action);
    }
    RunPasses(3);
    const TPointerView now = Viewer->Pointer();
    EXPECT_EQ(look(), step.Pixel);
    EXPECT_EQ(now.Look, step.Look);
    EXPECT_EQ(now.OverClickable, step.Clickable);
    EXPECT_EQ(now.PointerClass, step.Clickable ? WideString(u"TLvxButton") : WideString());
    EXPECT_EQ(actions, step.Actions);
  }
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
  RunPasses(3);  // every capture asked for is answered
  EXPECT_LE(images, 20);
  const int32_t before = images;
  Viewer->CaptureImage();
  RunPasses(3);
  EXPECT_EQ(images, before + 1);  // ready again: the capture draws
}

}  // namespace

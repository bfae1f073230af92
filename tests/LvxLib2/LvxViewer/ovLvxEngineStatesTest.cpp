// The show engine on a stand-in window controller whose state bits the test sets: activation,
// device re-initialization with and without a new size, barriers, seeks after the end, a show
// of length 0, a picture preload on the loader thread held while the device fails, and a WAV
// main list on the manual sound device.
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/LvxViewer/ovLvxEngine.h"
#include "Platform/Sound/DirectSound.h"
#include "Platform/Sound/SoundManual.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include "fixtures/AppFixture.h"
#include "fixtures/IniText.h"

#include "fixtures/RecordingDrawer.h"
#include "fixtures/ShowObjects.h"
#include "fixtures/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// State bits set by the test; the re-initialized bit is cleared by the read.
class TKnobController : public TDrawController {
  LVX_CLASS(TKnobController)
public:
  uint8_t GetState() override {
    uint8_t s = State.load();
    State &= uint8_t(~dcs_DeviceReinited);
    if (OnRead) OnRead(s);
    return s;
  }
  void GetClientSize(int32_t& width, int32_t& height) override {
    width = Width;
    height = Height;
  }
  void SetDrawer(TDeviceDrawer*) override {}
  void Draw(TDrawItem*) override { ++Draws; }
  std::atomic<uint8_t> State{dcs_DeviceReady | dcs_WindowActive};
  std::atomic<int32_t> Width{320}, Height{240};
  std::atomic<int32_t> Draws{0};
  std::function<void(uint8_t state)> OnRead;  // on the engine thread, before the state goes back
};

using TMemoryFiles = showobjects::TMemoryFileSource;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class EngineStates : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    MakeEngine();
  }
  void TearDown() override {
    FreeEngine();
    TAppTest::TearDown();
  }
  void MakeEngine() {
    Ends.clear();
    Controller = new TKnobController;
    ControllerHanded = false;
    Engine = MakeOwned<TLvxEngine>(
        true,
        [this](void*, TLvxDrawController*, TDrawController*& controller, int32_t reason, bool&, int32_t, SIZE&,
               TDeviceDrawer*& drawer) {
          if (reason == allocRetry && OnRetry) return OnRetry(controller, drawer);
          if (reason != allocFirst || controller) return false;
          controller = Controller;
          ControllerHanded = true;
          if (FirstDrawer) drawer = std::exchange(FirstDrawer, nullptr);
          return true;
        },
        nullptr);
    Engine->SetActionsEnabled(true);
    Engine->OnPosition = [this](TCustomLvxEngine*, int32_t ms, int32_t, bool ended) {
      if (ended) Ends.push_back(ms);
    };
  }
  // Freeing the engine waits for its threads, which sleep on the clock.
  void FreeEngine() {
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      Engine.reset();
      done = true;
    });
    while (!done) {
      if (DriveSound) ManualSoundAdvance(kManualSoundPeriodFrames / 10);
      Clock.Advance(1);
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stopper.join();
    if (!ControllerHanded) TOwned<TKnobController>{Controller}.reset();  // never asked for
  }
  void Open(const std::string& text, TFileSource* files = nullptr) {
    auto doc = MakeOwned<TIniFile>();
    ASSERT_TRUE(LoadIniText(doc.get(), text));
    TRef<TRealFileSource> disk = MakeRef<TRealFileSource>();
    Engine->OpenShow(new TFileAccessor(files ? files : disk.Get()), doc.release(), true, true, 0);
    Engine->Start();
  }
  void Post(int32_t id, TCommonObject* data) { Engine->Queue()->Post(id, data); }
  void Play(bool play) { Post(event_SetMode, new TModeData(!play)); }
  void Seek(int32_t ms) { Post(event_OpenShow, new TOpenParams(Engine->NewRequestTicket(), nullptr, nullptr, ms)); }
  void Run(int32_t ms) {
    for (int32_t i = 0; i < ms; ++i) {
      if (DriveSound && ++FSoundMs % 10 == 0) ManualSoundAdvance(kManualSoundPeriodFrames);
      StepClock();
    }
  }
  // Runs in 1 ms steps until done, for at most ms.
  template <class F>
  bool RunUntil(F done, int32_t ms) {
    for (int32_t i = 0; i < ms && !done(); ++i) Run(1);
    return done();
  }
  double Time() { return Engine->Loader() ? double(Engine->Loader()->Timing()->PlayTime) : -1; }

  TKnobController* Controller;  // owned by the engine's draw controller once handed out
  bool ControllerHanded = false;
  TDeviceDrawer* FirstDrawer = nullptr;  // handed out with the controller
  // The allocator after the device failed (GUI thread), as TControllerAllocProc answers.
  std::function<bool(TDrawController*& controller, TDeviceDrawer*& drawer)> OnRetry;
  TOwned<TLvxEngine> Engine;
  std::vector<int32_t> Ends;
  std::vector<int32_t> Reports;
  bool DriveSound = false;  // 10 ms of sound every 10 ms of the clock

private:
  int32_t FSoundMs = 0;
};

const char* const TwoSlides =
    "[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\nopt_slidescount=2\n"
    "opt_synchpos1=4000\nopt_synchpos2=10000\nopt_fx_enable=1\nopt_fx_time=1000\nopt_fx_eff3=1\n"
    "opt_pausewheninactive=1\n[Slide1]\n[Slide2]\n";

TEST_F(EngineStates, AnInactiveWindowPausesTheShowOnlyWhenTheShowSaysSo) {
  for (bool pauses : {true, false}) {
    SCOPED_TRACE(pauses);
    if (!pauses) {
      FreeEngine();
      MakeEngine();
    }
    Open(Replace(TwoSlides, "opt_pausewheninactive=1", pauses ? "opt_pausewheninactive=1" : "opt_pausewheninactive=0"));
    Play(true);
    Run(500);
    ASSERT_TRUE(Engine->Playing());
    Controller->State = dcs_DeviceReady;
    Run(300);
    EXPECT_EQ(Engine->Playing(), !pauses);
    const double t = Time();
    Run(300);
    if (pauses) {
      EXPECT_EQ(Time(), t);
    }
    Controller->State = dcs_DeviceReady | dcs_WindowActive;
    Run(300);
    EXPECT_TRUE(Engine->Playing());
    EXPECT_GT(Time(), t + 200);
  }
}

TEST_F(EngineStates, ReinitializedDeviceReopensTheShowOnlyForANewSize) {
  Open(TwoSlides);
  Play(true);
  Run(1500);
  ASSERT_TRUE(Engine->Playing());
  Engine->Loader()->Title = u"first";
  Controller->State = dcs_DeviceReady | dcs_WindowActive | dcs_DeviceReinited;
  Run(300);
  EXPECT_EQ(Engine->Loader()->Title, u"first");  // same loader
  EXPECT_TRUE(Engine->Playing());
  const double before = Time();
  Controller->Width = 400;
  Controller->State = dcs_DeviceReady | dcs_WindowActive | dcs_DeviceReinited;
  Run(40);
  EXPECT_NE(Engine->Loader()->Title, u"first");  // a new loader for the new size
  EXPECT_EQ(Engine->Loader()->WindowWidth, 400);
  EXPECT_GE(Time(), before);
  EXPECT_LT(Time(), before + 100);  // at the current time, not from the start
  Run(500);
  EXPECT_TRUE(Engine->Playing());
}

TEST_F(EngineStates, LoopBarrierJumpsBackByTheLoopAndPlaysOn) {
  // Slide 2 starts at 4000 with a transition of 1000: its loop is 10000 - 4000 - 1000.
  Open(Replace(TwoSlides, "[Slide2]\n", "[Slide2]\nUsePersonal=1\nPers_EndAction=loop\n"));
  EXPECT_TRUE(Engine->NextEvents().BarrierFound);
  EXPECT_EQ(Engine->NextEvents().BarrierTime, 10000);
  EXPECT_EQ(Engine->NextEvents().LoopLength, 5000);
  Play(true);
  Run(10300);
  EXPECT_TRUE(Engine->Playing());
  EXPECT_GE(Time(), 5000);
  EXPECT_LT(Time(), 5600);
  EXPECT_TRUE(Ends.empty());
}

TEST_F(EngineStates, PauseBarrierHoldsUntilASeekClearsIt) {
  Open(Replace(TwoSlides, "[Slide1]\n", "[Slide1]\nUsePersonal=1\nPers_EndAction=pause\n"));
  Play(true);
  Run(4500);
  EXPECT_FALSE(Engine->Playing());
  EXPECT_TRUE(Engine->BarrierStop());
  EXPECT_EQ(Time(), 4000);
  Seek(1000);
  Run(1000);
  EXPECT_FALSE(Engine->BarrierStop());
  EXPECT_TRUE(Engine->Playing());
  EXPECT_GT(Time(), 1500);
  EXPECT_LT(Time(), 4000);
}

TEST_F(EngineStates, ASeekAfterTheEndLetsTheEndBeReportedAgain) {
  Open(Replace(Replace(TwoSlides, "opt_synchpos1=4000", "opt_synchpos1=500"), "opt_synchpos2=10000",
               "opt_synchpos2=1000"));
  Play(true);
  Run(1500);
  EXPECT_EQ(Time(), 1000);
  ASSERT_EQ(Ends, (std::vector<int32_t>{1000}));
  Run(300);
  EXPECT_EQ(Ends.size(), 1u);  // once
  Seek(600);
  Run(1000);
  EXPECT_EQ(Time(), 1000);
  EXPECT_EQ(Ends, (std::vector<int32_t>{1000, 1000}));
}

TEST_F(EngineStates, ARepeatingShowOfLengthZeroHasNoBarrierAndStillOpens) {
  Open("[main]\nopt_scr_full=0\nopt_repeat=repeat\nopt_slidescount=2\n[Slide1]\nUsePersonal=1\nPers_EndAction=pause\n"
       "[Slide2]\n");
  EXPECT_FALSE(Engine->NextEvents().BarrierFound);
  TNextEvents next;
  Engine->FindNextBarrier(next, 0);
  EXPECT_FALSE(next.BarrierFound);
  Play(true);
  Run(200);
  EXPECT_TRUE(Ends.empty());
}

TEST_F(EngineStates, RequestsWaitingForThePassCombine) {
  Open(TwoSlides);
  // A seek while an opening waits: the opening takes the seek's ticket and position.
  auto doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(doc.get(), TwoSlides));
  const int32_t first = Engine->NewRequestTicket();
  Post(event_OpenShow,
       new TOpenParams(first, new TFileAccessor(MakeRef<TRealFileSource>().Get()), doc.release(), 7000));
  Seek(5000);
  const int32_t seekTicket = Engine->RequestTicket();
  Play(true);  // reaches the opening carried out next
  Run(400);
  EXPECT_EQ(Engine->Ticket(), seekTicket);
  EXPECT_FALSE(Engine->Paused());
  EXPECT_GE(Time(), 5000);
  EXPECT_LT(Time(), 5400);
  // Two seeks in a row: the first one's reports are dropped once the second took its ticket.
  Engine->OnPosition = [this](TCustomLvxEngine*, int32_t ms, int32_t, bool) { Reports.push_back(ms); };
  Seek(1000);
  Seek(2000);
  Run(100);
  ASSERT_FALSE(Reports.empty());
  for (int32_t ms : Reports) EXPECT_GE(ms, 2000);
}

TEST_F(EngineStates, RunApplicationSlideFiresOncePerPassOfItsStart) {
  std::vector<std::pair<int32_t, WideString>> actions;
  Engine->OnEngineEvent = [&actions](TCustomLvxEngine*, TLvxEventData* e) {
    if (e->Kind != event_Action) return;
    auto* text = dynamic_cast<TStrValue*>(e->Value);
    actions.push_back({e->Integers.at(0), text ? text->Text : WideString()});
  };
  Open("[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=repeat\nopt_slidescount=2\n"
       "opt_synchpos1=1000\nopt_synchpos2=2000\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_RunApp=1\n"
       "RunAppFN=tool one.exe\n");
  EXPECT_EQ(Engine->NextEvents().RunAppTime, 1001);
  Play(true);
  Run(4500);  // over 1001 and 3001, not yet 5001
  EXPECT_EQ(actions, (std::vector<std::pair<int32_t, WideString>>{{action_RunApp, u"tool one.exe"},
                                                                  {action_RunApp, u"tool one.exe"}}));
  Engine->OnEngineEvent = nullptr;
}

TEST_F(EngineStates, ActionsEitherStayInTheEngineOrGoToTheGui) {
  std::vector<std::vector<int32_t>> posted;
  Engine->OnEngineEvent = [&posted](TCustomLvxEngine*, TLvxEventData* e) {
    if (e->Kind == event_Action) posted.push_back(e->Integers);
  };
  struct TCase {
    uint8_t Kind;
    bool Result;
    bool Posted;
  };
  const TCase cases[] = {
      {action_None, false, false},       {action_Help, true, false},       {action_OpenDialog, true, false},
      {action_CloseDialog, true, true},  // no dialog open: the GUI closes the show
      {action_NextSlide, true, true},    {action_SetPosition, true, true},
  };
  for (const TCase& c : cases) {
    posted.clear();
    TLvxActionInfo a;
    MakeActionInfo(c.Kind, 7, WideString(), a);
    EXPECT_EQ(Engine->ExecuteAction(a), c.Result) << int(c.Kind);
    App->ProcessMessages();
    EXPECT_EQ(posted.size(), c.Posted ? 1u : 0u) << int(c.Kind);
    if (c.Posted && !posted.empty()) {
      EXPECT_EQ(posted[0], (std::vector<int32_t>{c.Kind, 7}));
    }
  }
  Engine->OnEngineEvent = nullptr;
}

// ---- a preload on the loader thread against the allocator on the GUI thread -----------------------

// Holds the first picture preload off the engine thread once armed: it waits until the
// allocator has replaced the drawer, or until the allocator has had 300 ms to do so since the
// engine saw the device fail. Records the order of the steps.
class TPreloadGate {
public:
  void Arm(std::thread::id engine) {
    std::lock_guard<std::mutex> g(FLock);
    FArmed = true;
    FEngine = engine;
  }
  void Hold() {
    std::unique_lock<std::mutex> g(FLock);
    if (!FArmed || std::this_thread::get_id() == FEngine) return;
    FArmed = false;
    FSteps.push_back("preload in");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!FReplaced && std::chrono::steady_clock::now() < limit &&
           !(FFailing && std::chrono::steady_clock::now() - FFailedAt >= std::chrono::milliseconds(300)))
      FChanged.wait_for(g, std::chrono::milliseconds(2));
    FSteps.push_back("preload out");
  }
  void Failing() {
    std::lock_guard<std::mutex> g(FLock);
    if (FFailing) return;
    FFailing = true;
    FFailedAt = std::chrono::steady_clock::now();
  }
  void Replacing() {
    std::lock_guard<std::mutex> g(FLock);
    FReplaced = true;
    FSteps.push_back("replace");
    FChanged.notify_all();
  }
  bool Entered() {
    std::lock_guard<std::mutex> g(FLock);
    return !FSteps.empty();
  }
  bool Replaced() {
    std::lock_guard<std::mutex> g(FLock);
    return FReplaced;
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> g(FLock);
    return FSteps;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FArmed = false, FFailing = false, FReplaced = false;
  std::thread::id FEngine;
  std::chrono::steady_clock::time_point FFailedAt;
  std::vector<std::string> FSteps;
};

// A drawer with a device whose picture preloads pass the gate and then count on the drawer.
class TGateDrawer : public TRecordingDrawer {
  LVX_CLASS(TGateDrawer)
public:
  explicit TGateDrawer(TPreloadGate* gate) : FGate(gate) { BindDevice(new TSysDevice(nullptr)); }
  void PreloadImage(TImage*, const TImageDrawParams&) override {
    FGate->Hold();
    ++Preloads;
  }
  int32_t Preloads = 0;  // under the engine's drawer lock

private:
  TPreloadGate* FGate;
};

TEST_F(EngineStates, APreloadOnTheLoaderThreadFinishesBeforeTheAllocatorReplacesOrFreesTheDrawer) {
  // Six slides of a second with a picture each: while the show plays, the loader makes the
  // slide that comes next and preloads its picture into the drawer.
  std::string show =
      "[main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\nopt_slidescount=6\n";
  for (int i = 1; i <= 6; ++i) show += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\n";
  for (int i = 1; i <= 6; ++i)
    show += "[Slide" + std::to_string(i) + "]\nobject p:Image\nImageName=a.bmp\nobject :KeyPoint\nend\nend\n";
  TRef<TMemoryFiles> files = MakeRef<TMemoryFiles>();
  files->Files[u"A.BMP"] = showobjects::BmpBytes(32, 24);

  for (bool givesUp : {false, true}) {
    SCOPED_TRACE(givesUp ? "the allocator gives up" : "the allocator replaces the drawer");
    if (givesUp) MakeEngine();
    TPreloadGate gate;
    FirstDrawer = new TGateDrawer(&gate);
    TDeviceDrawer* replacement = nullptr;
    std::atomic<std::thread::id> engineThread{};
    // The engine and its drawers go before the gate and the rest, on every way out.
    struct TAtExit {
      std::function<void()> Run;
      ~TAtExit() { Run(); }
    } stop{[this] {
      FreeEngine();
      OnRetry = nullptr;
    }};
    OnRetry = [&](TDrawController*& controller, TDeviceDrawer*& drawer) {
      gate.Replacing();
      FreeObject(std::exchange(drawer, nullptr));
      if (givesUp) {
        FreeObject(std::exchange(controller, nullptr));
        return false;
      }
      drawer = replacement = new TGateDrawer(&gate);
      Controller->State = dcs_DeviceReady | dcs_WindowActive;
      return true;
    };
    Engine->OnPass = [&engineThread](TLvxEngine*) { engineThread = std::this_thread::get_id(); };
    Controller->OnRead = [&gate](uint8_t state) {
      if (state & dcs_DeviceFailed) gate.Failing();
    };
    Open(show, files.Get());
    Play(true);
    Run(300);
    ASSERT_TRUE(Engine->Playing());
    gate.Arm(engineThread.load());
    ASSERT_TRUE(RunUntil([&] { return gate.Entered(); }, 2000));  // the loader waits inside the drawer
    Controller->State = dcs_DeviceReady | dcs_WindowActive | dcs_DeviceFailed;
    ASSERT_TRUE(RunUntil([&] { return gate.Replaced(); }, 2000));
    EXPECT_EQ(gate.Steps(), (std::vector<std::string>{"preload in", "preload out", "replace"}));
    Run(200);
    EXPECT_EQ(Engine->DrawController()->Drawer(), replacement);
    EXPECT_EQ(Engine->DrawController()->Controller() == nullptr, givesUp);
  }
}

// ---- a WAV main list played through the engine ----------------------------------------------------

TEST_F(EngineStates, WavMainListPlaysPausesAndSeeksWithTheShow) {
  const TWavConverterFactory savedConverters = WavConverterFactory;
  WavConverterFactory = [](TStream*, const WideString&, const TMediaInfo& info) -> TWavConverter* {
    return info.FormatCode == kFormatPcm ? new TWavConverter : nullptr;
  };
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(true);
  ManualSoundAdvance(0);
  DriveSound = true;
  TRef<TMemoryFiles> files = MakeRef<TMemoryFiles>();
  files->Files[u"TUNE.WAV"] = RampWave();
  Open(Replace(TwoSlides, "[Slide1]", "opt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\nopt_music1=tune.wav\n"
                                      "opt_lengthlist1=3000\n[Slide1]"),
       files.Get());
  ASSERT_NE(Engine->MusicPlayer()->Device(), nullptr);
  ManualSoundRecord(true);
  Play(true);
  Run(600);
  std::vector<int16_t> played = ManualSoundTakePlayed();
  const int64_t from0 = PlayedFrom(played);
  EXPECT_GE(from0, 0);
  EXPECT_LE(from0, 1000);

  Play(false);
  Run(200);
  ManualSoundTakePlayed();
  Run(200);
  played = ManualSoundTakePlayed();
  ASSERT_FALSE(played.empty());
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t s) { return s == 0; }));

  Seek(2000);
  Play(true);
  Run(600);
  played = ManualSoundTakePlayed();
  const int64_t from2000 = PlayedFrom(played);
  EXPECT_GE(from2000, 88200);
  EXPECT_LE(from2000, 88200 + 1000);
  ManualSoundRecord(false);
  FreeEngine();
  DriveSound = false;
  ManualSoundFollowClock();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  WavConverterFactory = savedConverters;
}

}  // namespace

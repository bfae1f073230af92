// The main form on the headless backend: a three-slide show played on the manual clock, driven
// by keys, the wheel and actions as the window would deliver them.
#include "Lvx/LvxViewer/LvxMainForm.h"
#include "LvxLib2/LvxViewer/winLvxRunApp.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/ovScreenSaverUtils.h"
#include "tools/lvxpack/ovLvxPack.h"

#include "fixtures/AppFixture.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// 3000 ms a slide; every slide comes in with a 1000 ms fade, the second with its own 1500 ms.
const std::string Show =
    "[main]\nLvxVersion=5.6\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_repeat=stop\n"
    "opt_slidescount=3\nopt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\nopt_fx_enable=1\n"
    "opt_fx_time=1000\nopt_fx_eff3=1\nopt_exefn=Z:\\shows\\first.exe\n"
    "[Slide1]\npicture=one.jpg\n"
    "[Slide2]\npicture=two.jpg\nUsePersonal=1\nPers_Effect=1\nEffect_Class=13\nEffect_Type=1\nEffectTime=1500\n"
    "[Slide3]\npicture=three.jpg\n";

std::vector<uint8_t> ProjectBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The Windows virtual key codes, in the 16-bit type that DoKey is given.
constexpr uint16_t VkSpace = 32, VkLeft = 37, VkRight = 39, VkEscape = 27, VkEnter = 13;

// Plays a show in a real main form while the test owns the time. StepClock, Run and RunUntil move
// the clock from the test's own thread; calls that block until time passes must go through
// WithMovingClock instead.
class MainFormTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    SetNullMonitors({{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 740}, true}});
    // The screen object has to read the monitors again, or the form would be placed by the earlier
    // ones.
    GetScreen()->Refresh();
    if (!FormControllerFactory) RegisterWinFormController();
    // These globals are saved because CommandLine points them at lists owned by the fixture, which
    // are gone once the test ends.
    FSavedTokens = CommandLineTokens;
    FSavedSwitches = CommandLineSwitches;
    FSavedProgram = ProgramPath;
    ProgramExitCode = 0;
    ClearRecordedMessageBoxes();
  }
  void TearDown() override {
    // The form goes first, while the locator and the command line it was started with still exist.
    FreeForm();
    SetCurrentShowLocator(TOwned<TLvxShowLocator>());
    SetShowReplacement(u"", u"");
    ClearScreenSaverHooks();
    CommandLineTokens = FSavedTokens;
    CommandLineSwitches = FSavedSwitches;
    ProgramPath = FSavedProgram;
    TAppTest::TearDown();
  }

  void CommandLine(const std::vector<std::u16string>& args) {
    FTokens = MakeOwned<TStringList>();
    FStore = MakeOwned<TCommandsStorage>(251);
    // The program path comes first, as on a real command line, and the arguments follow it.
    FTokens->Add(ProgramPath);
    for (const auto& a : args) FTokens->Add(a);
    // The switches are filed from a copy, so the full token list stays as it is whatever the
    // filing does to its argument.
    auto copy = MakeOwned<TStringList>();
    for (int32_t i = 0; i < FTokens->Count(); ++i) copy->Add(FTokens->Get(i));
    FileCommandTokens(copy.get(), FStore.get());
    CommandLineTokens = FTokens.get();
    CommandLineSwitches = FStore.get();
  }
  // The show as a project file, started with the given further arguments.
  void Start(const std::string& project, std::vector<std::u16string> args = {}) {
    Folder.WriteFile("show/Project.lvx", project);
    // The project's own switch goes in front of the further arguments.
    args.insert(args.begin(), {u"-filename", Folder.Program(u"show\\Project.lvx")});
    CommandLine(args);
    // Creating the form starts the show. The pointer is owned by hand, so FreeForm or Restart must
    // run before another Start in the same test.
    Form = new TMainForm;
  }
  // A packed show (the container alone) at the relative path.
  std::u16string Packed(const std::string& relative, const std::string& project) {
    TLvxPacker packer;
    packer.Version = "5.6";
    packer.Add(u"Project.lvx", ProjectBytes(project), 1);
    const std::vector<uint8_t> bytes = packer.Build();
    Folder.WriteFile(relative, std::string(bytes.begin(), bytes.end()));
    // Returned with backslashes throughout, because the tests compare it with the path that the
    // form reports.
    return NormalizeSlashes(Folder.Program(Utf8ToUtf16(relative)));
  }

  // One clock step at a time until the condition holds (false when maxMs ran out).
  template <class F>
  bool RunUntil(F condition, int32_t maxMs) {
    // The condition is checked before each step, so one that already holds costs no time. The
    // check after the loop covers the last step.
    for (int32_t i = 0; i < maxMs; ++i) {
      if (condition()) return true;
      StepClock();
    }
    return condition();
  }
  void Run(int32_t ms) {
    for (int32_t i = 0; i < ms; ++i) StepClock();
  }
  // With the clock moving: messages until the condition holds (false after 20 s).
  template <class F>
  bool Pump(F condition) {
    // The deadline is in real time and nothing here moves the show's clock, so a condition that
    // waits for the show needs WithMovingClock around this call.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Runs something that waits on the clock (the engine's stop, the close's pause) with the
  // clock moving by itself.
  template <class F>
  void WithMovingClock(F f) {
    // The ticker thread adds 1 ms after each sleep of at least 100 microseconds, so the show runs
    // at up to about ten times real speed. Positions read meanwhile are therefore checked as
    // ranges.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        Clock.Advance(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    // The function must return normally, since the thread is stopped only after it. A failed
    // ASSERT inside a lambda is fine: it returns from the lambda alone, and the ticker is still
    // joined.
    f();
    done = true;
    ticker.join();
  }
  // A new application for the next case of a table (the last one was told to quit).
  void Restart() {
    // The form is freed while its application still exists; only then is the application replaced.
    FreeForm();
    App->Finalize();
    FreeObject(App);
    App = CreateApplication();
    App->Initialize();
  }
  void FreeForm() {
    // Without a form there is nothing to do, so TearDown can call this after a test that never
    // started one or after a Restart.
    if (!Form) return;
    WithMovingClock([&] { FreeObject(Form); });
    Form = nullptr;
  }
  void Close() {
    // Closing does not free the form, so tests can still ask its viewer and engine afterwards.
    WithMovingClock([&] { Form->Close(); });
  }
  // The application was told to quit (the loop sees it at its next message).
  bool Quitting() {
    // Messages are processed first because a quit that is only posted does not show in Terminated
    // yet. The call is therefore not a plain query: it also delivers whatever else is waiting.
    App->ProcessMessages();
    return App->Terminated();
  }
  void Key(uint16_t key, uint8_t shift = 0) { Form->DoKey(shift, key, 1); }
  int32_t Position() { return Form->Viewer()->Position(); }
  // Accepts up to 30 ms past the target but nothing before it, since the show may run on between
  // the seek and the reading.
  bool Near(int32_t at) { return Position() >= at && Position() <= at + 30; }
  // Allows 2000 steps more than the target time. A failure here ends only this helper, not the
  // test.
  void PlayTo(int32_t ms) { ASSERT_TRUE(RunUntil([&] { return Position() >= ms; }, ms + 2000)) << Position(); }
  // After a seek: the position reported from the new place.
  void ExpectSeekTo(int32_t ms) {
    EXPECT_TRUE(RunUntil([&] { return Near(ms); }, 200)) << "expected " << ms << ", at " << Position();
  }

  TTempFolder Folder;
  TMainForm* Form = nullptr;

private:
  TStringList* FSavedTokens = nullptr;
  TCommandsStorage* FSavedSwitches = nullptr;
  WideString FSavedProgram;
  // These own what CommandLineTokens and CommandLineSwitches point to while a test runs.
  TOwned<TStringList> FTokens;
  TOwned<TCommandsStorage> FStore;
};

TEST_F(MainFormTest, ArrowsSpaceAndCtrlPNavigateAndPause) {
  Start(Show);
  EXPECT_EQ(Form->Caption(), u"LvxViewer v5.6");
  EXPECT_EQ(Form->ShowPath(), u"Z:\\shows\\first.exe");  // the project stands for its executable
  PlayTo(1500);
  Key(VkRight);
  ExpectSeekTo(3000);  // Slide2 from its start: its transition at step 0

  PlayTo(8000);
  // From 8000 the step back lands at 4500, which is 3000 plus the slide's 1500 ms transition. The
  // later press from 5000 goes to 0. SlideTimes expects the same pair from PrevSlideTime.
  Key(VkLeft);
  ExpectSeekTo(4500);  // the second slide after its own transition
  PlayTo(5000);
  Key(VkLeft);
  ExpectSeekTo(0);

  PlayTo(1000);
  Key(VkSpace);
  // Gives the engine a few steps to take up the pause before the position is noted.
  Run(20);
  const int32_t paused = Position();
  Run(300);
  EXPECT_TRUE(Form->Viewer()->Paused());
  EXPECT_EQ(Position(), paused);
  Key(VkSpace);
  Run(300);
  // Of the 300 steps at least 200 must show as progress, which leaves some for the engine to
  // resume.
  EXPECT_GT(Position(), paused + 200);
  // 0x08 is the shift state for Ctrl, also used for the wheel below.
  Key('P', 0x08);
  Run(20);
  EXPECT_TRUE(Form->Viewer()->Paused());
}

TEST_F(MainFormTest, CtrlWheelTowardsTheUserIsTheNextSlide) {
  Start(Show);
  PlayTo(1500);
  // A delta of -120 is one wheel notch towards the user.
  Form->DoMouseWheel(0x08, 10, 10, -120);
  ExpectSeekTo(3000);
  // Without Ctrl a step away from the user goes back 700 ms.
  PlayTo(3500);
  const int32_t before = Position();
  Form->DoMouseWheel(0, 10, 10, 120);
  // From about 3500 the step leads to about 2800. Asking for 600 instead of 700 allows for the
  // time that plays on while the seek is carried out.
  EXPECT_TRUE(RunUntil([&] { return Position() < before - 600; }, 200)) << Position();
}

TEST_F(MainFormTest, PauseBarriers) {
  // With the manual show every slide end is a barrier: Right lets the show go on.
  Start(Show + "[main]\nopt_manualshow=1\n");
  // The option comes in a second [main] section after the slides, so the test relies on the
  // project reader joining sections of the same name. 5000 steps are enough to reach the end of
  // the first slide at 3000.
  ASSERT_TRUE(RunUntil([&] { return Form->Viewer()->Engine()->BarrierStop(); }, 5000));
  Run(50);
  const int32_t at = Position();
  Run(300);
  EXPECT_EQ(Position(), at);
  Key(VkRight);
  EXPECT_TRUE(RunUntil([&] { return Position() > at + 100; }, 400)) << Position();
  // A jump to the next slide would land at 6000, so a position under 4000 tells going on from
  // jumping.
  EXPECT_LT(Position(), 4000);  // went on, did not jump
}

TEST_F(MainFormTest, WithoutNavigationKeysArrowsDoNothingAndSpaceClearsTheBarrier) {
  Start(Show + "[main]\nopt_manualshow=1\nopt_synchpermitcontrol=0\n");
  PlayTo(1500);
  Key(VkRight);
  Run(100);
  // 100 steps from about 1500 stay below 1700, while a working arrow key would have led to 3000.
  EXPECT_LT(Position(), 1700);
  ASSERT_TRUE(RunUntil([&] { return Form->Viewer()->Engine()->BarrierStop(); }, 5000));
  const int32_t at = Position();
  Key(VkSpace);
  EXPECT_TRUE(RunUntil([&] { return Position() > at + 100; }, 400)) << Position();
}

TEST_F(MainFormTest, RightOnTheLastSlideEndsTheShowAndTheCloseExitsZero) {
  Start(Show);
  PlayTo(7000);
  Key(VkRight);
  ExpectSeekTo(9000);
  Run(500);
  // An exact comparison is possible here because the position no longer moves once the show has
  // stopped.
  EXPECT_EQ(Position(), 9000);  // stop at the end
  Close();
  EXPECT_TRUE(Quitting());
  EXPECT_EQ(ProgramExitCode.load(), 0);
}

TEST_F(MainFormTest, EscapeEndsTheEngineThreadAndThePlayer) {
  Start(Show);
  PlayTo(500);
  // Escape waits for the engine to stop, so the clock has to move by itself during the call.
  WithMovingClock([&] { Key(VkEscape); });
  EXPECT_TRUE(Quitting());
  EXPECT_FALSE(Form->Viewer()->Engine()->IsRunning());
  EXPECT_EQ(ProgramExitCode.load(), 0);
}

TEST_F(MainFormTest, TheEndOfAShowInCloseModeEndsThePlayer) {
  Start("[main]\nopt_repeat=close\nopt_slidescount=1\nopt_synchpos1=400\n");
  // The close comes from the show itself; nothing but the clock and the message pump drives it.
  WithMovingClock([&] { EXPECT_TRUE(Pump([&] { return Quitting(); })); });
  EXPECT_EQ(ProgramExitCode.load(), 0);
}

TEST_F(MainFormTest, SlideTimes) {
  Start(Show);
  struct TCase {
    int32_t At;
    bool Paused;
    int32_t Next;
    int32_t Prev;
  };
  // Slides: 0-3000 (in 1000), 3000-6000 (in 1500), 6000-9000 (in 1000); the show stops.
  for (const TCase& c : {TCase{0, false, 3000, 0}, TCase{1500, true, 4500, 0}, TCase{3000, false, 6000, 1000},
                         TCase{5000, false, 6000, 0}, TCase{8000, true, 9000, 4500}, TCase{7000, false, 9000, 4500},
                         TCase{9000, false, 9000, 7000}}) {
    SCOPED_TRACE(c.At);
    // While playing, the next stop is the start of the next slide: 0 gives 3000. While paused it
    // is the point where that slide's transition is over: 1500 gives 3000 + 1500 = 4500. From 8000
    // there is no further slide, so the end at 9000 is the answer in both states.
    EXPECT_EQ(Form->NextSlideTime(c.At, c.Paused), c.Next);
    EXPECT_EQ(Form->PrevSlideTime(c.At), c.Prev);
  }
  // A negative index is taken as the first slide.
  EXPECT_EQ(Form->SlideStartTime(-3), 0);
  EXPECT_EQ(Form->SlideStartTime(1), 3000);
  EXPECT_EQ(Form->SlideStartTime(3), 9000);  // just past the end of a show that stops
  EXPECT_EQ(Form->FindSlideByName(u"nothing"), -1);
}

TEST_F(MainFormTest, NextSlideOnARepeatingShowWithoutLengthEnds) {
  Start("[main]\nopt_repeat=repeat\nopt_slidescount=2\nopt_synchpos1=0\nopt_synchpos2=0\n");
  // Both slides end at 0, so a search that wraps round to look for a later slide would never get
  // further. The call has to return all the same, and gives 1.
  EXPECT_EQ(Form->NextSlideTime(0, false), 1);
}

TEST_F(MainFormTest, StartSlideSwitch) {
  struct TCase {
    const char16_t* Value;
    int32_t Slide;
  };
  for (const TCase& c : {TCase{u"0", 0}, TCase{u"-3", 0}, TCase{u"x", 0}, TCase{u"2", 1}, TCase{u"3", 2}}) {
    // The switch counts slides from 1 and the result from 0, so "2" gives 1. Zero, negative values
    // and text that is no number all give the first slide. No form is needed, as only the command
    // line is read.
    CommandLine({u"-slide", c.Value});
    EXPECT_EQ(GetStartSlide(), c.Slide) << Utf16ToUtf8(c.Value);
  }
  Start(Show, {u"-slide", u"2"});
  ExpectSeekTo(3000);
}

TEST_F(MainFormTest, PathsAndPrefixes) {
  EXPECT_EQ(NormalizeSlashes(u"Z:/a/b\\c"), u"Z:\\a\\b\\c");
  // The first prefix in the list is added only if the address starts with none of them. Letter
  // case is ignored in that comparison, and an address that has a prefix keeps its own spelling.
  EXPECT_EQ(AddPrefixIfMissing({u"http://", u"https://"}, u"x.org/a,b"), u"http://x.org/a,b");
  EXPECT_EQ(AddPrefixIfMissing({u"http://", u"https://"}, u"HTTPS://x.org"), u"HTTPS://x.org");
  EXPECT_EQ(AddPrefixIfMissing({u"mailto:"}, u"a@b.org"), u"mailto:a@b.org");
  // An .app path is resolved to the data file inside it when that file is there. Other.app has
  // none, so its path comes back unchanged.
  Folder.WriteFile("Show.app/Contents/Resources/slideshow.dat", "x");
  EXPECT_EQ(ResolveShowPath(Folder.Program(u"Show.app")), Folder.Program(u"Show.app\\Contents\\Resources\\slideshow.dat"));
  EXPECT_EQ(ResolveShowPath(Folder.Program(u"Other.app")), Folder.Program(u"Other.app"));
  EXPECT_EQ(ResolveShowPath(u"Z:\\a\\b.EXE"), u"Z:\\a\\b.EXE");
}

TEST_F(MainFormTest, AWebAddressGoesWholeToTheOpener) {
  std::vector<TShellStart> started;
  // Records the start instead of launching anything, and answers 0.
  SetShellStarter([&](const TShellStart& s) {
    started.push_back(s);
    return 0;
  });
  Start(Show);
  EXPECT_TRUE(Form->ExecuteAction(TLvxActionInfo{action_OpenWebsite, 0, u"a.example/x,y"}));
  EXPECT_TRUE(Form->ExecuteAction(TLvxActionInfo{action_WriteEmail, 0, u"me@a.example"}));
  // The recorder refers to a local of this test, so it is taken out before that goes out of scope.
  SetShellStarter(nullptr);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[0].Opener);
  // The comma stays in the target: an address is not split at it.
  EXPECT_EQ(started[0].Target, "http://a.example/x,y");
  EXPECT_EQ(started[1].Target, "mailto:me@a.example");
}

TEST_F(MainFormTest, AShowOpenedWithReturnComesBackAtTheSlideItLeft) {
  const std::u16string first = Packed("shows/first.exe", Show);
  const std::u16string second =
      Packed("shows/second.exe", "[main]\nLvxVersion=5.6\nopt_repeat=close\nopt_slidescount=1\nopt_synchpos1=300\n"
                                 "opt_exefn=Z:\\shows\\second.exe\n");
  CommandLine({u"-exename", first});
  Form = new TMainForm;
  // 4000 lies in the second slide, which is the one the way back must name.
  PlayTo(4000);
  // Opening a show while one plays yields to the engine on the clock: from here it runs.
  WithMovingClock([&] {
    ASSERT_TRUE(Form->ExecuteAction(TLvxActionInfo{action_RunPresentationAndReturn, 0, u"\"" + second + u"\""}));
    ASSERT_EQ(Form->RunStackCount(), 1);
    // The way back is kept as a command line, with the path in quotes and the slide counted from 1
    // as the -slide switch expects.
    EXPECT_EQ(Form->RunStackText(0), u"\"" + first + u"\" -slide 2");
    EXPECT_EQ(Form->ShowPath(), second);
    // The second show ends in close mode: the first comes back at its second slide.
    EXPECT_TRUE(Pump([&] { return Form->ShowPath() == first; }));
    // Coming back uses up the entry, so the end of the first show would not lead to it again.
    EXPECT_EQ(Form->RunStackCount(), 0);
    EXPECT_FALSE(Quitting());
    EXPECT_TRUE(Pump([&] { return Position() >= 3000 && Position() < 6000; })) << Position();
    // A user close with a way back left ends the player.
    ASSERT_TRUE(Form->ExecuteAction(TLvxActionInfo{action_RunPresentationAndReturn, 0, u"\"" + second + u"\""}));
    // The way back to the first show is on the stack again at this point, and the user's close
    // must not take it.
    Form->Close();
    EXPECT_TRUE(Quitting());
  });
}

TEST_F(MainFormTest, AnotherShowThatCannotBeOpenedIsReported) {
  Start(Show);
  // A file that exists but holds no show, so it gets another message than a missing one.
  Folder.WriteFile("shows/text.exe", "not a show");
  // The second slide ends at 100, before the first one at 500. The container itself can be read,
  // and the failure comes only with the project inside.
  const std::u16string damaged =
      Packed("shows/damaged.exe", "[main]\nopt_slidescount=2\nopt_synchpos1=500\nopt_synchpos2=100\n");
  struct TCase {
    std::u16string Path;
    std::string Box;
  };
  const std::u16string missing = Folder.Program(u"shows\\missing.exe");
  const std::u16string text = Folder.Program(u"shows\\text.exe");
  for (const TCase& c : {TCase{missing, "LvxShow File not Found:\r" + Utf16ToUtf8(missing)},
                         TCase{text, "Not LvxShow Executable File or File Corrupted:\r" + Utf16ToUtf8(text)}}) {
    ClearRecordedMessageBoxes();
    WithMovingClock([&] {
      EXPECT_FALSE(Form->ExecuteAction(TLvxActionInfo{action_RunPresentationAndReturn, 0, u"\"" + c.Path + u"\""}));
    });
    const auto boxes = RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, c.Box);
    EXPECT_EQ(boxes[0].Caption, "Slideshow Error");
  }
  EXPECT_FALSE(Quitting());  // a failed open with return keeps the show
  // A show that is found but does not open: with return the show goes on, without the player ends.
  WithMovingClock([&] {
    EXPECT_FALSE(Form->ExecuteAction(TLvxActionInfo{action_RunPresentationAndReturn, 0, u"\"" + damaged + u"\""}));
  });
  EXPECT_FALSE(Quitting());
  // A failed open must leave no way back behind, or the show still playing would later return to
  // itself.
  EXPECT_EQ(Form->RunStackCount(), 0);
  WithMovingClock([&] { Form->ExecuteAction(TLvxActionInfo{action_RunPresentation, 0, u"\"" + damaged + u"\""}); });
  EXPECT_TRUE(Quitting());
}

TEST_F(MainFormTest, RunOnExit) {
  std::vector<TShellStart> started;
  SetShellStarter([&](const TShellStart& s) {
    started.push_back(s);
    return 0;
  });
  Folder.WriteFile("tool", "#!/bin/sh\n");
  // The tool is marked as executable, so it looks like a program that could be run even though the
  // recorder never starts it.
  chmod(Folder.Posix("tool").c_str(), 0755);
  const std::string runApp = "[main]\nopt_runapponexit=1\nopt_runapponexitfn=\"" + Utf16ToUtf8(Folder.Program(u"tool")) + "\"\n";
  struct TCase {
    const char* Name;
    std::string Options;
    uint8_t Closing;  // the action that closes (0: the user)
    size_t Runs;
  };
  // All cases close on the first slide. Without opt_runapponexitiflastslide=0 the program is bound
  // to the last slide, so nothing runs there. In the last case both the action and the option name
  // a program, yet only one start may be recorded.
  for (const TCase& c : {TCase{"exit, on any slide", runApp + "opt_runapponexitiflastslide=0\n", action_Exit, 1},
                         TCase{"exit, only at the end", runApp, action_Exit, 0},
                         TCase{"the user closes", runApp + "opt_runapponexitiflastslide=0\n", 0, 0},
                         TCase{"run and exit", runApp + "opt_runapponexitiflastslide=0\n", action_RunAppAndExit, 1}}) {
    SCOPED_TRACE(c.Name);
    // The list is shared by all cases, so each one starts counting from nothing.
    started.clear();
    Start(Show + c.Options);
    WithMovingClock([&] {
      if (c.Closing == action_RunAppAndExit)
        Form->ExecuteAction(TLvxActionInfo{action_RunAppAndExit, 0, u"\"" + Folder.Program(u"tool") + u"\""});
      else if (c.Closing)
        Form->ExecuteAction(TLvxActionInfo{c.Closing, 0, {}});
      else
        Form->Close();
    });
    EXPECT_TRUE(Quitting());
    EXPECT_EQ(started.size(), c.Runs);
    Restart();
  }
  SetShellStarter(nullptr);
}

TEST_F(MainFormTest, TheStartUpWindowGoesOnOnlyWhenItsCopyEndsWithOne) {
  struct TCase {
    int ChildExit;
    bool Plays;
  };
  for (const TCase& c : {TCase{1, true}, TCase{0, false}}) {
    SCOPED_TRACE(c.ChildExit);
    Folder.WriteFile("child", "#!/bin/sh\nexit " + std::to_string(c.ChildExit) + "\n");
    chmod(Folder.Posix("child").c_str(), 0755);
    // The start-up window is shown by a further copy of the program. Pointing the program path at
    // a script lets the test choose the exit code of that copy.
    ProgramPath = Folder.Program(u"child");
    ProgramExitCode = 0;
    WithMovingClock([&] { Start(Show + "[main]\nstw_show=1\n"); });
    // An exit code of 1 lets the show play. With 0 the player quits and reports ExitShowFailed.
    EXPECT_EQ(Quitting(), !c.Plays);
    EXPECT_EQ(ProgramExitCode.load(), c.Plays ? 0 : ExitShowFailed);
    Restart();
  }
}

TEST_F(MainFormTest, EnterEndsAStartUpWindowWithOne) {
  // A start-up copy does not start a further one.
  Start(Show + "[main]\nstw_show=1\n", {u"-startup"});
  // Reaching this state without a child process shows that the -startup switch, and not stw_show,
  // decides which role this copy has.
  EXPECT_TRUE(Form->StartupMode());
  EXPECT_EQ(Form->StayOnTop(), 1);
  EXPECT_EQ(Form->BorderIcons(), 1);
  EXPECT_FALSE(Quitting());
  WithMovingClock([&] { Key(VkEnter); });
  EXPECT_TRUE(Quitting());
  // This is the exit code that the waiting first copy takes as leave to play.
  EXPECT_EQ(ProgramExitCode.load(), 1);
}

// The hooks below capture nothing, so they reach the case's values through these globals. TearDown
// clears the hooks.
bool gOtherInstance = false;
bool gScreenSaverOn = false;

TEST_F(MainFormTest, ScreenSaverShows) {
  struct TCase {
    const char* Name;
    std::vector<std::u16string> Args;
    bool Other;
    bool Plays;
  };
  for (const TCase& c : {TCase{"without /s", {}, false, false}, TCase{"with /s", {u"/s"}, false, true},
                         TCase{"with /S", {u"/S"}, false, true}, TCase{"a second copy", {u"/s"}, true, false}}) {
    SCOPED_TRACE(c.Name);
    gOtherInstance = c.Other;
    gScreenSaverOn = false;
    OtherInstanceRunning = [] { return gOtherInstance; };
    // The assignment notes the call and also serves as the answer, true.
    ScreenSaverModeOn = [] { return gScreenSaverOn = true; };
    ProgramPath = Folder.Program(u"x.scr");  // the program file names the mode
    ProgramExitCode = 0;
    WithMovingClock([&] { Start(Show, c.Args); });
    EXPECT_EQ(Quitting(), !c.Plays);
    // Screen saver mode may be entered only by a copy that goes on to play, not by one that quits
    // at once.
    EXPECT_EQ(gScreenSaverOn, c.Plays);
    EXPECT_EQ(ProgramExitCode.load(), c.Plays ? 0 : ExitShowFailed);
    Restart();
  }
}

TEST_F(MainFormTest, AMissingShowEndsWithTwo) {
  WithMovingClock([&] {
    // The folder does not exist either, so the project cannot be loaded at all.
    CommandLine({u"-filename", Folder.Program(u"none\\Project.lvx")});
    Form = new TMainForm;
  });
  EXPECT_TRUE(Quitting());
  EXPECT_EQ(ProgramExitCode.load(), ExitShowFailed);
  const auto boxes = RecordedMessageBoxes();
  // One box only: the failed load is reported once, with the path in quotes, before the player
  // ends.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Can`t Load .lvx File\r\"" + Utf16ToUtf8(Folder.Program(u"none\\Project.lvx")) + "\"");
}

}  // namespace

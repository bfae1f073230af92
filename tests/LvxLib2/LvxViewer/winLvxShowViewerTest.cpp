/*
 * Checks how the Win32 form allocator chooses a controller, a drawer and a window rectangle for a
 * show. The fixture stacks three objects, a form, the allocator made for it and a wrapper over the
 * allocator, after setting the monitor list and command line switches that the choice depends on.
 * Most tests call the allocator directly with their own controller and drawer variables, which it
 * fills or replaces in place, and then compare the stored bounds with where the form really is.
 * The two differ while the form is hidden, because it then waits far off the screen for its first
 * frame.
 */
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "LvxLib2/LvxViewer/winLvxShowViewer.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxScreen.h"

#include "fixtures/AppFixture.h"
#include "fixtures/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Stands in for the Direct3D drawer (any drawer that is not the GDI one).
class TStandInD3DDrawer : public TRecordingDrawer {
  LVX_CLASS(TStandInD3DDrawer)
};

class TAllocatorTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    Monitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, true}});
    if (!FormControllerFactory) RegisterWinFormController();
    // The global pointer must be saved before the first Switches call, which overwrites it. The
    // empty text then gives each test a start without switches.
    FSavedSwitches = CommandLineSwitches;
    Switches(u"");
  }
  void TearDown() override {
    // Taken down against the order of building: the wrapper holds the allocator's pointer and the
    // allocator was made for the form.
    Wrapper.reset();
    Allocator.reset();
    Form.reset();
    // The global goes back to the saved storage before FStore frees its own, so it is not left
    // pointing at freed memory.
    CommandLineSwitches = FSavedSwitches;
    FStore.reset();
    TAppTest::TearDown();
  }
  void Monitors(const std::vector<TNullMonitor>& list) {
    SetNullMonitors(list);
    GetScreen()->Refresh();
  }
  void Switches(const char16_t* text) {
    auto tokens = MakeOwned<TStringList>();
    auto store = MakeOwned<TCommandsStorage>(251);
    ParseCommandLine(WideString(u"lvx ") + text, tokens.get(), store.get());
    // FStore owns the storage and the global only borrows it. This assignment frees the storage of
    // an earlier call, so the global has to be pointed at the new one straight away.
    FStore = std::move(store);
    CommandLineSwitches = FStore.get();
  }
  // A form, its allocator (with the given frame) and a wrapper over it.
  void Make(int32_t frameWidth = 0, int32_t frameHeight = 0) {
    // Table tests call Make once per row, so the old objects go first, dependents before the form
    // they rest on.
    Wrapper.reset();
    Allocator.reset();
    Form.reset(new TOvForm);
    Form->SetBounds(10, 10, 200, 100);
    Allocator.reset(static_cast<TWinFormControllerAllocator*>(AllocContollerAllocator(Form.get())));
    ASSERT_TRUE(Allocator);
    // Fixed frame sizes let the expected rectangles be worked out by hand, whatever the window
    // metrics of the system are.
    Allocator->FrameWidth = frameWidth;
    Allocator->FrameHeight = frameHeight;
    // Make does not reset Failures, so the count runs over the whole test.
    Allocator->OnDrawFailed = [this] { ++Failures; };
    Wrapper = MakeOwned<TLvxDrawController>(Allocator->AllocProc(), Allocator.get());
  }
  // Calls the allocator as the wrapper would, on its fields.
  bool Call(TDrawController*& controller, TDeviceDrawer*& drawer, SIZE size, int32_t mode, bool& wish,
            int32_t reason) {
    // controller, drawer and wish are passed by reference and come back changed. The tests pass
    // reason 0 for an ordinary request and 1 after a drawer has failed.
    return Allocator->AllocateController(Wrapper.get(), controller, drawer, size, mode, wish, reason);
  }
  RECT FormBounds() { return Form->BoundsRect(); }

  TOwned<TOvForm> Form;
  TOwned<TWinFormControllerAllocator> Allocator;
  TOwned<TLvxDrawController> Wrapper;
  int Failures = 0;

private:
  TCommandsStorage* FSavedSwitches = nullptr;
  TOwned<TCommandsStorage> FStore;
};

TEST_F(TAllocatorTest, TheHookMakesTheWin32AllocatorWhichHidesTheFormUntilTheFirstFrame) {
  Make();
  EXPECT_TRUE(Allocator->HideUntilFirstFrame);
  EXPECT_TRUE(Form->Visible());
  // SetBounds(10, 10, 200, 100) covers 10..210 by 10..110. Hiding moves only the horizontal edges,
  // by 10000 to the left, and the form still counts as visible.
  EXPECT_EQ(FormBounds(), (RECT{10 - 10000, 10, 210 - 10000, 110}));
  EXPECT_NE(Allocator->Device(), nullptr);
}

TEST_F(TAllocatorTest, ClientBoundsMoveAHiddenFormOnlyInSizeAndAPlacedOneWhole) {
  Make();
  const RECT hidden = FormBounds();
  Allocator->SetClientBounds(50, 60, 300, 200);
  EXPECT_EQ(Allocator->Bounds, (RECT{50, 60, 350, 260}));
  EXPECT_EQ(FormBounds(), (RECT{hidden.left, hidden.top, hidden.left + 300, hidden.top + 200}));
  // the first frame places it
  Allocator->HideUntilFirstFrame = false;
  // With the flag cleared, the stored Bounds are applied whole, position included.
  Allocator->UpdateBounds(true);
  EXPECT_EQ(FormBounds(), (RECT{50, 60, 350, 260}));
  // an unchanged rectangle, or two empty ones, change nothing
  Form->SetBounds(1, 2, 30, 40);
  // Bounds still holds 50, 60, 350, 260, so this call sees no change and leaves the form where
  // SetBounds put it behind the allocator's back.
  Allocator->SetClientBounds(50, 60, 300, 200);
  EXPECT_EQ(FormBounds(), (RECT{1, 2, 31, 42}));
  // An empty rectangle after a filled one is a change and is applied. The next one, 7, 7, 7, 9,
  // has no width, so it is empty too and counts as equal to this one.
  Allocator->SetClientRect(RECT{5, 5, 5, 5});
  EXPECT_EQ(FormBounds(), (RECT{5, 5, 5, 5}));
  Form->SetBounds(1, 2, 30, 40);
  Allocator->SetClientRect(RECT{7, 7, 7, 9});
  EXPECT_EQ(FormBounds(), (RECT{1, 2, 31, 42}));
}

// The show is fitted to the monitor less the frame, then centred with halves cut off. In the first
// row 640 + 8 = 648 and 480 + 27 = 507, so left is (800 - 648) / 2 = 76 and top is (600 - 507) / 2
// = 46. With both monitors joined, 1824 x 768, left is (1824 - 640) / 2 = 592 and top is 144.
TEST_F(TAllocatorTest, WindowPlacementsTable) {
  struct TCase {
    std::vector<TNullMonitor> Monitors;
    const char16_t* Switches;
    int32_t Mode;
    SIZE Size;
    RECT Expected;  // left, top, right, bottom of the stored bounds
    // 5 is expected for the framed window of mode 1, 1 for the same with the resize switch, and 0
    // for the borderless mode 2.
    uint8_t Border;
  } cases[] = {
      // a framed 640 x 480 show with an 8 x 27 frame on 800 x 600
      {{{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}}, u"", 1, SIZE{640, 480}, RECT{76, 46, 76 + 648, 46 + 507}, 5},
      // on 600 x 400 it is scaled by min(592/640, 373/480): 497 x 373 plus the frame
      {{{RECT{0, 0, 600, 400}, RECT{0, 0, 600, 400}, true}}, u"", 1, SIZE{640, 480}, RECT{47, 0, 47 + 505, 400}, 5},
      // resizable frame
      {{{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}}, u"-resize", 1, SIZE{640, 480},
       RECT{76, 46, 76 + 648, 46 + 507}, 1},
      // borderless: no frame
      {{{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}}, u"", 2, SIZE{640, 480}, RECT{80, 60, 720, 540}, 0},
      {{{RECT{0, 0, 600, 400}, RECT{0, 0, 600, 400}, true}}, u"", 2, SIZE{640, 480}, RECT{33, 0, 33 + 533, 400}, 0},
      // the second monitor by the display switch
      {{{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}, {RECT{800, 0, 1824, 768}, RECT{800, 0, 1824, 768}, false}},
       u"-display 2", 2, SIZE{640, 480}, RECT{992, 144, 1632, 624}, 0},
      // centred on the union of both monitors
      {{{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}, {RECT{800, 0, 1824, 768}, RECT{800, 0, 1824, 768}, false}},
       u"-desktopalign", 2, SIZE{640, 480}, RECT{592, 144, 1232, 624}, 0},
  };
  for (const auto& c : cases) {
    Monitors(c.Monitors);
    Switches(c.Switches);
    Make(8, 27);
    TDrawController* controller = nullptr;
    TDeviceDrawer* drawer = nullptr;
    bool wish = true;
    ASSERT_TRUE(Call(controller, drawer, c.Size, c.Mode, wish, 0));
    EXPECT_EQ(Allocator->Bounds, c.Expected) << int(&c - cases);
    EXPECT_EQ(Form->BorderKind(), c.Border) << int(&c - cases);
    // still hidden: the size is taken, the place waits for the first frame
    EXPECT_EQ(FormBounds().right - FormBounds().left, c.Expected.right - c.Expected.left);
    // Make leaves the left edge at -9990, so a value under -5000 means the form has not been
    // placed yet.
    EXPECT_LT(FormBounds().left, -5000);
    EXPECT_EQ(controller->ClassName(), std::string("TWinDrawController"));
    EXPECT_NE(dynamic_cast<TAffinnDrawer*>(drawer), nullptr);
    EXPECT_FALSE(wish);  // no Direct3D: the wish is dropped
    // No wrapper took these two over, so the test frees them, and does so in every row before the
    // next Make.
    FreeObject(controller);
    FreeObject(drawer);
  }
}

TEST_F(TAllocatorTest, DisplayIndexTable) {
  const TNullMonitor a{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true};
  const TNullMonitor b{RECT{800, 0, 1600, 600}, RECT{800, 0, 1600, 600}, false};
  // The same two rectangles with the primary flag swapped, so that the default can fall on index
  // 1.
  const TNullMonitor bPrimary{RECT{800, 0, 1600, 600}, RECT{800, 0, 1600, 600}, true};
  const TNullMonitor aSecond{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, false};
  struct TCase {
    std::vector<TNullMonitor> Monitors;
    const char16_t* Switches;
    // The switch counts from 1 and the result from 0: "-display 2" gives 1 when there are two
    // monitors. Without a switch the primary monitor is taken, and a number beyond the list, such
    // as 3 of 2, gives 0 here.
    int32_t Expected;
  } cases[] = {
      {{a}, u"", 0},           {{a}, u"-display 2", 0}, {{a}, u"-display 0", 0},  {{a}, u"-display x", 0},
      {{a, b}, u"-display 2", 1}, {{a, b}, u"-display 1", 0}, {{a, b}, u"-display 3", 0},
      {{aSecond, bPrimary}, u"", 1}, {{aSecond, bPrimary}, u"-display 1", 0},
  };
  for (const auto& c : cases) {
    Monitors(c.Monitors);
    Switches(c.Switches);
    EXPECT_EQ(GetDisplayIndex(), c.Expected) << int(&c - cases);
  }
}

// The exclusive controller needs three things at once: a drawer other than GDI, desktop
// composition off and no noexclusive switch. Each of the other rows lacks at least one of them.
TEST_F(TAllocatorTest, FullScreenControllerChoiceTable) {
  struct TCase {
    bool Composition;
    const char16_t* Switches;
    bool StandInDirect3D;  // the existing drawer is not the GDI one
    const char* Controller;
  } cases[] = {
      {true, u"", false, "TWinFullScrenDrawController"},
      {false, u"-gdi", false, "TWinFullScrenDrawController"},  // GDI full screen is never exclusive
      {true, u"", true, "TWinFullScrenDrawController"},        // composition on
      {false, u"-noexclusive", true, "TWinFullScrenDrawController"},
      {false, u"", true, "TWinExclusiveDrawController"},
  };
  for (const auto& c : cases) {
    SetDesktopComposition(c.Composition);
    Switches(c.Switches);
    Make();
    TDrawController* controller = nullptr;
    // A null drawer makes the allocator create one, which here is GDI. A drawer that is passed in
    // is kept.
    TDeviceDrawer* drawer = c.StandInDirect3D ? new TStandInD3DDrawer : nullptr;
    bool wish = true;
    ASSERT_TRUE(Call(controller, drawer, SIZE{800, 600}, 0, wish, 0));
    EXPECT_EQ(controller->ClassName(), std::string(c.Controller)) << int(&c - cases);
    EXPECT_EQ(IsD3DDrawer(drawer), c.StandInDirect3D);
    EXPECT_EQ(Form->BorderKind(), 0);
    EXPECT_EQ(Allocator->Bounds, (RECT{0, 0, 800, 600}));
    // not exclusive: the form is on its monitor at once
    const bool placed = !Allocator->HideUntilFirstFrame;
    // The exclusive controller leaves the form hidden until its first frame, while the plain
    // full-screen one clears the flag during the call.
    EXPECT_EQ(placed, std::string(c.Controller) != "TWinExclusiveDrawController");
    if (placed) {
      EXPECT_EQ(FormBounds(), (RECT{0, 0, 800, 600}));
    }
    FreeObject(controller);
    FreeObject(drawer);
  }
}

TEST_F(TAllocatorTest, AFailedDirect3DDrawerFallsBackToGdiAndAFailedGdiDrawerEndsDrawing) {
  SetDesktopComposition(false);
  Make();
  TDrawController* controller = nullptr;
  TDeviceDrawer* drawer = new TStandInD3DDrawer;
  bool wish = true;
  ASSERT_TRUE(Call(controller, drawer, SIZE{800, 600}, 0, wish, 0));
  ASSERT_EQ(controller->ClassName(), std::string("TWinExclusiveDrawController"));
  // the device failed: GDI on a full-screen controller
  ASSERT_TRUE(Call(controller, drawer, SIZE{800, 600}, 0, wish, 1));
  EXPECT_NE(dynamic_cast<TAffinnDrawer*>(drawer), nullptr);
  EXPECT_FALSE(wish);
  EXPECT_EQ(controller->ClassName(), std::string("TWinFullScrenDrawController"));
  EXPECT_EQ(static_cast<TWinDrawController*>(controller)->Drawer(), drawer);
  // the GDI drawer failed too
  EXPECT_FALSE(Call(controller, drawer, SIZE{800, 600}, 0, wish, 1));
  EXPECT_EQ(controller, nullptr);
  EXPECT_EQ(drawer, nullptr);
  EXPECT_EQ(Failures, 1);
  // a second give-up does not report again
  drawer = new TAffinnDrawer;
  EXPECT_FALSE(Call(controller, drawer, SIZE{800, 600}, 1, wish, 1));
  EXPECT_EQ(Failures, 1);
}

TEST_F(TAllocatorTest, AnUnchangedAllocationKeepsControllerAndDrawer) {
  Make();
  TDrawController* controller = nullptr;
  TDeviceDrawer* drawer = nullptr;
  bool wish = false;
  ASSERT_TRUE(Call(controller, drawer, SIZE{320, 240}, 1, wish, 0));
  TDrawController* c0 = controller;
  TDeviceDrawer* d0 = drawer;
  // Modes 1 and 2 are both windows and use the same controller class, so both objects survive the
  // switch. Mode 0 needs another class, and only the drawer is carried over.
  ASSERT_TRUE(Call(controller, drawer, SIZE{320, 240}, 2, wish, 0));
  EXPECT_EQ(controller, c0);
  EXPECT_EQ(drawer, d0);
  // to full screen: a new controller gets the same drawer
  ASSERT_TRUE(Call(controller, drawer, SIZE{320, 240}, 0, wish, 0));
  EXPECT_NE(controller, c0);
  EXPECT_EQ(drawer, d0);
  EXPECT_EQ(static_cast<TWinDrawController*>(controller)->Drawer(), d0);
  FreeObject(controller);
  FreeObject(drawer);
}

TEST_F(TAllocatorTest, ThroughTheWrapperAWindowShowGetsAReadyGdiDevice) {
  Make();
  // The wrapper reaches the allocator through AllocProc. The true passed here is the Direct3D
  // wish, which Flag() shows as dropped afterwards.
  Wrapper->Allocate(1, SIZE{320, 240}, true);
  ASSERT_NE(Wrapper->Controller(), nullptr);
  EXPECT_NE(dynamic_cast<TAffinnDrawer*>(Wrapper->Drawer()), nullptr);
  EXPECT_FALSE(Wrapper->Flag());
  EXPECT_NE(Wrapper->GetState() & dcs_DeviceReady, 0);
  int32_t w, h;
  // The frame is 0 x 0 and the show fits the 800 x 600 monitor, so the client area keeps the
  // show's size unscaled.
  Wrapper->GetClientSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(TAllocatorTest, TheAllocatorRunsOnTheGuiThreadOnly) {
  Make();
  bool raised = false;
  std::thread other([&] {
    TDrawController* controller = nullptr;
    TDeviceDrawer* drawer = nullptr;
    bool wish = false;
    // The exception has to be caught inside the thread, because one that leaves a std::thread
    // function ends the program.
    try {
      Call(controller, drawer, SIZE{320, 240}, 1, wish, 0);
    } catch (const EAbort&) {
      raised = true;
    }
  });
  // The join comes before raised is read, so the other thread's write is finished and visible.
  other.join();
  EXPECT_TRUE(raised);
}

}  // namespace

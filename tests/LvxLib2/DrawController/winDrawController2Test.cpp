/*
 * Tests the draw controllers that stand between an engine thread, which reads state bits and draws
 * frames, and the GUI thread, which owns the window and runs device initialization. A fixture
 * builds form, device, drawer and controller, then moves a test clock and pumps messages, so
 * retries and delays are reached without real waiting. A recording drawer shows when, where and in
 * which mode the device was set up. The plain, full-screen and exclusive controllers are covered,
 * and the last test runs real captures against re-initializations.
 */
#include "LvxLib2/DrawController/winDrawController2.h"
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "LvxLib2/LvxViewer/winLvxRunApp.h"

#include "fixtures/AppFixture.h"
#include "fixtures/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A drawer whose device initialization can be made to fail; it records each init and
// invalidation.
class TInitDrawer : public TRecordingDrawer {
  LVX_CLASS(TInitDrawer)
public:
  struct TInit {
    RECT Rect;
    int32_t Mode;
    // Kept so that a test can tell which thread ran the initialization, whoever asked for it.
    DWORD Thread;
  };
  bool FailInit = false;
  bool ThrowInit = false;
  std::vector<TInit> Inits;
  std::vector<RECT> Invalidated;
  int Closes = 0;
  void init(TSysDevice* device, const RECT& rect, int32_t mode) override {
    // Logged before the failure switches are looked at, so failed attempts count in Inits as well.
    Inits.push_back(TInit{rect, mode, GetCurrentThreadId()});
    if (ThrowInit) throw EDeviceError();
    if (FailInit) {
      // The quiet failure: init returns normally and the cleared flag is the sole sign of it,
      // unlike ThrowInit, which raises.
      Initialized = false;
      return;
    }
    TRecordingDrawer::init(device, rect, mode);
  }
  void close() override {
    ++Closes;
    TRecordingDrawer::close();
  }
  void Invalidate(const RECT& rect) override { Invalidated.push_back(rect); }
};

// Frames matter here for the state bits they change, not for their pixels, so the item leaves the
// drawer alone.
class TNothingItem : public TDrawItem {
  LVX_CLASS(TNothingItem)
public:
  void Draw(TDeviceDrawer*) override {}
};

class TDrawControllerTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    // Monitor 0 is 800x600 with a work area 40 pixels shorter; monitor 1 is 1024x768 and begins at
    // x = 800. The full-screen tests compare against the whole monitor rectangles.
    SetNullMonitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, true},
                     {RECT{800, 0, 1824, 768}, RECT{800, 0, 1824, 768}, false}});
    // The factory outlives a single test, so it is registered just once.
    if (!FormControllerFactory) RegisterWinFormController();
    Form.reset(new TOvForm);
    // Without a border the client area equals the form bounds, which is why the tests can expect
    // 320x240 exactly.
    Form->SetBorderKind(0);
    Form->SetBounds(100, 50, 320, 240);
    Form->Show();
    Wnd = static_cast<TWinFormController*>(Form->Controller())->Handle();
    Device.reset(new TOvDrawDevice(static_cast<TWinFormController*>(Form->Controller())));
    Drawer.reset(new TInitDrawer);
    ChildProcessRunning = false;
  }
  // Takes things down in reverse order of creation: the controller was given the drawer and the
  // device as raw pointers, and the device was built on the form's controller. The child flag is
  // cleared here too, so a test that stops early cannot pass it on.
  void TearDown() override {
    ChildProcessRunning = false;
    Controller.reset();
    Drawer.reset();
    Device.reset();
    Form.reset();
    TAppTest::TearDown();
  }
  template <class C = TWinDrawController>
  C* Make(int32_t monitor = 0) {
    // The fixture keeps ownership; the returned pointer merely gives the test the concrete type.
    auto* c = new C(Device.get(), monitor);
    Controller.reset(c);
    return c;
  }
  // One engine pass: the state read (which posts pending requests again), then the GUI
  // thread's turn.
  uint8_t Pass() {
    const uint8_t s = Controller->GetState();
    PumpAll();
    return s;
  }
  bool Topmost() { return (GetWindowLongPtrW(Wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

  TOwned<TOvForm> Form;
  HWND Wnd = nullptr;
  TOwned<TOvDrawDevice> Device;
  TOwned<TInitDrawer> Drawer;
  TOwned<TWinDrawController> Controller;
  TNothingItem Item;
};

TEST_F(TDrawControllerTest, ANewDrawerIsInitializedAtOnceOnTheGuiThread) {
  TWinDrawController* c = Make();
  EXPECT_EQ(c->PeekState(), dcs_RepaintAll | dcs_DeviceFailed);
  c->SetDrawer(Drawer.get(), false);
  ASSERT_EQ(Drawer->Inits.size(), 1u);
  EXPECT_EQ(Drawer->Inits[0].Mode, 0);
  EXPECT_EQ(Drawer->Inits[0].Rect, (RECT{0, 0, 320, 240}));  // the client rectangle on monitor 0
  // Whether the window counts as active is not the point of this test, so that bit is masked out.
  const uint8_t first = c->GetState() & ~dcs_WindowActive;
  EXPECT_EQ(first, dcs_DeviceReady | dcs_DeviceReinited | dcs_RepaintAll);
  EXPECT_EQ(c->GetState() & ~dcs_WindowActive, dcs_DeviceReady | dcs_RepaintAll);  // the read cleared 0x02
  c->Draw(&Item);
  EXPECT_EQ(c->GetState() & ~dcs_WindowActive, dcs_DeviceReady);  // the frame cleared 0x04
  EXPECT_EQ(c->TriesLeft(), 0);
  int32_t w, h;
  c->GetClientSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(TDrawControllerTest, AFailingDrawerIsReportedFailedAfterTheThirdTryAbout200MsLater) {
  Drawer->FailInit = true;
  TWinDrawController* c = Make();
  c->SetDrawer(Drawer.get(), false);
  EXPECT_EQ(Drawer->Inits.size(), 1u);
  // Advance is relative to the previous step. The first try happens in SetDrawer; the steps then
  // reach 0, 99, 100, 199, 200 and 700 ms, with tries two and three falling at exactly 100 and
  // 200. The last step shows that no fourth try follows.
  struct TStep { uint32_t Advance; size_t Inits; bool Failed; } steps[] = {
      {0, 1, false}, {99, 1, false}, {1, 2, false}, {99, 2, false}, {1, 3, true}, {500, 3, true},
  };
  for (const auto& s : steps) {
    Clock.Advance(s.Advance);
    Pass();
    EXPECT_EQ(Drawer->Inits.size(), s.Inits) << s.Advance;
    EXPECT_EQ((c->PeekState() & dcs_DeviceFailed) != 0, s.Failed) << s.Advance;
  }
  // a drawer that raises counts as a failure too
  Drawer->FailInit = false;
  Drawer->ThrowInit = true;
  c->SetDrawer(Drawer.get(), false);
  Clock.Advance(100);
  Pass();
  Clock.Advance(100);
  Pass();
  EXPECT_NE(c->PeekState() & dcs_DeviceFailed, 0);
}

TEST_F(TDrawControllerTest, TwoPaintsBeforeTheNextFrameInvalidateOnceWithTheirUnion) {
  TWinDrawController* c = Make();
  c->SetDrawer(Drawer.get(), false);
  // Has to come before the two paints below, or the window's own first paint would widen the
  // union.
  PumpAll();       // the first paint of the window
  c->Draw(&Item);  // clears the repaint
  Drawer->Invalidated.clear();
  const RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
  InvalidateRect(Wnd, &a, FALSE);
  SendMessageW(Wnd, WM_PAINT, 0, 0);
  InvalidateRect(Wnd, &b, FALSE);
  SendMessageW(Wnd, WM_PAINT, 0, 0);
  RECT left{};
  // GetUpdateRect returns false once nothing is left to update. A WM_PAINT handler that did not
  // validate would be sent the message again and again.
  EXPECT_FALSE(GetUpdateRect(Wnd, &left, FALSE));  // validated, nothing painted
  EXPECT_NE(c->PeekState() & dcs_RepaintAll, 0);
  c->Draw(&Item);
  ASSERT_EQ(Drawer->Invalidated.size(), 1u);
  // The union takes the smaller left and top and the larger right and bottom: 10 from a, 5 from b,
  // 60 from b, 20 from a.
  EXPECT_EQ(Drawer->Invalidated[0], (RECT{10, 5, 60, 20}));
  c->Draw(&Item);
  EXPECT_EQ(Drawer->Invalidated.size(), 1u);
  // A non-zero answer tells Windows the background is dealt with, so it is not erased under the
  // drawn picture.
  EXPECT_EQ(SendMessageW(Wnd, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(TDrawControllerTest, AResizeReinitializes100MsAfterTheLastSizeChangeAndReportsItOnce) {
  TWinDrawController* c = Make();
  c->SetDrawer(Drawer.get(), false);
  Pass();
  c->Draw(&Item);
  Form->SetBounds(100, 50, 400, 300);
  Clock.Advance(50);
  Pass();
  Form->SetBounds(100, 50, 480, 360);  // the second change moves the re-init on
  int reinited = 0;
  // The second change comes at 50 ms, so the re-init is due at about 150 ms and the loop runs well
  // beyond it. Pass reads the state before it pumps, so a re-init done in one turn is reported by
  // the read in the next.
  for (int t = 0; t < 300; t += 10) {
    Clock.Advance(10);
    const uint8_t s = Pass();
    if (s & dcs_DeviceReinited) ++reinited;
    c->Draw(&Item);  // the engine keeps drawing meanwhile
    if (Drawer->Inits.size() == 1) {
      // Until the delayed re-init runs, the old device must stay usable, or the picture would
      // freeze while the user drags the border.
      EXPECT_NE(c->PeekState() & dcs_DeviceReady, 0) << t;
    }
  }
  EXPECT_EQ(c->GetState() & dcs_DeviceReinited, 0);
  if (c->GetState() & dcs_DeviceReinited) ++reinited;
  ASSERT_EQ(Drawer->Inits.size(), 2u);
  EXPECT_EQ(Drawer->Inits[1].Rect, (RECT{0, 0, 480, 360}));
  EXPECT_EQ(reinited, 1);
}

TEST_F(TDrawControllerTest, AFailingFrameDropsReadinessAndReinitializesEvery50Ms) {
  TWinDrawController* c = Make();
  c->SetDrawer(Drawer.get(), false);
  Drawer->LoseDeviceOnEnd = true;
  c->Draw(&Item);
  EXPECT_EQ(c->PeekState() & dcs_DeviceReady, 0);
  Drawer->LoseDeviceOnEnd = false;
  Drawer->FailInit = true;
  // after a first success re-initializations are tried without limit, 50 ms apart
  for (int i = 0; i < 10; ++i) {
    Clock.Advance(50);
    Pass();
  }
  // SetDrawer made one attempt and the ten steps may add one each, so the bound leaves room for
  // one fewer than 11. The failed bit stays clear, unlike after three failures of a first
  // initialization.
  EXPECT_GE(Drawer->Inits.size(), 10u);
  EXPECT_EQ(c->PeekState() & dcs_DeviceFailed, 0);
  Drawer->FailInit = false;
  Clock.Advance(50);
  Pass();
  EXPECT_NE(c->PeekState() & dcs_DeviceReady, 0);
}

TEST_F(TDrawControllerTest, RequestsFromTheEngineThreadRunOnTheGuiThread) {
  TWinDrawController* c = Make();
  c->SetDrawer(Drawer.get(), false);
  std::thread engine([&] { c->Release(); });
  // Joining before the check makes it free of races: the request is posted, but the GUI thread has
  // not pumped yet.
  engine.join();
  EXPECT_EQ(Drawer->Closes, 0);  // only requested
  PumpAll();
  EXPECT_EQ(Drawer->Closes, 1);
  EXPECT_EQ(c->PeekState() & dcs_DeviceReady, 0);
  Clock.Advance(100);
  std::thread engine2([&] { c->Draw(&Item); });  // not ready: asks for an init
  engine2.join();
  PumpAll();
  ASSERT_EQ(Drawer->Inits.size(), 2u);
  EXPECT_EQ(Drawer->Inits[1].Thread, GetCurrentThreadId());
  EXPECT_NE(c->PeekState() & dcs_DeviceReady, 0);
}

TEST_F(TDrawControllerTest, TheFullScreenWindowLeavesTheTopmostBandWhileAChildRuns) {
  auto* c = Make<TWinFullScrenDrawController>(1);
  SetForegroundWindow(Wnd);
  c->SetDrawer(Drawer.get(), false);
  // the foreground window is put over its monitor, topmost
  EXPECT_TRUE(Topmost());
  RECT r;
  GetWindowRect(Wnd, &r);
  EXPECT_EQ(r, (RECT{800, 0, 1824, 768}));
  ASSERT_EQ(Drawer->Inits.size(), 1u);
  EXPECT_EQ(Drawer->Inits[0].Mode, 0);
  EXPECT_EQ(Drawer->Inits[0].Rect, (RECT{800, 0, 1824, 768}));
  // The message is sent directly, with wParam 0 for inactive and 1 for active, so the test does
  // not depend on real focus changes.
  SendMessageW(Wnd, WM_NCACTIVATE, 0, 0);  // deactivated
  EXPECT_FALSE(Topmost());
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);  // back
  EXPECT_TRUE(Topmost());
  ChildProcessRunning = true;
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  EXPECT_FALSE(Topmost());
  // A repeated activation must not put the window back on top of the child's window.
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  EXPECT_FALSE(Topmost());
  // a re-initialization meanwhile does not lift it either
  Clock.Advance(100);
  c->ReleaseDevice();
  c->Init();
  EXPECT_EQ(Drawer->Inits.size(), 2u);
  EXPECT_FALSE(Topmost());
  ChildProcessRunning = false;
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  EXPECT_TRUE(Topmost());
  SendMessageW(Wnd, WM_CANCELMODE, 0, 0);
  EXPECT_FALSE(Topmost());
}

TEST_F(TDrawControllerTest, TheExclusiveControllerDropsToWindowModeWhileDeactivated) {
  auto* c = Make<TWinExclusiveDrawController>(0);
  c->SetDrawer(Drawer.get(), false);
  ASSERT_EQ(Drawer->Inits.size(), 1u);
  EXPECT_EQ(Drawer->Inits[0].Mode, 1);
  // The full monitor is used, not the 560-pixel-high work area.
  EXPECT_EQ(Drawer->Inits[0].Rect, (RECT{0, 0, 800, 600}));
  EXPECT_TRUE(Topmost());
  EXPECT_NE(c->GetState() & dcs_WindowActive, 0);
  // another program is activated: released, back in window mode, reported inactive
  SendMessageW(Wnd, WM_NCACTIVATE, 0, 0);
  EXPECT_FALSE(Topmost());
  // No pump came before this check, so the close happens inside the message handler itself; the
  // window-mode init waits for the clock.
  EXPECT_EQ(Drawer->Closes, 1);
  EXPECT_EQ(c->GetState() & dcs_WindowActive, 0);
  Clock.Advance(100);
  Pass();
  ASSERT_EQ(Drawer->Inits.size(), 2u);
  EXPECT_EQ(Drawer->Inits[1].Mode, 0);
  // clicked back: exclusive again
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  Clock.Advance(100);
  Pass();
  ASSERT_EQ(Drawer->Inits.size(), 3u);
  EXPECT_EQ(Drawer->Inits[2].Mode, 1);
  EXPECT_NE(c->GetState() & dcs_WindowActive, 0);
  // activation while a child runs keeps it in window mode
  ChildProcessRunning = true;
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  // The message says active, yet the running child makes the controller treat it as a
  // deactivation.
  EXPECT_TRUE(c->Deactivated);
  // One further close covers both the return to exclusive mode and this drop out of it.
  EXPECT_EQ(Drawer->Closes, 2);
  Clock.Advance(100);
  Pass();
  ASSERT_EQ(Drawer->Inits.size(), 4u);
  EXPECT_EQ(Drawer->Inits[3].Mode, 0);
  EXPECT_FALSE(Topmost());
  ChildProcessRunning = false;
  SendMessageW(Wnd, WM_NCACTIVATE, 1, 0);
  Clock.Advance(100);
  Pass();
  ASSERT_EQ(Drawer->Inits.size(), 5u);
  EXPECT_EQ(Drawer->Inits[4].Mode, 1);
  // cancel mode drops to window mode too
  SendMessageW(Wnd, WM_CANCELMODE, 0, 0);
  EXPECT_TRUE(c->Deactivated);
  EXPECT_FALSE(Topmost());
  Clock.Advance(100);
  Pass();
  ASSERT_EQ(Drawer->Inits.size(), 6u);
  EXPECT_EQ(Drawer->Inits[5].Mode, 0);
  // an activation with the device down brings it back
  c->ReleaseDevice();
  Clock.Advance(100);
  SendMessageW(Wnd, WM_ACTIVATE, WA_ACTIVE, 0);
  // Nothing was pumped, so WM_ACTIVATE initializes at once instead of posting a request.
  EXPECT_EQ(Drawer->Inits.size(), 7u);
  EXPECT_NE(c->PeekState() & dcs_DeviceReady, 0);
}

TEST_F(TDrawControllerTest, AJobRunsOnlyWithTheDeviceReadyAndNeverDuringAReinitialization) {
  TWinDrawController* c = Make();
  // Counts the jobs that must be refused, so it has to be 0 at the end.
  std::atomic<int> ran{0};
  EXPECT_FALSE(c->RunWhenReady([&](TDeviceDrawer*) { ++ran; }));  // no drawer
  auto gdi = MakeOwned<TAffinnDrawer>();
  gdi->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
  c->SetDrawer(gdi.get(), false);
  ASSERT_NE(c->PeekState() & dcs_DeviceReady, 0);
  // captures on the engine thread while the GUI thread resizes and re-initializes the drawer
  std::atomic<bool> stop{false};
  std::atomic<int> captured{0};
  std::thread engine([&] {
    while (!stop) {
      c->RunWhenReady([&](TDeviceDrawer* d) {
        // Set and cleared within one job, so that frames drawn outside it are still presented.
        d->NoPresent = true;
        TImage* image = d->Snapshot();
        d->NoPresent = false;
        if (image) {
          ++captured;
          FreeObject(image);
        }
      });
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 40; ++i) {
    // The width changes on each turn, from 320 up to 352 in steps of 8, so there is always a new
    // size to re-initialize for.
    Form->SetBounds(100, 50, 320 + 8 * (i % 5), 240 + 4 * (i % 7));
    Clock.Advance(100);
    c->GetState();
    PumpAll();
    // Turns 0, 9, 18, 27 and 36 also take the device down, so the engine thread meets a missing
    // device as well as a resized one.
    if (i % 9 == 0) c->ReleaseDevice();
    // give the engine a turn between the re-initializations
    const int before = captured.load();
    // The wait is bounded at about 20 ms because no capture can arrive while the device is down.
    for (int w = 0; w < 20 && captured.load() == before; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int w = 0; w < 5000 && captured.load() == 0; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  // No ASSERT may stand between starting the thread and this join: it would return early, and
  // destroying a joinable std::thread ends the process.
  engine.join();
  EXPECT_GT(captured.load(), 0);
  // not ready: the job does not run
  c->ReleaseDevice();
  EXPECT_FALSE(c->RunWhenReady([&](TDeviceDrawer*) { ++ran; }));
  EXPECT_EQ(ran, 0);
  // a failing job counts as a failing frame
  Clock.Advance(100);
  c->Init();
  ASSERT_NE(c->PeekState() & dcs_DeviceReady, 0);
  // The exception does not reach the caller; it turns into a false result and a device that is no
  // longer ready.
  EXPECT_FALSE(c->RunWhenReady([](TDeviceDrawer*) { throw EDeviceLost(); }));
  EXPECT_EQ(c->PeekState() & dcs_DeviceReady, 0);
  // The drawer is local to this test and dies before TearDown resets the controller, so it must be
  // detached first.
  c->SetDrawer(nullptr, false);
}

}  // namespace

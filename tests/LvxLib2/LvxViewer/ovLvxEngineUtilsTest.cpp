/*
 * Checks how TLvxDrawController gets its controller and drawer from an allocator callback, and how
 * it answers state, size and drawing calls with and without them. Allocate calls the callback with
 * reason 0; GetState calls it with reason 1 when the device has failed and reads the state again
 * if the answer is true. TScriptedAllocator plays prepared steps and records the calls it
 * receives. The callback runs on the GUI thread, so a test that calls from a worker has to deliver
 * sent messages meanwhile.
 */
#include "LvxLib2/LvxViewer/ovLvxEngineUtils.h"
#include "Platform/User/UserTesting.h"

#include "fixtures/AppFixture.h"
#include "fixtures/DrawControllerDoubles.h"
#include "fixtures/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TLvxDrawControllerTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The second rectangle is 40 rows shorter than the first, so a full-screen height of 1024 can
    // only come from the first.
    SetNullMonitors({TNullMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
  }
  // Runs f on a worker (the engine's seat) while this thread delivers sends.
  void OnWorker(const std::function<void()>& f) {
    // Atomic because the worker writes it while this thread polls it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      f();
      done = true;
    });
    // The wait comes before the join: a send made inside f blocks the worker until this thread
    // delivers it, so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(WaitDeliveringSentMessages([&] { return done.load(); }, 5000));
    worker.join();
  }
  TScriptedAllocator Alloc;
};

TEST_F(TLvxDrawControllerTest, WithoutAControllerStateAndSizeAreZero) {
  auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
  TLvxDrawController& dc = *owned;
  EXPECT_EQ(dc.GetState(), 0);
  int32_t w = -1, h = -1;
  dc.GetClientSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  dc.Draw(nullptr);  // nothing to draw into
  EXPECT_TRUE(Alloc.Calls.empty());
}

TEST_F(TLvxDrawControllerTest, AllocateTakesTheScreenSizeForFullScreenAndTheGivenOneOtherwise) {
  // Mode 0 drops the given 640x480 for the 1280x1024 of the monitor set in SetUp; modes 1 and 2
  // hand their size on unchanged.
  struct TCase { int32_t Mode; SIZE Given; SIZE Expected; } cases[] = {
      {0, SIZE{640, 480}, SIZE{1280, 1024}},
      {1, SIZE{640, 480}, SIZE{640, 480}},
      {2, SIZE{320, 240}, SIZE{320, 240}},
  };
  for (const auto& c : cases) {
    // Declared before the wrapper, which keeps using it through the pointer given at construction,
    // so it is destroyed after the wrapper.
    TScriptedAllocator alloc;
    auto owned = MakeOwned<TLvxDrawController>(alloc.Proc(), &alloc);
    TLvxDrawController& dc = *owned;
    dc.Allocate(c.Mode, c.Given, true);
    ASSERT_EQ(alloc.Calls.size(), 1u);
    EXPECT_EQ(alloc.Calls[0].Reason, 0);
    EXPECT_EQ(alloc.Calls[0].Mode, c.Mode);
    EXPECT_EQ(alloc.Calls[0].Size.cx, c.Expected.cx) << c.Mode;
    EXPECT_EQ(alloc.Calls[0].Size.cy, c.Expected.cy) << c.Mode;
    EXPECT_TRUE(alloc.Calls[0].Flag);
    EXPECT_EQ(alloc.Calls[0].Thread, GetCurrentThreadId());
  }
}

TEST_F(TLvxDrawControllerTest, TheWrapperOwnsWhatTheAllocatorMadeAndPassesSizeAndDrawing) {
  std::atomic<int> freed{0};
  auto* drawer = new TRecordingDrawer();
  auto* controller = new TStateDrawController({dcs_DeviceReady}, &freed);
  controller->ClientWidth = 800;
  controller->ClientHeight = 600;
  // The wrapper takes over whatever the step leaves in these references, the changed flag
  // included.
  Alloc.Steps.push_back({[&](TDrawController*& c, TDeviceDrawer*& d, bool& flag) {
                           c = controller;
                           d = drawer;
                           flag = false;
                         }});
  {
    auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
    TLvxDrawController& dc = *owned;
    dc.Allocate(1, SIZE{640, 480}, true);
    EXPECT_EQ(dc.Controller(), controller);
    EXPECT_EQ(dc.Drawer(), drawer);
    EXPECT_FALSE(dc.Flag());  // the allocator may turn the wish off
    int32_t w, h;
    dc.GetClientSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(dc.GetState(), dcs_DeviceReady);
    dc.Draw(nullptr);
    EXPECT_EQ(controller->Drawn.size(), 1u);
  }
  // The count is reached when the wrapper leaves the scope: it freed the controller once, and the
  // raw pointer above dangles from here on.
  EXPECT_EQ(freed, 1);
}

TEST_F(TLvxDrawControllerTest, GetStateAsksAgainWhileTheDeviceFailedAndTheAllocatorAnswersTrue) {
  // States are what the controller reports in turn. RetryCalls leaves out the first allocation, so
  // the second case ends with 1 + 2 = 3 recorded calls.
  struct TCase {
    std::deque<uint8_t> States;
    std::vector<bool> Answers;  // reason-1 answers
    uint8_t Expected;
    size_t RetryCalls;
  } cases[] = {
      // a failed device, a new drawer, then ready
      {{dcs_DeviceFailed, dcs_DeviceReady | dcs_DeviceReinited}, {true}, dcs_DeviceReady | dcs_DeviceReinited, 1},
      // two replacements before the device comes up
      {{dcs_DeviceFailed, dcs_DeviceFailed, dcs_RepaintAll}, {true, true}, dcs_RepaintAll, 2},
      // the allocator gives up at once: the failed state is reported
      {{dcs_DeviceFailed}, {false}, dcs_DeviceFailed, 1},
      // not failed: the allocator is not asked
      {{dcs_RepaintAll}, {}, dcs_RepaintAll, 0},
  };
  for (auto& c : cases) {
    TScriptedAllocator alloc;
    auto* controller = new TStateDrawController(c.States);
    alloc.Steps.push_back({[&](TDrawController*& ctl, TDeviceDrawer*&, bool&) { ctl = controller; }});
    // A step without a callback changes nothing and just gives its answer, so the same controller
    // stays and the next GetState round reads its next state.
    for (bool a : c.Answers) alloc.Steps.push_back({nullptr, a});
    auto owned = MakeOwned<TLvxDrawController>(alloc.Proc(), &alloc);
    TLvxDrawController& dc = *owned;
    dc.Allocate(2, SIZE{100, 100}, false);
    EXPECT_EQ(dc.GetState(), c.Expected);
    ASSERT_EQ(alloc.Calls.size(), 1 + c.RetryCalls);
    for (size_t i = 1; i < alloc.Calls.size(); ++i) EXPECT_EQ(alloc.Calls[i].Reason, 1);
  }
}

TEST_F(TLvxDrawControllerTest, AnAllocatorDroppingTheControllerGivesZero) {
  std::atomic<int> freed{0};
  Alloc.Steps.push_back({[&](TDrawController*& c, TDeviceDrawer*&, bool&) {
    c = new TStateDrawController({dcs_DeviceFailed}, &freed);
  }});
  // Answers true although the controller is gone, so GetState has to look at the controller again
  // before it asks for another state. The reference must be cleared after the free, or the wrapper
  // would go on using a dead object.
  Alloc.Steps.push_back({[&](TDrawController*& c, TDeviceDrawer*&, bool&) {
                           FreeObject(c);
                           c = nullptr;
                         },
                         true});
  auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
  TLvxDrawController& dc = *owned;
  dc.Allocate(1, SIZE{64, 48}, true);
  EXPECT_EQ(dc.GetState(), 0);
  EXPECT_EQ(freed, 1);
  // Without a controller there is no failed device to report, so this second query does not reach
  // the allocator and the count stays at 2.
  EXPECT_EQ(dc.GetState(), 0);
  EXPECT_EQ(Alloc.Calls.size(), 2u);
}

TEST_F(TLvxDrawControllerTest, RetriesFromTheEngineThreadRunOnTheGuiThreadWhileTheEngineWaits) {
  auto* controller = new TStateDrawController({dcs_DeviceFailed, dcs_DeviceReady});
  Alloc.Steps.push_back({[&](TDrawController*& c, TDeviceDrawer*&, bool&) { c = controller; }});
  std::atomic<bool> inAllocator{false};
  // Set on this thread during the retry and read on the worker right after GetState, which shows
  // that the send waits for the callback to end.
  Alloc.Steps.push_back({[&](TDrawController*&, TDeviceDrawer*&, bool&) { inAllocator = true; }, true});
  auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
  TLvxDrawController& dc = *owned;
  dc.Allocate(1, SIZE{64, 48}, true);
  uint8_t state = 0;
  DWORD engine = 0;
  OnWorker([&] {
    engine = GetCurrentThreadId();
    state = dc.GetState();
    EXPECT_TRUE(inAllocator.load());  // the allocator had finished before GetState went on
  });
  EXPECT_EQ(state, dcs_DeviceReady);
  ASSERT_EQ(Alloc.Calls.size(), 2u);
  EXPECT_EQ(Alloc.Calls[1].Reason, 1);
  EXPECT_EQ(Alloc.Calls[1].Thread, GetCurrentThreadId());
  EXPECT_NE(Alloc.Calls[1].Thread, engine);
  // a first allocation made from the engine thread goes the same way
  OnWorker([&] { dc.Allocate(2, SIZE{10, 10}, false); });
  // No step is scripted for this third call; the allocator records it all the same.
  ASSERT_EQ(Alloc.Calls.size(), 3u);
  EXPECT_EQ(Alloc.Calls[2].Thread, GetCurrentThreadId());
}

TEST_F(TLvxDrawControllerTest, ASendRefusedAtShutDownCountsAsFalse) {
  auto* controller = new TStateDrawController({dcs_DeviceFailed});
  Alloc.Steps.push_back({[&](TDrawController*& c, TDeviceDrawer*&, bool&) { c = controller; }});
  Alloc.Steps.push_back({nullptr, true});
  auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
  TLvxDrawController& dc = *owned;
  dc.Allocate(1, SIZE{64, 48}, true);
  App->Finalize();  // the application's queue refuses sends from here on
  uint8_t state = 0;
  // A plain thread is enough here: the refused send returns at once, so nobody has to deliver
  // messages before the join. The scripted true is not used, and the failed state is returned as
  // it was.
  std::thread worker([&] { state = dc.GetState(); });
  worker.join();
  EXPECT_EQ(state, dcs_DeviceFailed);
  EXPECT_EQ(Alloc.Calls.size(), 1u);  // the retry never ran
}

TEST_F(TLvxDrawControllerTest, TheDrawerLockIsHeldWhileTheAllocatorReplacesTheDrawer) {
  auto owned = MakeOwned<TLvxDrawController>(Alloc.Proc(), &Alloc);
  bool lockedElsewhere = true;
  Alloc.Steps.push_back({[&](TDrawController*&, TDeviceDrawer*&, bool&) {
    // a preload on the loader thread would wait here
    std::thread loader([&] {
      // Tried from another thread because the thread that holds a lock cannot test it with
      // try_lock: the result would be undefined, or a success on a recursive lock.
      lockedElsewhere = !owned->DrawerLock().try_lock();
      if (!lockedElsewhere) owned->DrawerLock().unlock();
    });
    loader.join();
  }});
  owned->Allocate(1, SIZE{10, 10}, false);
  EXPECT_TRUE(lockedElsewhere);
  // Once Allocate has returned, the same attempt succeeds, so the lock covers no more than the
  // allocation.
  std::thread loader([&] {
    EXPECT_TRUE(owned->DrawerLock().try_lock());
    owned->DrawerLock().unlock();
  });
  loader.join();
  EXPECT_FALSE(owned->RunWhenReady([](TDeviceDrawer*) {}));  // no controller
}

TEST(TLvxDrawControllerAssert, TheCallbackMustBeSet) {
  // A missing callback is refused at construction, so the other methods can count on having one.
  EXPECT_THROW(MakeOwned<TLvxDrawController>(nullptr, nullptr), EAbort);
}

}  // namespace

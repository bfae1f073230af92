/*
 * Tests the application object: its hidden window, its event queue, its main loop and its
 * shutdown. Posted events wait for the message loop and the queue frees their data, while a send
 * blocks until the handler is done and leaves the data to the caller. Worker threads make many of
 * the calls, and the probe records on which thread and in what order they are handled. The
 * shutdown tests cover what is still accepted once closing has begun, and busy objects, which hold
 * the end back for a limited time.
 */
#include "ZoDir/Application2/winApplication.h"

#include "fixtures/AppFixture.h"
#include "fixtures/DebugCapture.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Win32/oxTime.h"

#include <thread>

namespace {

struct TEventProbe {
  std::vector<int32_t> Ids;
  std::vector<int> Values;
  std::vector<DWORD> Threads;
  std::vector<TCommonObject*> Senders;
  std::function<void(int32_t, TCommonObject*)> During;
  void Handle(TCommonObject* sender, int32_t id, TCommonObject* data) {
    Ids.push_back(id);
    Senders.push_back(sender);
    // -1 stands for an event without data. The cast is unchecked, so events with other data must
    // not be sent to a probe.
    Values.push_back(data ? static_cast<TDataProbe*>(data)->Value : -1);
    Threads.push_back(GetCurrentThreadId());
    // Runs after the recording, so an event whose hook throws or pumps messages is already noted.
    if (During) During(id, data);
  }
  TEventHandler H() { return EventHandlerOf<TEventProbe, &TEventProbe::Handle>(this); }
};

using TApplicationTest = TAppTest;

TEST_F(TApplicationTest, TheQueueHasTheFirstPrivateNumber) {
  EXPECT_EQ(AppEventMessage, 5121);
  EXPECT_EQ(Application, App);
  EXPECT_NE(App->Handle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(App->Handle()));
  App->SetTitle(u"Player");
  WideString text(32, u'\0');
  // GetWindowTextW returns the length without the terminating null, and the resize cuts the buffer
  // to it before the comparison.
  text.resize(size_t(GetWindowTextW(App->Handle(), text.data(), 32)));
  EXPECT_EQ(text, u"Player");
}

TEST_F(TApplicationTest, WorkerPostsAndSendsReachTheGuiThread) {
  TEventProbe probe;
  const int32_t id = App->SubscribeNew(probe.H());
  std::atomic<int> freed{0};
  std::atomic<bool> sent{false};
  TDataProbe* sentData = new TDataProbe(&freed, 3);
  std::thread worker([&] {
    App->Post(id, new TDataProbe(&freed, 1));
    App->Post(id, nullptr);
    App->Send(id, sentData);  // blocks until handled; sends go first
    sent = true;
  });
  // Delivers sent messages only, so the two posts stay in the queue until ProcessMessages. That is
  // why 3 is recorded before 1 and -1, though it was issued last.
  EXPECT_TRUE(WaitDeliveringSentMessages([&] { return sent.load(); }, 5000));
  worker.join();
  App->ProcessMessages();
  EXPECT_EQ(probe.Values, (std::vector<int>{3, 1, -1}));
  for (DWORD t : probe.Threads) EXPECT_EQ(t, GetCurrentThreadId());
  EXPECT_EQ(probe.Senders[0], App->Queue());
  EXPECT_EQ(freed, 1);  // the posted object; the sent one stays the caller's
  FreeObject(sentData);
  // a send on the GUI thread runs the handler before it returns
  probe.Values.clear();
  auto local = MakeOwned<TDataProbe>(nullptr, 9);
  App->Send(id, local.get());
  EXPECT_EQ(probe.Values, (std::vector<int>{9}));
}

TEST_F(TApplicationTest, AHandlerExceptionReleasesTheSenderAndShowsTheError) {
  TEventProbe probe;
  probe.During = [](int32_t, TCommonObject*) { throw Exception("handler failed"); };
  const int32_t id = App->SubscribeNew(probe.H());
  // Earlier tests may have left boxes in the record, and the count below must show this failure
  // alone.
  ClearRecordedMessageBoxes();
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    App->Send(id, nullptr);
    sent = true;
  });
  // The exception is raised on this thread while the worker is blocked in Send. If the sender were
  // not released, the flag would stay false and the join below would hang.
  EXPECT_TRUE(WaitDeliveringSentMessages([&] { return sent.load(); }, 5000));
  worker.join();
  EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
}

TEST_F(TApplicationTest, TerminateFromAWorkerEndsRun) {
  TEventProbe closing;
  // Id 0 is the application's own closing event; its sender is the application, not the queue as
  // for posted and sent ones.
  App->Subscribe(0, closing.H());
  std::thread worker([&] { App->Terminate(); });
  App->Run();
  worker.join();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(closing.Ids, (std::vector<int32_t>{0}));
  EXPECT_EQ(closing.Senders[0], App);
  EXPECT_TRUE(App->Finalized());
  EXPECT_EQ(App->Handle(), nullptr);
}

TEST_F(TApplicationTest, QuitInsideAModalLoopEndsBothLoops) {
  TEventProbe probe;
  int nested = 0;
  probe.During = [&](int32_t, TCommonObject*) {
    // The quit message is taken out by the inner ProcessMessages, so Run never sees it itself.
    // Both loops depend on Terminated, which is set after one inner pass.
    PostQuitMessage(0);
    while (!App->Terminated()) {
      App->ProcessMessages();
      ++nested;
    }
  };
  App->Post(App->SubscribeNew(probe.H()), nullptr);
  App->Run();
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(App->Finalized());
}

TEST_F(TApplicationTest, AfterTheCloseBothSidesAreRefused) {
  TEventProbe probe;
  const int32_t id = App->SubscribeNew(probe.H());
  App->Finalize();
  std::atomic<int> freed{0};
  // A post hands the object over even when it is refused, so it must be freed here and not leak. A
  // refused send leaves its object with the caller.
  App->Post(id, new TDataProbe(&freed));
  EXPECT_EQ(freed, 1);  // freed at once
  auto kept = MakeOwned<TDataProbe>(nullptr);
  App->Send(id, kept.get());
  EXPECT_TRUE(probe.Ids.empty());
}

TEST_F(TApplicationTest, SendsAreRefusedOnceShutDownBeginsWhilePostsAreDrained) {
  TEventProbe probe;
  const int32_t id = App->SubscribeNew(probe.H());
  std::atomic<int> freed{0};
  auto sentData = MakeOwned<TDataProbe>(nullptr, 7);
  auto busy = MakeOwned<TCommonObject>();
  // Keeps the shutdown waiting until the worker takes it off the list, which gives the worker time
  // for its post after the window is gone.
  App->AddBusyObject(busy.get());
  // Read now, because the worker needs the old handle to see when the window is destroyed.
  const HWND hidden = App->Handle();
  std::thread worker;
  TEventProbe closing;
  closing.During = [&](int32_t, TCommonObject*) {
    worker = std::thread([&] {
      while (IsWindow(hidden)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      App->Send(id, sentData.get());            // refused: returns at once
      App->Post(id, new TDataProbe(&freed, 8));  // waits for the drain
      App->RemoveBusyObject(busy.get());
    });
  };
  App->Subscribe(0, closing.H());
  App->Terminate();
  App->Run();
  worker.join();
  // Only the post arrived; the refused send would have added a 7.
  EXPECT_EQ(probe.Values, (std::vector<int>{8}));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(sentData->Value, 7);
}

TEST_F(TApplicationTest, BusyObjectsAndTheLifecycleAssertions) {
  TDebugCapture capture;
  auto a = MakeOwned<TCommonObject>(), b = MakeOwned<TCommonObject>();
  // Removing an object that was not added is an assertion failure, both without a list and with a
  // list holding another object.
  EXPECT_THROW(App->RemoveBusyObject(a.get()), EAbort);  // no list yet
  App->AddBusyObject(a.get());
  EXPECT_THROW(App->RemoveBusyObject(b.get()), EAbort);
  EXPECT_TRUE(App->Busy());
  App->RemoveBusyObject(a.get());
  EXPECT_FALSE(App->Busy());
  EXPECT_THROW(CreateApplication(), EAbort);  // a second application
  // freeing an application that was not finalized
  TApplication* app = App;
  try {
    FreeObject(app);
    FAIL() << "freed";
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Application MUST be finalesed before destroy!"), std::string::npos);
  }
}

TEST(TApplicationShutDown, BusyObjectsThatStayBusyEndTheProcessAfter30Seconds) {
  // The child process runs the test binary anew instead of going on from a fork, which suits a
  // test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The application is its own busy object and is never taken off, so Finalize can end only
  // through the time limit. Exit code 3 shows that path, since a return from Finalize would give
  // 0.
  EXPECT_EXIT(
      {
        TManualTimeSource clock(0);
        SetTimeSource(&clock);
        ResetProgramClock();
        TOvApplication* app = CreateApplication();
        app->Initialize();
        app->AddBusyObject(app);
        ProgramExitCode = 3;
        std::thread([&] {
          // One real millisecond adds 1000 ms to the clock, so the 30 seconds pass in roughly 30
          // sleeps. The thread has no end of its own; it goes with the process.
          for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock.Advance(1000);
          }
        }).detach();
        app->Finalize();
        _exit(0);  // not reached
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace

/*
 * Tests the thread class and the locking, event and counter objects with real threads. Workers run
 * a function supplied by the test, and events or atomics tell the test when a worker has reached a
 * certain point. Timeouts are measured on a replaceable time source, so a helper installs a manual
 * clock and advances it while the blocking call runs on another thread. Locals captured by
 * reference are shared with the workers, so each test must see its workers finish before it
 * returns.
 */
#include "ZoDir/Win32/oxThreads2.h"

#include "Platform/User/UserBeep.h"
#include "Platform/User/UserMessageBox.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Never reset, so a test compares it with the value it read at its start.
std::atomic<int> gWorkerDestroyed{0};

// A worker whose Execute runs the test's function.
class TTestThread : public TThread {
  LVX_CLASS(TTestThread)
public:
  explicit TTestThread(std::function<void(TTestThread&)> body) : FBody(std::move(body)) {}
  void Execute() override { FBody(*this); }
  std::atomic<bool> RunningInside{false};
protected:
  // Being protected, it keeps tests from deleting a worker directly; they go through FreeObject,
  // which handles a thread that still runs.
  ~TTestThread() override { gWorkerDestroyed.fetch_add(1); }
private:
  std::function<void(TTestThread&)> FBody;
};

// Installs a manual clock for the life of the object.
struct TManualClock {
  TManualTimeSource Clock{0};
  // Clock has to be declared first: members are initialised in order, and SetTimeSource receives
  // its address here.
  ITimeSource* Previous = SetTimeSource(&Clock);
  ~TManualClock() { SetTimeSource(Previous); }
  // Runs call on a helper thread, advancing the clock until it returns.
  void RunAdvancing(const std::function<void()>& call, uint64_t stepMs = 500) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      call();
      done = true;
    });
    // The short real sleep gives the helper time to run between steps. The clock can move on past
    // the moment the call returns, so callers may check elapsed time only against a lower bound.
    while (!done) {
      Clock.Advance(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
  }
};

}  // namespace

TEST(Thread, RunsAndReportsItsStateAround) {
  TEvent* entered = new TEvent;
  auto* t = new TTestThread([&](TTestThread& self) {
    self.RunningInside = self.IsRunning();
    entered->SetEvent();
    while (!self.Terminated()) std::this_thread::yield();
  });
  EXPECT_FALSE(t->IsRunning());
  // A zero wait succeeds because there is no running thread to wait for.
  EXPECT_TRUE(t->WaitFor(0));  // never started
  ASSERT_TRUE(t->Start());
  // The event is set from inside Execute, so past this line the worker is certainly in its body.
  ASSERT_TRUE(entered->WaitInfinite());
  EXPECT_TRUE(t->IsRunning());
  EXPECT_TRUE(t->RunningInside.load());
  EXPECT_FALSE(t->Start());  // running: nothing new
  EXPECT_EQ(t->ExitCode(), TThread::kStillActive);
  // This is just a request; the worker ends because its loop polls Terminated.
  t->Terminate();
  EXPECT_TRUE(t->WaitInfinite());
  EXPECT_FALSE(t->IsRunning());
  EXPECT_EQ(t->ExitCode(), 0u);
  // It may run again after it ended.
  entered->ResetEvent();
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(entered->WaitInfinite());
  // Start has to clear the earlier request, or the second run would leave its loop at once.
  EXPECT_FALSE(t->Terminated());
  const uint32_t beeps = MessageBeepCount();
  FreeObject(t);  // terminates and waits
  // A beep marks an abnormal end, so a clean disposal must not add one.
  EXPECT_EQ(MessageBeepCount(), beeps);
  FreeObject(entered);
}

TEST(Thread, EscapingExceptionEndsTheThreadWithCodeOne) {
  struct TCase {
    bool Abort;
    size_t Boxes;
  };
  // Both exceptions end the thread with code 1, one beep and a trace line. EAbort stays quiet,
  // while any other exception also shows a message box.
  for (const TCase c : {TCase{true, 0}, TCase{false, 1}}) {
    TDebugCapture debug;
    // Recorded boxes pile up across tests, so they are cleared for the count below.
    ClearRecordedMessageBoxes();
    const uint32_t beeps = MessageBeepCount();
    auto* t = new TTestThread([&](TTestThread&) {
      if (c.Abort) throw EAbort("quiet");
      throw Exception("loud");
    });
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(t->WaitInfinite());
    EXPECT_EQ(t->ExitCode(), 1u);
    EXPECT_FALSE(t->IsRunning());
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    bool traced = false;
    for (const auto& l : debug.Lines()) {
      if (l.find("Thread Exception at: 00000000") != std::string::npos) traced = true;
    }
    EXPECT_TRUE(traced);
    const auto boxes = RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), c.Boxes);
    if (c.Boxes) {
      EXPECT_EQ(boxes[0].Caption, "Application Error");
    }
    FreeObject(t);
  }
}

TEST(Thread, DisposalGivesUpOnAStuckThreadWithoutKillingIt) {
  TLogCapture log;
  std::atomic<bool> release{false};
  std::atomic<bool> sawTerminate{false};
  TEvent* entered = new TEvent;
  const int destroyedBefore = gWorkerDestroyed.load();
  // This body notes the terminate request but ignores it until release is set, which makes the
  // thread look stuck to the disposal.
  auto* t = new TTestThread([&](TTestThread& self) {
    entered->SetEvent();
    while (!release) {
      if (self.Terminated()) sawTerminate = true;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(entered->WaitInfinite());
  const uint32_t beeps = MessageBeepCount();
  {
    TManualClock clock;
    const uint64_t start = clock.Clock.NowMs();
    // FreeObject blocks until the clock has moved far enough, so it runs on the helper thread.
    // From here on the test must not touch t, as the object now belongs to its own thread.
    clock.RunAdvancing([&] { FreeObject(t); });
    // It waited the full time on the clock before giving up.
    EXPECT_GE(clock.Clock.NowMs() - start, 3000u);
  }
  // The worker sees the terminate request on its own schedule: under load that can be after
  // the disposal has already given up.
  for (int i = 0; i < 10000 && !sawTerminate.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(sawTerminate.load());
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  EXPECT_TRUE(log.Contains("Thread \"TTestThread\" did not end in time and is left running"));
  // The thread still runs on its object; when it ends, the object goes.
  EXPECT_EQ(gWorkerDestroyed.load(), destroyedBefore);
  // The worker reads release and sawTerminate on this stack frame, so the test waits for its
  // destructor before going on.
  release = true;
  while (gWorkerDestroyed.load() == destroyedBefore) std::this_thread::yield();
  // Checked without a wait, so the line has to be logged before the destructor counts.
  EXPECT_TRUE(log.Contains("ended after it was left running"));
  FreeObject(entered);
}

TEST(Thread, NeverStartedFreesAtOnce) {
  TManualClock clock;  // a wait would never end on a clock that does not move
  const uint32_t beeps = MessageBeepCount();
  FreeObject(new TTestThread([](TTestThread&) {}));
  EXPECT_EQ(MessageBeepCount(), beeps);
}

TEST(Thread, WaitForTimesOutOnTheClock) {
  std::atomic<bool> release{false};
  TEvent* entered = new TEvent;
  auto* t = new TTestThread([&](TTestThread&) {
    entered->SetEvent();
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(entered->WaitInfinite());
  {
    TManualClock clock;
    bool result = true;
    // Steps of 50 ms reach the 100 ms limit after two advances, while the worker is still held by
    // release.
    clock.RunAdvancing([&] { result = t->WaitFor(100); }, 50);
    EXPECT_FALSE(result);
    EXPECT_TRUE(t->IsRunning());
  }
  release = true;
  EXPECT_TRUE(t->WaitInfinite());
  FreeObject(t);
  FreeObject(entered);
}

TEST(Mutex, AbandonedByItsOwnerStaysAbandoned) {
  TMutex* m = new TMutex;
  // The join makes sure the owner is gone before the first wait below.
  std::thread([&] { EXPECT_TRUE(m->Enter()); }).join();  // ends holding it
  // Waiting twice shows that the first report does not use up the abandoned state.
  for (int i = 0; i < 2; ++i) {
    bool abandoned = false;
    EXPECT_FALSE(m->WaitFor(0, abandoned));
    EXPECT_TRUE(abandoned);
  }
  EXPECT_TRUE(m->Abandoned());
  EXPECT_FALSE(m->Leave());  // it was handed back at once
  FreeObject(m);
}

TEST(Mutex, TakenIsHeldAgainstOtherThreads) {
  TMutex* m = new TMutex;
  // Starts as true so that the check below proves WaitFor wrote to it.
  bool abandoned = true;
  ASSERT_TRUE(m->WaitFor(0, abandoned));
  EXPECT_FALSE(abandoned);
  std::thread([&] {
    bool a = false;
    EXPECT_FALSE(m->WaitFor(0, a));
    EXPECT_FALSE(a);
    EXPECT_FALSE(m->Leave());  // not its owner
  }).join();
  EXPECT_TRUE(m->Leave());
  std::thread([&] {
    bool a = false;
    EXPECT_TRUE(m->WaitFor(0, a));
    EXPECT_TRUE(m->Leave());
  }).join();
  FreeObject(m);
}

TEST(SafeCriticalSection, ReentrantAndOwnedPerThread) {
  TSafeCriticalSection* cs = new TSafeCriticalSection;
  cs->Enter();
  cs->Enter();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    // Leave reports false to a thread that is not the owner and must not disturb the two levels
    // held by the main thread.
    EXPECT_FALSE(cs->Leave());  // a thread that does not hold it
    cs->Enter();
    taken = true;
    EXPECT_TRUE(cs->Leave());
  });
  EXPECT_TRUE(cs->Leave());
  // Gives the other thread time to reach Enter. If it starts late, the check still holds, since
  // one level remains held.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(taken.load());  // still held once
  EXPECT_TRUE(cs->Leave());
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_FALSE(cs->Leave());
  EXPECT_FALSE(cs->Abandoned());
  // A holder that ends without leaving: the next Enter takes it over silently.
  std::thread([&] { cs->Enter(); }).join();
  cs->Enter();
  // Ownership passes to the new thread as usual; only this flag tells that the previous holder
  // never left.
  EXPECT_TRUE(cs->Abandoned());
  EXPECT_TRUE(cs->Leave());
  FreeObject(cs);
}

TEST(CriticalSection, Reentrant) {
  TCriticalSection* cs = new TCriticalSection;
  cs->Enter();
  cs->Enter();
  // One Leave undoes one of the two Enter calls, so the section stays held.
  cs->Leave();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    cs->Enter();
    taken = true;
    cs->Leave();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(taken.load());
  cs->Leave();
  other.join();
  EXPECT_TRUE(taken.load());
  FreeObject(cs);
}

TEST(Event, ManualResetAndTimedWait) {
  TEvent* e = new TEvent;
  EXPECT_FALSE(e->WaitFor(0));
  EXPECT_TRUE(e->SetEvent());
  EXPECT_TRUE(e->WaitFor(0));
  EXPECT_TRUE(e->WaitFor(0));  // stays set
  EXPECT_TRUE(e->ResetEvent());
  {
    TManualClock clock;
    bool result = true;
    clock.RunAdvancing([&] { result = e->WaitFor(1000); }, 100);
    EXPECT_FALSE(result);
  }
  // The setter may run before or after the wait starts; as the event stays set, either order ends
  // the wait.
  std::thread setter([&] { e->SetEvent(); });
  EXPECT_TRUE(e->WaitInfinite());
  setter.join();
  FreeObject(e);
}

TEST(InterlockedCounter, CountsFromManyThreads) {
  TInterlockedCounter* c = new TInterlockedCounter(5);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) c->Increment();
    });
  for (auto& t : threads) t.join();
  // 5 at the start, 4 * 1000 from the threads and 1 here; Increment returns the new value.
  EXPECT_EQ(c->Increment(), 4006);
  FreeObject(c);
}

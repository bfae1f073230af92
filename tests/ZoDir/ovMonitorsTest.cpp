/*
 * Runs the monitor classes on real threads: nested entry, a timed hand-over, a one-job worker that
 * keeps its monitor alive, and the wait for workers at shutdown. Atomics and events put the
 * threads in order, while short sleeps give a wrongly admitted thread time to show itself. The
 * count of active threads is shared by the whole process, and some tests expect exactly 0 or 1, so
 * a test has to let its worker end before it returns.
 */
#include "ZoDir/ovMonitors.h"

#include "Platform/User/UserBeep.h"
#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the last release, and with it Dispose, can happen on the worker's thread. It is
// not reset, so tests compare it with the value read at their start.
std::atomic<int> gMonitorsFreed{0};

class TCountedMonitor : public TActiveMonitor {
  LVX_CLASS(TCountedMonitor)
public:
  void Dispose() override {
    // Counted before the base class does its part, so a thread that sees the new value cannot yet
    // assume that the worker has ended.
    gMonitorsFreed.fetch_add(1);
    TActiveMonitor::Dispose();
  }
};

// A clock that each sleep moves at once.
class TStepClock final : public ITimeSource {
public:
  uint64_t NowMs() override { return Now.load(); }
  void SleepMs(uint32_t ms) override {
    Sleeps.fetch_add(1);
    Now.fetch_add(ms);
  }
  // Starts above zero, so a wait that compared the bare time with its limit of 10000 would stop
  // 5000 ms early.
  std::atomic<uint64_t> Now{5000};
  std::atomic<int> Sleeps{0};
};

struct TOrder {
  std::mutex Lock;
  std::vector<std::string> Steps;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(Lock);
    Steps.push_back(s);
  }
};

}  // namespace

TEST(Monitor, ReentryReleasesOnlyAtTheLastLeave) {
  TRef<TMonitor> m = MakeRef<TMonitor>();
  m->Enter();
  m->Enter();
  std::atomic<bool> in{false};
  std::thread other([&] {
    m->Enter();
    in = true;
    m->Leave();
  });
  m->Leave();
  // A slow scheduler can only hide a wrong entry here; it cannot make a correct monitor fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(in.load());
  m->Leave();
  other.join();
  EXPECT_TRUE(in.load());
}

TEST(Monitor, YieldHandsOverAndTakesBackAfterTheOtherLeft) {
  TRef<TMonitor> m = MakeRef<TMonitor>();
  TOrder order;
  m->Enter();
  m->Enter();  // depth 2 survives the hand-over
  std::atomic<bool> waiting{false};
  std::thread consumer([&] {
    waiting = true;
    m->Enter();
    order.Add("consumer in");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    order.Add("consumer out");
    m->Leave();
  });
  while (!waiting) std::this_thread::yield();
  // The consumer sets its flag before it calls Enter, so it may not be queued yet; the large limit
  // covers that gap.
  EXPECT_TRUE(m->Yield(5000));
  order.Add("producer back");
  m->Leave();
  std::atomic<bool> in{false};
  std::thread late([&] {
    m->Enter();
    in = true;
    m->Leave();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(in.load());  // still held once
  m->Leave();
  late.join();
  consumer.join();
  EXPECT_EQ(order.Steps, (std::vector<std::string>{"consumer in", "consumer out", "producer back"}));
}

TEST(Monitor, YieldWithNobodyWaitingGivesUp) {
  TRef<TMonitor> m = MakeRef<TMonitor>();
  m->Enter();
  EXPECT_FALSE(m->Yield(30));
  m->Leave();  // held again after the yield: this releases it
  // Were the monitor still held, this join would hang instead of reporting a failure.
  std::thread([&] {
    m->Enter();
    m->Leave();
  }).join();
}

TEST(ActiveMonitor, RunsOneJobAndCountsItsWorker) {
  const int freedBefore = gMonitorsFreed.load();
  TRef<TCountedMonitor> m = MakeRef<TCountedMonitor>();
  TEvent* go = new TEvent;
  const int32_t before = ActiveThreadCount();
  ASSERT_TRUE(m->Start(false, [&] {
    go->WaitInfinite();
    m->Finish();
  }));
  EXPECT_EQ(ActiveThreadCount(), before + 1);
  EXPECT_FALSE(m->Start(false, [] {}));  // one worker only
  go->SetEvent();
  bool finished = false;
  while (!finished) {
    m->Enter();
    finished = m->Finished();
    m->Leave();
  }
  // Finished is set from inside the job, so the thread may still be running; wait for its end
  // before dropping the reference.
  EXPECT_TRUE(m->Worker()->WaitInfinite());
  m.Reset();  // the last reference frees monitor and worker
  EXPECT_EQ(gMonitorsFreed.load(), freedBefore + 1);
  EXPECT_EQ(ActiveThreadCount(), before);
  EXPECT_EQ(WaitForActiveThreads(1000), before);
  FreeObject(go);
}

TEST(ActiveMonitor, JobEndingLastFreesMonitorOnItsOwnThread) {
  const int freedBefore = gMonitorsFreed.load();
  const uint32_t beeps = MessageBeepCount();
  TEvent* go = new TEvent;
  {
    TRef<TCountedMonitor> m = MakeRef<TCountedMonitor>();
    // The job must not use m, which leaves scope while it waits. The event is freed only after the
    // worker has ended.
    ASSERT_TRUE(m->Start(false, [&] {
      go->WaitInfinite();
      throw Exception("swallowed");
    }));
  }  // only the worker holds it now
  go->SetEvent();
  while (gMonitorsFreed.load() == freedBefore) std::this_thread::yield();
  EXPECT_EQ(MessageBeepCount(), beeps);  // no escaping exception, no give-up
  EXPECT_EQ(WaitForActiveThreads(5000), 0);
  FreeObject(go);
}

TEST(ActiveMonitor, StartFlagHoldsConsumersUntilTheWorkerBegan) {
  TRef<TActiveMonitor> m = MakeRef<TActiveMonitor>();
  std::atomic<bool> jobRan{false};
  ASSERT_TRUE(m->Start(true, [&] { jobRan = true; }));
  m->Enter();
  EXPECT_FALSE(m->StartFlag());
  m->Leave();
  EXPECT_TRUE(m->Worker()->WaitInfinite());
  EXPECT_TRUE(jobRan.load());
}

TEST(ActiveMonitor, ShutdownWaitGivesUpOnTheClock) {
  TRef<TActiveMonitor> m = MakeRef<TActiveMonitor>();
  std::atomic<bool> release{false};
  ASSERT_TRUE(m->Start(false, [&] {
    while (!release) std::this_thread::yield();
  }));
  {
    TStepClock clock;
    // The clock lives in this block, so the previous source must be back before the block ends.
    ITimeSource* previous = SetTimeSource(&clock);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(WaitForActiveThreads(10000), 1);
    EXPECT_EQ(clock.NowMs() - start, 10000u);  // 10 ms sleeps for 10 seconds, then it gives up
    EXPECT_EQ(clock.Sleeps.load(), 1000);
    SetTimeSource(previous);
  }
  release = true;
  EXPECT_TRUE(m->Worker()->WaitInfinite());
}

// Monitors: a counted, re-entrant lock with a hand-over to a waiting thread, and a monitor that
// owns one worker thread running one job. The active workers are counted process-wide and
// awaited at shut-down.
#pragma once

#include "ZoDir/Win32/oxThreads2.h"

#include <atomic>
#include <functional>

class TMonitor : public TCommonRefObject {
  LVX_CLASS(TMonitor)
public:
  // How long a hand-over waits for another thread to enter.
  static constexpr uint32_t kYieldLimitMs = 1000;

  TMonitor();
  void Dispose() override;
  virtual void Enter();
  void Leave();
  // Called by the holder: lets one waiting thread in and takes the monitor back after it left.
  // False when no thread entered within the limit, or the calling worker thread was told to
  // terminate while waiting; the caller holds the monitor again either way.
  bool Yield(uint32_t limitMs = kYieldLimitMs);

protected:
  TOwned<TSafeCriticalSection> FLock;
  TOwned<TCriticalSection> FHandOver;
  TOwned<TEvent> FEntered;
  int32_t FDepth = 0;
};

class TActiveMonitor;

// The worker of an active monitor: runs the job once, holding a reference to its monitor.
class TActiveThread : public TThread {
  LVX_CLASS(TActiveThread)
public:
  using TJob = std::function<void()>;
  explicit TActiveThread(TJob job) : FJob(std::move(job)) {}
  // Takes a reference to the monitor and starts; false (reference dropped) when the job is
  // unset or the thread cannot start.
  bool Attach(TActiveMonitor* monitor);
  void Execute() override;
  TActiveMonitor* Monitor() const { return FMonitor.load(); }
private:
  TJob FJob;
  std::atomic<TActiveMonitor*> FMonitor{nullptr};
};

class TActiveMonitor : public TMonitor {
  LVX_CLASS(TActiveMonitor)
public:
  void Dispose() override;
  // With the start flag set, Enter yields until the worker has begun its job.
  void Enter() override;
  virtual void Finish();
  bool Start(bool startFlag, TActiveThread::TJob job);
  bool Finished() const { return FFinished.load(); }
  bool StartFlag() const { return FStartFlag.load(); }
  TActiveThread* Worker() const { return FThread; }
private:
  friend class TActiveThread;
  TActiveThread* FThread = nullptr;
  std::atomic<bool> FStartFlag{false};
  std::atomic<bool> FFinished{false};
};

// Sleeps 10 ms at a time while active workers exist, at most timeoutMs on the program clock;
// returns the number left.
int32_t WaitForActiveThreads(uint32_t timeoutMs);
int32_t ActiveThreadCount();

/*
 * Implements a re-entrant monitor whose holder can hand it over for a while, and a monitor with
 * one worker thread. Start gives the worker a reference to the monitor; with the start flag set,
 * other threads that enter yield until the worker clears it. The worker's reference ends with its
 * job, while the thread object stays until the monitor's Dispose, which also lowers the
 * process-wide count that shut-down waits for.
 */
#include "ZoDir/ovMonitors.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {
std::atomic<int32_t> gActiveThreads{0};
}

// ---- TMonitor -------------------------------------------------------------------------------

TMonitor::TMonitor()
    : FLock(MakeOwned<TSafeCriticalSection>()),
      FHandOver(MakeOwned<TCriticalSection>()),
      FEntered(MakeOwned<TEvent>()) {}

void TMonitor::Dispose() {
  FEntered.reset();
  FHandOver.reset();
  FLock.reset();
  TCommonRefObject::Dispose();
}

void TMonitor::Enter() {
  FLock->Enter();
  ++FDepth;
  if (FDepth > 1) FLock->Leave();  // held exactly once while the depth is positive
  try {
    FEntered->SetEvent();
  } catch (...) {
    if (--FDepth == 0) FLock->Leave();
    throw;
  }
}

void TMonitor::Leave() {
  if (--FDepth == 0) FLock->Leave();
}

bool TMonitor::Yield(uint32_t limitMs) {
  FHandOver->Enter();
  // Reset while FLock is still held, so that earlier entries do not count as a hand-over. The
  // entering thread then counts its depth from 0, and the saved depth, say 3, comes back at the
  // end.
  FEntered->ResetEvent();
  const int32_t saved = FDepth;
  FDepth = 0;
  FLock->Leave();
  bool handed = false;
  try {
    Sleep(0);
    const uint32_t start = ProgramTicks();
    TThread* self = TThread::CurrentThread();
    for (;;) {
      if (FEntered->WaitFor(10)) {
        handed = true;
        break;
      }
      if (self && self->Terminated()) break;
      if (uint32_t(ProgramTicks() - start) >= limitMs) break;
    }
  } catch (...) {
    FHandOver->Leave();
    FLock->Enter();
    FDepth = saved;
    throw;
  }
  // FHandOver goes before FLock is awaited: the thread now inside may call Yield itself and would
  // wait for FHandOver while holding FLock, a deadlock.
  FHandOver->Leave();
  FLock->Enter();  // waits until the other thread has left
  FDepth = saved;
  // This re-entry bypasses Enter, so it sets the event itself for another thread waiting in Yield.
  FEntered->SetEvent();
  return handed;
}

// ---- TActiveThread --------------------------------------------------------------------------

bool TActiveThread::Attach(TActiveMonitor* monitor) {
  LVX_ASSERT(monitor != nullptr, "TActiveThread.Attach: no monitor");
  if (!FJob) return false;
  monitor->_AddRef();
  FMonitor.store(monitor);
  if (!Start()) {
    FMonitor.store(nullptr);
    monitor->_Release();
    return false;
  }
  return true;
}

void TActiveThread::Execute() {
  TActiveMonitor* monitor = FMonitor.load();
  if (!monitor) return;
  try {
    if (monitor->StartFlag()) {
      // The base Enter is needed here: the override would yield until the flag clears, and this is
      // the thread that clears it.
      monitor->TMonitor::Enter();
      monitor->FStartFlag.store(false);
      monitor->Leave();
    }
    FJob();
  } catch (...) {
    // the job's failure ends only the job
  }
  // Cleared before the release, since the last release may run Dispose, which asserts that the
  // worker has no monitor.
  FMonitor.store(nullptr);
  monitor->_Release();  // may free the monitor, and with it this thread: nothing follows
}

// ---- TActiveMonitor -------------------------------------------------------------------------

void TActiveMonitor::Enter() {
  TMonitor::Enter();
  while (FStartFlag.load()) Yield();
}

void TActiveMonitor::Finish() {
  Enter();
  FFinished.store(true);
  Leave();
}

bool TActiveMonitor::Start(bool startFlag, TActiveThread::TJob job) {
  LVX_ASSERT(bool(job), "TActiveMonitor.Start: no job");
  if (FThread) return false;
  // Set before the worker can run, so that it sees the flag. The caller needs its own reference
  // during this call, as a short job may end and drop the worker's reference before FThread is
  // stored.
  FStartFlag.store(startFlag);
  auto* thread = new TActiveThread(std::move(job));
  if (!thread->Attach(this)) {
    FStartFlag.store(false);
    FreeObject(thread);
    return false;
  }
  FThread = thread;
  gActiveThreads.fetch_add(1);
  return true;
}

void TActiveMonitor::Dispose() {
  if (FThread) {
    LVX_ASSERT(FThread->Monitor() == nullptr, "TActiveMonitor.Dispose: worker still holds its monitor");
    TActiveThread* thread = FThread;
    FThread = nullptr;
    FreeObject(thread);
    gActiveThreads.fetch_sub(1);
  }
  TMonitor::Dispose();
}

// ---- active workers -------------------------------------------------------------------------

int32_t ActiveThreadCount() { return gActiveThreads.load(); }

int32_t WaitForActiveThreads(uint32_t timeoutMs) {
  const uint32_t start = ProgramTicks();
  while (gActiveThreads.load() > 0) {
    SleepMs(10);
    if (uint32_t(ProgramTicks() - start) >= timeoutMs) break;
  }
  return gActiveThreads.load();
}

namespace {
TUnitRegistration gOvMonitorsUnit(1050, "ovMonitors", nullptr, [] {
  try {
    WaitForActiveThreads(10000);
  } catch (...) {
  }
});
}  // namespace

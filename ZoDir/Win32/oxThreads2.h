// Threads and locks: the worker-thread base, the common re-entrant lock, a critical-section
// wrapper, a manual-reset event, a mutex that remembers abandonment, and an atomic counter.
#pragma once

#include "Platform/Win32/Win32Sync.h"
#include "ZoDir/Win32/oxTypes.h"

#include <atomic>
#include <memory>
#include <thread>

LVX_COMMON_EXCEPTION(EThreadError, TCommonException);
LVX_COMMON_EXCEPTION(EMutexTakeOwnershipError, EThreadError);

// Re-entrant lock for structures entered often and briefly.
class TCriticalSection : public TCommonObject {
  LVX_CLASS(TCriticalSection)
public:
  TCriticalSection();
  void Dispose() override;
  void Enter();
  void Leave();
private:
  CRITICAL_SECTION FSection;
};

// The common re-entrant lock (an unnamed mutex). Leave by a thread that does not hold it
// returns false and changes nothing.
class TSafeCriticalSection : public TCommonObject {
  LVX_CLASS(TSafeCriticalSection)
public:
  TSafeCriticalSection();
  void Dispose() override;
  void Enter();
  bool Leave();
  // Set once a holder thread ended without leaving (the lock was then taken over).
  bool Abandoned() const { return FAbandoned.load(); }
private:
  HANDLE FHandle = nullptr;
  std::atomic<bool> FAbandoned{false};
};

// Manual-reset event, not signalled at creation.
class TEvent : public TCommonObject {
  LVX_CLASS(TEvent)
public:
  TEvent();
  void Dispose() override;
  bool SetEvent();
  bool ResetEvent();
  bool WaitFor(uint32_t ms);
  bool WaitInfinite();
private:
  HANDLE FHandle = nullptr;
};

// Unnamed mutex that remembers, once and for all, that it was abandoned.
class TMutex : public TCommonObject {
  LVX_CLASS(TMutex)
public:
  TMutex();
  void Dispose() override;
  // True when taken (the caller owns it). An abandoned mutex is never handed out: false with
  // abandoned true, from then on at once.
  bool WaitFor(uint32_t ms, bool& abandoned);
  bool Enter();
  bool Leave();
  bool Abandoned() const { return FAbandoned.load(); }
private:
  HANDLE FHandle = nullptr;
  std::atomic<bool> FAbandoned{false};
};

// Worker thread. Created idle; Start runs Execute on a new thread; it ends when Execute
// returns or raises and may then be started again. Freeing it terminates it and waits up to
// 3000 ms for its start and 3000 ms more for its end. A thread that still runs then cannot be
// stopped: the fact is logged, the thread is left running and the object keeps its memory
// until the thread ends.
class TThread : public TCommonObject {
  LVX_CLASS(TThread)
public:
  static constexpr uint32_t kStillActive = 259;

  TThread();
  void Dispose() override;
  virtual void Execute() = 0;
  // Sets the terminated flag, which Execute polls.
  virtual void Terminate();

  bool Start();
  bool IsRunning();
  bool WaitFor(uint32_t ms);
  bool WaitInfinite();
  // Gives up on a running thread: logs it, beeps and leaves the thread running on its own.
  void Kill();
  int32_t GetPriority() const { return FPriority; }
  void SetPriority(int32_t priority);

  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // 0 after a normal end, 1 after an escaping exception, kStillActive before the end.
  uint32_t ExitCode();
  // The thread object whose Execute runs on the calling thread, or null.
  static TThread* CurrentThread();

protected:
  bool KeepsMemoryAfterDispose() override;

private:
  struct TControl;
  static void ThreadProc(std::shared_ptr<TControl> control);
  bool OnOwnThread() const;

  std::shared_ptr<TControl> FControl;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  bool FGaveUp = false;
  int32_t FPriority = THREAD_PRIORITY_NORMAL;
};

class TInterlockedCounter : public TCommonObject {
  LVX_CLASS(TInterlockedCounter)
public:
  explicit TInterlockedCounter(int32_t initial = 0) : FValue(initial) {}
  int32_t Increment() { return FValue.fetch_add(1) + 1; }
  int32_t Value() const { return FValue.load(); }
private:
  std::atomic<int32_t> FValue;
};

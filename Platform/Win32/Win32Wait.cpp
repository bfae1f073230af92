#include "Platform/Win32/Win32Wait.h"

#include "Platform/Win32/Win32Kernel.h"

#include <atomic>
#include <chrono>

namespace {

// One process-wide signal generation: every change of an object bumps it and wakes the
// waiters, which then try their objects again without blocking.
std::mutex gLock;
std::condition_variable gChanged;
uint64_t gGeneration = 0;
std::atomic<int> gWaiters{0};

}  // namespace

void NotifyMultipleWaiters() {
  if (gWaiters.load(std::memory_order_acquire) == 0) return;
  {
    std::lock_guard<std::mutex> g(gLock);
    ++gGeneration;
  }
  gChanged.notify_all();
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (waitAll) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return WAIT_FAILED;
  }
  gWaiters.fetch_add(1, std::memory_order_acq_rel);
  struct TLeave {
    ~TLeave() { gWaiters.fetch_sub(1, std::memory_order_acq_rel); }
  } leave;
  const uint64_t start = SyncClockNowMs();
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> g(gLock);
      generation = gGeneration;
    }
    for (DWORD i = 0; i < count; ++i) {
      const DWORD r = WaitForSingleObject(handles[i], 0);
      if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + i;
      if (r == WAIT_ABANDONED) return WAIT_ABANDONED + i;
      if (r == WAIT_FAILED) return WAIT_FAILED;
    }
    if (ms != INFINITE && SyncClockNowMs() - start >= ms) return WAIT_TIMEOUT;
    // Wake on any change, and at least every 10 ms of real time to notice a manual clock.
    std::unique_lock<std::mutex> g(gLock);
    gChanged.wait_for(g, std::chrono::milliseconds(10), [&] { return gGeneration != generation; });
  }
}

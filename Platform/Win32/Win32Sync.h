// Synchronisation objects of the platform layer: critical sections, unnamed mutexes (owned per
// thread, re-entrant, abandoned when their owner thread ends), manual- and auto-reset events,
// waiting with time limits on the program's time source, process and thread priorities, and
// the per-thread COM initialisation count.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// Releasing a mutex the calling thread does not own.
inline constexpr DWORD ERROR_NOT_OWNER = EPERM;

// ---- critical sections (re-entrant) ---------------------------------------------------------
struct CRITICAL_SECTION {
  std::recursive_mutex Lock;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

// ---- kernel objects ---------------------------------------------------------------------------
// Events are unnamed only: a name fails with ERROR_CALL_NOT_IMPLEMENTED. A named mutex is
// shared between processes through a lock file (Win32LockFiles.h): a thread of this process
// owns it while the process holds the file's lock. Every open of one name in this process
// shares one object. An existing name gives ERROR_ALREADY_EXISTS, and initial ownership only
// when no other process holds it. No lock file: null. The security attributes are not used.
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
HANDLE CreateMutexA(const void* attributes, BOOL initialOwner, const char* name);
// An existing named mutex: one of this process, or one whose lock file another process holds
// (a file no one holds is left over from an ended process); null with ERROR_FILE_NOT_FOUND.
// Handles are never inherited: a child process would keep the lock.
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, const char* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventA(const void* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner thread ended while holding it: the caller
// owns it now), WAIT_TIMEOUT or WAIT_FAILED. Time limits run on the installed time source.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL CloseHandle(HANDLE handle);

// ---- process objects (made by Win32Process) ----------------------------------------------------
// A process object is signalled once its process has ended and been reaped. The new object
// carries two references: the caller's handle and the reaper's, which EndProcessObject drops.
HANDLE NewProcessObject(int32_t pid);
void EndProcessObject(HANDLE process, DWORD exitCode);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a process object.
BOOL ProcessObjectState(HANDLE process, int32_t& pid, bool& ended, DWORD& exitCode);

// Waits on a condition variable until pred() holds or ms milliseconds have passed on the
// installed time source (INFINITE: no limit). The lock is held on return; returns pred().
// The wait wakes at least every 10 ms of real time so that a manual clock is noticed.
template <class Pred>
bool WaitForCondition(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD ms,
                      Pred pred);
uint64_t SyncClockNowMs();

// ---- priorities -------------------------------------------------------------------------------
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040u;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080u;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100u;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// Best effort over setpriority: a refused change (raising priority needs privileges) still
// records the class, which GetPriorityClass answers.
BOOL SetPriorityClass(DWORD priorityClass);
DWORD GetPriorityClass();
// The niceness of one thread (by its id) from a Win32 thread priority; refusal is ignored.
BOOL SetThreadPriorityById(DWORD threadId, int priority);

// ---- COM initialisation (per-thread count; there are no COM objects here) ---------------------
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// ---- implementation of the template ---------------------------------------------------------
template <class Pred>
bool WaitForCondition(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD ms,
                      Pred pred) {
  if (ms == INFINITE) {
    cv.wait(lock, pred);
    return true;
  }
  if (pred()) return true;
  if (ms == 0) return false;
  const uint64_t deadline = SyncClockNowMs() + ms;
  for (;;) {
    const uint64_t now = SyncClockNowMs();
    if (now >= deadline) return pred();
    const uint64_t slice = deadline - now < 10 ? deadline - now : 10;
    cv.wait_for(lock, std::chrono::milliseconds(slice));
    if (pred()) return true;
  }
}

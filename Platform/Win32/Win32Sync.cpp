/*
 * Implements mutexes, events and process objects as one reference-counted type whose address
 * serves as the handle. A change that can free a waiter is made under the object's Lock, then
 * announced through Changed and through NotifyMultipleWaiters. A mutex held by a thread is listed
 * in that thread's tRecord, which keeps it alive and abandons it if the thread ends first. Named
 * mutexes are shared within the process through gNamed and use flock on a lock file against other
 * processes. Priority classes and a per-thread COM count are kept alongside.
 */
#include "Platform/Win32/Win32Sync.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Wait.h"
#include "Platform/Win32/Win32LockFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x4B4F424Au;

struct TThreadRecord;

// K decides which of the fields have meaning. Once the object is shared, Owner, Count,
// AbandonPending, Signalled and ExitCode are touched only under Lock, while Fd, Name, Manual and
// Pid no longer change.
struct TKernelObject {
  enum class Kind { Mutex, Event, Process };
  explicit TKernelObject(Kind kind) : K(kind) {}
  uint32_t Magic = kMagic;
  Kind K;
  std::atomic<int32_t> Refs{1};
  std::mutex Lock;
  std::condition_variable Changed;
  // mutex
  TThreadRecord* Owner = nullptr;
  // Number of ReleaseMutex calls the owner still owes.
  uint32_t Count = 0;
  // Set when the owning thread ended without releasing; the next wait that newly takes the mutex
  // clears it and returns WAIT_ABANDONED.
  bool AbandonPending = false;
  // named mutex: the lock file, locked while a thread of this process owns the mutex
  int Fd = -1;
  std::string Name;
  // event
  bool Manual = true;
  bool Signalled = false;
  // process (Signalled: ended)
  int32_t Pid = 0;
  DWORD ExitCode = 0;
};

// Named mutexes of this process by name: every open of a name shares one object (and one lock
// file description, as flock locks belong to it).
std::mutex gNamedLock;
// The pointers carry no reference of their own, so ReleaseObject has to erase the entry before the
// object is deleted.
std::map<std::string, TKernelObject*> gNamed;

// Relaxed order is enough: the object is kept alive by a reference already held or by gNamedLock.
void AddRefObject(TKernelObject* o) { o->Refs.fetch_add(1, std::memory_order_relaxed); }
void DeleteObject(TKernelObject* o) {
  o->Magic = 0;
  if (o->Fd >= 0) close(o->Fd);
  delete o;
}
void ReleaseObject(TKernelObject* o) {
  if (o->Fd >= 0) {
    // Lookups by name take their reference under the same lock.
    std::unique_lock<std::mutex> g(gNamedLock);
    // Counting down under gNamedLock keeps FindNamed from reviving an object that has just reached
    // zero.
    if (o->Refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    gNamed.erase(o->Name);
    g.unlock();
    DeleteObject(o);
    return;
  }
  if (o->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteObject(o);
}

// Takes the lock file of a named mutex without waiting.
bool TryLockFile(TKernelObject* o) { return o->Fd < 0 || flock(o->Fd, LOCK_EX | LOCK_NB) == 0; }
void UnlockFile(TKernelObject* o) {
  if (o->Fd >= 0) flock(o->Fd, LOCK_UN);
}

// The mutexes a thread owns; when the thread ends they become abandoned.
struct TThreadRecord {
  std::vector<TKernelObject*> Owned;
  ~TThreadRecord() {
    for (TKernelObject* m : Owned) {
      {
        std::lock_guard<std::mutex> g(m->Lock);
        if (m->Owner == this) {
          m->Owner = nullptr;
          m->Count = 0;
          m->AbandonPending = true;
          UnlockFile(m);
        }
      }
      // The record's own reference keeps m valid for this call; ReleaseObject comes last because
      // it may delete m.
      m->Changed.notify_all();
      ReleaseObject(m);
    }
    if (!Owned.empty()) NotifyMultipleWaiters();
  }
};

// Its address doubles as the identity of the calling thread: a mutex is ours when Owner equals
// &tRecord.
thread_local TThreadRecord tRecord;
thread_local int tComCount = 0;

TKernelObject* ObjectOf(HANDLE h) {
  auto* o = static_cast<TKernelObject*>(h);
  // INVALID_HANDLE_VALUE is compared before Magic is read, because it is not an address that can
  // be read.
  if (!o || h == INVALID_HANDLE_VALUE || o->Magic != kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

std::atomic<DWORD> gPriorityClass{NORMAL_PRIORITY_CLASS};

int NiceOfClass(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: return 19;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -20;
    default: return 0;
  }
}

}  // namespace

// Going through the installed time source lets a manual clock drive the timeouts that are measured
// with it.
uint64_t SyncClockNowMs() { return GetTimeSource().NowMs(); }

// ---- critical sections ----------------------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section) { section->Lock.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->Lock.unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->Lock.try_lock(); }

// ---- kernel objects -------------------------------------------------------------------------

namespace {

TKernelObject* FindNamed(const std::string& name) {
  std::lock_guard<std::mutex> g(gNamedLock);
  auto it = gNamed.find(name);
  if (it == gNamed.end()) return nullptr;
  // The reference is taken before gNamedLock is dropped and passes to the caller, who returns the
  // object as a handle.
  AddRefObject(it->second);
  return it->second;
}

// The caller holds o->Lock and has found the mutex free, with the lock file taken if it has one.
// The added reference belongs to the Owned list, so closing the last handle does not delete a
// mutex that is still held.
void TakeOwnership(TKernelObject* o) {
  o->Owner = &tRecord;
  o->Count = 1;
  AddRefObject(o);
  tRecord.Owned.push_back(o);
}

// A new named object over an open lock file, or the one another thread registered meanwhile.
TKernelObject* RegisterNamed(const std::string& name, int fd) {
  auto* o = new TKernelObject(TKernelObject::Kind::Mutex);
  o->Fd = fd;
  o->Name = name;
  std::lock_guard<std::mutex> g(gNamedLock);
  auto [it, added] = gNamed.emplace(name, o);
  // Lock files are opened outside gNamedLock, so two threads can arrive with a descriptor each for
  // one name. The later one drops its own and shares the first. DeleteObject is called directly
  // because ReleaseObject would lock gNamedLock a second time.
  if (!added) {
    DeleteObject(o);
    AddRefObject(it->second);
    return it->second;
  }
  return o;
}

}  // namespace

HANDLE OpenMutexA(DWORD, BOOL, const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (TKernelObject* o = FindNamed(name)) {
    SetLastError(ERROR_SUCCESS);
    return o;
  }
  // A lock file that no process holds is left over from an ended process: no mutex.
  const int fd = OpenLockFile(name, false);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (fd < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  // The descriptor is registered without a lock on it; the flock is taken when a wait acquires the
  // mutex.
  return RegisterNamed(name, fd);
}

HANDLE CreateMutexA(const void*, BOOL initialOwner, const char* name) {
  if (name && *name) {
    // A name already open in this process gives a shared handle but no ownership, even with
    // initialOwner set; the caller has to wait for it.
    if (TKernelObject* o = FindNamed(name)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return o;
    }
    const int fd = OpenLockFile(name, true);
    if (fd < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    TKernelObject* o = RegisterNamed(name, fd);
    DWORD error = ERROR_SUCCESS;
    if (initialOwner) {
      std::lock_guard<std::mutex> g(o->Lock);
      // RegisterNamed may have returned another thread's object, and another process may hold the
      // file. In both cases the handle is valid but not owned, which ERROR_ALREADY_EXISTS tells
      // the caller.
      if (!o->Owner && TryLockFile(o))
        TakeOwnership(o);
      else
        error = ERROR_ALREADY_EXISTS;
    }
    SetLastError(error);
    return o;
  }
  auto* o = new TKernelObject(TKernelObject::Kind::Mutex);
  // No Lock is needed here, as no other thread knows the object yet.
  if (initialOwner) {
    o->Owner = &tRecord;
    o->Count = 1;
    AddRefObject(o);
    tRecord.Owned.push_back(o);
  }
  SetLastError(ERROR_SUCCESS);
  return o;
}

BOOL ReleaseMutex(HANDLE h) {
  TKernelObject* o = ObjectOf(h);
  if (!o) return 0;
  if (o->K != TKernelObject::Kind::Mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  bool freed = false;
  {
    std::lock_guard<std::mutex> g(o->Lock);
    if (o->Owner != &tRecord) {
      SetLastError(ERROR_NOT_OWNER);
      return 0;
    }
    // After two waits by one thread Count is 2: the first release leaves 1 and keeps the lock
    // file, the second frees both.
    if (--o->Count == 0) {
      o->Owner = nullptr;
      UnlockFile(o);
      freed = true;
    }
  }
  if (freed) {
    auto& owned = tRecord.Owned;
    // The search cannot miss, because every path that sets Owner to this record also adds the
    // object to Owned.
    owned.erase(std::find(owned.begin(), owned.end(), o));
    // One waiter is enough, since only one thread can take the mutex. The release below drops the
    // reference that came with ownership, so it must follow the last use of o.
    o->Changed.notify_one();
    ReleaseObject(o);
    NotifyMultipleWaiters();
  }
  return 1;
}

HANDLE CreateEventA(const void*, BOOL manualReset, BOOL initialState, const char* name) {
  // Any name that is not null is refused, even an empty one, which CreateMutexA takes as unnamed.
  if (name) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  auto* o = new TKernelObject(TKernelObject::Kind::Event);
  o->Manual = manualReset != 0;
  o->Signalled = initialState != 0;
  SetLastError(ERROR_SUCCESS);
  return o;
}

BOOL SetEvent(HANDLE h) {
  TKernelObject* o = ObjectOf(h);
  if (!o || o->K != TKernelObject::Kind::Event) return 0;
  {
    std::lock_guard<std::mutex> g(o->Lock);
    o->Signalled = true;
  }
  // An auto-reset event wakes all its waiters too; the first to get Lock clears Signalled and the
  // rest go on waiting.
  o->Changed.notify_all();
  NotifyMultipleWaiters();
  return 1;
}

BOOL ResetEvent(HANDLE h) {
  TKernelObject* o = ObjectOf(h);
  if (!o || o->K != TKernelObject::Kind::Event) return 0;
  std::lock_guard<std::mutex> g(o->Lock);
  o->Signalled = false;
  return 1;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  TKernelObject* o = ObjectOf(h);
  if (!o) return WAIT_FAILED;
  std::unique_lock<std::mutex> g(o->Lock);
  if (o->K == TKernelObject::Kind::Process)
    return WaitForCondition(o->Changed, g, ms, [o] { return o->Signalled; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  if (o->K == TKernelObject::Kind::Event) {
    if (!WaitForCondition(o->Changed, g, ms, [o] { return o->Signalled; })) return WAIT_TIMEOUT;
    // Cleared under the same Lock that saw it set, so one signal lets one wait through. Two
    // SetEvent calls before a wait count as one.
    if (!o->Manual) o->Signalled = false;
    return WAIT_OBJECT_0;
  }
  TThreadRecord* me = &tRecord;
  if (o->Fd >= 0) {
    // Another process holds the lock file: poll it until the time limit.
    const uint64_t deadline = ms == INFINITE ? UINT64_MAX : SyncClockNowMs() + ms;
    for (;;) {
      // Owner must be tested before the file: flock belongs to the open file description that all
      // threads here share, so it would succeed for a second thread while the first owns the
      // mutex.
      if (o->Owner == me || (!o->Owner && TryLockFile(o))) break;
      // Checked after the attempt, so a limit of 0 still tries once. INFINITE gives UINT64_MAX,
      // which the clock does not reach.
      if (SyncClockNowMs() >= deadline) return WAIT_TIMEOUT;
      // Lock is given up during the pause. A release in this process can end it early through
      // Changed; one in another process is noticed only at the next poll.
      o->Changed.wait_for(g, std::chrono::milliseconds(10));
    }
  } else if (!WaitForCondition(o->Changed, g, ms, [o, me] { return !o->Owner || o->Owner == me; })) {
    return WAIT_TIMEOUT;
  }
  // A repeated wait by the owner only deepens the count; the lock file, the reference and the
  // Owned entry exist once per ownership.
  if (o->Owner == me) {
    ++o->Count;
    return WAIT_OBJECT_0;
  }
  o->Owner = me;
  o->Count = 1;
  AddRefObject(o);
  me->Owned.push_back(o);
  // The caller owns the mutex in this case as well; the result warns that the guarded data may
  // have been left half changed.
  if (o->AbandonPending) {
    o->AbandonPending = false;
    return WAIT_ABANDONED;
  }
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE h) {
  TKernelObject* o = ObjectOf(h);
  if (!o) return 0;
  // Drops one reference only: a mutex still held lives on through its owner's record, and a
  // running process through its reaper.
  ReleaseObject(o);
  return 1;
}

// ---- process objects ------------------------------------------------------------------------

HANDLE NewProcessObject(int32_t pid) {
  auto* o = new TKernelObject(TKernelObject::Kind::Process);
  o->Pid = pid;
  // One reference is for the caller's handle, the other is given up by EndProcessObject.
  o->Refs.store(2);
  return o;
}

// To be called once per process object, since it consumes the reaper's reference. Exit code and
// Signalled change under one Lock, so whoever sees the end also sees its code.
void EndProcessObject(HANDLE h, DWORD exitCode) {
  TKernelObject* o = ObjectOf(h);
  if (!o || o->K != TKernelObject::Kind::Process) return;
  {
    std::lock_guard<std::mutex> g(o->Lock);
    o->ExitCode = exitCode;
    o->Signalled = true;
  }
  o->Changed.notify_all();
  NotifyMultipleWaiters();
  ReleaseObject(o);
}

BOOL ProcessObjectState(HANDLE h, int32_t& pid, bool& ended, DWORD& exitCode) {
  TKernelObject* o = ObjectOf(h);
  if (!o) return 0;
  if (o->K != TKernelObject::Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // One lock around all three reads keeps them consistent; exitCode stays 0 until ended is true.
  std::lock_guard<std::mutex> g(o->Lock);
  pid = o->Pid;
  ended = o->Signalled;
  exitCode = o->ExitCode;
  return 1;
}

// ---- priorities -----------------------------------------------------------------------------

BOOL SetPriorityClass(DWORD priorityClass) {
  switch (priorityClass) {
    case NORMAL_PRIORITY_CLASS: case IDLE_PRIORITY_CLASS: case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  // Stored whether or not the system grants the niceness, so GetPriorityClass reports the class
  // last asked for. SetThreadPriorityById uses it as its base.
  gPriorityClass.store(priorityClass);
  // Linux niceness is per thread: every thread of the process gets it.
  const int nice = NiceOfClass(priorityClass);
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      const int tid = atoi(e->d_name);
      // atoi turns "." and ".." into 0, which setpriority would take as the caller.
      if (tid > 0) setpriority(PRIO_PROCESS, id_t(tid), nice);  // refusal is ignored
    }
    closedir(d);
  }
  return 1;
}

DWORD GetPriorityClass() { return gPriorityClass.load(); }

BOOL SetThreadPriorityById(DWORD threadId, int priority) {
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const int base = NiceOfClass(gPriorityClass.load());
  // Each priority step moves niceness by 2 the other way: priority 1 in the high class gives -10 -
  // 2 = -12, and in the realtime class -22, clamped to -20. The idle and time-critical priorities
  // override the class.
  int nice = base - priority * 2;
  if (priority <= THREAD_PRIORITY_IDLE) nice = 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) nice = -20;
  nice = std::clamp(nice, -20, 19);
  setpriority(PRIO_PROCESS, id_t(threadId), nice);  // refusal is ignored
  return 1;
}

// ---- COM ------------------------------------------------------------------------------------

HRESULT CoInitialize(void*) { return tComCount++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize() {
  // A surplus call is ignored; a negative count would make the next CoInitialize return S_FALSE
  // instead of S_OK.
  if (tComCount > 0) --tComCount;
}

#include "ZoDir/Win32/oxThreads2.h"

#include "Platform/User/UserBeep.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovLog.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

// ---- TCriticalSection -----------------------------------------------------------------------

TCriticalSection::TCriticalSection() { InitializeCriticalSection(&FSection); }
void TCriticalSection::Dispose() {
  DeleteCriticalSection(&FSection);
  TCommonObject::Dispose();
}
void TCriticalSection::Enter() { EnterCriticalSection(&FSection); }
void TCriticalSection::Leave() { LeaveCriticalSection(&FSection); }

// ---- TSafeCriticalSection -------------------------------------------------------------------

TSafeCriticalSection::TSafeCriticalSection() : FHandle(CreateMutexA(nullptr, 0, nullptr)) {}

void TSafeCriticalSection::Dispose() {
  if (FHandle) CloseHandle(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

void TSafeCriticalSection::Enter() {
  switch (WaitForSingleObject(FHandle, INFINITE)) {
    case WAIT_OBJECT_0:
      return;
    case WAIT_ABANDONED:
      FAbandoned.store(true);
      return;
    default:
      LVX_ASSERT_FAIL("Error: TSafeCriticalSection.Enter");
  }
}

bool TSafeCriticalSection::Leave() { return ReleaseMutex(FHandle) != 0; }

// ---- TEvent ---------------------------------------------------------------------------------

TEvent::TEvent() : FHandle(CreateEventA(nullptr, 1, 0, nullptr)) {}

void TEvent::Dispose() {
  if (FHandle) CloseHandle(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

bool TEvent::SetEvent() { return ::SetEvent(FHandle) != 0; }
bool TEvent::ResetEvent() { return ::ResetEvent(FHandle) != 0; }
bool TEvent::WaitFor(uint32_t ms) { return WaitForSingleObject(FHandle, ms) == WAIT_OBJECT_0; }
bool TEvent::WaitInfinite() { return WaitFor(INFINITE); }

// ---- TMutex ---------------------------------------------------------------------------------

TMutex::TMutex() : FHandle(CreateMutexA(nullptr, 0, nullptr)) {}

void TMutex::Dispose() {
  if (FHandle) CloseHandle(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

bool TMutex::WaitFor(uint32_t ms, bool& abandoned) {
  if (FAbandoned.load()) {
    abandoned = true;
    return false;
  }
  bool taken = false;
  switch (WaitForSingleObject(FHandle, ms)) {
    case WAIT_OBJECT_0:
      taken = true;
      break;
    case WAIT_ABANDONED:
      taken = true;
      FAbandoned.store(true);
      break;
    default:
      break;
  }
  abandoned = FAbandoned.load();
  if (abandoned) {
    if (taken) ReleaseMutex(FHandle);
    return false;
  }
  return taken;
}

bool TMutex::Enter() {
  bool abandoned = false;
  return WaitFor(INFINITE, abandoned);
}

bool TMutex::Leave() { return ReleaseMutex(FHandle) != 0; }

// ---- TThread --------------------------------------------------------------------------------
//
// The liveness of a run lives in a control block shared by the object and its thread: the
// thread procedure moves it from Starting to Running to Ended. The thread procedure touches the
// object only to run Execute, and afterwards only when the object was handed over to it (a
// disposal that gave up waiting), in which case it frees the object's memory.

struct TThread::TControl {
  enum class State { Starting, Running, Ended };
  std::mutex Lock;
  std::condition_variable Changed;
  State S = State::Starting;
  uint32_t Exit = kStillActive;
  DWORD ThreadId = 0;
  TThread* Owner = nullptr;
  bool Orphaned = false;  // the thread frees the object when it ends
};

namespace {
thread_local TThread* tCurrentThread = nullptr;

void ReportThreadException() {
  MessageBeep(MB_OK);
  // The raise address of a C++ exception is not known: zero.
  DebugTrace(u"Thread Exception at: " +
             IntToHexText(uint64_t(reinterpret_cast<uintptr_t>(GetExceptAddr())) & 0xFFFFFFFFu, 8));
  HandleUnhandledException();  // the error box; nothing for EAbort
}
}  // namespace

TThread::TThread() = default;

TThread* TThread::CurrentThread() { return tCurrentThread; }

bool TThread::OnOwnThread() const { return tCurrentThread == this; }

void TThread::ThreadProc(std::shared_ptr<TControl> c) {
  TThread* self = c->Owner;
  tCurrentThread = self;
  CoInitialize(nullptr);
  {
    std::lock_guard<std::mutex> g(c->Lock);
    c->S = TControl::State::Running;
    c->ThreadId = GetCurrentThreadId();
  }
  c->Changed.notify_all();
  if (self->FPriority != THREAD_PRIORITY_NORMAL) SetThreadPriorityById(c->ThreadId, self->FPriority);
  uint32_t code = 0;
  try {
    self->Execute();
  } catch (...) {
    code = 1;
    try {
      ReportThreadException();
    } catch (...) {
    }
  }
  // From here on the object may be gone (freed by its own job), unless it was handed over.
  tCurrentThread = nullptr;
  CoUninitialize();
  TThread* orphan = nullptr;
  {
    std::lock_guard<std::mutex> g(c->Lock);
    c->S = TControl::State::Ended;
    c->Exit = code;
    if (c->Orphaned) orphan = c->Owner;
  }
  c->Changed.notify_all();
  if (orphan) {
    if (TLog* log = GetLog()) log->Add(u"Thread \"" + ClassNameOf(orphan) + u"\" ended after it was left running");
    delete orphan;
  }
}

bool TThread::Start() {
  if (IsRunning()) return false;
  if (FThread.joinable()) FThread.join();  // the previous run has ended
  FControl = std::make_shared<TControl>();
  FControl->Owner = this;
  FTerminated.store(false, std::memory_order_release);
  FGaveUp = false;
  try {
    FThread = std::thread(ThreadProc, FControl);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> g(FControl->Lock);
    FControl->S = TControl::State::Ended;
    FControl->Exit = 0;
    return false;
  }
  return true;
}

void TThread::Terminate() { FTerminated.store(true, std::memory_order_release); }

bool TThread::IsRunning() {
  if (!FControl) return false;
  std::lock_guard<std::mutex> g(FControl->Lock);
  return FControl->S != TControl::State::Ended;
}

bool TThread::WaitFor(uint32_t ms) {
  if (!FControl) return true;
  if (OnOwnThread()) return true;  // the caller is the thread itself
  std::shared_ptr<TControl> c = FControl;
  std::unique_lock<std::mutex> g(c->Lock);
  if (!WaitForCondition(c->Changed, g, ms, [&] { return c->S != TControl::State::Starting; }))
    return false;
  return WaitForCondition(c->Changed, g, ms, [&] { return c->S == TControl::State::Ended; });
}

bool TThread::WaitInfinite() { return WaitFor(INFINITE); }

void TThread::Kill() {
  if (!IsRunning() || OnOwnThread()) return;
  if (TLog* log = GetLog())
    log->Add(u"Thread \"" + ClassNameOf(this) + u"\" did not end in time and is left running");
  MessageBeep(MB_OK);
  if (FThread.joinable()) FThread.detach();
  FGaveUp = true;
}

void TThread::SetPriority(int32_t priority) {
  FPriority = priority;
  if (!FControl) return;
  DWORD id = 0;
  {
    std::lock_guard<std::mutex> g(FControl->Lock);
    if (FControl->S == TControl::State::Running) id = FControl->ThreadId;
  }
  if (id) SetThreadPriorityById(id, priority);
}

uint32_t TThread::ExitCode() {
  if (!FControl) return kStillActive;
  std::lock_guard<std::mutex> g(FControl->Lock);
  return FControl->Exit;
}

void TThread::Dispose() {
  Terminate();
  if (FControl) {
    if (OnOwnThread()) {
      // Freed by its own job: the thread finishes without the object.
      if (FThread.joinable()) FThread.detach();
    } else {
      if (!WaitFor(3000)) Kill();
      if (FThread.joinable()) FThread.join();
    }
  }
  TCommonObject::Dispose();
}

bool TThread::KeepsMemoryAfterDispose() {
  if (!FGaveUp || !FControl) return false;
  std::shared_ptr<TControl> c = FControl;
  std::lock_guard<std::mutex> g(c->Lock);
  if (c->S == TControl::State::Ended) return false;
  c->Orphaned = true;  // from here on the thread owns the memory
  return true;
}

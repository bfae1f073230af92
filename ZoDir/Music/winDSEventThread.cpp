/*
 * Runs an initial callback and then a repeated one on a worker thread, steered by two auto-reset
 * events. Wakes that arrive during a pass merge into one further pass.
 */
#include "ZoDir/Music/winDSEventThread.h"

#include "Platform/Win32/Win32Wait.h"
#include "ZoDir/ovLog.h"

TDSEventThread::TDSEventThread(std::function<void()> initial, std::function<void()> periodic)
    : FStop(CreateEventA(nullptr, 0, 0, nullptr)),
      FWake(CreateEventA(nullptr, 0, 0, nullptr)),
      FInitial(std::move(initial)),
      FPeriodic(std::move(periodic)) {}

void TDSEventThread::Dispose() {
  StopAndWait(1000);
  TThread::Dispose();
  CloseHandle(FStop);
  CloseHandle(FWake);
  FStop = FWake = nullptr;
}

void TDSEventThread::Execute() {
  if (FInitial) FInitial();
  // Stop comes first because the wait reports the lowest signalled index, so a stop wins over a
  // simultaneous wake.
  const HANDLE events[2] = {FStop, FWake};
  for (;;) {
    const DWORD r = WaitForMultipleObjects(2, events, 0, 100);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED || Terminated()) return;
    if (FPeriodic) FPeriodic();
  }
}

void TDSEventThread::Wake() { SetEvent(FWake); }

bool TDSEventThread::StopAndWait(uint32_t ms) {
  SetEvent(FStop);
  if (WaitFor(ms)) return true;
  if (TLog* log = GetLog()) log->Add(u"Fill thread did not end within 1000 ms");
  Kill();
  return false;
}

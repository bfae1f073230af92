// The fill thread of a streaming buffer: the initial callback once, then the periodic callback
// on every wake and at least every 100 ms, until stopped.
#pragma once

#include "ZoDir/Win32/oxThreads2.h"

#include <functional>

class TDSEventThread : public TThread {
  LVX_CLASS(TDSEventThread)
public:
  TDSEventThread(std::function<void()> initial, std::function<void()> periodic);
  void Dispose() override;
  void Execute() override;
  void Wake();
  // Sets the stop event and waits up to ms for the end; false when the thread still runs
  // (it has then been given up: logged and detached, and this object must stay alive).
  bool StopAndWait(uint32_t ms);

private:
  HANDLE FStop = nullptr;
  HANDLE FWake = nullptr;
  std::function<void()> FInitial, FPeriodic;
};

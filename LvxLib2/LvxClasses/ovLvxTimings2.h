// The play clock shared by the engine and the slide loader: the engine writes the play time,
// the loader (and the containers it makes) read it. Reference-counted; the values are atomics,
// read and written without a lock.
//   TRef<TTiming> clock = MakeRef<TTiming>();
//   clock->PlayTime = 4000;          // engine thread
//   double t = clock->GetTime();     // loader thread
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <atomic>

class TTiming : public TCommonInterfacedObject {
  LVX_CLASS(TTiming)
public:
  // The play time (ms).
  double GetTime() const { return PlayTime.load(std::memory_order_relaxed); }

  std::atomic<double> PlayTime{0};     // ms
  std::atomic<double> RunningTime{0};  // ms
};

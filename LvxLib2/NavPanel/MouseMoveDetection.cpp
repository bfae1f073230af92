/*
 * Measures pointer travel from the last recorded position and the time since then; SetIdle leaves
 * a restart for the next IsIdle to carry out.
 */
#include "LvxLib2/NavPanel/MouseMoveDetection.h"

#include "ZoDir/Win32/oxTime.h"

#include <cstdlib>

TMouseMoveDetector::TMouseMoveDetector() : LastMoveTime(ProgramTicks()) {}

bool TMouseMoveDetector::Move(int32_t x, int32_t y) {
  if (Count == 0) {
    LastX = x;
    LastY = y;
    Count = 1;
    return false;
  }
  const int64_t d = std::llabs(int64_t(x) - LastX) + std::llabs(int64_t(y) - LastY);
  if (d <= 5) return false;
  LastX = x;
  LastY = y;
  LastMoveTime = ProgramTicks();
  ++Count;
  return true;
}

bool TMouseMoveDetector::IsIdle() {
  const uint32_t now = ProgramTicks();
  if (RestartPending) {
    RestartPending = false;
    LastMoveTime = now;
  }
  // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 still gives
  // 32 ms.
  return uint32_t(now - LastMoveTime) > IdleInterval;
}

void TMouseMoveDetector::SetIdle(bool idle) {
  RestartPending = !idle;
  if (idle) LastMoveTime = ProgramTicks() - IdleInterval - 1;
}

// Tells whether the pointer moved recently: creeping by a pixel at a time counts once it adds
// up to more than 5 pixels (city-block distance) from the last recorded position.
//   TMouseMoveDetector d;  d.IdleInterval = 3000;
//   if (d.Move(x, y)) ...;          // the first call only records the position
//   if (d.IsIdle()) hideTheBar();
#pragma once

#include "ZoDir/Win32/oxTypes.h"

class TMouseMoveDetector : public TCommonObject {
  LVX_CLASS(TMouseMoveDetector)
public:
  TMouseMoveDetector();
  bool Move(int32_t x, int32_t y);
  bool IsIdle();
  void SetIdle(bool idle);

  int32_t Count = 0;  // positions recorded
  bool RestartPending = false;
  int32_t LastX = 0, LastY = 0;
  uint32_t LastMoveTime = 0;
  uint32_t IdleInterval = 0;  // ms
};

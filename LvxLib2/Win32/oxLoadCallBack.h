// The load callback: one process-wide callback that long loading and generating loops call
// between steps. Its mode decides whether they give up the processor now and then, and
// whether they go on at all:
//   0 go on; 1 Sleep(0) at most every 5 ms; 2 Sleep(1) at most every 5 ms, with the process
//   at high priority; 3 stop.
// The 5 ms spacing is shared by all callers. Worker threads read the mode without a lock; the
// engine changes it.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// The object of the callback's method reference.
class TDefCallBack : public TCommonObject {
  LVX_CLASS(TDefCallBack)
};
TDefCallBack* DefCallBack();

// True to go on, false to stop. The sender is the calling object (may be null).
bool LoadCallback(TCommonObject* sender);
// Nothing when the mode is the current one; another mode than 0 to 3 is an assertion failure.
void SetLoadCallbackMode(uint8_t mode);
uint8_t LoadCallbackMode();

// The message beep. There is no system sound here: each beep is counted, and tests read the
// count.
#pragma once

#include "Platform/Win32/Win32Types.h"

BOOL MessageBeep(UINT type);
// Beeps so far in this process.
uint32_t MessageBeepCount();

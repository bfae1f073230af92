// The program clock, sleeping, timer resolution and date and time texts.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// Milliseconds since start-up (wraps after about 49.7 days like the multimedia timer).
uint32_t ProgramTicks();
void SleepMs(uint32_t ms);
uint32_t BeginTimerPeriod(uint32_t periodMs);
uint32_t EndTimerPeriod(uint32_t periodMs);
void GetLocalSystemTime(SYSTEMTIME& time);

// Date by mask ("DD.MM.YYYY" when empty): runs of D/d, M/m and Y/y become the last digits of
// the day, month and year, letter for letter.
WideString DateToText(const SYSTEMTIME& time, const WideString& mask);
// Time by flags: 1 hours, 2 ":" minutes, 4 ":" seconds, 8 "." milliseconds.
WideString TimeToText(const SYSTEMTIME& time, uint32_t flags);
WideString DateTimeToText(const SYSTEMTIME& time, const WideString& mask, uint32_t flags);

// Takes the clock origin again (module start-up does this).
void ResetProgramClock();

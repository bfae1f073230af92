// The Win32 screensaver routines behind the hooks of ovScreenSaverUtils, and the mutex through
// which a copy of the player learns that another copy of the same program file runs.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// The routines the module installs into the hooks at its start-up.
bool WinScreenSaverModeOn();
bool WinSuspendSystemScreenSaver();
bool WinResumeSystemScreenSaver();
bool WinOtherInstanceRunning();
// What the finalization restores: screensaver mode running off, else a suspended screensaver on.
void RestoreScreenSaverSettings();
// Both flags back to false (tests).
void ResetScreenSaverState();

// "Instance_ID" + the string hashes of the program path, its folder and its file name + the file
// name, in 8 bits.
AnsiString InstanceMutexName(const WideString& programPath);
// Opens the instance mutex of the program path, else creates it owned by this process; a
// mutex made before is closed first. False when no mutex could be had.
bool CreateInstanceMutex(const WideString& programPath);

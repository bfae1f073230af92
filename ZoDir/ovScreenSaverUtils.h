// The screensaver hooks: switch the system screensaver off while a show plays, run as a
// screensaver, and ask whether another copy of the player runs. The defaults do nothing and
// return false; the Win32 module installs the real routines.
#pragma once

using TScreenSaverHook = bool (*)();

extern TScreenSaverHook ScreenSaverModeOn;
extern TScreenSaverHook SuspendSystemScreenSaver;
extern TScreenSaverHook ResumeSystemScreenSaver;
extern TScreenSaverHook OtherInstanceRunning;

// Puts the harmless defaults back.
void ClearScreenSaverHooks();

/*
 * Holds four replaceable hooks that start at a stub returning false, so a caller needs no null
 * test before anything is installed; shut-down puts the stub back.
 */
#include "ZoDir/ovScreenSaverUtils.h"

#include "Platform/Win32/Win32Units.h"

namespace {
bool NoScreenSaverAction() { return false; }

TUnitRegistration gOvScreenSaverUtilsUnit(1150, "ovScreenSaverUtils", nullptr, [] { ClearScreenSaverHooks(); });
}  // namespace

TScreenSaverHook ScreenSaverModeOn = &NoScreenSaverAction;
TScreenSaverHook SuspendSystemScreenSaver = &NoScreenSaverAction;
TScreenSaverHook ResumeSystemScreenSaver = &NoScreenSaverAction;
TScreenSaverHook OtherInstanceRunning = &NoScreenSaverAction;

// Functions installed earlier are no longer reached through the hooks after this.
void ClearScreenSaverHooks() {
  ScreenSaverModeOn = &NoScreenSaverAction;
  SuspendSystemScreenSaver = &NoScreenSaverAction;
  ResumeSystemScreenSaver = &NoScreenSaverAction;
  OtherInstanceRunning = &NoScreenSaverAction;
}

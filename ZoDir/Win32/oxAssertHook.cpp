// Installs the final assertion procedure: from here on a failed assertion writes its text to
// the debug output and raises the silent abort, without a box.
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {
TUnitRegistration gOxAssertHookUnit(1002, "oxAssertHook", [] { SetAssertProc(FinalAssertProc); },
                        [] { SetAssertProc(nullptr); });
}  // namespace

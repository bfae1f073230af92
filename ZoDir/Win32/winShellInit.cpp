// The shell module: COM on the main thread for the life of the program.
#include "Platform/Win32/Win32Sync.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {
TUnitRegistration gWinShellInitUnit(1004, "winShellInit", [] { CoInitialize(nullptr); }, [] { CoUninitialize(); });
}  // namespace

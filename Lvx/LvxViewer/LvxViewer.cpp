// The player's entry: module start-ups, the program body, module shut-downs.
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdlib>

int main(int, char**) {
  int exitCode = 0;
  try {
    InitializeUnits();
    // The program body grows with the player; for now it starts and stops its modules.
  } catch (...) {
    exitCode = HandleUnhandledException();
  }
  try {
    FinalizeUnits();
  } catch (...) {
    exitCode = HandleUnhandledException();
  }
  return exitCode;
}

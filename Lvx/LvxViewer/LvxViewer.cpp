// The player's entry: module start-ups, the program body, module shut-downs.
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdlib>

namespace {

// The program body: the application, its window and its message loop. Without a main form
// there is nothing to show, so the loop is told to end before it starts and the run closes
// and finalizes the application at once.
void RunPlayer() {
  TOvApplication* app = CreateApplication();
  app->Initialize();
  const bool mainFormCreated = false;  // the player's main form comes with the form layer
  if (!mainFormCreated) app->Terminate();
  app->Run();
}

}  // namespace

int main(int, char**) {
  int exitCode = 0;
  try {
    InitializeUnits();
    RunPlayer();
  } catch (...) {
    exitCode = HandleUnhandledException();
  }
  ProgramExitCode = exitCode;
  try {
    FinalizeUnits();
  } catch (...) {
    exitCode = HandleUnhandledException();
  }
  return exitCode;
}

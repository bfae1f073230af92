// The player's entry: module start-ups, the program body, module shut-downs.
#include "Lvx/LvxViewer/LvxMainForm.h"
#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/Gdi/GdiObjects.h"
#include "Platform/User/UserMessageBox.h"
#include "Platform/User/UserWindows.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"

#include <cstdlib>

namespace {

constexpr const char16_t* LowColorText =
    u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.";
constexpr const char16_t* NoDisplayText = u"No display to show the slideshow on.";

// The program body: the display check, the log chosen by the switches, the application, the
// main form and the message loop. The exit code is the one the main form left (0 when the show
// ended normally).
int RunPlayer() {
  if (!PlatformHeadless() && !UserNativeDisplay()) {
    MessageBoxW(nullptr, NoDisplayText, SlideshowErrorBoxCaption, MB_OK | MB_ICONWARNING);
    return ExitShowFailed;
  }
  if (GetScreenBitsPerPixel() < 16) {
    MessageBoxW(nullptr, LowColorText, SlideshowErrorBoxCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  InstallProgramLog(CommandLineSwitches->Exists(u"filelog"), CommandLineSwitches->Exists(u"log"));
  FormBrush = CreateSolidBrush(RGB(0, 0, 0));
  TOvApplication* app = CreateApplication();
  if (!FormControllerFactory) RegisterWinFormController();
  app->Initialize();
  TMainForm* form = nullptr;
  try {
    form = new TMainForm;
  } catch (...) {
    form = nullptr;
    ProgramExitCode = ExitShowFailed;
    app->Terminate();
  }
  app->Run();
  if (form) FreeObject(form);
  GetLog()->WriteFooter();
  return ProgramExitCode;
}

}  // namespace

// Under LeakSanitizer: SDL's x11 driver brings in D-Bus (input methods, screen saver), whose
// connection keeps memory that D-Bus never frees; it is not the player's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int, char**) {
  int exitCode = 0;
  try {
    InitializeUnits();
    ProgramExitCode = 0;
    exitCode = RunPlayer();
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

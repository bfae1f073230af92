// The player's entry: module start-ups, the program body, module shut-downs.
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"

#include <cstdlib>

namespace {

// Exit codes: 1 is the start-up window's "go on" (and an escaping exception's); a show that
// does not open ends the program with 2.
constexpr int ShowNotOpened = 2;

constexpr const char16_t* ExecutableErrorText = u"Can`t Load Executable";
constexpr const char16_t* ProjectErrorText = u"Can`t Load .lvx File";

void ShowSlideshowError(const WideString& text, const WideString& path) {
  const WideString message = text + u"\r\"" + path + u"\"";
  MessageBoxW(nullptr, message.c_str(), u"Slideshow Error", MB_OK | MB_ICONWARNING);
}

// The first value of a switch, or empty.
WideString CommandValue(const WideString& name) {
  TCommand* command = CommandLineSwitches->FindCommand(name);
  TCommandItem* item = command ? command->GetItem(0) : nullptr;
  return item ? item->Text : WideString();
}

// The show of the command line: the project file of "filename", else the executable of
// "exename", else the program's own file. True when it opened and its source was made.
bool OpenStartShow() {
  WideString path = CommandValue(u"filename");
  const bool asProject = !path.empty();
  if (!asProject) path = CommandValue(u"exename");
  if (path.empty()) path = ProgramPath;
  path = ExpandRelativePath(ProgramFolder, path);

  TOwned<TLvxShowLocator> locator;
  WideString errorText;
  if (asProject) {
    for (char16_t& c : path)
      if (c == u'/') c = u'\\';
    locator = OpenShowFromProjectFile(path);
    if (!locator) {
      ShowSlideshowError(ProjectErrorText, path);
      return false;
    }
  } else {
    locator = OpenShowFromExecutable(path, errorText);
    if (!locator) {
      ShowSlideshowError(errorText.empty() ? ExecutableErrorText : errorText, path);
      return false;
    }
  }
  try {
    locator->GetSource();
  } catch (const EShowFileDamaged& e) {
    ShowSlideshowError(Utf8ToUtf16(e.Message), path);
    return false;
  } catch (const Exception&) {  // the silent abort of decreasing slide times
    ShowSlideshowError(asProject ? ProjectErrorText : ExecutableErrorText, path);
    return false;
  }
  const WideString exe = locator->GetSource()->Main()->ReadString(u"opt_exefn", u"");
  if (asProject && !exe.empty()) SetShowReplacement(exe, path);
  SetCurrentShowLocator(std::move(locator));
  return true;
}

// The program body: the log chosen by the switches, the show, the application, its window
// and its message loop. Without a main form there is nothing to show, so the loop is told to
// end before it starts and the run closes and finalizes the application at once.
int RunPlayer() {
  InstallProgramLog(CommandLineSwitches->Exists(u"filelog"), CommandLineSwitches->Exists(u"log"));
  TOvApplication* app = CreateApplication();
  app->Initialize();
  const int exitCode = OpenStartShow() ? 0 : ShowNotOpened;
  const bool mainFormCreated = false;  // the player's main form comes with the form layer
  if (!mainFormCreated) app->Terminate();
  app->Run();
  GetLog()->WriteFooter();
  return exitCode;
}

}  // namespace

int main(int, char**) {
  int exitCode = 0;
  try {
    InitializeUnits();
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

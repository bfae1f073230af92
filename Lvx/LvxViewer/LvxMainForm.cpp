/*
 * Runs the player's window: opens shows, turns input into actions and decides what follows when a
 * show ends. The constructor takes a path from the command line and gives it to OpenShow, which
 * checks access, makes the show current and loads it into FViewer. Input and viewer callbacks meet
 * in ExecuteAction, which seeks, pauses, starts programs or opens another show. A show left with
 * the "return" kind is noted on FRunStack, and CloseQuery uses that stack and FClosedByShow to
 * choose between going back and ending. While FStartupChildren is above zero, input, actions and
 * closing are held off.
 */
#include "Lvx/LvxViewer/LvxMainForm.h"

#include "Lvx/LvxViewer/LvxDialogs.h"
#include "LvxLib2/LvxViewer/winLvxRunApp.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/ovScreenSaverUtils.h"
#include "ZoDir/ovLog.h"

#include <climits>
#include <cmath>

#include <unistd.h>

namespace {

// Empty until LocateFFmpegLibrary has found the library. A filled path also marks the
// initialisation as done, so later openings do not repeat it.
WideString gFoundFFmpegPath;

constexpr int32_t CursorNone = -1;
constexpr int32_t CursorHand = -21;
constexpr uint8_t ShiftCtrl = 0x08;
constexpr uint8_t BorderSystemMenu = 1;

WideString Decimal(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

// Rounds to the nearest whole number; in the default rounding mode a half goes to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t WholeMs(double ms) { return int32_t(std::nearbyint(ms)); }

// Runs its function when the scope ends, also by an exception.
template <class F>
class TAtScopeEnd {
public:
  explicit TAtScopeEnd(F f) : FFunction(f) {}
  ~TAtScopeEnd() { FFunction(); }
  // A copy would run the function a second time when it is destroyed.
  TAtScopeEnd(const TAtScopeEnd&) = delete;
  TAtScopeEnd& operator=(const TAtScopeEnd&) = delete;

private:
  F FFunction;
};

bool IsNavigationKey(uint16_t key) {
  switch (key) {
    case 19: case 32: case 34: case 39: case 167: case 176: case 179: return true;
    default: return false;
  }
}

}  // namespace

// ---- helpers of the command line and paths ------------------------------------------------------

void LocateFFmpegLibrary(TLvxShowLocator*) {
  if (!gFoundFFmpegPath.empty()) return;
  // The configured library is the installed wrapper; a later opening tries again when it is
  // missing now.
  const AnsiString installed = InstalledLibraryPath("lvxffmpeg.so");
  if (access(installed.c_str(), F_OK) != 0) return;
  gFoundFFmpegPath = Utf8ToUtf16(installed);
  InitFFMpeg(FFMpegDllPath);
}

const WideString& FoundFFmpegPath() { return gFoundFFmpegPath; }

bool HasCommandSwitch(const WideString& text) {
  if (!CommandLineTokens) return false;
  for (int32_t i = 0; i < CommandLineTokens->Count(); ++i)
    if (CommandLineTokens->Get(i) == text) return true;
  return false;
}

bool GetCommandValue(TCommandsStorage* store, const WideString& name, int32_t index, WideString& value) {
  TCommand* command = store ? store->FindCommand(LowerCase(name)) : nullptr;
  TCommandItem* item = command ? command->GetItem(index) : nullptr;
  if (!item) return false;
  // Written only on success, so a caller's value survives a missing switch. The name is lowered
  // before the lookup.
  value = item->Text;
  return true;
}

bool GetCommandValue(const WideString& name, int32_t index, WideString& value) {
  return GetCommandValue(CommandLineSwitches, name, index, value);
}

int32_t GetStartSlide(TCommandsStorage* store) {
  WideString text;
  int32_t slide = 0;
  // Slides count from 1 on the command line and from 0 in the code: "-slide 3" gives 2. A missing,
  // non-numeric, zero or negative value gives 0, the first slide.
  if (!GetCommandValue(store, u"slide", 0, text) || TryStrToInt(text, slide) != 0 || slide <= 0) return 0;
  return slide - 1;
}

int32_t GetStartSlide() { return GetStartSlide(CommandLineSwitches); }

WideString NormalizeSlashes(const WideString& path) {
  WideString out = path;
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

WideString ResolveShowPath(const WideString& path) {
  WideString executable, project;
  GetShowReplacement(executable, project);
  // The packed show's path currently stands for an opened project file, as set by
  // SetShowReplacement in OpenShow, so it is passed on without further resolving.
  if (!project.empty() && CompareText(path, executable, true) == 0) return path;
  const WideString extension = ExtractFileExt(path);
  if (LowerCase(extension) == u".exe") return path;
  if (extension == u".app") {
    // "Show.app" becomes "Show.app\Contents\Resources\slideshow.dat" if that file exists;
    // otherwise the path is returned as it came.
    const WideString inside = path + u"\\Contents\\Resources\\slideshow.dat";
    if (FileExists(inside)) return inside;
  }
  return path;
}

WideString AddPrefixIfMissing(const std::vector<WideString>& prefixes, const WideString& text) {
  if (prefixes.empty()) return text;
  for (const WideString& prefix : prefixes)
    if (LowerCase(text.substr(0, prefix.size())) == LowerCase(prefix)) return text;
  return prefixes.front() + text;
}

// ---- construction and opening ----------------------------------------------------------------------

TMainForm::TMainForm() : TOvForm(nullptr) {
  // Set in the child process that OpenShow starts to show the startup screen. It keeps that child
  // from starting a child of its own.
  FStartupMode = HasCommandSwitch(u"-startup");
  SetStayOnTop(FStartupMode ? 1 : 0);
  if (FStartupMode) SetBorderIcons(BorderSystemMenu);

  FMouseMonitor = new TMouseMonitor(this, true);
  FMouseMonitor->SetOnEnter([this](TMouseMonitor*) { OnMouseEnterLeave(); });
  FMouseMonitor->SetOnLeave([this](TMouseMonitor*) { OnMouseEnterLeave(); });
  FMouseMonitor->OnHiddenChanged = [this](TMouseMonitor*) { OnCursorHidden(); };
  FMouseMonitor->OnPoll = [this](TMouseMonitor*) { UpdateCursor(); };

  FViewer = new TLvxShowViewer(this);
  FViewer->SetActionsEnabled(true);
  FViewer->OnShowPosition = [this](TLvxShowViewer*, int32_t position, bool ended) { OnShowPosition(position, ended); };
  FViewer->OnAction = [this](TLvxShowViewer*, const TLvxActionInfo& action) { OnAction(action); };
  FViewer->OnImage = [this](TLvxShowViewer*, TImage* image) { OnImage(image); };
  // Neither drawer can draw the show: nothing can be shown, so the player ends.
  FViewer->OnDrawFailed = [this](TLvxShowViewer*) {
    ProgramExitCode = ExitShowFailed;
    Close();
  };

  WideString path;
  // "-filename" names a project file and "-exename" a packed show; with neither, the program's own
  // file is opened as the packed show. A relative path is taken from the program's folder, not
  // from the current directory.
  FOpenedAsProject = GetCommandValue(u"filename", 0, path);
  if (!FOpenedAsProject && !GetCommandValue(u"exename", 0, path)) path = ProgramPath;
  path = ExpandRelativePath(ProgramFolder, path);
  if (FOpenedAsProject) FProjectFilePath = path;

  if (OpenShow(path, !FOpenedAsProject, GetStartSlide(), true)) {
    // OpenAnotherShow compares later packed shows with this version and turns away those that
    // differ.
    FShowVersion = CurrentShowLocator()->Version();
    FViewer->SetPauseMode(false);
  } else {
    ProgramExitCode = ExitShowFailed;
    Close();
  }
}

void TMainForm::Dispose() {
  FreeObject(FViewer);
  // Cleared at once because handlers such as ExecuteAction, OnAction and UpdateCursor test FViewer
  // before they use it.
  FViewer = nullptr;
  FreeObject(FInputMapping);
  FInputMapping = nullptr;
  FRunStack.clear();
  TOvForm::Dispose();
}

HWND TMainForm::Handle() {
  auto* controller = dynamic_cast<TCustomWinFormController*>(Controller());
  return controller ? controller->Handle() : nullptr;
}

TLvxSource* TMainForm::Source() {
  TLvxShowLocator* locator = CurrentShowLocator();
  return locator ? locator->GetSource() : nullptr;
}

void TMainForm::ShowError(const WideString& text) { ShowSlideshowError(this, text); }

bool TMainForm::OpenShow(const WideString& path, bool isExecutable, int32_t startSlide, bool checkAccess) {
  // Playback is held while the new show is checked. A refusal resumes it through refuse, so the
  // user is back in the show that was running.
  const bool wasPlaying = !FViewer->Paused();
  if (wasPlaying) FViewer->SetPauseMode(true);
  auto refuse = [&] {
    if (wasPlaying) FViewer->SetPauseMode(false);
    return false;
  };

  // The box of a show that does not open names its path.
  auto notOpened = [&](const WideString& text) {
    ShowError(text + u"\r\"" + path + u"\"");
    return false;
  };
  const WideString kindErrorText = isExecutable ? ExecutableErrorText : ProjectErrorText;
  // The new show stays in this local until the access checks have passed; up to then a failure
  // leaves the current show in place and just drops the new one.
  TOwned<TLvxShowLocator> locator;
  if (isExecutable) {
    WideString errorText;
    locator = OpenShowFromExecutable(ResolveShowPath(path), errorText);
    if (!locator) return notOpened(errorText.empty() ? kindErrorText : errorText);
    LocateFFmpegLibrary(locator.get());
  } else {
    LocateFFmpegLibrary(nullptr);
    locator = OpenShowFromProjectFile(NormalizeSlashes(path));
    if (!locator) return notOpened(kindErrorText);
  }
  TLvxSource* source = nullptr;
  try {
    // The source is loaded before the access check, so a damaged file is reported without first
    // asking for a password.
    source = locator->GetSource();
  } catch (const EShowFileDamaged& e) {
    return notOpened(Utf8ToUtf16(e.Message));
  } catch (const Exception&) {  // the silent abort of decreasing slide times
    return notOpened(kindErrorText);
  }
  TIniFile* project = locator->Project();

  if (checkAccess) {
    if (!AllowShowAccess(this, locator.get())) return refuse();
    if (!FStartupMode && project->ReadBool(u"main", u"stw_show", false)) {
      // The form needs a shown window to own the child's run, so a form not yet visible is shown
      // far outside the screen. SetVisible(true) follows once the child has ended.
      if (!Visible()) {
        SetOwnerless(false);
        SetBounds(-30000, -30000, 100, 100);
        Show();
      }
      // The program starts itself again for the same show with "-startup" added. The child reports
      // the user's choice through its exit code.
      std::vector<WideString> arguments{ProgramPath, isExecutable ? u"-exename" : u"-filename", path, u"-startup"};
      WideString display;
      if (GetCommandValue(u"display", 0, display)) {
        arguments.push_back(u"-display");
        arguments.push_back(display);
      }
      // DoKey, DoMouse, DoMouseWheel, ExecuteAction and CloseQuery check this counter, so the form
      // does not react while it waits for the child.
      ++FStartupChildren;
      DWORD exitCode = DWORD(-1);
      RunChildAndWait(Handle(), arguments, exitCode);
      --FStartupChildren;
      SetVisible(true);
      // action_CloseDialog in the child sets this exit code; with any other the show is refused.
      if (exitCode != DWORD(ExitStartupConfirmed)) return refuse();
    }
    if (!Ownerless()) SetOwnerless(true);
  }

  // Taken before the move, which empties locator; the accessor is still needed for the viewer
  // further down.
  TLvxShowLocator* opened = locator.get();
  try {
    SetCurrentShowLocator(std::move(locator));
  } catch (...) {
    // the previous show's release failing does not stop the new one
  }

  FreeObject(FInputMapping);
  FInputMapping = new TInputMappingClass(project);
  FWheelEnabled = !project->ReadBool(u"main", u"opt_lockwheel", false);
  SetCaption(project->ReadString(u"main", u"opt_scr_caption", u"LvxViewer v5.6"));

  switch (project->ReadInteger(u"main", u"opt_hidecursor", 0)) {
    case 1:
      FMouseMonitor->SetHideInterval(0);
      FMouseMonitor->SetCursorHidden(true);
      break;
    case 2:
      // The setting is multiplied by 1000 for the monitor: 3 becomes 3000.
      FMouseMonitor->SetHideInterval(project->ReadInteger(u"main", u"opt_hc2_hideinterval", 0) * 1000);
      FMouseMonitor->SetCursorHidden(project->ReadBool(u"main", u"opt_hc2_hideonstartup", false));
      break;
    default:
      FMouseMonitor->SetHideInterval(0);
      FMouseMonitor->SetCursorHidden(false);
  }

  if (source->ScreenSaver) {
    // A screen saver show plays only when started with "/s" or "/S" and with no other instance
    // running. Otherwise the opening fails without a message box.
    if (OtherInstanceRunning() || !(HasCommandSwitch(u"/s") || HasCommandSwitch(u"/S"))) return false;
    ScreenSaverModeOn();
  } else {
    SuspendSystemScreenSaver();
  }

  FViewer->OpenShow(opened->Accessor(), project, 0);
  // SlideStartTime reads the current show, so this relies on SetCurrentShowLocator having run
  // above. Slide 0 needs no seek because the viewer was opened at position 0.
  if (startSlide > 0) FViewer->SetPosition(SlideStartTime(startSlide));
  if (wasPlaying) FViewer->SetPauseMode(false);

  FShowPath = path;
  const WideString exe = project->ReadString(u"main", u"opt_exefn", u"");
  if (exe.empty()) {
    if (isExecutable) ShowError(u"opt_exefn - Empty");
  } else if (!isExecutable) {
    // A project file takes on the path of the packed show it names. FShowFolder and the return
    // entries on FRunStack are then built from that path, and the replacement leads it back to the
    // project file.
    FShowPath = exe;
    SetShowReplacement(exe, path);
  }
  FShowFolder = ExtractFileDir(FShowPath, true);
  return true;
}

// ---- input ----------------------------------------------------------------------------------------

void TMainForm::KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind, bool& stop) {
  // Set first so that the early returns consume the key: DoKey then does not pass it to the base
  // form. Only the end of the method clears it, which a bound action other than help also reaches.
  stop = true;
  if (FStartupMode && key == 13 && kind == 1) {
    ExecuteAction(TLvxActionInfo{action_CloseDialog, 0, {}});
    return;
  }
  TLvxEngine* engine = FViewer->Engine();
  if (engine && engine->IsDialogOpen()) {
    if (key == 27 && kind == 1) FViewer->CloseDialog();
    // While a dialog of the show is open, no key but 112 gets as far as the key bindings.
    if (key != 112) return;
  }
  if (FInputMapping) {
    if (TKeyMap* binding = FInputMapping->FindKeyAction(shift, key, kind); binding && binding->Action.Kind) {
      if (binding->Action.Kind == action_Help && engine) {
        FViewer->ShowHelp();
        return;
      }
      ExecuteAction(binding->Action);
    }
    // FInputMapping and the engine are read again instead of being kept from above, because the
    // action just executed may have opened another show, which replaces the mapping.
    if (!FInputMapping->NavigationKeys && kind == 1 && IsNavigationKey(key) && FViewer->Engine())
      FViewer->Engine()->ClearBarrierStop();
  }
  stop = false;
}

uint16_t TMainForm::DoKey(uint8_t shift, uint16_t key, uint8_t kind) {
  if (FStartupChildren > 0) return key;
  bool stop = false;
  KeyEvent(shift, key, kind, stop);
  if (stop) return key;
  return TOvForm::DoKey(shift, key, kind);
}

void TMainForm::DoMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  if (FStartupChildren > 0) return;
  UpdateCursor();
  TLvxActionInfo mapped;
  if (FInputMapping) FInputMapping->GetMouseAction(shift, x, y, button, action, mapped);
  // With a visible cursor the viewer receives the event, along with the mapped action if there is
  // one. With a hidden cursor, a mapped action other than help is executed directly and unmapped
  // events do not reach the viewer.
  if (!FMouseMonitor->Hidden() || mapped.Kind == action_Help) {
    if (mapped.Kind != action_None)
      FViewer->MouseAction(shift, x, y, button, action, mapped);
    else
      FViewer->MouseEvent(shift, x, y, button, action);
  } else if (mapped.Kind != action_None) {
    ExecuteAction(mapped);
  }
  TOvForm::DoMouse(shift, x, y, button, action);
}

void TMainForm::DoMouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t delta) {
  if (FStartupChildren > 0) return;
  const int32_t steps = delta / 120;
  if (FWheelEnabled && Source()) {
    const int32_t position = FViewer->Position();
    if (shift == ShiftCtrl) {
      const int32_t target = steps < 0 ? NextSlideTime(position, FViewer->Paused()) : PrevSlideTime(position);
      FViewer->SetPositionAndMode(target, FViewer->Paused());
    } else {
      // Each full 120 of delta moves the show by 700 ms. From position 5000 a delta of 120 goes
      // back to 4300, and -240 goes forward to 6400.
      FViewer->SetPosition(position - steps * 700);
    }
  }
  TOvForm::DoMouseWheel(shift, x, y, delta);
}

// ---- actions ---------------------------------------------------------------------------------------

bool TMainForm::AtPauseBarrier() {
  TLvxEngine* engine = FViewer->Engine();
  return engine && engine->BarrierStop();
}

void TMainForm::SeekKeepingMode(int32_t ms) { FViewer->SetPositionAndMode(ms, FViewer->Paused()); }

void TMainForm::RunText(const WideString& text) { RunAction(Handle(), text); }

bool TMainForm::ExecuteAction(const TLvxActionInfo& action) {
  if (FStartupChildren > 0 || !FViewer) return false;
  switch (action.Kind) {
    case action_Exit:
      FClosedByShow = true;
      Close();
      return true;
    case action_PrevSlide:
      if (Source()) SeekKeepingMode(PrevSlideTime(FViewer->Position()));
      return true;
    case action_NextSlide:
      // At a pause barrier "next" only releases the stop, and the show runs on from where it
      // stands. The pause action below does the same, so the paused mode is not toggled there.
      if (AtPauseBarrier())
        FViewer->Engine()->ClearBarrierStop();
      else if (Source())
        SeekKeepingMode(NextSlideTime(FViewer->Position(), FViewer->Paused()));
      return true;
    case action_Pause:
      if (AtPauseBarrier())
        FViewer->Engine()->ClearBarrierStop();
      else
        FViewer->SetPauseMode(!FViewer->Paused());
      return true;
    case action_Print:
      FViewer->CaptureImage();
      return true;
    case action_GotoSlide:
      if (!Source()) return true;
      // A value of -1 means the slide is given by name in Text; an unknown name does nothing.
      // Other values count from 1, so 4 goes to index 3.
      if (action.Value == -1) {
        const int32_t index = FindSlideByName(action.Text);
        if (index >= 0) SeekKeepingMode(SlideStartTime(index));
      } else {
        SeekKeepingMode(SlideStartTime(action.Value - 1));
      }
      return true;
    case action_OpenWebsite:
    case action_WriteEmail: {
      // An address goes whole to the desktop's opener: a comma is part of it.
      const WideString address = action.Kind == action_OpenWebsite
                                     ? AddPrefixIfMissing({u"http://", u"https://"}, action.Text)
                                     : AddPrefixIfMissing({u"mailto:"}, action.Text);
      if (IsCommandAllowed(address))
        ShellRun(Handle(), address, u"", u"");
      else
        MessageBoxW(Handle(), ProhibitedCommandText, SlideshowErrorBoxCaption, MB_OK | MB_ICONWARNING);
      return true;
    }
    case action_RunApp:
      RunText(action.Text);
      return true;
    case action_RunAppAndExit:
      // FClosedByShow is not set on this path, so CloseQuery runs neither the show's exit command
      // nor a return to an earlier show; only the program named here is started.
      Close();
      RunText(action.Text);
      return true;
    case action_RunPresentation:
    case action_RunPresentationAndReturn:
      return OpenAnotherShow(action);
    case action_Stop:
      FViewer->SetPauseMode(true);
      FViewer->SetPosition(0);
      return true;
    case action_CloseDialog:
      FClosedByShow = true;
      // The parent process waits for this exit code in OpenShow and plays the show only when it
      // gets it.
      ProgramExitCode = ExitStartupConfirmed;
      Close();
      return true;
    case action_SetPosition:
      SeekKeepingMode(action.Value);
      return true;
    default:
      return false;
  }
}

bool TMainForm::OpenAnotherShow(const TLvxActionInfo& action) {
  TOwned<TStringList> tokens = MakeOwned<TStringList>();
  TOwned<TCommandsStorage> store = MakeOwned<TCommandsStorage>();
  // The action's text has the form of a command line, such as "next.exe" -slide 3. The path is the
  // value stored under the empty switch name, and "-slide" gives the start slide.
  ParseCommandLine(action.Text, tokens.get(), store.get());
  WideString path;
  GetCommandValue(store.get(), u"", 0, path);
  path = NormalizeSlashes(path);
  const int32_t startSlide = GetStartSlide(store.get());

  const WideString exefn = CurrentShowLocator()
                               ? CurrentShowLocator()->Project()->ReadString(u"main", u"opt_exefn", u"")
                               : WideString();
  if (!FileExists(ResolveShowPath(path)) && !exefn.empty()) {
    // The show was written for the place of the packed show: find the target beside this one.
    const WideString relative = ExtractRelativePath(ExtractFileDir(exefn, true), ExtractFileDir(path, true));
    const WideString rebased = CombinePath(ExpandRelativePath(FShowFolder, relative), ExtractFileName(path));
    const WideString besides = CombinePath(FShowFolder, ExtractFileName(path));
    if (FileExists(ResolveShowPath(rebased)))
      path = rebased;
    else if (FileExists(besides))
      path = besides;
  }

  // The project the player was started with is not a packed file, so it skips the format and
  // version checks and is opened as a project. This is what makes a return to it possible.
  const bool isStartProject = !FProjectFilePath.empty() && CompareText(path, FProjectFilePath, true) == 0;
  if (!isStartProject) {
    WideString version;
    if (!IsPackedShowFile(path, version)) {
      ShowError(FileExists(path) ? u"Not LvxShow Executable File or File Corrupted:\r" + path
                                 : u"LvxShow File not Found:\r" + path);
      return false;
    }
    if (version != FShowVersion) {
      ShowError(u"LvxShow ExeFile Version Mismatch:\r" + path);
      return false;
    }
  }

  TOwned<TRunStackItem> item;
  if (action.Kind == action_RunPresentationAndReturn)
    item = MakeOwned<TRunStackItem>(u"\"" + FShowPath + u"\" -slide " + Decimal(CurrentSlideIndex() + 1));
  // Read before OpenShow pauses the viewer. A show that cannot be opened leaves it paused, and the
  // "return" kind restores this mode below.
  const bool paused = FViewer->Paused();
  if (OpenShow(path, !isStartProject, startSlide, true)) {
    // Pushed only after the new show has opened, so a failed attempt leaves no entry to return to.
    if (item) FRunStack.push_back(std::move(item));
    FViewer->SetPauseMode(false);
    return true;
  }
  if (action.Kind == action_RunPresentationAndReturn) {
    FViewer->SetPauseMode(paused);
  } else {
    // A plain jump that fails ends the current show as if the show had closed itself, which lets
    // CloseQuery go back to an earlier one.
    FClosedByShow = true;
    Close();
  }
  return false;
}

// ---- closing ----------------------------------------------------------------------------------------

void TMainForm::CloseQuery(int32_t& action) {
  // Running the exit command below can call Close again; such a nested call leaves at once and the
  // outer one decides.
  if (FClosing) return;
  if (FStartupChildren > 0) {
    action = caNone;
    return;
  }
  FClosing = true;
  TAtScopeEnd clear([this] { FClosing = false; });
  TLvxShowLocator* locator = CurrentShowLocator();
  if (!locator) {
    if (Application) Application->Terminate();
    return;
  }

  TIniFile* project = locator->Project();
  int32_t mode = project->ReadInteger(u"main", u"opt_runapponexit", 0);
  // By default the exit command runs only after the show has reached its end, not when it is
  // closed midway. Closing from outside the show, without FClosedByShow, cancels it in either
  // case.
  if (project->ReadBool(u"main", u"opt_runapponexitiflastslide", true) && !FShowEnded) mode = 0;
  FShowEnded = false;
  // Both flags hold for a single closing. They are kept in locals and reset here, before the
  // actions below, because the form may live on with another show.
  const bool closedByShow = FClosedByShow;
  if (!closedByShow) mode = 0;
  FClosedByShow = false;

  bool handled = false;
  if (mode > 0) {
    const TLvxActionInfo run{uint8_t(mode == 2 ? action_RunPresentation : action_RunApp), 0,
                             project->ReadString(u"main", u"opt_runapponexitfn", u"")};
    if (!run.Text.empty()) {
      const bool done = ExecuteAction(run);
      // Only a presentation that really opened keeps the player running. A started program does
      // not count, so the closing goes on after it.
      handled = run.Kind == action_RunPresentation && done;
    }
  }
  if (!handled && closedByShow && !FRunStack.empty()) {
    // The entry is taken off the stack before it is tried, so a show that cannot be reopened is
    // not tried again at the next closing. Its text goes back through OpenAnotherShow.
    TOwned<TRunStackItem> back = std::move(FRunStack.back());
    FRunStack.pop_back();
    handled = ExecuteAction(TLvxActionInfo{action_RunPresentation, 0, back->Text});
  }
  if (handled) {
    // The form stays open because another show now plays in it.
    action = caNone;
    return;
  }
  FViewer->OnPositionListener = nullptr;
  FViewer->OnAction = nullptr;
  FViewer->OnImage = nullptr;
  if (TLvxEngine* engine = FViewer->Engine()) engine->Stop();
  Sleep(300);
  if (Application) Application->Terminate();
}

// ---- viewer and monitor callbacks -------------------------------------------------------------------

void TMainForm::OnShowPosition(int32_t, bool ended) {
  if (!ended || FClosing) return;
  TLvxSource* source = Source();
  // Only a show set to close at its end reacts here. Both flags are set before Close so that
  // CloseQuery can honour the exit command and the run stack.
  if (source && source->RepeatMode == repeat_Close) {
    FShowEnded = true;
    FClosedByShow = true;
    Close();
  }
}

void TMainForm::OnAction(const TLvxActionInfo& action) {
  // FInAction drops an action that arrives while an earlier one is still running, for instance
  // during a message box the earlier one has opened.
  if (!FViewer || FInAction) return;
  FInAction = true;
  TAtScopeEnd clear([this] { FInAction = false; });
  ExecuteAction(action);
}

void TMainForm::OnImage(TImage* image) {
  const bool paused = FViewer->Paused();
  // The show stands still while the modal print dialog is open; the earlier mode returns when the
  // scope ends, also by an exception.
  FViewer->SetPauseMode(true);
  TAtScopeEnd restore([this, paused] { FViewer->SetPauseMode(paused); });
  TLvxSource* source = Source();
  int32_t index = 0;
  if (source && source->SlideCount > 0) {
    // The index at a time can exceed the slide count, as a repeating show counts on through its
    // rounds. With 5 slides, index 7 becomes slide 2.
    index = source->SlideIndexAtTime(FViewer->Position()) % source->SlideCount;
    if (index < 0) index = 0;
  }
  PrintFrame(this, CurrentShowLocator(), image, index);
}

void TMainForm::OnMouseEnterLeave() {
  // Handles both entering and leaving, but only leaving passes the test. It is sent to the viewer
  // as a mouse event at the largest coordinates, a point outside the picture.
  if (!FMouseMonitor->IsInside() && FViewer) FViewer->MouseEvent(0, INT32_MAX, INT32_MAX, 0, 0);
}

void TMainForm::OnCursorHidden() {
  if (!FMouseMonitor->Hidden()) {
    SetCursor(0);
    return;
  }
  TLvxEngine* engine = FViewer ? FViewer->Engine() : nullptr;
  // Over the navigation panel the hiding is taken back, so the user can see what he points at.
  if (engine && engine->PointerClass() == u"NavPanel")
    FMouseMonitor->SetCursorHidden(false);
  else
    SetCursor(CursorNone);
}

void TMainForm::UpdateCursor() {
  // A hidden cursor is left alone; otherwise the monitor's polling would bring it back. Only
  // OnCursorHidden ends that state.
  if (Cursor() == CursorNone || !FViewer) return;
  TLvxEngine* engine = FViewer->Engine();
  if (!engine) return;
  SetCursor(engine->OverClickable() && engine->PointerClass() != u"TLvxButton" ? CursorHand : 0);
}

// ---- slide times ------------------------------------------------------------------------------------

int32_t TMainForm::SlideStartTime(int32_t index) {
  TLvxSource* source = Source();
  if (!source) return 0;
  if (index < 0) index = 0;
  TSlideInfo info;
  source->GetSlideTiming(index, info);
  const bool pastEnd = source->RepeatMode != repeat_Repeat && index >= source->SlideCount;
  // With a lead-in, or past the end of a show that does not repeat, the start itself is the
  // target. Otherwise it is one millisecond later: a Start of 5000 with In 0 gives 5001, and with
  // In 800 gives 5000.
  if (info.In > 0 || pastEnd) return WholeMs(info.Start);
  return WholeMs(info.Start + 1);
}

int32_t TMainForm::NextSlideTime(int32_t ms, bool paused) {
  TLvxSource* source = Source();
  if (!source || source->SlideCount <= 0) return ms;
  const bool repeating = source->RepeatMode == repeat_Repeat;
  // A repeating show has no last slide; the limit stays one below INT32_MAX so that the increment
  // in the loop cannot overflow.
  const int32_t last = repeating ? INT32_MAX - 1 : source->SlideCount - 1;
  int32_t i = std::min(source->SlideIndexAtTime(ms), last);
  TSlideInfo info;
  // A repeating show of no length would never get past its start: one round at most.
  int32_t steps = 0;
  do {
    ++i;
    ++steps;
    source->GetSlideTiming(i, info);
  } while (info.Start <= ms && i < last && steps < source->SlideCount);
  const bool pastEnd = !repeating && i >= source->SlideCount;
  if (pastEnd) return WholeMs(info.Start);
  // Playing, the seek goes to the start so that the lead-in is seen; paused, it goes past it.
  // Start 8000 and In 1000 give 8000 or 9000.
  if (info.In > 0) return WholeMs(paused ? info.Start + info.In : info.Start);
  return WholeMs(info.Start + 1);
}

int32_t TMainForm::PrevSlideTime(int32_t ms) {
  TLvxSource* source = Source();
  if (!source || source->SlideCount <= 0) return 0;
  int32_t b = source->SlideIndexAtTime(ms);
  if (b <= 0 && ms <= 0) return 0;
  TSlideInfo info;
  source->GetSlideTiming(b, info);
  if (ms < info.End) {
    --b;
    if (b <= 0) return 0;
    source->GetSlideTiming(b, info);
  }
  const double r = info.Start + info.In;
  // The first press returns to the beginning of the chosen slide when at least 500 ms of it have
  // passed, and otherwise goes one slide further back. With r at 10000, a position of 10600 gives
  // 10000, while 10300 moves on to the slide before.
  if (ms - r >= 500) return WholeMs(r);
  --b;
  if (b <= 0) return 0;
  source->GetSlideTiming(b, info);
  return WholeMs(info.Start + info.In);
}

int32_t TMainForm::CurrentSlideIndex() {
  TLvxSource* source = Source();
  if (!source || !FViewer) return 0;
  return std::max(0, source->SlideIndexAtTime(FViewer->Position()));
}

int32_t TMainForm::FindSlideByName(const WideString& id) {
  TLvxSource* source = Source();
  if (!source) return -1;
  for (size_t i = 0; i < source->Timeline.size(); ++i)
    if (source->Timeline[i].Id == id) return int32_t(i);
  return -1;
}

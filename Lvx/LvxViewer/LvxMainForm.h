// The player's only form. Its construction opens the show of the command line (a project file
// with "-filename", a packed executable with "-exename", else the program itself), runs the
// access check and the optional start-up window, and hands the show to the show viewer; later
// actions may open other shows in the same form, with a way back. It routes keys, the mouse and
// the wheel to the input mapping, the engine or its own action dispatcher, turns slide indexes
// into seek times and decides in its close query how the player ends.
//   TMainForm* form = new TMainForm;    // fails by closing itself; freed by the program body
//   app->Run();
// GUI thread only.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "LvxLib2/LvxViewer/ovLvxShowViewer.h"
#include "LvxLib2/NavPanel/ovLvxInputMapping.h"
#include "ZoDir/Application2/ovFormUtils.h"
#include "ZoDir/Win32/oxCommandLine.h"

// The box caption of every error the player shows.
inline constexpr const char16_t* SlideshowErrorBoxCaption = u"Slideshow Error";
inline constexpr const char16_t* ExecutableErrorText = u"Can`t Load Executable";
inline constexpr const char16_t* ProjectErrorText = u"Can`t Load .lvx File";
// Exit codes: a start-up window confirmed by its close-dialog action ends with 1; a show that
// could not be opened or drawn ends the program with 2.
inline constexpr int32_t ExitStartupConfirmed = 1;
inline constexpr int32_t ExitShowFailed = 2;

// One way back: the command that reopens the previous show at the slide it left.
class TRunStackItem : public TCommonObject {
  LVX_CLASS(TRunStackItem)
public:
  explicit TRunStackItem(const WideString& text) : Text(text) {}
  WideString Text;
};

// Loads the FFmpeg wrapper once, at the first opening that finds it; called by every opening
// (with the new show, or none for a project file). A show's own copy of the library is never
// extracted or loaded: only the installed wrapper is.
void LocateFFmpegLibrary(TLvxShowLocator* locator);
// The path the wrapper was loaded from, empty until then.
const WideString& FoundFFmpegPath();

// True when one of the raw command-line tokens equals the text exactly.
bool HasCommandSwitch(const WideString& text);
// Value number index (0: the first word after the switch) of the switch name (any case).
bool GetCommandValue(TCommandsStorage* store, const WideString& name, int32_t index, WideString& value);
bool GetCommandValue(const WideString& name, int32_t index, WideString& value);
// The switch "slide" (1-based, decimal) as a zero-based index; 0 when absent, not a number or
// not positive.
int32_t GetStartSlide(TCommandsStorage* store);
int32_t GetStartSlide();
// Every "/" as "\".
WideString NormalizeSlashes(const WideString& path);
// The file an executable path stands for: a remembered executable stays as it is (its project
// replaces it when it opens), so does an ".exe"; an ".app" bundle names its packed show inside.
WideString ResolveShowPath(const WideString& path);
// The text with the first prefix added unless it begins with one of them (any case).
WideString AddPrefixIfMissing(const std::vector<WideString>& prefixes, const WideString& text);

class TMainForm : public TOvForm {
  LVX_CLASS(TMainForm)
public:
  // Opens the command line's show and plays it; when it cannot, the form closes itself (the
  // program ends with ExitShowFailed).
  TMainForm();
  void Dispose() override;

  // True when the show was opened and handed to the viewer; startSlide is zero-based.
  bool OpenShow(const WideString& path, bool isExecutable, int32_t startSlide, bool checkAccess);
  bool ExecuteAction(const TLvxActionInfo& action);

  // The framework's input (each ends with the framework's own handling unless it stops).
  uint16_t DoKey(uint8_t shift, uint16_t key, uint8_t kind) override;
  void DoMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action) override;
  void DoMouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t delta) override;
  // Leaves the action as it comes (the form may close) or sets caNone.
  void CloseQuery(int32_t& action) override;

  // Slide times of the current show, in whole ms.
  int32_t SlideStartTime(int32_t index);
  int32_t NextSlideTime(int32_t ms, bool paused);
  int32_t PrevSlideTime(int32_t ms);
  int32_t CurrentSlideIndex();
  int32_t FindSlideByName(const WideString& id);

  TLvxShowViewer* Viewer() const { return FViewer; }
  TMouseMonitor* MouseMonitor() const { return FMouseMonitor; }
  TInputMappingClass* InputMapping() const { return FInputMapping; }
  const WideString& ShowPath() const { return FShowPath; }
  const WideString& ShowFolder() const { return FShowFolder; }
  const WideString& ShowVersion() const { return FShowVersion; }
  const WideString& ProjectFilePath() const { return FProjectFilePath; }
  bool StartupMode() const { return FStartupMode; }
  bool WheelEnabled() const { return FWheelEnabled; }
  int32_t RunStackCount() const { return int32_t(FRunStack.size()); }
  const WideString& RunStackText(int32_t i) const { return FRunStack[size_t(i)]->Text; }

private:
  void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind, bool& stop);
  bool OpenAnotherShow(const TLvxActionInfo& action);
  void OnShowPosition(int32_t position, bool ended);
  void OnAction(const TLvxActionInfo& action);
  void OnImage(TImage* image);
  void OnMouseEnterLeave();
  void OnCursorHidden();
  void UpdateCursor();
  void ShowError(const WideString& text);
  void RunText(const WideString& text);
  void SeekKeepingMode(int32_t ms);
  bool AtPauseBarrier();
  HWND Handle();
  TLvxSource* Source();

  TLvxShowViewer* FViewer = nullptr;             // owned
  TMouseMonitor* FMouseMonitor = nullptr;        // freed with the form
  TInputMappingClass* FInputMapping = nullptr;   // owned
  bool FWheelEnabled = true;
  WideString FProjectFilePath;
  WideString FShowPath;
  WideString FShowFolder;
  WideString FShowVersion;
  bool FOpenedAsProject = false;
  bool FClosing = false;
  bool FShowEnded = false;
  bool FClosedByShow = false;
  bool FInAction = false;
  std::vector<TOwned<TRunStackItem>> FRunStack;
  bool FStartupMode = false;
  int32_t FStartupChildren = 0;
};

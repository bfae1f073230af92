// The player's own dialogs: the open check with its password dialog, the print dialog with the
// picture provider it asks for the frame, the main picture and its file, and the error box.
// Their texts come from the project's "main" section (opt_lng_ keys, English defaults);
// positions are pixels at 96 DPI, scaled to the screen.
//
//   if (!AllowShowAccess(mainForm, locator)) ...            // refused: not played
//   PrintFrame(mainForm, locator, frame, slideIndex);         // the print dialog
#pragma once

#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "ZoDir/Application2/ovForms.h"
#include "ZoDir/Win32/winCustomDialog.h"

class TFastDIB;
class TImage;
class TIniFile;
class TStream;

// Requests of the provider callback.
inline constexpr int32_t prMainPicture = 0;   // the slide's main picture into the bitmap
inline constexpr int32_t prFrame = 1;         // the captured frame into the bitmap
inline constexpr int32_t prPictureFile = 2;   // the main picture's source file into the stream

// True when it delivered. The slide index comes out when the provider has one; the name is the
// slide's main picture (in) and the name of what was delivered (out).
using TProvideCallback = bool (*)(void* provider, int32_t request, int32_t& slideIndex, WideString& name,
                                  TStream* stream, TFastDIB* bitmap);

// Pictures and files of the opened show, for the print dialog.
class TCallBackClass {
public:
  // The frame stays the caller's; index -1 when there is no slide.
  TCallBackClass(TLvxShowLocator* locator, TImage* frame, int32_t slideIndex)
      : Locator(locator), Frame(frame), SlideIndex(slideIndex) {}
  bool Provide(int32_t request, int32_t& slideIndex, WideString& name, TStream* stream, TFastDIB* bitmap);
  // The callback form of Provide, with the provider as its object.
  static bool Callback(void* provider, int32_t request, int32_t& slideIndex, WideString& name, TStream* stream,
                       TFastDIB* bitmap);

  TLvxShowLocator* Locator;
  TImage* Frame;
  int32_t SlideIndex;
};

class TLvxPasswordDialog : public TDialog {
  LVX_CLASS(TLvxPasswordDialog)
public:
  explicit TLvxPasswordDialog(TIniFile* project);

  TIniFile* Project;
  TDialogStatic* Label;
  TDialogButton* OkButton;
  TDialogButton* CancelButton;
  TDialogEdit* Edit;
};

// The dialog's commands.
inline constexpr uint16_t cmChangePrinter = 1000;
inline constexpr uint16_t cmPrint = 1001;
inline constexpr uint16_t cmSave = 1002;

class TLvxPrintDialog : public TDialog {
  LVX_CLASS(TLvxPrintDialog)
public:
  // Without CanRestore in the project there is no Save button.
  TLvxPrintDialog(TIniFile* project, TProvideCallback callback, void* provider);

  TDialogButton* PrintButton;
  TDialogButton* SaveButton = nullptr;
  TDialogButton* ChangePrinterButton;
  TDialogCheckBox* MainImageOnly;
  TProvideCallback Callback;
  void* Provider;

  LRESULT DialogProc(TWndProcArgs& msg) override;
  void Print();
  void Save();
  void ChangePrinter();

private:
  bool Ask(int32_t request, int32_t& index, WideString& name, TStream* stream, TFastDIB* bitmap);
  // Writes through the writer; a failure shows "Can`t Save File:" with the path and answers false.
  bool SaveTo(const WideString& path, const std::function<void()>& writer);
};

// The box of a refused or damaged show, over the main form's window.
void ShowSlideshowError(TOvForm* mainForm, const WideString& text);

// True when the show may be opened; the main form's window owns the dialogs while it is shown,
// else the application's hidden window.
bool AllowShowAccess(TOvForm* mainForm, TLvxShowLocator* locator);
// True when the show must be refused (also when the check fails by an exception).
bool CheckShowAccess(HWND owner, TIniFile* project);
// True when the show must be refused: "opt_usepass" set and the dialog not confirmed with the
// project's password ("opt_pass", else the player's default password).
bool CheckShowPassword(HWND owner, TIniFile* project);
// The same with the default password given; an empty one refuses a show that needs it, with a
// box that says so.
bool CheckShowPasswordWith(HWND owner, TIniFile* project, const WideString& defaultPassword);
// The player's default show password, a setting of the build (empty when it has none).
WideString DefaultShowPassword();

// Runs the print dialog for the frame and slide of the main form's show.
void PrintFrame(TOvForm* mainForm, TLvxShowLocator* locator, TImage* frame, int32_t slideIndex);
// Shows the print dialog modally and frees it.
void ShowPrintDialog(HWND owner, TIniFile* project, TProvideCallback callback, void* provider);

// The box's texts.
inline constexpr const char16_t* SlideshowErrorCaption = u"Slideshow Error";
inline constexpr const char16_t* NoDefaultPasswordText =
    u"This show needs the player's default password, which this player does not have.";
inline constexpr const char16_t* CantSaveFileText = u"Can`t Save File:";

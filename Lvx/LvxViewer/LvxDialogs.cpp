/*
 * Guards the opening of a show with a password prompt, and prints or saves a slide's picture. An
 * opening runs from AllowShowAccess through CheckShowAccess down to CheckShowPasswordWith; the
 * Check functions answer true to refuse, and AllowShowAccess inverts that. PrintFrame wraps
 * locator, frame and slide index in a TCallBackClass, from which the modal print dialog fetches
 * its pictures through a plain function pointer. Button clicks arrive in DialogProc, which calls
 * Print or Save; both go through Ask to Provide, which looks up the picture's name in the project
 * and opens it with the show's accessor.
 */
#include "Lvx/LvxViewer/LvxDialogs.h"

#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/DibPrint.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/portPrinters.h"
#include "ZoDir/Win32/winDlgs.h"
#include "ZoDir/Win32/winScreenScale.h"
#include "ZoDir/ovIniFile.h"
#include "ZoDir/ovStream.h"
#include "ZoDir/ovUTF8.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char16_t* MainSection = u"main";

WideString Decimal(int32_t value) { return Utf8ToWide(std::to_string(value)); }

WideString MainText(TIniFile* project, const char16_t* key, const char16_t* fallback) {
  return project->ReadString(MainSection, key, fallback);
}

// The level-0 picture of an image as a DIB, or null.
TFastDIB* LevelZeroDib(TImage* image) {
  if (!image || !image->Store()) return nullptr;
  // A level bitmap of another class makes the cast give null, which callers treat as "no picture".
  // They only copy the returned DIB or write it out while the image is still alive, and do not
  // free it.
  auto* level = dynamic_cast<TDibBitmap*>(image->Store()->GetLevelBitmap(0, nullptr, TDibBitmap::StaticClass()));
  return level ? level->DIB() : nullptr;
}

// Decides in Provide whether a file is handed on byte for byte or decoded and written as BMP. The
// extension is compared in lower case, so "A.JPG" counts too.
bool IsJpegName(const WideString& name) {
  const WideString ext = LowerCase(ExtractFileExt(name));
  return ext == u".jpg" || ext == u".jpeg" || ext == u".jpe" || ext == u".jfif";
}

// The picture of a stream under its name; a name without an extension is read as the
// program's own picture format.
TOwned<TImage> LoadNamedPicture(TStream* stream, const WideString& name) {
  const WideString typed = ExtractFileExt(name).empty() ? name + u".ovgfx" : name;
  return TOwned<TImage>(LoadImageFromNamedStream(stream, typed));
}

HWND FormWindow(TOvForm* form) {
  if (!form) return nullptr;
  auto* controller = dynamic_cast<TCustomWinFormController*>(form->Controller());
  // Answers null rather than asking a controller without an allocated handle for its window. A
  // message box or dialog then simply has no owner, or the caller picks another one, as
  // AllowShowAccess does.
  return controller && controller->HandleAllocated() ? controller->Handle() : nullptr;
}

void SetItem(TDialogItem* item, const WideString& text, int32_t left, int32_t top) {
  item->Text = text;
  // Takes positions at 96 DPI: at 144 DPI a left of 12 becomes 18. Width and Height are left
  // untouched.
  item->Left = ScaleWordByDPI(uint16_t(left));
  item->Top = ScaleByDPI(top);
}

}  // namespace

// ---- the provider ------------------------------------------------------------------------------

bool TCallBackClass::Provide(int32_t request, int32_t& slideIndex, WideString& name, TStream* stream,
                             TFastDIB* bitmap) {
  TIniFile* project = Locator ? Locator->Project() : nullptr;
  if (SlideIndex >= 0) {
    slideIndex = SlideIndex;
    // Project sections count slides from 1, so SlideIndex 0 reads section "slide1". With
    // SlideIndex -1 both the index and the name stay as the caller passed them; Print and Save
    // pass an empty name, so without a slide there is no main picture to deliver.
    name = project ? project->ReadString(u"slide" + Decimal(SlideIndex + 1), u"picture", u"") : WideString();
  }
  TFileAccessor* files = Locator ? Locator->Accessor() : nullptr;
  switch (request) {
    case prFrame: {
      TFastDIB* dib = LevelZeroDib(Frame);
      if (!dib || !bitmap) return false;
      bitmap->MakeCopy(dib, true);
      return true;
    }
    case prPictureFile: {
      if (!stream || name.empty() || !files) return false;
      TOwned<TStream> source = files->OpenStream(name);
      if (!source) return false;
      // JPEG data goes out unchanged, which avoids a second lossy compression. Everything else is
      // decoded and rewritten below as a bitmap, with the name changed to match: "photo.png" comes
      // back as "photo.bmp".
      if (IsJpegName(name)) {
        // to its end, also when the source cannot tell its size
        stream->CopyFrom(source.get(), INT64_MAX);
        stream->SetPosition(0);
        return true;
      }
      TOwned<TImage> picture = LoadNamedPicture(source.get(), name);
      TFastDIB* dib = LevelZeroDib(picture.get());
      if (!dib) return false;
      dib->SaveToStream(stream);
      name = ChangeFileExt(name, u".bmp");
      // Writing has left the position at the end; the receiver gets the stream ready to be read
      // from its start.
      stream->SetPosition(0);
      return true;
    }
    case prMainPicture: {
      // Only a picture that loads counts: a missing or undecodable file (which the accessor
      // would show as a placeholder) is not delivered, so the frame is printed instead.
      if (name.empty() || !files || !bitmap) return false;
      TOwned<TStream> source = files->OpenStream(name);
      if (!source) return false;
      TOwned<TImage> picture = LoadNamedPicture(source.get(), name);
      TFastDIB* dib = LevelZeroDib(picture.get());
      if (!dib || dib->Width <= 0 || dib->AbsHeight <= 0) return false;
      bitmap->MakeCopy(dib, true);
      return true;
    }
    default:
      return false;
  }
}

bool TCallBackClass::Callback(void* provider, int32_t request, int32_t& slideIndex, WideString& name,
                              TStream* stream, TFastDIB* bitmap) {
  // The cast is unchecked: whoever passes this function as the callback must pass a TCallBackClass
  // as the provider with it.
  return static_cast<TCallBackClass*>(provider)->Provide(request, slideIndex, name, stream, bitmap);
}

// ---- the password dialog -----------------------------------------------------------------------

TLvxPasswordDialog::TLvxPasswordDialog(TIniFile* project) : Project(project) {
  Text = MainText(project, u"opt_lng_password_caption", u"Password required");
  Width = ScaleWordByDPI(260);
  Height = ScaleWordByDPI(98);
  auto place = [](TDialogItem* item, uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    item->Left = ScaleWordByDPI(left);
    item->Top = ScaleWordByDPI(top);
    item->Width = ScaleWordByDPI(width);
    item->Height = ScaleWordByDPI(height);
  };
  // the edit comes first among the tab stops, so that it has the focus when the dialog opens
  Label = new TDialogStatic(this);
  Label->Text = MainText(project, u"opt_lng_password_label", u"Enter password:");
  place(Label, 12, 12, 244, 16);
  Edit = new TDialogEdit(this);
  Edit->Password = true;
  Edit->TabStop = true;
  Edit->Id = 100;
  place(Edit, 12, 32, 236, 21);
  OkButton = new TDialogButton(this);
  OkButton->Text = MainText(project, u"opt_lng_button_ok", u"OK");
  OkButton->Id = IDOK;
  OkButton->Default = true;
  OkButton->TabStop = true;
  // The two buttons are centred in the dialog's width of 260: they span 52 to 208 with a gap of 6
  // between them, leaving 52 on either side. A change of one width needs the other positions
  // adjusted.
  place(OkButton, 52, 62, 75, 25);
  CancelButton = new TDialogButton(this);
  CancelButton->Text = MainText(project, u"opt_lng_button_cancel", u"Cancel");
  CancelButton->Id = IDCANCEL;
  CancelButton->TabStop = true;
  place(CancelButton, 133, 62, 75, 25);
}

WideString DefaultShowPassword() { return Utf8ToWide(LVX_DEFAULT_PASSWORD); }

bool CheckShowPasswordWith(HWND owner, TIniFile* project, const WideString& defaultPassword) {
  LVX_ASSERT(project != nullptr, "The password check needs the project document");
  // A show that does not set "opt_usepass" is let through without a dialog, even if it has an
  // "opt_pass" key.
  if (!project->ReadBool(MainSection, u"opt_usepass", false)) return false;
  // an absent key means the player's default password; a present one, even empty, is the show's
  TIniSection* section = project->FindSection(MainSection);
  const bool own = section && section->FindKey(u"opt_pass") != nullptr;
  // With neither a password of the show nor a default one there is nothing to compare with, so the
  // show is refused before the user is asked.
  if (!own && defaultPassword.empty()) {
    MessageBoxW(owner, NoDefaultPasswordText, SlideshowErrorCaption, MB_OK | MB_ICONWARNING);
    return true;
  }
  TOwned<TLvxPasswordDialog> dialog = MakeOwned<TLvxPasswordDialog>(project);
  const INT_PTR result = dialog->ShowModal(owner);
  // Cancelling, or leaving the dialog in some way other than OK, refuses the show.
  if (result != IDOK) return true;
  const WideString expected = own ? project->ReadString(MainSection, u"opt_pass", u"") : defaultPassword;
  // The comparison is exact, including case: with "Abc" expected, "abc" answers true and refuses.
  // There is one attempt for each call. The owned dialog object outlives ShowModal, which is why
  // its edit can still be read here.
  return dialog->Edit->Text != expected;
}

bool CheckShowPassword(HWND owner, TIniFile* project) {
  return CheckShowPasswordWith(owner, project, DefaultShowPassword());
}

bool CheckShowAccess(HWND owner, TIniFile* project) {
  LVX_ASSERT(project != nullptr, "The open check needs the project document");
  try {
    return CheckShowPassword(owner, project);
  } catch (const std::exception&) {
    return true;
  }
}

bool AllowShowAccess(TOvForm* mainForm, TLvxShowLocator* locator) {
  TCallBackClass provider(locator, nullptr, -1);
  HWND owner = mainForm && mainForm->Visible() ? FormWindow(mainForm) : nullptr;
  if (!owner && WinApplication) owner = WinApplication->Handle();
  // CheckShowAccess answers "refuse", while callers of this function ask "may it open", hence the
  // negation.
  return !CheckShowAccess(owner, locator ? locator->Project() : nullptr);
}

// ---- the print dialog ----------------------------------------------------------------------------

TLvxPrintDialog::TLvxPrintDialog(TIniFile* project, TProvideCallback callback, void* provider)
    : Callback(callback), Provider(provider) {
  Text = MainText(project, u"opt_lng_print_caption", u"Print");
  Width = ScaleWordByDPI(282);
  Height = ScaleByDPI(86);
  PrintButton = new TDialogButton(this);
  PrintButton->Id = cmPrint;
  PrintButton->TabStop = true;
  SetItem(PrintButton, MainText(project, u"opt_lng_print_button5", u"Print"), 12, 12);
  // Without this setting SaveButton keeps its null initial value, so code that touches the button
  // has to test it first.
  if (project->ReadBool(MainSection, u"CanRestore", false)) {
    SaveButton = new TDialogButton(this);
    SaveButton->Id = cmSave;
    SaveButton->TabStop = true;
    SetItem(SaveButton, MainText(project, u"opt_lng_print_button6", u"Save"), 145, 12);
  }
  ChangePrinterButton = new TDialogButton(this);
  ChangePrinterButton->Id = cmChangePrinter;
  ChangePrinterButton->TabStop = true;
  SetItem(ChangePrinterButton, MainText(project, u"opt_lng_print_label", u"Change Printer"), 12, 49);
  MainImageOnly = new TDialogCheckBox(this);
  MainImageOnly->TabStop = true;
  SetItem(MainImageOnly, MainText(project, u"opt_lng_print_button7", u"Only Main Image"), 145, 49);
}

LRESULT TLvxPrintDialog::DialogProc(TWndProcArgs& msg) {
  // WM_COMMAND carries the notification code in the high word of WParam and the control's id in
  // the low word. A WParam of 0x000003E9 thus splits into 0, which is BN_CLICKED, and 1001, which
  // is cmPrint. Whatever is not one of the three commands goes on to TDialog.
  if (msg.Msg == WM_COMMAND && uint16_t((msg.WParam >> 16) & 0xFFFF) == BN_CLICKED) {
    switch (uint16_t(msg.WParam & 0xFFFF)) {
      case cmChangePrinter:
        ChangePrinter();
        return 0;
      case cmPrint:
        Print();
        return 0;
      case cmSave:
        Save();
        return 0;
      default:
        break;
    }
  }
  return TDialog::DialogProc(msg);
}

bool TLvxPrintDialog::Ask(int32_t request, int32_t& index, WideString& name, TStream* stream, TFastDIB* bitmap) {
  // A missing callback counts as "not delivered", so Print and Save need no test of their own for
  // each request.
  return Callback && Callback(Provider, request, index, name, stream, bitmap);
}

void TLvxPrintDialog::Print() {
  TOwned<TFastDIB> bitmap = MakeOwned<TFastDIB>();
  int32_t index = -1;
  WideString name;
  // The main picture is requested only when the box is checked. If it cannot be delivered, the
  // next line falls back to the captured frame in the same bitmap.
  bool delivered = MainImageOnly->GetChecked() && Ask(prMainPicture, index, name, nullptr, bitmap.get());
  if (!delivered) delivered = Ask(prFrame, index, name, nullptr, bitmap.get());
  if (delivered && bitmap->Width > 0 && bitmap->AbsHeight > 0) {
    try {
      TPrinter* printer = GlobalPrinter();
      // The orientation has to be set before PrintDib starts the job. A picture of 1024 by 768
      // gives landscape; a square one, such as 800 by 800, gives portrait because the test is
      // strict.
      printer->SetOrientation(bitmap->AbsHeight < bitmap->Width ? TPrinterOrientation::Landscape
                                                                 : TPrinterOrientation::Portrait);
      PrintDib(bitmap.get(), "Slideshow");
    } catch (const Exception& e) {
      // the printer layer's own text, over the dialog
      MessageBoxW(Window, Utf8ToWide(e.Message).c_str(), SlideshowErrorCaption, MB_OK | MB_ICONWARNING);
    }
  }
  // The dialog ends whether the picture was printed, was not delivered or failed with a message.
  EndDialog(1);
}

// The path serves only the message; the writer already knows where to write. The result tells Save
// whether the print dialog may close.
bool TLvxPrintDialog::SaveTo(const WideString& path, const std::function<void()>& writer) {
  try {
    writer();
    return true;
  } catch (const std::exception&) {
    const WideString text = WideString(CantSaveFileText) + u"\r" + path;
    MessageBoxW(Window, text.c_str(), SlideshowErrorCaption, MB_OK | MB_ICONWARNING);
    return false;
  }
}

void TLvxPrintDialog::Save() {
  if (!Callback) return;
  TOwned<TSaveDialog> dialog = MakeOwned<TSaveDialog>(Window);
  dialog->Options |= FileDialogOption(ofOverwritePrompt);
  int32_t index = -1;
  if (MainImageOnly->GetChecked()) {
    TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
    WideString name;
    // When the file cannot be delivered, control drops out of this block and the captured frame is
    // offered instead, as in Print.
    if (Ask(prPictureFile, index, name, stream.get(), nullptr) && !name.empty()) {
      const WideString ext = ExtractFileExt(name);
      dialog->FileName = name;
      // The default extension goes without its dot and the filter with it: ".jpg" gives "jpg" and
      // "*.jpg". The test for an empty extension keeps substr(1) from throwing.
      dialog->DefaultExt = ext.empty() ? WideString() : ext.substr(1);
      dialog->Filter = ext.empty() ? WideString(u"*") : u"*" + ext;
      if (!dialog->Execute()) return;  // the print dialog stays open
      const WideString path = dialog->FileName;
      // A failed write keeps the print dialog open, so the user can try another path or print
      // instead.
      if (SaveTo(path, [&] { SaveStreamToFile(stream.get(), path); })) EndDialog(1);
      return;
    }
  }
  TOwned<TFastDIB> bitmap = MakeOwned<TFastDIB>();
  WideString name;
  if (Ask(prFrame, index, name, nullptr, bitmap.get()) && bitmap->Width > 0 && bitmap->AbsHeight > 0) {
    // Provide has put the zero-based slide index into index, so slide 4 is offered as
    // "Slide5.bmp". Without a slide the initial -1 remains and the name is "Slide0.bmp".
    dialog->FileName = u"Slide" + Decimal(index + 1) + u".bmp";
    dialog->DefaultExt = u"bmp";
    dialog->Filter = u"*.bmp";
    if (dialog->Execute()) {
      const WideString path = dialog->FileName;
      if (!SaveTo(path, [&] { bitmap->SaveToFile(path); })) return;
    }
  }
  EndDialog(1);
}

void TLvxPrintDialog::ChangePrinter() {
  TOwned<TPrintDialog> dialog = MakeOwned<TPrintDialog>(Window);
  // The answer is not needed here: Print asks GlobalPrinter() anew each time it runs.
  dialog->Execute();
}

void ShowPrintDialog(HWND owner, TIniFile* project, TProvideCallback callback, void* provider) {
  LVX_ASSERT(project != nullptr, "The print dialog needs the project document");
  // A null callback lies below this limit as well and fails the check.
  LVX_ASSERT(reinterpret_cast<uintptr_t>(callback) >= 65536, "The print dialog needs a provider");
  TOwned<TLvxPrintDialog> dialog = MakeOwned<TLvxPrintDialog>(project, callback, provider);
  dialog->ShowModal(owner);
}

void PrintFrame(TOvForm* mainForm, TLvxShowLocator* locator, TImage* frame, int32_t slideIndex) {
  // The provider can live on the stack because the dialog is modal: ShowPrintDialog returns only
  // after the last request has been made.
  TCallBackClass provider(locator, frame, slideIndex);
  ShowPrintDialog(FormWindow(mainForm), locator ? locator->Project() : nullptr, &TCallBackClass::Callback,
                  &provider);
}

void ShowSlideshowError(TOvForm* mainForm, const WideString& text) {
  MessageBoxW(FormWindow(mainForm), text.c_str(), SlideshowErrorCaption, MB_OK | MB_ICONWARNING);
}

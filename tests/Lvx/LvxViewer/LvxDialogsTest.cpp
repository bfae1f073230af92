// The open check with its password dialog, and the print dialog with its picture provider, on
// the headless backend: dialogs answered by injected input, a printer that writes to a file.
#include "Lvx/LvxViewer/LvxDialogs.h"

#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "Platform/Print/PrintTesting.h"
#include "Platform/User/UserDialogWriter.h"
#include "Platform/User/UserFileDialogs.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/portPrinters.h"
#include "ZoDir/Win32/winScreenScale.h"
#include "ZoDir/ovIniFile.h"

#include "fixtures/BmpFile.h"
#include "fixtures/JpegEncode.h"
#include "fixtures/PwgRaster.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UserFixture.h"

#include <filesystem>
#include <fstream>

namespace {

// Sends one character message per UTF-16 unit and no key events, so Return and Escape have to go
// through Press.
void Type(const std::u16string& text) {
  for (char16_t c : text) InjectChar(c);
}
void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}
// The buffer holds 256 units with the terminator, so longer texts come back cut to 255. It starts
// zeroed, which makes a failed call give an empty string.
std::u16string WindowText(HWND w) {
  char16_t buffer[256] = {};
  GetWindowTextW(w, buffer, 256);
  return buffer;
}
// The child window of the dialog whose text is the given one, or null.
HWND ChildWithText(HWND dialog, const std::u16string& text) {
  // Passing the last child found as the second handle continues the search after it. Only direct
  // children are visited, and the first one whose whole text matches wins.
  for (HWND c = FindWindowExA(dialog, nullptr, nullptr, nullptr); c; c = FindWindowExA(dialog, c, nullptr, nullptr))
    if (WindowText(c) == text) return c;
  return nullptr;
}
// The click lands two pixels inside the top left corner, in screen coordinates. The control must
// exist: for a null handle GetWindowRect fills in nothing.
void Click(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  InjectMouseButton(0, true, r.left + 2, r.top + 2);
  InjectMouseButton(0, false, r.left + 2, r.top + 2);
}

bmpfile::Bytes Bmp24(int w, int h) {
  bmpfile::TBmpSpec s;
  s.Width = w;
  s.Height = h;
  // Bitmap rows are padded to a multiple of four bytes: 20 pixels need 60 bytes and stay 60, while
  // 21 would need 63 and take 64.
  s.Pixels.assign(size_t((w * 3 + 3) / 4 * 4) * size_t(h), 0x40);
  return bmpfile::MakeBmp(s);
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class TLvxDialogsTest : public TUserTest {
protected:
  // The responders capture locals of a test by reference, so they are removed before the base
  // class takes the rest down.
  void TearDown() override {
    SetDialogResponder(nullptr);
    SetMessageBoxResponder(nullptr);
    ClearRecordedMessageBoxes();
    TUserTest::TearDown();
  }
  // Builds a project in memory with a [main] section alone. A key left out is absent rather than
  // empty, and the password cases depend on that difference.
  TOwned<TIniFile> Project(const std::vector<std::pair<std::u16string, std::u16string>>& main) {
    TOwned<TIniFile> ini = MakeOwned<TIniFile>();
    for (const auto& [key, value] : main) ini->WriteString(u"main", key, value);
    return ini;
  }
};

// ---- the password ---------------------------------------------------------------------------------

TEST_F(TLvxDialogsTest, PasswordCases) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::u16string, std::u16string>> Main;
    std::u16string Typed;
    UINT Key;  // VK_RETURN confirms, VK_ESCAPE cancels
    // The player's own default password, handed to the check beside the project. It decides the
    // cases whose project has no opt_pass.
    std::u16string Default;
    bool DialogShown;
    // The expected result of the check itself, which is true when the show must not open.
    bool Refused;
  };
  // An empty opt_pass still brings up the dialog and is matched by typing nothing. An absent
  // opt_pass falls back to the default, and if that is empty too the show is refused without
  // asking.
  const TCase cases[] = {
      {"no password asked", {{u"opt_usepass", u"0"}, {u"opt_pass", u"Secret"}}, u"", VK_RETURN, u"", false, false},
      {"the right one", {{u"opt_usepass", u"1"}, {u"opt_pass", u"Secret"}}, u"Secret", VK_RETURN, u"", true, false},
      {"letter case differs", {{u"opt_usepass", u"1"}, {u"opt_pass", u"Secret"}}, u"secret", VK_RETURN, u"", true, true},
      {"an empty password, nothing typed", {{u"opt_usepass", u"1"}, {u"opt_pass", u""}}, u"", VK_RETURN, u"", true, false},
      {"cancelled though right", {{u"opt_usepass", u"1"}, {u"opt_pass", u"Secret"}}, u"Secret", VK_ESCAPE, u"", true, true},
      {"the player's default", {{u"opt_usepass", u"1"}}, u"Abcdefghijk0123456789XY", VK_RETURN,
       u"Abcdefghijk0123456789XY", true, false},
      {"no default in this player", {{u"opt_usepass", u"1"}}, u"", VK_RETURN, u"", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ClearRecordedMessageBoxes();
    bool shown = false;
    // The round counts how often the same dialog has asked for an answer. Returning false from
    // round 1 on gives up, so a dialog that did not close after the first answer cannot hang the
    // test.
    SetDialogResponder([&](HWND, int round) {
      shown = true;
      if (round > 0) return false;
      Type(c.Typed);
      Press(c.Key);
      return true;
    });
    auto ini = Project(c.Main);
    EXPECT_EQ(CheckShowPasswordWith(nullptr, ini.get(), c.Default), c.Refused);
    EXPECT_EQ(shown, c.DialogShown);
    const auto boxes = RecordedMessageBoxes();
    // Only a refusal without a dialog explains itself in a message box. A wrong password or a
    // cancel is refused silently.
    if (c.Refused && !c.DialogShown) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Caption, "Slideshow Error");
      EXPECT_EQ(boxes[0].Text, "This show needs the player's default password, which this player does not have.");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(TLvxDialogsTest, PasswordDialogTextsComeFromTheProject) {
  std::u16string caption, label;
  SetDialogResponder([&](HWND dialog, int) {
    caption = WindowText(dialog);
    // With no class or title given, the search returns the first child, so this relies on the
    // label coming first in the dialog.
    label = WindowText(FindWindowExA(dialog, nullptr, nullptr, nullptr));
    Press(VK_ESCAPE);
    return false;
  });
  auto plain = Project({{u"opt_usepass", u"1"}, {u"opt_pass", u"x"}});
  // True means refused here, as with CheckShowPasswordWith; the Escape in the responder is what
  // refuses.
  EXPECT_TRUE(CheckShowAccess(nullptr, plain.get()));
  EXPECT_EQ(caption, u"Password required");
  EXPECT_EQ(label, u"Enter password:");
  auto own = Project({{u"opt_usepass", u"1"}, {u"opt_pass", u"x"}, {u"opt_lng_password_caption", u"Kennwort"},
                      {u"opt_lng_password_label", u"Kennwort eingeben:"}});
  EXPECT_TRUE(CheckShowAccess(nullptr, own.get()));
  EXPECT_EQ(caption, u"Kennwort");
  EXPECT_EQ(label, u"Kennwort eingeben:");
  // the layout at 96 DPI, scaled at 144
  SetScreenLogicalDpi(144);
  // The scale has to be worked out again after the DPI changes and before the dialog is built.
  InitScreenScale();
  TOwned<TLvxPasswordDialog> scaled = MakeOwned<TLvxPasswordDialog>(plain.get());
  // At 144 DPI the factor is 1.5, so 390 corresponds to 260 at 96 DPI, 18 to 12 and 354 to 236.
  // 200 is no multiple of 1.5 and so includes rounding: 133 gives 199.5.
  EXPECT_EQ(scaled->Width, 390);
  EXPECT_EQ(scaled->Edit->Left, 18);
  EXPECT_EQ(scaled->Edit->Width, 354);
  EXPECT_EQ(scaled->CancelButton->Left, 200);
  EXPECT_TRUE(scaled->Edit->Password);
  // Puts the scale back so that later tests do not lay out their dialogs at 144 DPI.
  SetScreenLogicalDpi(0);
  InitScreenScale();
}

TEST_F(TLvxDialogsTest, TheOpenCheckAsksForTheShowsProject) {
  TTempFolder folder;
  std::ofstream(folder.Posix("show.lvx")) << "[main]\nopt_usepass=1\nopt_pass=Secret\n";
  TOwned<TLvxShowLocator> locator =
      MakeOwned<TLvxShowLocator>(CreateMappedAccessor().release(), folder.Program(u"show.lvx"), true);
  // Each literal becomes a string of its own, so the comparison with "Secret" below compares text
  // and not pointers.
  for (const std::u16string typed : {u"Secret", u"Secret!"}) {
    SetDialogResponder([&](HWND, int round) {
      if (round > 0) return false;
      Type(typed);
      Press(VK_RETURN);
      return true;
    });
    // The sense is the reverse of CheckShowAccess: true lets the show open.
    EXPECT_EQ(AllowShowAccess(nullptr, locator.get()), typed == u"Secret");
  }
}

// ---- the print dialog ------------------------------------------------------------------------------

class TLvxPrintDialogTest : public TLvxDialogsTest {
protected:
  // The files are written before the frame is loaded from one of them. The JPEG bytes also stay in
  // memory, so that a saved copy can be compared with them byte for byte.
  void SetUp() override {
    TLvxDialogsTest::SetUp();
    PrintUseFileDestinations({{"Office", Folder.Posix("page.pwg"), 2540, 5080, true}});
    WriteBytes(Folder.Posix("frame.bmp"), Bmp24(64, 48));  // a landscape frame
    Jpeg = EncodeJpeg(30, 40);
    WriteBytes(Folder.Posix("tall.jpg"), Jpeg);
    WriteBytes(Folder.Posix("square.bmp"), Bmp24(20, 20));
    Frame.reset(LoadImageFromFile(Folder.Program(u"frame.bmp")));
  }
  // The frame and the locator go first, while the folder with their files still exists, and the
  // printer list is put back before the base class finishes.
  void TearDown() override {
    Frame.reset();
    Locator.reset();
    PrintUseCupsDestinations();
    TLvxDialogsTest::TearDown();
  }
  // The show: slide 1 with a JPEG, slide 2 with a BMP, slide 3 without a picture.
  void MakeShow(const std::string& mainExtra) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the locator opens it. The extra text lands in [main] because it comes before the first
    // slide section.
    std::ofstream(Folder.Posix("show.lvx"))
        << "[main]\n" << mainExtra << "\n[slide1]\npicture=" << Utf16ToUtf8(Folder.Program(u"tall.jpg"))
        << "\n[slide2]\npicture=" << Utf16ToUtf8(Folder.Program(u"square.bmp")) << "\n[slide3]\n";
    Locator = MakeOwned<TLvxShowLocator>(CreateMappedAccessor().release(), Folder.Program(u"show.lvx"), true);
    // A failed assertion leaves only this helper; the calling test would go on.
    ASSERT_NE(Locator->Project(), nullptr);
  }
  // Answers the print dialog with the check box set as asked and a click on the button of
  // that text; the save dialog with the name (empty: cancel) after noting what it proposed.
  void Answer(const std::u16string& button, bool mainOnly, const std::u16string& saveAs = u"") {
    // The strings are captured by copy because the responder runs long after this call has
    // returned, when temporary arguments are gone.
    SetDialogResponder([=, this](HWND dialog, int round) {
      if (WindowText(dialog) == u"Save As") {
        if (round > 0) return false;
        Proposed = DialogItemText(dialog, IDC_FILE_NAME);
        if (saveAs.empty()) {
          Press(VK_ESCAPE);
          return true;
        }
        // The proposed name is noted first and then cleared, so that the typed name replaces it
        // instead of being added to it.
        SetWindowTextW(GetDlgItem(dialog, IDC_FILE_NAME), u"");
        SetFocus(GetDlgItem(dialog, IDC_FILE_NAME));
        Type(saveAs);
        Press(VK_RETURN);
        return true;
      }
      // Counts every request of the print dialog, including the one that gives up, so a count of 2
      // shows that the dialog stayed open after the button.
      ++PrintRounds;
      if (round > 0) return false;  // still open after the button: cancelled
      DialogTitle = WindowText(dialog);
      HWND check = ChildWithText(dialog, CheckText);
      // A click toggles the box, so this relies on it being unchecked when the dialog opens.
      if (mainOnly && check) Click(check);
      HWND b = ChildWithText(dialog, button);
      // Looked up before the button is clicked, since the click may close the dialog.
      HasSave = ChildWithText(dialog, u"Save") != nullptr;
      if (b) Click(b);
      return true;
    });
  }
  // The slide index counts from 0, and -1 stands for no slide. The provider is declared before the
  // dialog and so outlives it, as the dialog calls back into it through the pointer. The result is
  // 1 for a finished job and IDCANCEL for a dialog that was given up.
  INT_PTR Run(int32_t slideIndex) {
    TCallBackClass provider(Locator.get(), Frame.get(), slideIndex);
    auto dialog = MakeOwned<TLvxPrintDialog>(Locator->Project(), &TCallBackClass::Callback, &provider);
    return dialog->ShowModal(nullptr);
  }
  std::vector<TRasterPage> Printed() { return ReadPwgRaster(Folder.Posix("page.pwg")); }

  TTempFolder Folder;
  std::vector<uint8_t> Jpeg;
  TOwned<TImage> Frame;
  TOwned<TLvxShowLocator> Locator;
  // The caption by which the check box is found. A test whose project renames the box must change
  // this too, or the box is never clicked.
  std::u16string CheckText = u"Only Main Image";
  std::u16string Proposed, DialogTitle;
  bool HasSave = false;
  int PrintRounds = 0;
};

TEST_F(TLvxPrintDialogTest, PrintsTheFrameOrTheMainPictureInItsOrientation) {
  MakeShow("");
  struct TCase {
    const char* What;
    int32_t Slide;
    bool MainOnly;
    TPrinterOrientation Orientation;
  };
  // The frame is 64 by 48 and prints landscape, the JPEG is 30 by 40 and prints portrait. The 20
  // by 20 picture shows that equal sides count as portrait.
  const TCase cases[] = {
      {"the frame, wider than high", 0, false, TPrinterOrientation::Landscape},
      {"a tall main picture", 0, true, TPrinterOrientation::Portrait},
      {"a square main picture", 1, true, TPrinterOrientation::Portrait},
      {"no main picture: the frame", 2, true, TPrinterOrientation::Landscape},
      {"no slide: the frame", -1, true, TPrinterOrientation::Landscape},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Without this, a case that printed nothing would read the page of the case before it.
    std::filesystem::remove(Folder.Posix("page.pwg"));
    // Starts from the opposite orientation, so the check below passes only if the dialog really
    // set it.
    GlobalPrinter()->SetOrientation(c.Orientation == TPrinterOrientation::Portrait ? TPrinterOrientation::Landscape
                                                                                   : TPrinterOrientation::Portrait);
    Answer(u"Print", c.MainOnly);
    EXPECT_EQ(Run(c.Slide), 1);
    EXPECT_EQ(GlobalPrinter()->GetOrientation(), c.Orientation);
    const auto pages = Printed();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Width > pages[0].Height, c.Orientation == TPrinterOrientation::Landscape);
  }
  EXPECT_EQ(DialogTitle, u"Print");
  EXPECT_FALSE(HasSave);  // no CanRestore
}

TEST_F(TLvxPrintDialogTest, ChangePrinterShowsTheSetUpAndKeepsTheDialogOpen) {
  MakeShow("");
  // The print dialog is the first to ask, so its handle is kept and any other handle must be the
  // printer set-up.
  HWND ours = nullptr;
  int setUps = 0;
  SetDialogResponder([&](HWND dialog, int round) {
    if (!ours) ours = dialog;
    if (dialog != ours) {  // the printer set-up, cancelled
      ++setUps;
      if (round > 0) return false;
      Press(VK_ESCAPE);
      return true;
    }
    // Round 0 opens the set-up and round 1 prints. A second round can happen only if the print
    // dialog survived the cancelled set-up.
    if (round > 1) return false;
    Click(ChildWithText(dialog, round == 0 ? u"Change Printer" : u"Print"));
    return true;
  });
  EXPECT_EQ(Run(0), 1);
  EXPECT_EQ(setUps, 1);
  EXPECT_EQ(Printed().size(), 1u);
}

TEST_F(TLvxPrintDialogTest, NothingToPrintEndsTheDialogWithoutAPage) {
  MakeShow("");
  // Slide 3 has no picture, so with the frame gone as well neither source is left. The dialog
  // still ends with 1, but no output file appears.
  Frame.reset();
  Answer(u"Print", false);
  EXPECT_EQ(Run(2), 1);
  EXPECT_FALSE(std::filesystem::exists(Folder.Posix("page.pwg")));
}

TEST_F(TLvxPrintDialogTest, SavesTheSourceFileOrTheFrame) {
  MakeShow("CanRestore=1\nopt_lng_print_button7=Nur das Hauptbild");
  CheckText = u"Nur das Hauptbild";
  // a JPEG main picture: its bytes under its own name
  Answer(u"Save", true, Folder.Program(u"copy.jpg"));
  EXPECT_EQ(Run(0), 1);
  EXPECT_TRUE(HasSave);
  // Keeps the part after the last backslash. Without a backslash, rfind gives npos and adding 1
  // wraps to 0, which leaves the whole name.
  EXPECT_EQ(Proposed.substr(Proposed.rfind(u'\\') + 1), u"tall.jpg");
  std::ifstream saved(Folder.Posix("copy.jpg"), std::ios::binary);
  // Equal bytes show that the source file was copied and not encoded again.
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(saved), {}), Jpeg);
  // another format: a BMP under the name with ".bmp"
  Answer(u"Save", true, Folder.Program(u"pic"));
  EXPECT_EQ(Run(1), 1);
  EXPECT_EQ(Proposed.substr(Proposed.rfind(u'\\') + 1), u"square.bmp");
  TOwned<TImage> back(LoadImageFromFile(Folder.Program(u"pic.bmp")));
  ASSERT_NE(back, nullptr);
  // A width of 20 tells the slide's picture from the frame, which is 64 wide.
  EXPECT_EQ(back->Width(), 20);
  // the frame of the third slide is proposed as Slide3.bmp
  Answer(u"Save", false, Folder.Program(u"frame3.bmp"));
  EXPECT_EQ(Run(2), 1);
  EXPECT_EQ(Proposed, u"Slide3.bmp");
  TOwned<TImage> frame(LoadImageFromFile(Folder.Program(u"frame3.bmp")));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Width(), 64);
  // a cancelled save of the source file keeps the print dialog open
  PrintRounds = 0;
  Answer(u"Save", true);
  EXPECT_EQ(Run(0), IDCANCEL);
  // Round 0 clicked Save and the save dialog was cancelled; round 1 found the print dialog still
  // open and gave up, hence IDCANCEL.
  EXPECT_EQ(PrintRounds, 2);
}

TEST_F(TLvxPrintDialogTest, AFailedSaveSaysSoAndKeepsTheDialogOpen) {
  MakeShow("CanRestore=1");
  const std::u16string path = Folder.Program(u"missing\\x.bmp");  // a folder that is not there
  Answer(u"Save", false, path);
  EXPECT_EQ(Run(0), IDCANCEL);  // still open when the responder gave up
  const auto boxes = RecordedMessageBoxes();
  // Exactly one box, so the failure is reported once and giving up afterwards adds nothing.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Can`t Save File:\r" + Utf16ToUtf8(path));
  EXPECT_EQ(boxes[0].Caption, "Slideshow Error");
}

}  // namespace

// The save and print dialogs on the null backend, answered by the dialog responder.
#include "fixtures/UserFixture.h"

#include "Platform/Print/PrintDialog.h"
#include "Platform/Print/PrintTesting.h"
#include "Platform/User/UserDialogWriter.h"
#include "Platform/User/UserFileDialogs.h"
#include "Platform/User/UserMessageBox.h"
#include "ZoDir/Win32/portPrinters.h"
#include "ZoDir/Win32/winDlgs.h"
#include "ZoDir/Win32/winFileAPI.h"
#include "tests/fixtures/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Installs a responder and puts the previous one back on destruction, so nested ones unwind in
// order. Declare it after the locals that its function captures, so that it goes before they do.
struct TResponder {
  explicit TResponder(TDialogResponder r) { FPrev = SetDialogResponder(std::move(r)); }
  ~TResponder() { SetDialogResponder(std::move(FPrev)); }
  TDialogResponder FPrev;
};
// Does the same for message boxes, which have a responder of their own; its return value is the
// button pressed.
struct TBoxResponder {
  explicit TBoxResponder(TMessageBoxResponder r) { FPrev = SetMessageBoxResponder(std::move(r)); }
  ~TBoxResponder() { SetMessageBoxResponder(std::move(FPrev)); }
  TMessageBoxResponder FPrev;
};
// Sends the characters to whichever window has the focus, so the caller sets that first.
void Type(const std::u16string& text) {
  for (char16_t c : text) InjectChar(c);
}
void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}
// Returns the entries in the order shown. LB_GETTEXT is told no buffer size, so entries must stay
// below 300 characters.
std::vector<std::u16string> ListItems(HWND dialog, int id) {
  std::vector<std::u16string> out;
  HWND list = GetDlgItem(dialog, id);
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char16_t buffer[300] = {};
    SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
    out.push_back(buffer);
  }
  return out;
}
// Replaces the name field's text and presses Enter.
void EnterName(HWND dialog, const std::u16string& name) {
  // Emptied first, because the dialog may have filled in a name that the typed characters would
  // mix with.
  SetWindowTextW(GetDlgItem(dialog, IDC_FILE_NAME), u"");
  SetFocus(GetDlgItem(dialog, IDC_FILE_NAME));
  Type(name);
  Press(VK_RETURN);
}

class SaveDialogTest : public TUserTest {
protected:
  void SetUp() override {
    TUserTest::SetUp();
    // The two extensions test the filter, the name with a leading dot tests hiding, and the last
    // file also creates the folder to enter.
    Folder.WriteFile("a.jpg", "x");
    Folder.WriteFile("b.png", "x");
    Folder.WriteFile(".hidden.jpg", "x");
    Folder.WriteFile("sub/c.jpg", "x");
  }
  TTempFolder Folder;
};

TEST(FileDialogOptions, MapToTheShellsFlagsAndFiltersSplitIntoTypes) {
  auto d = MakeOwned<TSaveDialog>();
  EXPECT_EQ(d->Options, FileDialogOption(ofHideReadOnly) | FileDialogOption(ofEnableSizing));
  // Neither default option has a counterpart among the shell's flags, while the older flags below
  // do have a bit for sizing.
  EXPECT_EQ(FileDialogOptionsToFos(d->Options), 0u);
  EXPECT_EQ(FileDialogOptionsToFos(d->Options | FileDialogOption(ofOverwritePrompt)), DWORD(FOS_OVERWRITEPROMPT));
  EXPECT_EQ(FileDialogOptionsToFos(FileDialogOption(ofExtensionDifferent)), DWORD(FOS_STRICTFILETYPES));
  EXPECT_EQ(FileDialogOptionsToOfn(FileDialogOption(ofEnableSizing)), 0x800000u);
  const auto two = SplitFileFilter(u"Pictures|*.jpg;*.png|All|*.*");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].Name, u"All");
  EXPECT_EQ(two[1].Pattern, u"*.*");
  // A filter without a separator yields one type whose text is the name and whose pattern stays
  // empty.
  const auto one = SplitFileFilter(u"*.jpg");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Name, u"*.jpg");
  EXPECT_EQ(one[0].Pattern, u"");
  // Matching ignores case and the space after a semicolon, but covers the whole name, so "jpeg"
  // does not pass for "jpg".
  EXPECT_TRUE(MatchesFilePattern(u"A.JPG", u"*.png; *.jpg"));
  EXPECT_FALSE(MatchesFilePattern(u"a.jpeg", u"*.jpg"));
}

TEST_F(SaveDialogTest, ABareNameGetsTheDefaultExtensionInTheFolderShown) {
  // Remembered because browsing must not leave the process in another current folder.
  const WideString before = GetCurrentDir(true);
  auto d = MakeOwned<TSaveDialog>();
  d->InitialDir = Folder.Program();
  d->DefaultExt = u"jpg";
  d->Filter = u"*.jpg";  // one part: its name is a wildcard, so it filters
  std::vector<std::u16string> shown;
  TResponder r([&](HWND dialog, int round) {
    if (round > 0) return false;
    // Read before the name is entered, since Enter closes the dialog.
    shown = ListItems(dialog, IDC_FILE_LIST);
    EnterName(dialog, u"shot");
    return true;
  });
  ASSERT_TRUE(d->Execute());
  // Folders are listed whatever the filter says; b.png fails the filter, and the hidden file is
  // left out because showing it was not asked for.
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"[..]", u"[sub]", u"a.jpg"}));
  // The default extension is given without a dot, which is added: "shot" becomes "shot.jpg".
  EXPECT_EQ(d->FileName, Folder.Program(u"shot.jpg"));
  ASSERT_EQ(d->Files->Count(), 1);
  EXPECT_EQ(d->Files->Get(0), d->FileName);
  EXPECT_EQ(GetCurrentDir(true), before);
}

TEST_F(SaveDialogTest, FoldersAreEnteredAndHiddenFilesShownOnRequest) {
  auto d = MakeOwned<TSaveDialog>();
  d->FileName = Folder.Program(u"start.png");  // its folder is the start
  d->Options |= FileDialogOption(ofForceShowHidden);
  std::vector<std::u16string> top, inside;
  TResponder r([&](HWND dialog, int round) {
    if (round == 0) {
      top = ListItems(dialog, IDC_FILE_LIST);
      // The field shows only the last part of the path, as the folder part chose the starting
      // folder.
      EXPECT_EQ(DialogItemText(dialog, IDC_FILE_NAME), u"start.png");
      // The name of a folder opens it and keeps the dialog running, so the next round lists its
      // contents.
      EnterName(dialog, u"sub");
      return true;
    }
    if (round == 1) {
      inside = ListItems(dialog, IDC_FILE_LIST);
      EnterName(dialog, u"d.jpg");
      return true;
    }
    return false;
  });
  ASSERT_TRUE(d->Execute());
  EXPECT_NE(std::find(top.begin(), top.end(), u".hidden.jpg"), top.end());
  EXPECT_EQ(inside, (std::vector<std::u16string>{u"[..]", u"c.jpg"}));
  EXPECT_EQ(d->FileName, Folder.Program(u"sub\\d.jpg"));
}

TEST_F(SaveDialogTest, PromptsAndPathChecksKeepTheDialogOpen) {
  auto d = MakeOwned<TSaveDialog>();
  d->InitialDir = Folder.Program();
  d->Options |= FileDialogOption(ofOverwritePrompt) | FileDialogOption(ofPathMustExist);
  std::vector<std::string> boxes;
  int answer = IDNO;
  // Takes answer by reference, so a later round can change the reply.
  TBoxResponder box([&](const TMessageBoxRecord& m) {
    boxes.push_back(m.Text);
    return answer;
  });
  TResponder r([&](HWND dialog, int round) {
    switch (round) {
      // The first box is answered with No and the second reports the missing folder; both leave
      // the dialog open for another name. Only the third, answered with Yes, lets it close, which
      // makes three boxes in all.
      case 0: EnterName(dialog, u"a.jpg"); return true;           // exists: "No" keeps it open
      case 1: EnterName(dialog, u"gone\\x.jpg"); return true;     // no such folder
      // The answer changes before the name is entered, because Enter brings up the question.
      case 2: answer = IDYES; EnterName(dialog, u"a.jpg"); return true;
      default: return false;
    }
  });
  ASSERT_TRUE(d->Execute());
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("already exists"), std::string::npos);
  EXPECT_NE(boxes[1].find("does not exist"), std::string::npos);
  EXPECT_EQ(d->FileName, Folder.Program(u"a.jpg"));
}

TEST_F(SaveDialogTest, CancelChangesNothingTheCallerReads) {
  const WideString before = GetCurrentDir(true);
  auto d = MakeOwned<TSaveDialog>();
  d->FileName = u"keep.jpg";
  d->InitialDir = Folder.Program(u"missing");  // no such folder: the step is skipped
  TResponder r([&](HWND, int round) {
    if (round == 0) Press(VK_ESCAPE);
    return round == 0;
  });
  EXPECT_FALSE(d->Execute());
  // The name set beforehand survives, and the list of chosen files stays empty, so a caller may go
  // on using its old value.
  EXPECT_EQ(d->FileName, u"keep.jpg");
  EXPECT_EQ(d->Files->Count(), 0);
  EXPECT_EQ(GetCurrentDir(true), before);
}

class PrintDialogTest : public TUserTest {
protected:
  void SetUp() override {
    TUserTest::SetUp();
    PrintUseFileDestinations({{"Office", Folder.Posix("office.pwg"), 2540, 5080, true},
                              {"Lab", Folder.Posix("lab.pwg"), 2540, 2540, false}});
    // The record of boxes is shared by the whole process; entries from earlier tests would upset
    // the counts.
    ClearRecordedMessageBoxes();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, with the base class last.
    PrintUseCupsDestinations();
    TUserTest::TearDown();
  }
  TTempFolder Folder;
};

TEST_F(PrintDialogTest, NoPrinterAndNoWarningAsked) {
  PrintUseFileDestinations({});
  auto d = MakeOwned<TPrintDialog>();
  EXPECT_FALSE(d->Execute());
  EXPECT_TRUE(RecordedMessageBoxes().empty());
  // With no box shown, the extended error is what tells a missing printer from a cancelled dialog.
  EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
  // Only now does the failure show a box; the result is false as before.
  d->Options = 8;  // warning
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
}

TEST_F(PrintDialogTest, ChoosesPrinterCopiesAndOrientationAndSitsOverItsOwner) {
  // One monitor of known size keeps the expected position independent of the machine, with room
  // enough that centring needs no correction.
  SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
  TRecordingClass cls(u"PrintOwner");
  HWND owner = cls.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 1000, 700});
  ASSERT_TRUE(owner);
  RECT placed{}, native{};
  bool mapped = false;
  HWND underPoint = nullptr, shown = nullptr;
  std::vector<std::u16string> printers;
  TResponder r([&](HWND dialog, int round) {
    if (round > 0) return false;
    shown = dialog;
    GetWindowRect(dialog, &placed);
    // Fetches the rectangle and mapped state of the native window, so both can be compared with
    // what GetWindowRect reports.
    ReadNativeWindow(dialog, native, mapped);
    // Two pixels inside the expected corner at (350, 200).
    underPoint = WindowFromPoint(POINT{352, 202});
    printers = ListItems(dialog, IDC_PRINT_PRINTERS);
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_PRINT_PRINTERS), LB_GETCURSEL, 0, 0), 0);  // the default
    // Entry 1 is Lab, so the choice differs from the default and its effect can be seen on the
    // printer.
    SendMessageW(GetDlgItem(dialog, IDC_PRINT_PRINTERS), LB_SETCURSEL, 1, 0);
    SetWindowTextW(GetDlgItem(dialog, IDC_PRINT_COPIES), u"3");
    SendMessageW(GetDlgItem(dialog, IDC_PRINT_LANDSCAPE), BM_SETCHECK, BST_CHECKED, 0);
    // Enter is pressed in a plain field, so it reaches the default button.
    SetFocus(GetDlgItem(dialog, IDC_PRINT_COPIES));
    Press(VK_RETURN);
    return true;
  });
  auto d = MakeOwned<TPrintDialog>(owner);
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(printers, (std::vector<std::u16string>{u"Office", u"Lab"}));
  // A 400 x 300 dialog over a 900 x 600 owner at (100, 100): the native window is mapped there
  // and the screen point just inside its corner finds it.
  EXPECT_EQ(placed, (RECT{350, 200, 750, 500}));
  EXPECT_EQ(native, (RECT{350, 200, 750, 500}));
  EXPECT_TRUE(mapped);
  // A child control may cover that point, so either the dialog or one of its children counts.
  EXPECT_TRUE(underPoint && (underPoint == shown || IsChild(shown, underPoint)));
  EXPECT_EQ(d->Copies, 3);
  // The dialog writes the choices to the process-wide printer, so they are checked there as well
  // as in the dialog object.
  TPrinter* printer = GlobalPrinter();
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  printer->GetPrinterInfo(device, driver, port, mode);
  EXPECT_EQ(device, "Lab");
  EXPECT_EQ(printer->GetCopies(), 3);
  EXPECT_EQ(printer->GetOrientation(), TPrinterOrientation::Landscape);
  // Lab's page is square, so landscape does not change its width.
  EXPECT_EQ(printer->PageWidth(), 300);  // a one-inch square

  // Cancel: nothing changes.
  TResponder cancel([&](HWND, int round) {
    if (round == 0) Press(VK_ESCAPE);
    return round == 0;
  });
  // Differs from the 3 chosen before, so a cancelled dialog that wrote its fields back would be
  // noticed.
  d->Copies = 7;
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(d->Copies, 7);
  printer->GetPrinterInfo(device, driver, port, mode);
  EXPECT_EQ(device, "Lab");
}

}  // namespace

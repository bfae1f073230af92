/*
 * Builds dialogs from item objects and checks both the template bytes they write and how they
 * behave when shown. Items join their dialog when constructed and leave it when freed, and their
 * order there is the order in the template and of the Tab key. ShowModal runs the dialog while a
 * responder injects keys and clicks round by round; typed text and check states are then read from
 * the item objects, after the windows are gone. The responder and the screen scale are
 * process-wide, so the fixture resets them after each test.
 */
#include "ZoDir/Win32/winCustomDialog.h"
#include "ZoDir/Win32/winScreenScale.h"

#include "fixtures/UserFixture.h"

#include <cstring>
#include <string>

namespace {

class TCustomDialogTest : public TUserTest {
protected:
  // The responders capture locals of the test by reference, so the last one must not outlive it.
  // The scale is computed after the base class has finished, from the screen as that leaves it.
  void TearDown() override {
    SetDialogResponder(nullptr);
    TUserTest::TearDown();
    InitScreenScale();
  }
};

// Assembles little-endian values byte by byte, which works at any alignment and on any host.
uint32_t Dword(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Copies the bytes out, because the stream is freed on return.
std::vector<uint8_t> TemplateOf(TDialog& d) {
  TOwned<TDialogStream> s = MakeOwned<TDialogStream>();
  d.WriteTemplate(*s);
  return std::vector<uint8_t>(s->Data(), s->Data() + s->GetSize());
}

void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

// Clicks two pixels inside the corner, in screen coordinates, so that the click lands on the
// control itself.
void ClickOn(HWND wnd) {
  RECT r;
  GetWindowRect(wnd, &r);
  InjectMouseButton(0, true, r.left + 2, r.top + 2);
  InjectMouseButton(0, false, r.left + 2, r.top + 2);
}

// The password dialog of the player in small: a label, a password edit, a check box and the
// two buttons.
struct TPasswordDialog {
  // Must stay the first member: members are initialised in order, and each item needs the dialog.
  // The order also numbers the items: label 0, edit 1, check box 2, OK 3, Cancel 4.
  TOwned<TDialog> Dialog = MakeOwned<TDialog>();
  TDialogStatic* Label = new TDialogStatic(Dialog.get());
  TDialogEdit* Edit = new TDialogEdit(Dialog.get());
  TDialogCheckBox* Check = new TDialogCheckBox(Dialog.get());
  TDialogButton* Ok = new TDialogButton(Dialog.get());
  TDialogButton* Cancel = new TDialogButton(Dialog.get());
  TPasswordDialog() {
    Dialog->Text = u"Password";
    Dialog->Width = 300;
    Dialog->Height = 120;
    Label->Text = u"Name";
    Label->Left = Label->Top = 8;
    Edit->Password = true;
    Edit->Left = 8;
    Edit->Top = 24;
    Edit->Width = 200;
    Edit->Id = 5;
    Check->Text = u"Remember";
    Check->Left = 8;
    Check->Top = 50;
    Check->Id = 6;
    Ok->Text = u"OK";
    Ok->Id = IDOK;
    Ok->Default = true;
    Ok->Left = 100;
    Ok->Top = 90;
    Cancel->Text = u"Cancel";
    Cancel->Id = IDCANCEL;
    Cancel->Left = 160;
    Cancel->Top = 90;
  }
};

TEST_F(TCustomDialogTest, ScaleAndFontSizeFollowTheScreenDpi) {
  struct TCase {
    int Dpi;
    int Scaled75;
    uint16_t FontSize;
  };
  // 75 * 120 / 96 = 93.75 becomes 94, while 75 * 144 / 96 = 112.5 becomes 112, so the half is not
  // rounded up. The font size does not follow the ratio: at 120 dpi it is 9, although 8 * 1.25 is
  // 10.
  for (const TCase c : {TCase{96, 75, 8}, TCase{120, 94, 9}, TCase{144, 112, 12}}) {
    SetScreenLogicalDpi(c.Dpi);
    // Has to follow the change of DPI, as the scale is worked out here.
    InitScreenScale();
    EXPECT_EQ(GetScreenDpiX(), c.Dpi);
    EXPECT_EQ(ScaleByDPI(75), c.Scaled75) << c.Dpi;
    EXPECT_EQ(ScaleWordByDPI(75), c.Scaled75) << c.Dpi;
    TOwned<TDialog> d = MakeOwned<TDialog>();
    d->Text = u"T";
    const auto bytes = TemplateOf(*d);
    // header 18, menu and class 4, title "T" and its end 4: the point size
    EXPECT_EQ(Word(&bytes[26]), c.FontSize) << c.Dpi;
  }
}

TEST_F(TCustomDialogTest, TemplateBytesHaveTheDocumentedLayout) {
  TPasswordDialog p;
  // p.Check dangles from here on, so only the other items may be used.
  FreeObject(p.Check);  // removes itself: a static, an edit and two buttons
  EXPECT_EQ(p.Dialog->ItemCount(), 4);
  p.Dialog->Left = 10;
  p.Dialog->Top = 20;
  const auto bytes = TemplateOf(*p.Dialog);
  EXPECT_EQ(Dword(&bytes[0]), 0x94C809C5u);
  EXPECT_EQ(Dword(&bytes[4]), 0u);
  EXPECT_EQ(Word(&bytes[8]), 4);
  EXPECT_EQ(Word(&bytes[10]), 10);
  EXPECT_EQ(Word(&bytes[12]), 20);
  EXPECT_EQ(Word(&bytes[14]), 300);
  EXPECT_EQ(Word(&bytes[16]), 120);
  // Zero words here mean that the dialog has no menu and uses the standard dialog class.
  EXPECT_EQ(Word(&bytes[18]), 0);
  EXPECT_EQ(Word(&bytes[20]), 0);
  // "Password" 16 + 2 bytes from 22; the point size at 40; the face from 42
  EXPECT_EQ(Word(&bytes[40]), 8);
  const std::u16string face = u"MS Shell Dlg 2";
  // The face takes 14 characters and an end, 30 bytes from 42. That reaches 72, already a multiple
  // of 4, so the first item follows without padding.
  for (size_t i = 0; i < face.size(); ++i) EXPECT_EQ(Word(&bytes[42 + 2 * i]), face[i]);
  // the static at 72: style, no tab stop, class 0xFFFF 0x0082
  EXPECT_EQ(Dword(&bytes[72]), 0x50000000u);
  // 0xFFFF says that a number follows in place of a class name; 0x0082 is the static class.
  EXPECT_EQ(Word(&bytes[72 + 18]), 0xFFFF);
  EXPECT_EQ(Word(&bytes[72 + 20]), 0x0082);
  // 18 + 4 + "Name" 10 + 2 = 34 bytes: the edit starts at 108 (aligned from 106)
  EXPECT_EQ(bytes[106], 0);
  EXPECT_EQ(Dword(&bytes[108]), 0x50000000u | 0x10000u | 0x04800040u | ES_PASSWORD | ES_AUTOHSCROLL);
  EXPECT_EQ(Dword(&bytes[112]), uint32_t(WS_EX_CLIENTEDGE));
  EXPECT_EQ(Word(&bytes[108 + 16]), 5);  // id
  TDialogTemplate t;
  // Reading the bytes back also checks the padding between the items, which the parser has to skip
  // in the same way.
  ASSERT_TRUE(ReadDialogTemplate(bytes.data(), bytes.size(), t));
  ASSERT_EQ(t.Items.size(), 4u);
  EXPECT_EQ(t.Items[3].Style, 0x50010000u);  // Cancel: tab stop, BS_PUSHBUTTON
  EXPECT_EQ(t.Items[2].Style, 0x50010001u);  // OK: BS_DEFPUSHBUTTON
  // The fixture never sets a button size, so 50 x 14 are the defaults.
  EXPECT_EQ(t.Items[2].Cx, 50);
  EXPECT_EQ(t.Items[2].Cy, 14);
}

TEST_F(TCustomDialogTest, TextsEndAtTheirFirstNul) {
  TPasswordDialog p;
  // The explicit length keeps the zero inside the string. If the writer copied what follows it,
  // "word" would land where the reader expects the point size, and every later field would be
  // shifted.
  p.Dialog->Text = std::u16string(u"Pass\0word", 9);
  p.Label->Text = std::u16string(u"Na\0me", 5);
  const auto bytes = TemplateOf(*p.Dialog);
  TDialogTemplate t;
  ASSERT_TRUE(ReadDialogTemplate(bytes.data(), bytes.size(), t));
  EXPECT_EQ(t.Title, u"Pass");
  EXPECT_EQ(t.FaceName, u"MS Shell Dlg 2");
  ASSERT_EQ(t.Items.size(), 5u);
  EXPECT_EQ(t.Items[0].Text, u"Na");
  EXPECT_EQ(t.Items[1].Id, 5);  // nothing after the cut moved
  EXPECT_EQ(t.Items[2].Text, u"Remember");
}

TEST_F(TCustomDialogTest, TextAndCheckStateStayReadableAfterClose) {
  for (int placement : {0, 1, 2}) {
    TPasswordDialog p;
    p.Dialog->Placement = placement;
    p.Check->Checked = true;
    bool shownChecked = false;
    RECT client{};
    RECT editRect{};
    // The responder gets the dialog and a round number, and returns true when it has supplied
    // input. Input is split into rounds so that one batch takes effect before the next depends on
    // it.
    SetDialogResponder([&](HWND dlg, int round) {
      if (round == 0) {
        shownChecked = SendMessageW(GetDlgItem(dlg, 6), BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
        GetClientRect(dlg, &client);
        GetWindowRect(GetDlgItem(dlg, 5), &editRect);
        POINT o{0, 0};
        ClientToScreen(dlg, &o);
        // Window rectangles are in screen coordinates; subtracting the client origin makes them
        // relative to the dialog, as the item positions are.
        editRect = RECT{editRect.left - o.x, editRect.top - o.y, editRect.right - o.x, editRect.bottom - o.y};
        // The label takes no focus, so the edit is the first tab stop and receives the characters.
        // Tab then moves to the check box, which the next round toggles with Space.
        for (char16_t c : std::u16string(u"open sesame")) InjectChar(c);
        Press(VK_TAB);
        return true;
      }
      if (round == 1) {
        Press(VK_SPACE);  // unchecks
        return true;
      }
      if (round == 2) {
        // The focus is on the check box, so Enter goes to the default button and gives IDOK.
        Press(VK_RETURN);
        return true;
      }
      return false;
    });
    EXPECT_EQ(p.Dialog->ShowModal(nullptr), IDOK) << placement;
    EXPECT_TRUE(shownChecked) << placement;
    EXPECT_EQ(p.Edit->Text, u"open sesame");
    EXPECT_FALSE(p.Check->GetChecked());
    // The window is gone, so the text above was taken over before it was destroyed.
    EXPECT_EQ(p.Edit->Window, nullptr);
    EXPECT_EQ(p.Dialog->Result, IDOK);
    // the pixel layout replaced the dialog units
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 120);
    EXPECT_EQ(editRect.left, 8);
    EXPECT_EQ(editRect.top, 24);
    EXPECT_EQ(editRect.right - editRect.left, 200);
  }
}

TEST_F(TCustomDialogTest, MultiLineEditKeepsItsLinesWithItsBarsBesideTheText) {
  // Bit 1 asks for the vertical bar and bit 2 for the horizontal one; 3 asks for both.
  for (int bars : {0, 1, 2, 3}) {
    TOwned<TDialog> d = MakeOwned<TDialog>();
    d->Text = u"Notes";
    d->Width = 300;
    d->Height = 150;
    auto* edit = new TDialogEdit(d.get());
    edit->MultiLine = true;
    edit->ScrollBars = bars;
    edit->Text = u"one\r\ntwo";
    edit->Left = edit->Top = 8;
    edit->Width = 200;
    edit->Height = 80;
    edit->Id = 5;
    auto* ok = new TDialogButton(d.get());
    ok->Text = u"OK";
    ok->Id = IDOK;
    ok->Default = true;
    ok->Left = 8;
    ok->Top = 100;
    RECT client{};
    LRESULT lines = 0;
    SetDialogResponder([&](HWND dlg, int round) {
      if (round > 0) return false;
      HWND e = GetDlgItem(dlg, 5);
      GetClientRect(e, &client);
      lines = SendMessageW(e, EM_GETLINECOUNT, 0, 0);
      // "one", the line break and "two" make 3 + 2 + 3 = 8 characters, so this puts the caret at
      // the end and the typed mark is appended.
      SendMessageW(e, EM_SETSEL, 8, 8);
      InjectChar(u'!');
      Press(VK_RETURN);  // no ES_WANTRETURN: the default button
      return true;
    });
    EXPECT_EQ(d->ShowModal(nullptr), IDOK) << bars;
    EXPECT_EQ(edit->Text, u"one\r\ntwo!") << bars;
    EXPECT_EQ(lines, 2) << bars;
    // The vertical bar narrows the text area and the horizontal one lowers it; the control itself
    // stays 200 x 80.
    EXPECT_EQ(client.right, 200 - ((bars & 1) ? GetSystemMetrics(SM_CXVSCROLL) : 0)) << bars;
    EXPECT_EQ(client.bottom, 80 - ((bars & 2) ? GetSystemMetrics(SM_CYHSCROLL) : 0)) << bars;
  }
}

TEST_F(TCustomDialogTest, OnlyPushButtonsAndEnterOrEscapeEndTheDialog) {
  TPasswordDialog p;
  TDialogButton* zero = new TDialogButton(p.Dialog.get());  // id 0
  zero->Left = 220;
  zero->Top = 8;
  TDialogButton* seven = new TDialogButton(p.Dialog.get());
  seven->Id = 7;
  seven->Left = 220;
  seven->Top = 30;
  int clicks = 0;
  // A wrong sender would add 100, so a total of 1 proves both a single click and the right sender.
  zero->OnClick = [&](TCustomDialogItem* sender) { clicks += sender == zero ? 1 : 100; };
  std::vector<bool> openAfter;
  SetDialogResponder([&](HWND dlg, int round) {
    // Each round first notes whether the previous click left the dialog open. The clicks of rounds
    // 0 to 2 do; the one in round 3 ends it, so just three entries are collected.
    if (round > 0) openAfter.push_back(IsWindow(dlg) != FALSE);
    switch (round) {
      case 0: ClickOn(GetDlgItem(dlg, 6)); return true;   // the check box
      case 1: ClickOn(GetDlgItem(dlg, 5)); return true;   // the edit
      case 2: ClickOn(zero->Window); return true;         // a push button with id 0
      case 3: ClickOn(GetDlgItem(dlg, 7)); return true;
      default: return false;
    }
  });
  EXPECT_EQ(p.Dialog->ShowModal(nullptr), 7);
  EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(p.Check->GetChecked());  // the click on the check box toggled it

  struct TCase {
    UINT Key;
    INT_PTR Result;
  };
  // The same dialog object is shown again here, so it must be reusable after closing.
  for (const TCase c : {TCase{VK_RETURN, IDOK}, TCase{VK_ESCAPE, IDCANCEL}}) {
    SetDialogResponder([&](HWND, int round) {
      if (round == 0) Press(c.Key);
      return round == 0;
    });
    EXPECT_EQ(p.Dialog->ShowModal(nullptr), c.Result);
  }
}

TEST_F(TCustomDialogTest, PlacementOverTheOwnerStaysInTheOwnersWorkArea) {
  struct TCase {
    const char* Name;
    std::vector<TNullMonitor> Monitors;
    int OwnerLeft;
    int ExpectedLeft;
  };
  const TNullMonitor primary{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true};
  const TNullMonitor second{RECT{1920, 0, 3840, 1080}, RECT{1920, 0, 3840, 1040}, false};
  // Centring puts the dialog at the owner's left + (400 - 300) / 2. For 1800 that is 1850, whose
  // right edge 2150 passes 1920, so it moves back to 1920 - 300 = 1620. On the second monitor 2400
  // gives 2450, which fits, and 3700 gives 3750, held at 3840 - 300 = 3540. Limits taken from the
  // primary monitor would spoil the last two cases.
  const TCase cases[] = {
      {"past the right edge", {primary}, 1800, 1620},
      {"second monitor", {primary, second}, 2400, 2450},
      {"right edge of the second", {primary, second}, 3700, 3540},
  };
  TRecordingClass cls(u"DialogOwner");
  for (const TCase& c : cases) {
    SetNullMonitors(c.Monitors);
    HWND owner = cls.Create(WS_POPUP | WS_VISIBLE, RECT{c.OwnerLeft, 100, c.OwnerLeft + 400, 400});
    TPasswordDialog p;
    p.Dialog->Placement = 1;
    RECT placed{};
    SetDialogResponder([&](HWND dlg, int round) {
      if (round == 0) {
        GetWindowRect(dlg, &placed);
        Press(VK_ESCAPE);
      }
      return round == 0;
    });
    EXPECT_EQ(p.Dialog->ShowModal(owner), IDCANCEL) << c.Name;
    EXPECT_EQ(placed.left, c.ExpectedLeft) << c.Name;
    EXPECT_EQ(placed.top, 100 + (300 - 120) / 2) << c.Name;
    EXPECT_EQ(placed.right - placed.left, 300) << c.Name;
    DestroyWindow(owner);
  }
}

}  // namespace

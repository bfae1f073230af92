// Child windows, the control classes and the dialog manager on the null backend.
#include "fixtures/UserFixture.h"

#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/User/UserDialogs.h"
#include "fixtures/DialogTemplate.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TDialogsTest = TUserTest;

// The dialog procedure of the tests: ends on the push buttons' BN_CLICKED and records the
// edit text and check state it saw at that moment.
struct TProbe {
  TWndProcRecord Record{&TProbe::Proc, this};
  std::u16string Text;
  bool Checked = false;
  std::vector<UINT> Commands;
  bool SawInit = false;
  static LRESULT Proc(void* context, HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    auto* self = static_cast<TProbe*>(context);
    if (msg == WM_INITDIALOG) self->SawInit = true;
    if (msg != WM_COMMAND) return 0;
    self->Commands.push_back(UINT(wParam));
    if ((wParam >> 16) == BN_CLICKED && ((wParam & 0xFFFF) == IDOK || (wParam & 0xFFFF) == IDCANCEL)) {
      char16_t buf[64] = {};
      GetWindowTextW(GetDlgItem(dlg, 10), buf, 64);
      self->Text = buf;
      self->Checked = SendDlgItemMessageW(dlg, 11, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
      EndDialog(dlg, INT_PTR(wParam & 0xFFFF));
    }
    return 1;
  }
};

struct TResponderScope {
  explicit TResponderScope(TDialogResponder r) { FPrev = SetDialogResponder(std::move(r)); }
  ~TResponderScope() { SetDialogResponder(std::move(FPrev)); }
  TDialogResponder FPrev;
};

void Type(const std::u16string& text) {
  for (char16_t c : text) InjectChar(c);
}
void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

TEST_F(TDialogsTest, TemplateReaderReadsEveryFieldAndRefusesEveryCut) {
  const auto bytes = PasswordTemplate().Bytes();
  TDialogTemplate t;
  ASSERT_TRUE(ReadDialogTemplate(bytes.data(), bytes.size(), t));
  EXPECT_EQ(t.Title, u"Password");
  EXPECT_EQ(t.PointSize, 8);
  EXPECT_EQ(t.FaceName, u"MS Shell Dlg 2");
  ASSERT_EQ(t.Items.size(), 5u);
  EXPECT_EQ(t.Items[1].ClassName, u"Edit");
  EXPECT_EQ(t.Items[1].Id, 10);
  EXPECT_EQ(t.Items[1].Y, 15);
  EXPECT_EQ(t.Items[2].Text, u"Remember");
  EXPECT_EQ(t.Items[4].ClassName, u"Button");
  // Every shortened copy lacks a field or a string end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    EXPECT_FALSE(ReadDialogTemplate(cut.data(), cut.size(), t)) << n;
  }
  // An unknown class atom.
  auto bad = TTemplateBuilder(WS_POPUP, 0, 0, 10, 10, u"x").Item(0x99, 0, 0, 0, 1, 1, 1, u"").Bytes();
  EXPECT_FALSE(ReadDialogTemplate(bad.data(), bad.size(), t));
  EXPECT_EQ(DialogBoxIndirectParamW(GetModuleInstance(), bad.data(), bad.size(), nullptr, nullptr, 0), -1);
}

TEST_F(TDialogsTest, TypedTextTabSpaceAndEnterReachTheDialog) {
  TProbe probe;
  int seenFocus = -1;
  TResponderScope scope([&](HWND dlg, int round) {
    switch (round) {
      case 0:
        seenFocus = GetDlgCtrlID(GetFocus());
        Type(u"s3cr\u00E9t");
        Press(VK_BACK);
        Type(u"t");
        Press(VK_TAB);
        return true;
      case 1:
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 11));
        Press(VK_SPACE);  // the check box
        return true;
      case 2:
        Press(VK_RETURN);
        return true;
      default:
        return false;
    }
  });
  const auto bytes = PasswordTemplate().Bytes();
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), nullptr, &probe.Record, 0);
  EXPECT_EQ(r, IDOK);
  EXPECT_TRUE(probe.SawInit);
  EXPECT_EQ(seenFocus, 10);  // the first tab stop
  EXPECT_EQ(probe.Text, u"s3cr\u00E9t");
  EXPECT_TRUE(probe.Checked);
  // the check box told its click as well; Enter came from the default button
  EXPECT_NE(std::find(probe.Commands.begin(), probe.Commands.end(), WPARAM(11)), probe.Commands.end());
  EXPECT_EQ(probe.Commands.back(), WPARAM(IDOK));
  EXPECT_EQ(FindWindowExA(nullptr, nullptr, "#32770", nullptr), nullptr);  // gone
}

TEST_F(TDialogsTest, EscapeCancelsAndAnUnansweredDialogCancelsWithALine) {
  TProbe probe;
  const auto bytes = PasswordTemplate().Bytes();
  {
    TResponderScope scope([&](HWND, int round) {
      if (round == 0) Press(VK_ESCAPE);
      return round == 0;
    });
    EXPECT_EQ(DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), nullptr, &probe.Record, 0), IDCANCEL);
    EXPECT_EQ(probe.Commands.back(), WPARAM(IDCANCEL));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), nullptr, nullptr, 0), IDCANCEL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Password"), std::string::npos);
}

TEST_F(TDialogsTest, ModalDialogDisablesItsOwnerAndClickEndsIt) {
  SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
  TRecordingClass cls(u"OwnerClass");
  HWND owner = cls.Create(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
  TProbe probe;
  bool ownerEnabled = true;
  RECT dlgRect{};
  TResponderScope scope([&](HWND dlg, int round) {
    if (round > 0) return false;
    ownerEnabled = IsWindowEnabled(owner);
    GetWindowRect(dlg, &dlgRect);
    RECT cancel;
    GetWindowRect(GetDlgItem(dlg, IDCANCEL), &cancel);
    EXPECT_EQ(WindowFromPoint(POINT{cancel.left + 2, cancel.top + 2}), GetDlgItem(dlg, IDCANCEL));
    InjectMouseButton(0, true, cancel.left + 2, cancel.top + 2);
    InjectMouseButton(0, false, cancel.left + 2, cancel.top + 2);
    return true;
  });
  const auto bytes = PasswordTemplate().Bytes();
  EXPECT_EQ(DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), owner, &probe.Record, 0), IDCANCEL);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // DS_CENTER: 200 x 80 dialog units of 8 pt at 96 DPI (6 x 13 base units) = 300 x 130 pixels
  EXPECT_EQ(dlgRect.right - dlgRect.left, 300);
  EXPECT_EQ(dlgRect.bottom - dlgRect.top, 130);
  EXPECT_EQ(dlgRect.left, (1920 - 300) / 2);
  EXPECT_EQ(dlgRect.top, (1040 - 130) / 2);
}

TEST_F(TDialogsTest, ChildrenKeepSiblingOrderForSearchHitsAndReparenting) {
  TRecordingClass cls(u"TreeClass");
  HWND top = cls.Create(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200});
  HWND a = CreateWindowExW(0, WC_STATIC, u"a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, WC_BUTTON, u"b", WS_CHILD | WS_VISIBLE, 30, 30, 50, 50, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(FindWindowExA(top, nullptr, nullptr, nullptr), a);
  EXPECT_EQ(FindWindowExA(top, a, nullptr, nullptr), b);
  EXPECT_EQ(FindWindowExA(top, b, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowExA(top, nullptr, "BUTTON", nullptr), b);
  EXPECT_EQ(FindWindowExA(top, nullptr, nullptr, "a"), a);
  // the overlap belongs to the front sibling; a hidden or disabled child is passed over
  const POINT overlap{40, 40};
  EXPECT_EQ(WindowFromPoint(overlap), a);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(overlap), b);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  EnableWindow(b, FALSE);
  EXPECT_EQ(WindowFromPoint(overlap), a);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(overlap), top);
  // reparenting: into another window (front of its children), then back to the desktop
  HWND other = cls.Create(WS_POPUP | WS_VISIBLE, RECT{300, 0, 500, 200});
  EXPECT_EQ(SetParent(a, other), top);
  EXPECT_EQ(GetParent(a), other);
  EXPECT_EQ(FindWindowExA(top, nullptr, nullptr, nullptr), b);
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 310);
  SetParent(a, nullptr);
  EXPECT_EQ(GetParent(a), nullptr);
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 310);
  EXPECT_FALSE(IsChild(other, a));
  DestroyWindow(a);
}

TEST_F(TDialogsTest, ControlsPaintAfterTheirParentAndMetricsAreFixed) {
  TRecordingClass cls(u"PaintClass");
  HWND top = cls.Create(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  HWND list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 10, 10, 60, 60, top, nullptr, nullptr, nullptr);
  for (const char16_t* s : {u"one", u"two", u"three"}) SendMessageW(list, LB_ADDSTRING, 0, LPARAM(reinterpret_cast<intptr_t>(s)));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  InjectMouseButton(0, true, 20, 10 + 13 + 2);  // the second item
  InjectMouseButton(0, false, 20, 10 + 13 + 2);
  PumpAll();
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  std::vector<WPARAM> commands;
  for (auto& m : cls.Messages())
    if (m.Msg == WM_COMMAND) commands.push_back(m.WParam >> 16);
  EXPECT_EQ(commands, std::vector<WPARAM>{LBN_SELCHANGE});
  // the list box's white face over the parent, its frame in the button shadow colour
  EXPECT_EQ(ReadWindowPixel(top, 40, 60), 0xFFFFFFu);
  EXPECT_EQ(ReadWindowPixel(top, 10, 60), 0xA0A0A0u);
  // a parent that paints all over its client area, children clipped or not: they stay on top
  cls.OnMessage = [&](HWND wnd, UINT msg, WPARAM, LPARAM, LRESULT& r) {
    if (msg != WM_PAINT || wnd != top) return false;
    HDC dc = GetDC(top);
    const RECT all{0, 0, 100, 100};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(top, dc);
    ValidateRect(wnd, nullptr);
    r = 0;
    return true;
  };
  SetWindowLongPtrW(top, GWL_STYLE, GetWindowLongPtrW(top, GWL_STYLE) | LONG_PTR(WS_CLIPCHILDREN));
  InvalidateRect(top, nullptr, TRUE);
  PumpAll();
  EXPECT_EQ(ReadWindowPixel(top, 5, 5), 0xFF0000u);
  EXPECT_EQ(ReadWindowPixel(top, 40, 60), 0xFFFFFFu);
  cls.OnMessage = nullptr;
  // a static's text in the window text colour, through the drawing layer
  HWND label = CreateWindowExW(0, WC_STATIC, u"Label", WS_CHILD | WS_VISIBLE, 0, 75, 100, 20, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(label);
  PumpAll();
  int dark = 0;
  for (int y = 75; y < 95; ++y)
    for (int x = 0; x < 60; ++x) dark += (ReadWindowPixel(top, x, y) & 0xFF) < 0x80 ? 1 : 0;
  EXPECT_GT(dark, 10);
  // a focused edit keeps its caret in view: at the end of a text wider than itself
  HWND edit = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 60, 20, top, nullptr, nullptr, nullptr);
  SetFocus(edit);
  for (char16_t c : std::u16string(u"a rather long text")) SendMessageW(edit, WM_CHAR, c, 0);
  PumpAll();
  EXPECT_EQ(ReadWindowPixel(top, 57, 10) & 0xFF, 0u);  // the caret bar, right before the margin
  EXPECT_EQ(ReadWindowPixel(top, 59, 10), 0x0078D7u);  // the focus frame, in the highlight colour
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
  EXPECT_EQ(GetSystemMetrics(SM_CXFIXEDFRAME), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CXSIZEFRAME), 4);
}

}  // namespace

// The multi-line edit and a child window's own scroll bars on the null backend, driven through
// injected input and the controls' messages. A face of fixed metrics (6 pixels a character,
// 13 a line) stands in for the dialog font, so the layout is known to the pixel.
#include "fixtures/UserFixture.h"

#include "Platform/User/UserControlText.h"
#include "Platform/User/UserDialogWriter.h"
#include "Platform/User/UserDialogs.h"
#include "Platform/User/UserScrollBars.h"

#include <string>
#include <vector>

namespace {

struct TDrawnLine {
  int X, Y;
  std::u16string Text;
};
std::vector<TDrawnLine> gDrawn;

const TControlTextFace kFixedFace{
    [](const std::u16string& line, std::vector<int>& xs) {
      xs.resize(line.size() + 1);
      for (size_t i = 0; i < xs.size(); ++i) xs[i] = int(i) * 6;
    },
    [] { return 13; },
    [](HWND, const RECT&, int x, int y, const std::u16string& text, DWORD) { gDrawn.push_back({x, y, text}); }};

class EditTest : public TUserTest {
protected:
  void SetUp() override {
    TUserTest::SetUp();
    FPrevFace = SetControlTextFace(&kFixedFace);
    gDrawn.clear();
    Parent = Cls.Create(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
    SetActiveWindow(Parent);
  }
  void TearDown() override {
    SetControlTextFace(FPrevFace);
    TUserTest::TearDown();
  }
  // An edit at (10, 10) of the parent; the text area is the client less 3, 2, 3, 2.
  HWND Edit(DWORD style, int width, int height, const char16_t* text = u"") {
    return CreateWindowExW(0, WC_EDIT, text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, Parent,
                           reinterpret_cast<void*>(uintptr_t(50)), GetModuleInstance(), nullptr);
  }
  std::u16string Text(HWND wnd) {
    char16_t buffer[256] = {};
    GetWindowTextW(wnd, buffer, 256);
    return buffer;
  }
  DWORD Caret(HWND wnd) {
    DWORD from = 0, to = 0;
    SendMessageW(wnd, EM_GETSEL, WPARAM(&from), LPARAM(&to));
    return to;
  }
  std::vector<LRESULT> LineStarts(HWND wnd) {
    std::vector<LRESULT> starts;
    const LRESULT n = SendMessageW(wnd, EM_GETLINECOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) starts.push_back(SendMessageW(wnd, EM_LINEINDEX, WPARAM(i), 0));
    return starts;
  }
  void Key(UINT vk, bool ctrl = false) {
    // the key state is read when the key is handled: Ctrl stays down until then
    if (ctrl) InjectKey(VK_CONTROL, true);
    InjectKey(vk, true);
    PumpAll();
    InjectKey(vk, false);
    if (ctrl) InjectKey(VK_CONTROL, false);
    PumpAll();
  }
  // A press and release at a point of a window (window coordinates), with a move between.
  void Click(HWND wnd, POINT at, POINT releaseAt) {
    RECT r;
    GetWindowRect(wnd, &r);
    InjectMouseButton(0, true, r.left + at.x, r.top + at.y);
    PumpAll();
    if (releaseAt.x != at.x || releaseAt.y != at.y) {
      InjectMouseMove(r.left + releaseAt.x, r.top + releaseAt.y);
      PumpAll();
    }
    InjectMouseButton(0, false, r.left + releaseAt.x, r.top + releaseAt.y);
    PumpAll();
    Clock.Advance(1000);  // no double click
  }
  static POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  TRecordingClass Cls{u"EditParent"};
  HWND Parent = nullptr;
  const TControlTextFace* FPrevFace = nullptr;
};

TEST_F(EditTest, LinesBreakAtCrLfAndWrapAtWordsOnlyWithoutHorizontalScrolling) {
  const std::u16string hard = u"one\r\ntwo\r\n\r\nfour";
  const std::u16string words = u"aaaa aaaa aaaa";  // 24 pixels a word, the text area 50 wide
  struct TCase {
    DWORD Style;
    std::u16string Text;
    std::vector<LRESULT> Starts;
  } cases[] = {
      {ES_MULTILINE | ES_AUTOHSCROLL, hard, {0, 5, 10, 12}},
      {ES_MULTILINE, hard, {0, 5, 10, 12}},
      {ES_MULTILINE, u"end\r\n", {0, 5}},
      {ES_MULTILINE, words, {0, 5, 10}},
      {ES_MULTILINE, u"aaaaaaaaaaaa", {0, 8}},  // no space: broken where it no longer fits
      {ES_MULTILINE | ES_AUTOHSCROLL, words, {0}},
      {ES_MULTILINE | WS_HSCROLL, words, {0}},
      {0, hard, {0}},
  };
  for (const auto& c : cases) {
    // made with the text, and given it afterwards
    HWND made = Edit(c.Style | ES_AUTOVSCROLL, 56, 100, c.Text.c_str());
    HWND given = Edit(c.Style | ES_AUTOVSCROLL, 56, 100);
    ASSERT_TRUE(made && given);
    SetWindowTextW(given, c.Text.c_str());
    for (HWND e : {made, given}) {
      EXPECT_EQ(LineStarts(e), c.Starts) << std::hex << c.Style << " " << c.Starts.size();
      EXPECT_EQ(Text(e), c.Text);  // the window text keeps its CR LF
      DestroyWindow(e);
    }
  }
}

TEST_F(EditTest, CaretMovesOverLinesKeepingItsColumnAndStepsOverLineBreaks) {
  HWND e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 200, 100, u"aaa\r\naa\r\naaaaa");
  SetFocus(e);
  struct TStep {
    DWORD From;
    UINT Key;
    bool Ctrl;
    DWORD To;
  } steps[] = {
      {2, VK_DOWN, false, 7},   {7, VK_DOWN, false, 11}, {11, VK_UP, false, 7}, {7, VK_UP, false, 2},
      {3, VK_RIGHT, false, 5},  {5, VK_LEFT, false, 3},  {7, VK_HOME, false, 5}, {5, VK_END, false, 7},
      {0, VK_END, true, 14},    {14, VK_HOME, true, 0},  {12, VK_DOWN, false, 12}, {1, VK_UP, false, 1},
  };
  for (const auto& s : steps) {
    SendMessageW(e, EM_SETSEL, s.From, s.From);
    Key(s.Key, s.Ctrl);
    EXPECT_EQ(Caret(e), s.To) << s.From << " key " << s.Key;
  }
  // from the end of the first line down through the short line, the column is kept
  SendMessageW(e, EM_SETSEL, 3, 3);
  Key(VK_DOWN);
  EXPECT_EQ(Caret(e), 7u);
  Key(VK_DOWN);
  EXPECT_EQ(Caret(e), 12u);
  // a line break goes as one with Backspace or Delete
  SendMessageW(e, EM_SETSEL, 5, 5);
  InjectChar(u'\b');
  PumpAll();
  EXPECT_EQ(Text(e), u"aaaaa\r\naaaaa");
  SendMessageW(e, EM_SETSEL, 5, 5);
  Key(VK_DELETE);
  EXPECT_EQ(Text(e), u"aaaaaaaaaa");
}

TEST_F(EditTest, EnterBreaksTheLineOnlyWithWantReturnElseItIsTheDefaultButton) {
  struct TCase {
    DWORD Style;
    INT_PTR Result;
    std::u16string Text;
  } cases[] = {
      {ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, IDCANCEL, u"a\r\nb"},
      {ES_MULTILINE | ES_AUTOVSCROLL, IDOK, u"a"},
      {ES_AUTOHSCROLL, IDOK, u"a"},
  };
  for (const auto& c : cases) {
    TDialogWriter w(200, 100, u"Note");
    w.Item(kDialogEdit, WS_TABSTOP | WS_BORDER | c.Style, 7, 7, 180, 60, 10, u"")
        .Item(kDialogButton, WS_TABSTOP | BS_DEFPUSHBUTTON, 7, 80, 50, 14, IDOK, u"OK");
    std::u16string seen;  // the edit's text when the dialog ends
    auto prev = SetDialogResponder([&](HWND dialog, int round) {
      if (round > 0) {
        seen = DialogItemText(dialog, 10);
        return false;
      }
      InjectChar(u'a');
      InjectKey(VK_RETURN, true);
      InjectKey(VK_RETURN, false);
      InjectChar(u'b');
      return true;
    });
    const TWndProcRecord proc{[](void* context, HWND dialog, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
                                if (msg == WM_COMMAND && wParam == (WPARAM(IDOK) | (WPARAM(BN_CLICKED) << 16))) {
                                  *static_cast<std::u16string*>(context) = DialogItemText(dialog, 10);
                                  EndDialog(dialog, IDOK);
                                  return 1;
                                }
                                return msg == WM_INITDIALOG;
                              },
                              &seen};
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleInstance(), w.Bytes().data(), w.Bytes().size(), Parent,
                                                   &proc, 0);
    SetDialogResponder(std::move(prev));
    EXPECT_EQ(result, c.Result) << std::hex << c.Style;
    EXPECT_EQ(seen, c.Text) << std::hex << c.Style;
    PumpAll();
  }
}

TEST_F(EditTest, WithoutScrollingDownNoLineIsAddedBeyondThoseShown) {
  // three lines shown (a text area 39 high)
  HWND fixed = Edit(ES_MULTILINE | ES_AUTOHSCROLL, 100, 43, u"a\r\nb\r\nc");
  HWND scrolls = Edit(ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 100, 43, u"a\r\nb\r\nc");
  for (HWND e : {fixed, scrolls}) {
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 7, 7);
    InjectChar(u'\r');
    InjectChar(u'd');
    PumpAll();
  }
  EXPECT_EQ(Text(fixed), u"a\r\nb\r\ncd");
  EXPECT_EQ(Text(scrolls), u"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(SendMessageW(scrolls, EM_GETFIRSTVISIBLELINE, 0, 0), 1);  // the caret's line came into view
}

TEST_F(EditTest, VerticalBarSitsOutsideTheClientAreaAndScrollsTheLinesShown) {
  // five lines shown, ten lines of text
  std::u16string text;
  for (int i = 0; i < 10; ++i) text += (i ? u"\r\nline" : u"line") + std::u16string(1, char16_t(u'0' + i));
  HWND e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_BORDER, 100, 69, text.c_str());
  RECT client{};
  GetClientRect(e, &client);
  EXPECT_EQ(client, (RECT{0, 0, 100 - GetSystemMetrics(SM_CXVSCROLL), 69}));
  TScrollBarParts parts;
  ASSERT_TRUE(GetScrollBarParts(e, SB_VERT, parts));
  EXPECT_EQ(parts.Bar, (RECT{83, 0, 100, 69}));
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 9);
  EXPECT_EQ(si.nPage, 5u);
  EXPECT_EQ(si.nPos, 0);

  // painted: the lines shown, the bar's track and thumb in the parent's store beside the text
  gDrawn.clear();
  PumpAll();
  ASSERT_EQ(gDrawn.size(), 5u);
  EXPECT_EQ(gDrawn[0].Text, u"line0");
  EXPECT_EQ(gDrawn[4].Text, u"line4");
  EXPECT_EQ(gDrawn[4].Y, 2 + 4 * 13);
  auto xrgb = [](DWORD c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  const POINT thumb = Middle(parts.Thumb);
  EXPECT_EQ(ReadWindowPixel(Parent, 10 + thumb.x, 10 + thumb.y), xrgb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(ReadWindowPixel(Parent, 10 + thumb.x, 10 + parts.Last.top - 1), xrgb(GetSysColor(COLOR_SCROLLBAR)));
  EXPECT_EQ(ReadWindowPixel(Parent, 10 + 40, 10 + 30), xrgb(GetSysColor(COLOR_WINDOW)));

  // the edit's own cursor over its text, the arrow over the bar
  RECT at;
  GetWindowRect(e, &at);
  InjectMouseMove(at.left + 40, at.top + 30);
  PumpAll();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  InjectMouseMove(at.left + thumb.x, at.top + thumb.y);
  PumpAll();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

  struct TAction {
    const char* What;
    std::function<void()> Do;
    LRESULT FirstLine;
  } actions[] = {
      {"down arrow", [&] { Click(e, Middle(parts.Last), Middle(parts.Last)); }, 1},
      {"track below the thumb", [&] {
         GetScrollBarParts(e, SB_VERT, parts);
         Click(e, POINT{90, parts.Last.top - 1}, POINT{90, parts.Last.top - 1});
       }, 5},
      {"up arrow", [&] { Click(e, Middle(parts.First), Middle(parts.First)); }, 4},
      {"thumb dragged to the top", [&] {
         GetScrollBarParts(e, SB_VERT, parts);
         Click(e, Middle(parts.Thumb), POINT{90, -200});
       }, 0},
      {"thumb dragged to the bottom", [&] {
         GetScrollBarParts(e, SB_VERT, parts);
         Click(e, Middle(parts.Thumb), POINT{90, 500});
       }, 5},
      {"wheel up", [&] {
         SetFocus(e);
         InjectWheel(120, 150, 150);
         PumpAll();
       }, 2},
  };
  for (const auto& a : actions) {
    a.Do();
    EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), a.FirstLine) << a.What;
    EXPECT_EQ(GetScrollPos(e, SB_VERT), int(a.FirstLine)) << a.What;
    EXPECT_EQ(GetCapture(), nullptr) << a.What;
  }
  gDrawn.clear();
  InvalidateRect(e, nullptr, TRUE);
  PumpAll();
  ASSERT_EQ(gDrawn.size(), 5u);
  EXPECT_EQ(gDrawn[0].Text, u"line2");
  EXPECT_EQ(gDrawn[0].Y, 2);

  // the caret stayed on the first line; typing brings it back into view, and the bar with it
  SendMessageW(e, EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 5);
  SendMessageW(e, EM_SETSEL, 0, 0);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 0);
}

TEST_F(EditTest, HorizontalBarFollowsTheCaretAlongALongLine) {
  const std::u16string line(40, u'x');  // 240 pixels, the text area 44 wide
  HWND e = Edit(ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL, 50, 60, line.c_str());
  RECT client{};
  GetClientRect(e, &client);
  EXPECT_EQ(client.bottom, 60 - GetSystemMetrics(SM_CYHSCROLL));
  SendMessageW(e, EM_SETSEL, 40, 40);
  EXPECT_EQ(GetScrollPos(e, SB_HORZ), 240 - 44 + 1);
  TScrollBarParts parts;
  ASSERT_TRUE(GetScrollBarParts(e, SB_HORZ, parts));
  Click(e, Middle(parts.First), Middle(parts.First));
  EXPECT_EQ(GetScrollPos(e, SB_HORZ), 240 - 44 + 1 - 6);  // one character's width
}

TEST_F(EditTest, ListBoxBarScrollsItsItems) {
  HWND list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 10, 10, 100, 65,
                              Parent, nullptr, nullptr, nullptr);
  for (int i = 0; i < 20; ++i) SendMessageW(list, LB_ADDSTRING, 0, LPARAM(u"item"));
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 19);
  EXPECT_EQ(si.nPage, 5u);  // 65 pixels of 13-pixel items
  TScrollBarParts parts;
  ASSERT_TRUE(GetScrollBarParts(list, SB_VERT, parts));
  Click(list, Middle(parts.Last), Middle(parts.Last));
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
  SendMessageW(list, LB_SETCURSEL, 19, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 15);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 15);
}

}  // namespace

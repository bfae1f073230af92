/*
 * Tests forms backed by real window controllers on a simulated desktop with one monitor of fixed
 * size. Input is injected and then pumped, so it takes the path from the message queue through the
 * window to the form's methods. TTestForm overrides those methods to record mouse input, to choose
 * the answer to a close query and to report its own end. Other tests check styles, hit tests,
 * cursors and default bounds against values worked out by hand.
 */
#include "ZoDir/Application2/winForms.h"

#include "fixtures/AppFixture.h"

#include <vector>

namespace {

class TWinFormsTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The work area is 40 pixels shorter than the screen; the default bounds are calculated from
    // it.
    SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    // A second registration is an assertion failure, so it is made only when no factory is set
    // yet.
    if (!FormControllerFactory) RegisterWinFormController();
  }
};

// The cast is unchecked and holds only for forms made with the registered window controller
// factory.
TWinFormController* WinController(TOvForm& form) { return static_cast<TWinFormController*>(form.Controller()); }

// A form that answers the close query with its own action and counts its inputs.
class TTestForm : public TOvForm {
  LVX_CLASS(TTestForm)
public:
  int32_t Action = caHide;
  std::vector<std::vector<int32_t>> Mouse;
  // Points outside the form, since the flag is read after the form is gone.
  bool* Freed = nullptr;
  void CloseQuery(int32_t& action) override { action = Action; }
  void DoMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t action) override {
    // Recorded before the base class handles the input, so the last value is the capture as it
    // stood when the input arrived.
    Mouse.push_back({shift, x, y, button, action, HasCapture() ? 1 : 0});
    TOvForm::DoMouse(shift, x, y, button, action);
  }
  void Dispose() override {
    if (Freed) *Freed = true;
    TOvForm::Dispose();
  }
};

TEST_F(TWinFormsTest, StylesFollowTheBorderKind) {
  struct TCase {
    uint8_t Kind;
    DWORD Style;
    DWORD ExStyle;
  };
  // icons 7 (system menu, minimize, maximize), shown, normal, not on top
  const DWORD sys = WS_SYSMENU, min = WS_MINIMIZEBOX, max = WS_MAXIMIZEBOX, cp = WS_EX_CONTROLPARENT;
  // The icons ask for three buttons, but the kind decides which ones remain: kinds 1 to 3 keep
  // them, 5 drops maximize, 6 keeps only the system menu, and 0 and 4 have none.
  const TCase cases[] = {
      {0, WS_POPUP | WS_VISIBLE, cp},
      {1, 0x06C40000u | WS_VISIBLE | sys | min | max, 0x100 | cp},
      {2, 0x06C40000u | WS_VISIBLE | sys | min | max, 0x180 | cp},
      {3, 0x06C40000u | WS_VISIBLE | sys | min | max, 0x180 | cp},
      {4, 0x80800000u | WS_VISIBLE, 0x100 | cp},
      {5, WS_CAPTION | WS_VISIBLE | sys | min, 0x100 | cp},
      {6, WS_CAPTION | WS_VISIBLE | sys, 0x100 | cp},
  };
  for (const TCase& c : cases) {
    DWORD style, ex;
    ComputeFormStyles(0, c.Kind, 7, 0, true, style, ex);
    EXPECT_EQ(style, c.Style) << int(c.Kind);
    EXPECT_EQ(ex, c.ExStyle) << int(c.Kind);
  }
  DWORD style, ex;
  // State 2 gives WS_MAXIMIZE, icon bit 8 the help button and bit 1 the system menu, the fourth
  // argument topmost, and false leaves out WS_VISIBLE.
  ComputeFormStyles(2, 1, 8 | 1, 1, false, style, ex);
  EXPECT_EQ(style, 0x06C40000u | WS_MAXIMIZE | sys);
  EXPECT_EQ(ex, 0x100u | cp | WS_EX_TOPMOST | WS_EX_CONTEXTHELP);
  // a live window follows a change of kind, and outside writes cannot add managed bits
  TOwned<TOvForm> form(new TOvForm);
  form->Show();
  HWND wnd = WinController(*form)->Handle();
  form->SetBorderKind(6);
  EXPECT_EQ(DWORD(GetWindowLongPtrW(wnd, GWL_STYLE)) & FormStyleMask, (WS_CAPTION | sys) & FormStyleMask);
  SetWindowLongPtrW(wnd, GWL_STYLE, GetWindowLongPtrW(wnd, GWL_STYLE) | LONG_PTR(WS_MAXIMIZEBOX));
  EXPECT_EQ(DWORD(GetWindowLongPtrW(wnd, GWL_STYLE)) & WS_MAXIMIZEBOX, 0u);
}

TEST_F(TWinFormsTest, KindThreeIsNotSizable) {
  TOwned<TOvForm> form(new TOvForm);
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  HWND wnd = WinController(*form)->Handle();
  // The window spans 100 to 500 across and 100 to 400 down, so (499, 399) is its last pixel
  // inside. The x goes into the low word and the y into the high word.
  const LPARAM corner = LPARAM(499) | (LPARAM(399) << 16);
  EXPECT_EQ(SendMessageW(wnd, WM_NCHITTEST, 0, corner), HTBOTTOMRIGHT);
  form->SetBorderKind(3);
  EXPECT_EQ(SendMessageW(wnd, WM_NCHITTEST, 0, corner), HTCLIENT);
  EXPECT_EQ(SendMessageW(wnd, WM_SYSCOMMAND, SC_SIZE, 0), 0);
  RECT r;
  GetWindowRect(wnd, &r);
  EXPECT_EQ(r, (RECT{100, 100, 500, 400}));
  EXPECT_EQ(form->BoundsRect(), r);
}

TEST_F(TWinFormsTest, DragEndingOutsideDeliversTheButtonUpThenReleases) {
  TOwned<TTestForm> form(new TTestForm);
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  PumpAll();
  InjectMouseButton(0, true, 150, 150);
  PumpAll();
  EXPECT_TRUE(form->HasCapture());
  // The form ends at (500, 400), so this point is outside and reaches the form only through the
  // capture.
  InjectMouseMove(700, 600);
  InjectMouseButton(0, false, 700, 600);
  PumpAll();
  ASSERT_GE(form->Mouse.size(), 3u);
  // Screen (150, 150) less the form's origin (100, 100) gives (50, 50). The capture is already
  // held when the press is delivered.
  EXPECT_EQ(form->Mouse.front(), (std::vector<int32_t>{0x10, 50, 50, 1, 1, 1}));
  // the up arrives outside, in client coordinates, while the capture still holds
  EXPECT_EQ(form->Mouse.back(), (std::vector<int32_t>{0, 600, 500, 1, 2, 1}));
  EXPECT_FALSE(form->HasCapture());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(TWinFormsTest, CloseActionsHideMinimizeOrFreeLater) {
  bool freed = false;
  // Not held by an owner, because closing with caFree makes the form free itself.
  auto* form = new TTestForm;
  form->Freed = &freed;
  // a form never shown: hiding makes no window
  form->SetVisible(false);
  EXPECT_FALSE(WinController(*form)->HandleAllocated());
  form->Show();
  PumpAll();
  EXPECT_TRUE(form->Visible());
  form->Close();  // action 1: hide
  EXPECT_FALSE(form->Visible());
  form->Show();
  form->Action = caMinimize;
  form->Close();
  EXPECT_EQ(form->ShowState(), 1);
  // action 2 from inside a key handler: the form goes only after the handler returned to the loop
  form->Action = caFree;
  bool aliveAfterHandler = false;
  struct TKeyCloser {
    TTestForm* Form;
    bool* Freed;
    bool* Alive;
    void Handle(TCommonObject*, int32_t, TCommonObject*) {
      Form->Close();
      *Alive = !*Freed;
    }
  } closer{form, &freed, &aliveAfterHandler};
  form->Events()->Subscribe(feKey, EventHandlerOf<TKeyCloser, &TKeyCloser::Handle>(&closer));
  SetFocus(WinController(*form)->Handle());
  InjectKey('Q', true);
  MSG m;
  // Takes just the key message, so the test can look between the handler's return and the later
  // freeing; PumpAll would run both at once.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_TRUE(aliveAfterHandler);
  EXPECT_FALSE(freed);
  PumpAll();
  EXPECT_TRUE(freed);
  // Lets the key go again, so that it does not stay pressed after the test.
  InjectKey('Q', false);
  PumpAll();
}

TEST_F(TWinFormsTest, CursorShapesByIndex) {
  struct TCase {
    int32_t Index;
    HCURSOR Cursor;
  };
  // 5 has no shape of its own and falls back to the arrow, while -1 means no cursor at all.
  const TCase cases[] = {
      {0, LoadCursorW(nullptr, IDC_ARROW)},
      {5, LoadCursorW(nullptr, IDC_ARROW)},
      {-1, nullptr},
      {-3, LoadCursorW(nullptr, IDC_CROSS)},
      {-14, LoadCursorW(GetModuleInstance(), MakeIntResource(107))},
      {-15, LoadCursorW(GetModuleInstance(), MakeIntResource(135))},
      {-23, LoadCursorW(GetModuleInstance(), MakeIntResource(106))},
      {-21, LoadCursorW(nullptr, IDC_HAND)},
  };
  for (const TCase& c : cases) {
    SetCursorShape(c.Index);
    EXPECT_EQ(GetCursor(), c.Cursor) << c.Index;
  }
  // Makes sure that the loaded handles differ; if they were the same, the comparisons above would
  // prove nothing.
  EXPECT_NE(cases[3].Cursor, cases[0].Cursor);
}

// The sizes are rounded down, and so are the margins: (1920 - 1437) / 2 = 241 on the left and
// (1040 - 794) / 2 = 123 at the top.
TEST_F(TWinFormsTest, DefaultBoundsAreCentredInTheWorkArea) {
  TOwned<TOvForm> form(new TOvForm);
  // (1920 - 4) * 3 / 4 = 1437 wide, (1040 - 4 + 23) * 3 / 4 = 794 high
  EXPECT_EQ(form->BoundsRect(), (RECT{241, 123, 241 + 1437, 123 + 794}));
}

}  // namespace

#include "ZoDir/Application2/ovFormUtils.h"

#include "fixtures/AppFixture.h"

namespace {

// A form window at (100, 50) with a 200 x 150 client area and no window system behind it.
class TPlacedController : public TFormController {
  LVX_CLASS(TPlacedController)
public:
  explicit TPlacedController(TOvForm* form) : TFormController(form) {}
  static TFormController* Make(TOvForm* form) { return new TPlacedController(form); }
  void GetDefaultBounds(RECT& r) override { r = RECT{100, 50, 300, 200}; }
  bool HasCapture() override { return Capture; }
  void ClientToScreen(POINT p, POINT& out) override { out = POINT{p.x + 100, p.y + 50}; }
  void ScreenToClient(POINT p, POINT& out) override { out = POINT{p.x - 100, p.y - 50}; }
  bool SetBounds(const RECT&) override { return false; }
  bool SetCaption(const WideString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetOwnerless(bool) override { return false; }
  bool SetStayOnTop(uint8_t) override { return false; }
  bool SetShowState(uint8_t) override { return false; }
  bool SetBorderKind(uint8_t) override { return false; }
  bool SetBorderIcons(uint8_t) override { return false; }
  void Activate() override {}
  void Close() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void Invalidate() override {}
  void InvalidateRect(const RECT&) override {}
  void GetClientRect(RECT& r) override { r = RECT{0, 0, 200, 150}; }
  bool Capture = false;
};

class TMouseMonitorTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    Form.reset(new TOvForm(&TPlacedController::Make));
    Form->SetVisible(true);
  }
  void TearDown() override {
    Form.reset();
    TAppTest::TearDown();
  }
  // Moves the pointer (screen coordinates) and reports the move to the form as it would come.
  void MoveTo(int32_t x, int32_t y) {
    SetCursorPos(x, y);
    Form->DoMouse(0, x - 100, y - 50, 0, 0);
  }
  void Wait(uint32_t ms) {
    Clock.Advance(ms);
    PumpAll();
  }
  TOwned<TOvForm> Form;
  std::vector<std::string> Events;
};

TEST_F(TMouseMonitorTest, ReportsEnterAndLeaveAndPollsOnlyWhileInside) {
  SetCursorPos(10, 10);
  TOwned<TMouseMonitor> m = MakeOwned<TMouseMonitor>(Form.get(), false);
  m->SetOnEnter([&](TMouseMonitor*) { Events.push_back("enter"); });
  m->SetOnLeave([&](TMouseMonitor*) { Events.push_back("leave"); });
  EXPECT_FALSE(m->Polling());
  MoveTo(150, 100);
  EXPECT_EQ(Events, std::vector<std::string>{"enter"});
  EXPECT_TRUE(m->Polling());
  // Left over another window: no mouse event, the timer finds it within 20 ms.
  SetCursorPos(400, 100);
  Wait(20);
  EXPECT_EQ(Events, (std::vector<std::string>{"enter", "leave"}));
  EXPECT_FALSE(m->Polling());
  // The client rectangle's right and bottom edges are outside.
  struct Case { int32_t x, y; bool inside; } cases[] = {
      {100, 50, true}, {299, 199, true}, {300, 100, false}, {150, 200, false}, {99, 100, false}};
  for (const auto& c : cases) {
    SetCursorPos(c.x, c.y);
    EXPECT_EQ(m->IsInside(), c.inside) << c.x << "," << c.y;
  }
  // Hiding the form counts as leaving.
  MoveTo(150, 100);
  Events.clear();
  Form->SetVisible(false);
  EXPECT_EQ(Events, std::vector<std::string>{"leave"});
  EXPECT_FALSE(m->Polling());
}

TEST_F(TMouseMonitorTest, HidesTheCursorAfterTheIntervalAndShowsItOnMovement) {
  MoveTo(150, 100);
  TOwned<TMouseMonitor> m = MakeOwned<TMouseMonitor>(Form.get(), false);
  m->SetOnLeave([](TMouseMonitor*) {});
  int changes = 0;
  m->OnHiddenChanged = [&](TMouseMonitor*) { ++changes; };
  m->SetHideInterval(3000);
  Wait(2980);
  EXPECT_FALSE(m->Hidden());
  Wait(40);
  EXPECT_TRUE(m->Hidden());
  EXPECT_EQ(changes, 1);
  MoveTo(154, 96);  // 4 pixels: still hidden
  EXPECT_TRUE(m->Hidden());
  MoveTo(155, 100);
  EXPECT_FALSE(m->Hidden());
  EXPECT_EQ(changes, 2);
  // The interval restarts from the last change.
  Wait(2000);
  EXPECT_FALSE(m->Hidden());
  Wait(1020);
  EXPECT_TRUE(m->Hidden());
  // Negative intervals count as 0: hidden for good, movement is not tested.
  m->SetHideInterval(-5);
  EXPECT_EQ(m->HideInterval(), 0);
  MoveTo(10 + 150, 10 + 100);
  EXPECT_TRUE(m->Hidden());
}

TEST_F(TMouseMonitorTest, CaptureLossAndTheFormsEnd) {
  auto* controller = static_cast<TPlacedController*>(Form->Controller());
  auto* m = new TMouseMonitor(Form.get(), true);
  int lost = 0;
  m->OnCaptureLost = [&](TMouseMonitor*) { ++lost; };
  controller->Capture = true;
  Form->Events()->Fire(Form.get(), fuCaptureChanged + 1, nullptr);
  EXPECT_EQ(lost, 0);
  controller->Capture = false;
  Form->Events()->Fire(Form.get(), fuCaptureChanged + 1, nullptr);
  EXPECT_EQ(lost, 1);
  MoveTo(150, 100);
  m->SetOnLeave([&](TMouseMonitor*) { Events.push_back("leave"); });
  EXPECT_TRUE(m->Polling());
  // The form's end detaches the monitor, reports the leave and frees it.
  Form.reset();
  EXPECT_EQ(Events, std::vector<std::string>{"leave"});
  EXPECT_EQ(GlobalMultiTimer() ? GlobalMultiTimer()->EventCount() : 0, 0);
}

}  // namespace

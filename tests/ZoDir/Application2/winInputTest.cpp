/*
 * Feeds hand-made window messages to the mouse, key and wheel decoders and checks what their
 * callbacks receive; nothing passes through a message queue. The decoders return true for messages
 * they handle and false for others. Tests without a window pass a null handle and expect
 * coordinates unchanged, while the test with a real window expects client coordinates. Ctrl is set
 * through InjectKey and released in the same test, since the keyboard state outlives a single
 * message. The last tests cover the lifetime of a helper window and the session lock query.
 */
#include "ZoDir/Application2/winInput.h"
#include "ZoDir/Application2/winDumbWindow.h"
#include "ZoDir/Application2/winSessionInformation.h"

#include "fixtures/AppFixture.h"

namespace {

using TInputTest = TUserTest;

struct TReports {
  std::vector<std::vector<int32_t>> Items;
};

// Packs x into the low word and y into the high word. The casts through 16 bits keep the sign bits
// of a negative x out of y's half: Point(-3, 7) gives 0x0007FFFD, which the decoder must
// sign-extend back to -3.
LPARAM Point(int x, int y) { return LPARAM(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16)); }

TEST_F(TInputTest, DoubleClickIsReportedAsDownThenDoubleClick) {
  std::vector<std::vector<int32_t>> got;
  TWndMessage m{WM_LBUTTONDBLCLK, MK_LBUTTON | MK_SHIFT, Point(-3, 7), 0};
  EXPECT_TRUE(DecodeMouseMessage(nullptr, m, [&](uint32_t s, int32_t x, int32_t y, int32_t b, int32_t a) {
    got.push_back({int32_t(s), x, y, b, a});
  }));
  // One message yields two calls with the same place and button, action 1 and then action 3. A
  // handler that only knows presses therefore still sees the press.
  EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{0x12, -3, 7, 1, 1}, {0x12, -3, 7, 1, 3}}));
  const std::pair<UINT, std::pair<int, int>> table[] = {
      {WM_MOUSEMOVE, {0, 0}}, {WM_RBUTTONUP, {4, 2}}, {WM_MBUTTONDOWN, {5, 1}}, {WM_MBUTTONDBLCLK, {5, 3}}};
  // Action 0 is a move, 1 a press, 2 a release and 3 a double click; buttons 4 and 5 are right and
  // middle.
  for (auto [msg, want] : table) {
    got.clear();
    TWndMessage mm{msg, MK_MBUTTON | MK_RBUTTON | MK_CONTROL, 0, 0};
    DecodeMouseMessage(nullptr, mm, [&](uint32_t s, int32_t, int32_t, int32_t b, int32_t a) {
      got.push_back({int32_t(s), b, a});
    });
    // Only the last report is compared, because the double click row produces a press first and
    // then the {5, 3} expected here.
    EXPECT_EQ(got.back(), (std::vector<int32_t>{0x68, want.first, want.second})) << msg;
  }
  TWndMessage other{WM_KEYDOWN, 0, 0, 0};
  EXPECT_FALSE(DecodeMouseMessage(nullptr, other, [](uint32_t, int32_t, int32_t, int32_t, int32_t) {}));
}

TEST_F(TInputTest, CtrlWithALetterAddsACharacterButNotWithOtherKeys) {
  // A key message has no Ctrl flag, so the decoder must take Ctrl from the keyboard state; the
  // handler then expects 0x08 in every call.
  InjectKey(VK_LCONTROL, true);
  std::vector<std::pair<uint16_t, int32_t>> got;
  auto handler = [&](uint32_t shift, uint16_t& key, int32_t kind) {
    EXPECT_EQ(shift, 0x08u);
    got.emplace_back(key, kind);
  };
  TWndMessage a{WM_KEYDOWN, 'A', 1, 0};
  EXPECT_TRUE(DecodeKeyMessage(nullptr, a, handler));
  // Kind 1 is key down and kind 2 the added character; F5 below gives kind 1 alone.
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, int32_t>>{{'A', 1}, {'A', 2}}));
  got.clear();
  TWndMessage f5{WM_KEYDOWN, VK_F1 + 4, 1, 0};
  DecodeKeyMessage(nullptr, f5, handler);
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, int32_t>>{{VK_F1 + 4, 1}}));
  // Ctrl must be up before the next message, which expects exactly 0x04 for Alt.
  InjectKey(VK_LCONTROL, false);
  // the key as the handler left it goes back into the message; Alt from the context bit
  TWndMessage up{WM_SYSKEYUP, 'X', LPARAM(1 << 29), 0};
  DecodeKeyMessage(nullptr, up, [](uint32_t shift, uint16_t& key, int32_t kind) {
    EXPECT_EQ(shift, 0x04u);
    EXPECT_EQ(kind, 0);
    key = 'Y';
  });
  EXPECT_EQ(up.WParam, WPARAM('Y'));
  TWndMessage other{WM_MOUSEMOVE, 0, 0, 0};
  EXPECT_FALSE(DecodeKeyMessage(nullptr, other, handler));
}

TEST_F(TInputTest, WheelStepsTruncateTowardZero) {
  // A step is 120 units. -119 / 120 must give 0, where rounding down would give -1, and -360 gives
  // -3.
  const std::pair<int, int> cases[] = {{240, 2}, {-119, 0}, {-120, -1}, {119, 0}, {-360, -3}};
  for (auto [delta, steps] : cases) {
    // 99 is not an expected step count, so a callback that never runs fails the comparison.
    int32_t got = 99, gx = 0;
    TWndMessage m{WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16), Point(-10, 20), 0};
    EXPECT_TRUE(DecodeWheelMessage(nullptr, m, [&](uint32_t, int32_t x, int32_t, int32_t d) {
      got = d;
      gx = x;
    }));
    EXPECT_EQ(got, steps) << delta;
    EXPECT_EQ(gx, -10);  // screen position, no window to convert for
  }
}

TEST_F(TInputTest, RegisteredWheelMessageCarriesTheWholeDeltaInWParam) {
  ASSERT_NE(WheelMessage, UINT(WM_MOUSEWHEEL));
  EXPECT_EQ(WheelMessage, RegisterWindowMessageW(u"MSWHEEL_ROLLMSG"));
  TRecordingClass cls(u"WheelTarget");
  // A plain popup has no frame, so its client area starts at the window corner: screen (150, 260)
  // minus (100, 200) gives (50, 60).
  HWND w = cls.Create(WS_POPUP, RECT{100, 200, 300, 400});
  int32_t steps = 0, x = 0, y = 0;
  // Here the delta fills WParam, unlike WM_MOUSEWHEEL, which has it in the high word only. -240 /
  // 120 gives -2 steps.
  TWndMessage m{WheelMessage, WPARAM(intptr_t(-240)), Point(150, 260), 0};
  EXPECT_TRUE(DecodeWheelMessage(w, m, [&](uint32_t, int32_t px, int32_t py, int32_t d) {
    steps = d;
    x = px;
    y = py;
  }));
  EXPECT_EQ(steps, -2);
  EXPECT_EQ(x, 50);  // client coordinates of the window
  EXPECT_EQ(y, 60);
}

TEST_F(TInputTest, DumbWindowIsMadeOnDemandAndOnlyMovedAfterwards) {
  TOwned<TDumbWindow> d(new TDumbWindow);
  EXPECT_EQ(d->Handle, nullptr);
  // The constructor leaves Handle null; the first SetBounds creates the window, and later calls
  // must keep the same handle.
  d->SetBounds(RECT{10, 20, 110, 220});
  HWND first = d->Handle;
  ASSERT_TRUE(IsWindow(first));
  EXPECT_FALSE(IsWindowVisible(first));
  d->SetBounds(RECT{0, 0, 50, 50});
  EXPECT_EQ(d->Handle, first);
  RECT r;
  GetWindowRect(first, &r);
  EXPECT_EQ(r, (RECT{0, 0, 50, 50}));
  // The comparison is exact, so any further extended style bit fails the test.
  EXPECT_EQ(DWORD(GetWindowLongPtrW(first, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
  d.reset();
  EXPECT_FALSE(IsWindow(first));
}

TEST_F(TInputTest, TheWorkstationIsNeverReportedLocked) { EXPECT_FALSE(IsSessionLocked()); }

}  // namespace

/*
 * Drives windows, messages, input, timers, cursors and monitors from the test's GUI thread and
 * checks what the window procedures receive. A test creates windows through TRecordingClass, acts
 * through an API call or an Inject function, runs PumpAll where queued messages have to be
 * delivered, and then reads the recording. Clear drops what creation and showing have recorded so
 * far, so it has to come before the action under test. An OnMessage function that returns true
 * answers a message itself; false leaves it to the normal handling. Timer periods and double-click
 * gaps follow the fixture's Clock, which moves only through Advance.
 */
#include "fixtures/UserFixture.h"

#include <atomic>
#include <thread>

namespace {

using TWindowsTest = TUserTest;

// The sources are filled in exactly the reverse of the expected order, so the result can only come
// from the queue's priorities, not from the order of arrival.
TEST_F(TWindowsTest, QueueOrderIsSentPostedInputPaintTimer) {
  TRecordingClass cls(u"OrderClass");
  HWND w = cls.Create(WS_POPUP);
  ShowWindow(w, SW_SHOW);
  PumpAll();
  // Key messages go to the window with the focus; without it the WM_KEYDOWN below would not be
  // recorded here.
  ASSERT_EQ(GetFocus(), w);
  SetTimer(w, 7, 10, nullptr);
  // Makes the 10 ms timer overdue before anything else is pending; its WM_TIMER must still come
  // last.
  Clock.Advance(20);
  InvalidateRect(w, nullptr, FALSE);
  InjectKey('B', true);
  PostMessageW(w, WM_USER + 1, 0, 0);
  // SendNotifyMessageW does not wait for a window of another thread. SendMessageW would block
  // here, and the join would then never return, since this thread is not pumping.
  std::thread worker([&] { SendNotifyMessageW(w, WM_USER + 2, 0, 0); });
  worker.join();
  cls.Clear();
  PumpAll();
  std::vector<UINT> order;
  // Keeps only the five messages whose order matters; a key press, for one, can bring a WM_CHAR as
  // well.
  for (auto& m : cls.Messages())
    if (m.Msg == WM_USER + 1 || m.Msg == WM_USER + 2 || m.Msg == WM_KEYDOWN || m.Msg == WM_PAINT || m.Msg == WM_TIMER)
      order.push_back(m.Msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
  InjectKey('B', false);
}

TEST_F(TWindowsTest, WorkerSendBlocksUntilTheGuiThreadRanIt) {
  TRecordingClass cls(u"SendClass");
  const DWORD gui = GetCurrentThreadId();
  cls.OnMessage = [&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& r) {
    if (msg != WM_USER) return false;
    // Carries both facts back in one number: 20 * 2 + 1 = 41 if the procedure ran on the GUI
    // thread, 40 if it ran on the worker.
    r = LRESULT(wParam * 2 + (GetCurrentThreadId() == gui ? 1 : 0));
    return true;
  };
  HWND w = cls.Create();
  std::atomic<bool> returned{false};
  LRESULT result = 0;
  std::thread worker([&] {
    // The plain result is written before the atomic flag is set and read only after the join, so
    // the two threads do not race on it.
    result = SendMessageW(w, WM_USER, 20, 0);
    returned = true;
  });
  // Gives the worker time to reach the send while the GUI thread delivers nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);  // nobody on the GUI thread has looked at the queue yet
  // A pumping wait on the GUI thread delivers the send: no deadlock.
  EXPECT_TRUE(WaitDeliveringSentMessages([&] { return returned.load(); }, 5000));
  worker.join();
  EXPECT_EQ(result, 41);
}

TEST_F(TWindowsTest, WindowOperationsFromAWorkerRunOnTheGuiThread) {
  TRecordingClass cls(u"MarshalClass");
  HWND w = cls.Create();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SetWindowPos(w, nullptr, 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE);
    done = true;
  });
  // The worker's SetWindowPos needs this thread to run it, so the join may come only after this
  // wait; joining first would block both threads.
  EXPECT_TRUE(WaitDeliveringSentMessages([&] { return done.load(); }, 5000));
  worker.join();
  RECT r;
  GetWindowRect(w, &r);
  // SetWindowPos takes a position and a size, GetWindowRect gives edges: 5 + 70 = 75 and 6 + 80 =
  // 86.
  EXPECT_EQ(r, (RECT{5, 6, 75, 86}));
  // The recording notes the thread each message ran on; the position and size messages must not
  // have run on the worker.
  for (auto& m : cls.Messages()) {
    if (m.Msg == WM_WINDOWPOSCHANGED || m.Msg == WM_SIZE) {
      EXPECT_EQ(m.Thread, GetCurrentThreadId());
    }
  }
}

TEST_F(TWindowsTest, SetWindowPosSendsChangedAndSizeBeforeReturning) {
  TRecordingClass cls(u"PosClass");
  HWND w = cls.Create();
  cls.Clear();
  SetWindowPos(w, nullptr, 10, 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  // There is no PumpAll in between: the four messages must have been sent inside the call, not
  // posted.
  EXPECT_EQ(cls.MessageIds(), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  const auto size = cls.Messages().back();
  // WM_SIZE packs the client width into the low word and the height into the high word. The full
  // 300 by 200 shows that this window has no border taking space from its client area.
  EXPECT_EQ(size.LParam, LPARAM(300 | (200 << 16)));
  // the backing store follows the client size
  TWindowSurface s;
  ASSERT_TRUE(GetWindowBackingStore(w, s));
  EXPECT_EQ(s.Store->Width(), 300);
  EXPECT_EQ(s.Store->Height(), 200);
}

TEST_F(TWindowsTest, StyleChangesCanBeVetoedThroughStyleChanging) {
  TRecordingClass cls(u"StyleClass");
  cls.OnMessage = [](HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT&) {
    // The same message announces extended style changes; wParam tells which of the two is meant.
    if (msg == WM_STYLECHANGING && wParam == WPARAM(GWL_STYLE)) {
      // lParam points to the caller's structure, so an edit of styleNew changes the style that is
      // then stored. That is why the function can still return false and let the message go on.
      auto* ss = reinterpret_cast<STYLESTRUCT*>(lParam);
      ss->styleNew |= WS_THICKFRAME;  // the frame may not go
    }
    return false;
  };
  HWND w = cls.Create(WS_POPUP | WS_THICKFRAME);
  // Asks for a style without the frame; the return value is the style from before the call.
  const LONG_PTR old = SetWindowLongPtrW(w, GWL_STYLE, LONG_PTR(WS_POPUP));
  EXPECT_EQ(DWORD(old), WS_POPUP | WS_THICKFRAME);
  EXPECT_EQ(DWORD(GetWindowLongPtrW(w, GWL_STYLE)), WS_POPUP | WS_THICKFRAME);
  // The change is reported once, even though the veto left the style as it was.
  EXPECT_EQ(cls.MessageIds(WM_STYLECHANGED).size(), 1u);
}

TEST_F(TWindowsTest, DestroyFromItsOwnProcedureAndStaleHandles) {
  TRecordingClass cls(u"DestroyClass");
  bool alive = true;
  cls.OnMessage = [&](HWND wnd, UINT msg, WPARAM, LPARAM, LRESULT& r) {
    if (msg != WM_USER) return false;
    // DestroyWindow sends its own messages through this same function while it is still running.
    // They are not WM_USER, so they fall through to the normal handling.
    DestroyWindow(wnd);
    alive = IsWindow(wnd) != 0;
    r = 5;
    return true;
  };
  HWND w = cls.Create();
  // The result 5 must reach the sender although the window is gone by the time its procedure
  // returns.
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 5);
  EXPECT_FALSE(alive);
  EXPECT_FALSE(IsWindow(w));
  const auto ids = cls.MessageIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), UINT(WM_NCDESTROY)), ids.end());
  HWND again = cls.Create();  // reuses the slot under a new generation
  EXPECT_NE(again, w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(IsWindow(again));
  // A post to the stale handle fails; it must not reach the new window that took over the slot.
  EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
}

TEST_F(TWindowsTest, TimersKeepTheirIdsAndTheMinimumInterval) {
  TRecordingClass cls(u"TimerClass");
  HWND w = cls.Create();
  // The interval of 1 ms is below the minimum, so nothing may fire at 9 ms, only from 10 ms on.
  SetTimer(w, 1, 1, nullptr);   // raised to 10 ms
  SetTimer(w, 2, 30, nullptr);
  auto ticks = [&](UINT_PTR id) {
    int n = 0;
    for (auto& m : cls.Messages())
      if (m.Msg == WM_TIMER && m.WParam == id) ++n;
    return n;
  };
  Clock.Advance(9);
  PumpAll();
  EXPECT_EQ(ticks(1), 0);
  // Pumps at 19, 29, 39, 49, 59 and 69 ms. Timer 1 is due each time, which gives 6 ticks; timer 2
  // with its 30 ms is due at 39 and 69, which gives 2.
  for (int i = 0; i < 6; ++i) {
    Clock.Advance(10);
    PumpAll();
  }
  EXPECT_EQ(ticks(1), 6);
  EXPECT_EQ(ticks(2), 2);
  // a long stall gives one WM_TIMER per timer, not one per period
  cls.Clear();
  Clock.Advance(1000);
  PumpAll();
  EXPECT_EQ(ticks(1), 1);
  EXPECT_EQ(ticks(2), 1);
  EXPECT_TRUE(KillTimer(w, 1));
  // The first call removed the timer, so the second finds none and reports failure.
  EXPECT_FALSE(KillTimer(w, 1));
  cls.Clear();
  Clock.Advance(100);
  PumpAll();
  EXPECT_EQ(ticks(1), 0);
}

TEST_F(TWindowsTest, CtrlAAndEscapeGiveKeyDownThenControlCharacter) {
  TRecordingClass cls(u"KeyClass");
  HWND w = cls.Create();
  ShowWindow(w, SW_SHOW);
  PumpAll();
  cls.Clear();
  // The left control key is injected, but the window is told the general VK_CONTROL, as the
  // expected list shows.
  InjectKey(VK_LCONTROL, true);
  InjectKey('A', true);
  PumpAll();
  InjectKey('A', false);
  InjectKey(VK_LCONTROL, false);
  InjectKey(VK_ESCAPE, true);
  InjectKey(VK_ESCAPE, false);
  PumpAll();
  std::vector<std::pair<UINT, WPARAM>> got;
  for (auto& m : cls.Messages())
    if (m.Msg == WM_KEYDOWN || m.Msg == WM_CHAR) got.emplace_back(m.Msg, m.WParam);
  // Control with a letter gives the letter's place in the alphabet, so A becomes 1, and Escape
  // gives 27. Control alone gives no WM_CHAR.
  const std::vector<std::pair<UINT, WPARAM>> want{
      {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 1}, {WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST_F(TWindowsTest, LowLevelKeyboardHookSeesAndMaySwallowKeys) {
  TRecordingClass cls(u"HookClass");
  HWND w = cls.Create();
  ShowWindow(w, SW_SHOW);
  PumpAll();
  std::vector<DWORD> seen;
  // The lambda captures nothing and so reaches the list through the context pointer stored beside
  // it in the record. Returning 1 swallows the key; CallNextHookEx lets it go on to the window.
  THookProcRecord proc{[](void* ctx, int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
                         auto* s = static_cast<std::vector<DWORD>*>(ctx);
                         auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
                         s->push_back(k->vkCode);
                         if (k->vkCode == 'Q') return 1;
                         return CallNextHookEx(nullptr, code, wParam, lParam);
                       },
                       &seen};
  HHOOK h = SetWindowsHookExA(WH_KEYBOARD_LL, &proc, nullptr, 0);
  ASSERT_NE(h, nullptr);
  cls.Clear();
  InjectKey('Q', true);
  InjectKey('W', true);
  PumpAll();
  EXPECT_EQ(seen, (std::vector<DWORD>{'Q', 'W'}));
  // The hook saw both keys, but only W got through to the window.
  EXPECT_EQ(cls.MessageIds(WM_KEYDOWN).size(), 1u);
  // The hook writes to seen, so it is removed before that list goes out of scope. The release of W
  // below is therefore no longer noted.
  EXPECT_TRUE(UnhookWindowsHookEx(h));
  InjectKey('W', false);
}

TEST_F(TWindowsTest, DoubleClicksOnlyForDoubleClickClasses) {
  TRecordingClass dbl(u"DblClass", CS_DBLCLKS);
  TRecordingClass plain(u"PlainClass");
  HWND a = dbl.Create(WS_POPUP, RECT{0, 0, 100, 100});
  HWND b = plain.Create(WS_POPUP, RECT{200, 0, 300, 100});
  // SW_SHOWNA shows a window without activating it.
  ShowWindow(a, SW_SHOWNA);
  ShowWindow(b, SW_SHOWNA);
  PumpAll();
  // The x of 10 lies in the first window, 210 in the second. Each gets two clicks 100 ms apart,
  // close enough for a double-click.
  for (int x : {10, 210}) {
    for (int i = 0; i < 2; ++i) {
      InjectMouseButton(0, true, x, 10);
      InjectMouseButton(0, false, x, 10);
      Clock.Advance(100);
    }
  }
  PumpAll();
  auto downs = [](TRecordingClass& c) {
    std::vector<UINT> v;
    for (auto& m : c.Messages())
      if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) v.push_back(m.Msg);
    return v;
  };
  // The second press is replaced by WM_LBUTTONDBLCLK, not followed by it. A class without
  // CS_DBLCLKS gets two plain presses for the same input.
  EXPECT_EQ(downs(dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
  EXPECT_EQ(downs(plain), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  // too slow for a double-click
  dbl.Clear();
  InjectMouseButton(0, true, 10, 10);
  Clock.Advance(600);
  InjectMouseButton(0, true, 10, 10);
  PumpAll();
  EXPECT_EQ(downs(dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  InjectMouseButton(0, false, 10, 10);
}

TEST_F(TWindowsTest, WheelCarriesTheRawDeltaAndScreenPosition) {
  TRecordingClass cls(u"WheelClass");
  HWND w = cls.Create(WS_POPUP, RECT{50, 50, 150, 150});
  ShowWindow(w, SW_SHOW);
  PumpAll();
  cls.Clear();
  // The values show that the delta is passed on as it is: 240 stays one message instead of two
  // steps of 120, and -119 is not rounded to a whole step.
  InjectWheel(240, 60, 70);
  InjectWheel(-119, 60, 70);
  PumpAll();
  auto msgs = cls.Messages();
  ASSERT_EQ(cls.MessageIds(WM_MOUSEWHEEL).size(), 2u);
  std::vector<int> deltas;
  for (auto& m : msgs)
    if (m.Msg == WM_MOUSEWHEEL) {
      // The high word holds a signed number. -119 arrives as 0xFF89, and the cast through int16_t
      // brings the sign back.
      deltas.push_back(int16_t(uint16_t(m.WParam >> 16)));
      // The window starts at 50, 50, so client coordinates would be 10, 20; wheel messages carry
      // the screen position 60, 70 instead.
      EXPECT_EQ(m.LParam, LPARAM(60 | (70 << 16)));
    }
  EXPECT_EQ(deltas, (std::vector<int>{240, -119}));
}

TEST_F(TWindowsTest, CaptureGetsMouseOutsideTheWindowInClientCoordinates) {
  TRecordingClass cls(u"CaptureClass");
  TRecordingClass other(u"OtherClass");
  HWND w = cls.Create(WS_POPUP, RECT{100, 100, 200, 200});
  HWND o = other.Create(WS_POPUP, RECT{300, 100, 400, 200});
  ShowWindow(w, SW_SHOW);
  ShowWindow(o, SW_SHOWNA);
  PumpAll();
  SetCapture(w);
  cls.Clear();
  InjectMouseMove(350, 150);  // over the other window
  InjectMouseMove(50, 90);    // over nothing
  PumpAll();
  std::vector<POINT> pts;
  for (auto& m : cls.Messages())
    if (m.Msg == WM_MOUSEMOVE) pts.push_back(POINT{int16_t(m.LParam & 0xFFFF), int16_t((m.LParam >> 16) & 0xFFFF)});
  // The window's origin at 100, 100 is subtracted: 350 - 100 = 250 and 150 - 100 = 50, then 50 -
  // 100 = -50 and 90 - 100 = -10. Negative values are why each word is read as int16_t above.
  EXPECT_EQ(pts, (std::vector<POINT>{{250, 50}, {-50, -10}}));
  EXPECT_TRUE(other.MessageIds(WM_MOUSEMOVE).empty());
  ReleaseCapture();
  // No pump is needed: WM_CAPTURECHANGED is sent before ReleaseCapture returns.
  EXPECT_EQ(cls.MessageIds(WM_CAPTURECHANGED).size(), 1u);
  InjectMouseMove(350, 150);
  PumpAll();
  EXPECT_EQ(other.MessageIds(WM_MOUSEMOVE).size(), 1u);
}

// The window under the pointer is asked for its cursor before each pointer message: a child's
// parent first, then the class cursor of its own client area or the arrows of the sizing borders.
TEST_F(TWindowsTest, PointerMessagesAskTheWindowUnderThePointerForItsCursor) {
  // Only the frame has a class cursor. The child has none, so a hand or a cross can be traced to
  // the frame.
  TRecordingClass frame(u"CursorFrame", 0, LoadCursorW(nullptr, IDC_HAND));
  TRecordingClass plain(u"CursorPlain");
  HWND top = frame.Create(WS_POPUP | WS_THICKFRAME, RECT{0, 0, 200, 200});
  HWND child = plain.Create(WS_CHILD | WS_VISIBLE, RECT{50, 50, 100, 100}, top);
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 120, 50, 60, 20, top, nullptr,
                              GetModuleInstance(), nullptr);
  ShowWindow(top, SW_SHOW);
  PumpAll();
  bool parentDecides = false;
  frame.OnMessage = [&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& r) {
    // In WM_SETCURSOR wParam names the window under the pointer, so the parent can answer for this
    // child alone. The result TRUE ends the search, and the cursor set here stays.
    if (msg != WM_SETCURSOR || !parentDecides || HWND(wParam) != child) return false;
    SetCursor(LoadCursorW(nullptr, IDC_CROSS));
    r = TRUE;
    return true;
  };
  // Press chooses a button press instead of a move, and ParentDecides switches on the frame's own
  // answer. A null Expected means that the cursor must stay as it was.
  struct TCase {
    POINT At;
    bool Press;
    bool ParentDecides;
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {{20, 20}, false, false, IDC_HAND},     // the top-level window's client area: its class cursor
      {{60, 60}, false, false, nullptr},      // a child without a class cursor leaves it alone
      {{60, 60}, true, true, IDC_CROSS},      // the parent answers for the child
      {{130, 55}, false, false, IDC_IBEAM},   // an edit control
      {{1, 100}, false, false, IDC_SIZEWE},   // the left sizing border
      {{199, 199}, true, false, IDC_SIZENWSE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.At.x << "," << c.At.y);
    parentDecides = c.ParentDecides;
    // Starts each case with no cursor, so one left by the case before cannot make it pass.
    SetCursor(nullptr);
    frame.Clear();
    plain.Clear();
    if (c.Press) InjectMouseButton(0, true, c.At.x, c.At.y);
    else InjectMouseMove(c.At.x, c.At.y);
    PumpAll();
    // The release is only queued here. The cursor is compared before the next PumpAll, so the
    // release cannot affect the result.
    if (c.Press) InjectMouseButton(0, false, c.At.x, c.At.y);
    EXPECT_EQ(GetCursor(), c.Expected ? LoadCursorW(nullptr, c.Expected) : nullptr);
    PumpAll();
  }
  // the child's messages: hit test, the cursor question naming itself, then the move
  frame.Clear();
  plain.Clear();
  InjectMouseMove(70, 70);
  PumpAll();
  const auto ids = plain.MessageIds();
  ASSERT_EQ(ids, (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
  // Index 1 is the WM_SETCURSOR in the order just asserted.
  const auto m = plain.Messages()[1];
  EXPECT_EQ(HWND(m.WParam), child);
  // The low word is the hit-test result, the high word the mouse message that led to the question.
  EXPECT_EQ(m.LParam, LPARAM(HTCLIENT | (WM_MOUSEMOVE << 16)));
  EXPECT_EQ(frame.MessageIds(WM_SETCURSOR).size(), 1u);  // passed on to the parent
  // no question while a window holds the capture
  SetCapture(top);
  plain.Clear();
  frame.Clear();
  InjectMouseMove(60, 60);
  PumpAll();
  EXPECT_TRUE(frame.MessageIds(WM_SETCURSOR).empty());
  EXPECT_EQ(frame.MessageIds(WM_MOUSEMOVE).size(), 1u);
  ReleaseCapture();
  DestroyWindow(edit);
}

TEST_F(TWindowsTest, ShowingActivatesAndFocuses) {
  TRecordingClass cls(u"ActClass");
  HWND w = cls.Create();
  cls.Clear();
  ShowWindow(w, SW_SHOW);
  std::vector<UINT> want{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE,
                         WM_SETFOCUS};
  // All of this is sent inside ShowWindow, without a pump: the window is shown first, then
  // activated, and gets the focus last.
  EXPECT_EQ(cls.MessageIds(), want);
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_TRUE(IsWindowVisible(w));
  // Losing the activation must clear the active window and the focus together.
  InjectActivate(w, false);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(TWindowsTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  TRecordingClass cls(u"QuitClass");
  HWND w = cls.Create();
  PostMessageW(w, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  // GetMessageW returns 0 for WM_QUIT, which ends a usual message loop; the exit code comes in
  // wParam.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 3u);
  // a quit posted from another thread
  std::thread([] { PostThreadMessageW(GuiThreadId(), WM_QUIT, 4, 0); }).join();
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 4u);
}

TEST_F(TWindowsTest, MonitorsWithASecondOneLeftOfThePrimary) {
  // The second monitor takes negative x coordinates, so the virtual screen begins at -1920 while
  // the primary one keeps its origin at 0, 0. Only the primary has a work area smaller than
  // itself, by 40 rows.
  SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                   {RECT{-1920, 0, 0, 1080}, RECT{-1920, 0, 0, 1080}, false}});
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1920);
  HMONITOR left = MonitorFromPoint(POINT{-10, 20}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(left, nullptr);
  MONITORINFOEXA info;
  ASSERT_TRUE(GetMonitorInfoA(left, &info));
  EXPECT_EQ(info.rcMonitor, (RECT{-1920, 0, 0, 1080}));
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
  MONITORINFO bad;
  // A structure size that fits no known form is refused, even for a valid monitor.
  bad.cbSize = 8;
  EXPECT_FALSE(GetMonitorInfoA(left, &bad));
  EXPECT_FALSE(GetMonitorInfoA(nullptr, &info));
}

TEST_F(TWindowsTest, BackingStoreDirtyRectanglesAreClippedAndCollected) {
  TRecordingClass cls(u"StoreClass");
  HWND w = cls.Create(WS_POPUP, RECT{0, 0, 40, 30});
  HWND child = cls.Create(WS_CHILD, RECT{5, 5, 15, 15}, w);
  TWindowSurface s, cs;
  ASSERT_TRUE(GetWindowBackingStore(w, s));
  ASSERT_TRUE(GetWindowBackingStore(child, cs));
  EXPECT_EQ(s.Store, cs.Store);  // children draw into their top-level window's store
  // Drops what creation has already marked, so that only the two marks below are collected.
  s.Store->TakeDirty();
  s.Store->Lock();
  // Rows follow each other at the width of 40, so row 2, column 3 is index 83; it is read back
  // below as x 3, y 2.
  s.Store->Pixels()[2 * 40 + 3] = 0x00FF8040;
  s.Store->Unlock();
  s.Store->MarkDirty(RECT{30, 20, 100, 100});
  s.Store->MarkDirty(RECT{50, 50, 60, 60});
  // The store is 40 by 30. The first mark is cut to its right and bottom edges; the second lies
  // wholly outside and leaves no rectangle.
  EXPECT_EQ(s.Store->TakeDirty(), (std::vector<RECT>{{30, 20, 40, 30}}));
  EXPECT_EQ(ReadWindowPixel(w, 3, 2), 0x00FF8040u);
  // Columns run from 0 to 39, so x 40 is just outside and reads as 0.
  EXPECT_EQ(ReadWindowPixel(w, 40, 0), 0u);
}

// A thread draws without pause while the GUI thread resizes the store under it. A lock taken in
// the wrong order would show as a test that never ends.
TEST_F(TWindowsTest, DrawingThreadAndResizesDoNotDeadlock) {
  TRecordingClass cls(u"DrawClass");
  HWND w = cls.Create(WS_POPUP, RECT{0, 0, 64, 64});
  TWindowSurface s;
  ASSERT_TRUE(GetWindowBackingStore(w, s));
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    while (!stop) {
      s.Store->Lock();  // draws and marks under the store's lock, as the engine does
      // The width and the pixel pointer are fetched anew under each lock, since a resize in
      // between may have changed both.
      if (s.Store->Width() > 0) s.Store->Pixels()[0] = 1;
      s.Store->MarkDirty(RECT{0, 0, 8, 8});
      s.Store->Unlock();
    }
  });
  // Each step changes the size, with widths from 32 to 95 and heights from 32 to 81.
  for (int i = 0; i < 300; ++i) SetWindowPos(w, nullptr, 0, 0, 32 + i % 64, 32 + i % 50, SWP_NOZORDER | SWP_NOMOVE);
  stop = true;
  painter.join();
  // The last step has i = 299, and 299 % 64 = 43, so the width is 75. The surface fetched before
  // the loop still follows the window.
  EXPECT_EQ(s.Store->Width(), 32 + 299 % 64);
}

}  // namespace

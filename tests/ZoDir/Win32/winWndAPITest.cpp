/*
 * Tests the window helpers on real window handles: subclassing and its removal in and out of
 * order, the show command table, bounds and text calls, and window creation that preserves the
 * floating-point rounding mode. Subclassers form a chain in which each one calls the procedure it
 * replaced, down to the window class. Removing them newest first restores the original procedure,
 * while any other order leaves a forwarder behind that lives until the window is destroyed.
 */
#include "ZoDir/Win32/winWndAPI.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/UserFixture.h"

#include <cfenv>
#include <string>

namespace {

// Logs its name on WM_USER and passes each message on to the procedure it replaced. The window
// refers to this object through Method, so it has to outlive its subclassing.
struct TSubclasser {
  TSubclasser(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
  std::vector<std::string>* Log;
  std::string Name;
  HWND Wnd = nullptr;
  WNDPROC Previous = nullptr;
  bool UnsubclassOnDestroy = false;
  LRESULT Proc(TWndProcArgs& a) {
    if (a.Msg == WM_USER) Log->push_back(Name);
    const LRESULT r = WndAPI->CallWindowProc(Previous, a.Wnd, a.Msg, a.WParam, a.LParam);
    // Removal happens inside the subclass's own call, after the message has been passed on, so the
    // entry must survive until this call returns.
    if (a.Msg == WM_DESTROY && UnsubclassOnDestroy) UnsubclassWindow(WndAPI, Wnd, Previous, Method());
    return r;
  }
  TWndMethod Method() { return WndMethodOf<TSubclasser, &TSubclasser::Proc>(this); }
  void Install(HWND w) {
    Wnd = w;
    Previous = SubclassWindow(WndAPI, w, Method());
  }
};

TEST(TWndAPITest, RemovingAnInnerSubclassKeepsTheWindowWorkingAndTheForwarderGoesWithIt) {
  TRecordingClass cls(u"SubclassClass");
  std::vector<std::string> log;
  HWND w = cls.Create();
  // The count is compared with its starting value because entries are shared by all windows.
  const int before = SubclassEntryCount();
  TSubclasser a{&log, "A"}, b{&log, "B"};
  a.Install(w);
  b.Install(w);
  // B still holds A's procedure as its Previous, so A's entry cannot go yet. Both entries stay,
  // hence before + 2.
  UnsubclassWindow(WndAPI, w, a.Previous, a.Method());  // out of order: A becomes a forwarder
  EXPECT_EQ(SubclassEntryCount(), before + 2);
  cls.Clear();
  SendMessageW(w, WM_USER, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"B"}));  // through B, A's forwarder, the class procedure
  EXPECT_EQ(cls.MessageIds(WM_USER).size(), 1u);
  b.UnsubclassOnDestroy = true;
  DestroyWindow(w);
  EXPECT_EQ(SubclassEntryCount(), before);  // nothing left behind
  EXPECT_EQ(cls.MessageIds(WM_NCDESTROY).size(), 1u);
}

TEST(TWndAPITest, SubclassingInOrderRestoresTheProcedure) {
  TRecordingClass cls(u"SubclassClass2");
  std::vector<std::string> log;
  HWND w = cls.Create();
  const LONG_PTR original = GetWindowLongPtrW(w, GWLP_WNDPROC);
  TSubclasser a{&log, "A"}, b{&log, "B"};
  a.Install(w);
  b.Install(w);
  SendMessageW(w, WM_USER, 0, 0);
  // The newest subclass sees the message first.
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
  UnsubclassWindow(WndAPI, w, b.Previous, b.Method());
  UnsubclassWindow(WndAPI, w, a.Previous, a.Method());
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
  TDebugCapture capture;
  // A is no longer installed, so a second removal raises EAbort instead of putting an old
  // procedure back.
  EXPECT_THROW(UnsubclassWindow(WndAPI, w, a.Previous, a.Method()), EAbort);
  DestroyWindow(w);
  EXPECT_THROW(SubclassWindow(WndAPI, w, a.Method()), EAbort);
}

TEST(TWndAPITest, ShowCommandsTextAndBounds) {
  const int want[12] = {0, 3, 6, 9, 5, 10, 3, 2, 7, 8, 4, 1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ShowCommandOfIndex(i), want[i]) << i;
  TRecordingClass cls(u"ApiClass");
  HWND top = cls.Create(WS_POPUP, RECT{100, 50, 400, 350});
  HWND child = cls.Create(WS_CHILD, RECT{10, 20, 60, 80}, top);
  RECT r;
  // A child's bounds are relative to its parent, a top-level window's to the screen.
  WndAPI->GetWindowBounds(child, r);
  EXPECT_EQ(r, (RECT{10, 20, 60, 80}));
  WndAPI->GetWindowBounds(top, r);
  EXPECT_EQ(r, (RECT{100, 50, 400, 350}));
  EXPECT_TRUE(WndAPI->SetWindowText(top, u"Caption"));
  WideString text;
  WndAPI->GetWindowText(top, text);
  EXPECT_EQ(text, u"Caption");
  EXPECT_EQ(WndAPI->DupString(u""), nullptr);
  char16_t* dup = WndAPI->DupString(u"ab");
  // A length of -1 reads up to the terminator; 1 takes just the first character.
  WndAPI->CharsToString(dup, -1, text);
  EXPECT_EQ(text, u"ab");
  WndAPI->CharsToString(dup, 1, text);
  EXPECT_EQ(text, u"a");
  WndAPI->FreeChars(dup);
  EXPECT_TRUE(WndAPI->ShowWindow(top, 4, false) || IsWindowVisible(top));
  EXPECT_TRUE(IsWindowVisible(top));
  WndAPI->ShowWindow(top, 0, true);
  EXPECT_FALSE(IsWindowVisible(top));
  ResetUserState();
}

TEST(TWndAPITest, CreateWindowKeepFpuRestoresTheRoundingMode) {
  TRecordingClass cls(u"FpuClass");
  cls.OnMessage = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
    if (msg == WM_CREATE) std::fesetround(FE_UPWARD);  // a creation hook that changes it
    return false;
  };
  std::fesetround(FE_TOWARDZERO);
  HWND w = CreateWindowKeepFpu(0, u"FpuClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  const int mode = std::fegetround();
  // The mode is read first and then set back to nearest, so neither the checks nor later tests run
  // with altered rounding.
  std::fesetround(FE_TONEAREST);
  EXPECT_NE(w, nullptr);
  EXPECT_EQ(mode, FE_TOWARDZERO);
  DestroyWindow(w);
}

}  // namespace

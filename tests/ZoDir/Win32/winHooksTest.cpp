/*
 * Checks how a hook manager numbers private messages, orders and removes hooks, and keeps a
 * keyboard hook alive. Each test gets a new manager and log; recorders append a line to that log
 * when called, so one comparison covers both which hooks ran and in what order. Hooks belong to an
 * owner, identified by address, and are removed by passing an equal handler built again from the
 * same object and method.
 */
#include "ZoDir/Win32/winHooks.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/UserFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TRecorder {
  TRecorder(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
  std::vector<std::string>* Log;
  std::string Name;
  bool SetHandled = false;
  std::function<void()> During;
  void Hook(HWND, TWndMessage& m, bool& handled) {
    // Logged before this hook sets the flag, so a trailing h means an earlier hook had already
    // handled the message.
    Log->push_back(Name + ":" + std::to_string(m.Msg) + (handled ? "h" : ""));
    if (SetHandled) handled = true;
    // Runs in the middle of a dispatch, which lets a test change the hook list while it is being
    // walked.
    if (During) During();
  }
  void Post(HWND, TWndMessage& m) { Log->push_back(Name + "-post:" + std::to_string(m.Msg)); }
  TMsgHandler Handler() { return MsgHandlerOf<TRecorder, &TRecorder::Hook>(this); }
};

class THooksTest : public testing::Test {
protected:
  TPrivateHookManager* M = new TPrivateHookManager;
  std::vector<std::string> Log;
  // Only the address matters, as the key for the hooks; the value is not used.
  int Owner = 0;
  void TearDown() override { FreeObject(M); }
  // Discards the handled flag; a test that needs it calls the manager directly.
  void Dispatch(UINT msg) {
    TWndMessage m{msg, 0, 0, 0};
    bool handled = false;
    M->Dispatch(&Owner, nullptr, m, handled);
  }
};

TEST_F(THooksTest, PrivateNumbersStartAt5121AndNamesKeepTheirNumber) {
  // Plain and named requests draw on one counter, so Alpha gets 5123 after two unnamed numbers.
  // Asking for a known name returns its old number.
  EXPECT_EQ(M->NewMessageNumber(), 5121u);
  EXPECT_EQ(M->NewMessageNumber(), 5122u);
  const UINT a = M->MessageNumberByName(u"Alpha");
  EXPECT_EQ(a, 5123u);
  EXPECT_EQ(M->MessageNumberByName(u"Beta"), 5124u);
  EXPECT_EQ(M->MessageNumberByName(u"Alpha"), a);
}

TEST_F(THooksTest, BucketsOrderAndOwners) {
  TRecorder all{&Log, "all"}, a{&Log, "a"}, b{&Log, "b"}, c{&Log, "c"}, stranger{&Log, "x"};
  int otherOwner = 0;
  M->AddMessageHooks(&Owner, {0x0113}, a.Handler());
  M->AddMessageHooks(&Owner, {0x1013}, b.Handler());  // same bucket 0x13
  M->AddMessageHooks(&Owner, {0x0113}, c.Handler());  // added later: runs first
  M->AddAllMessageHook(&Owner, all.Handler());
  M->AddMessageHooks(&otherOwner, {0x0113}, stranger.Handler());
  a.SetHandled = true;  // does not stop the others
  Dispatch(0x0113);
  // The all-message hook comes first although it was added after the others, then the newest
  // specific hook. 0x0113 is 275; b shares the bucket but not the number, and the stranger has
  // another owner, so neither appears.
  EXPECT_EQ(Log, (std::vector<std::string>{"all:275", "c:275", "a:275"}));
  Log.clear();
  Dispatch(0x1013);
  EXPECT_EQ(Log, (std::vector<std::string>{"all:4115", "b:4115"}));
}

TEST_F(THooksTest, HandledFlagIsSharedAndPostDefaultHooksRunApart) {
  TRecorder a{&Log, "a"}, b{&Log, "b"};
  b.SetHandled = true;
  M->AddMessageHooks(&Owner, {5}, a.Handler());
  M->AddMessageHooks(&Owner, {5}, b.Handler());
  M->AddPostDefaultHook(&Owner, PostDefaultHandlerOf<TRecorder, &TRecorder::Post>(&a));
  TWndMessage m{5, 0, 0, 0};
  bool handled = false;
  M->Dispatch(&Owner, nullptr, m, handled);
  EXPECT_TRUE(handled);
  M->DispatchPostDefault(&Owner, nullptr, m);
  // b was added last and runs first, so a already sees the flag set. The post-default hook appears
  // only after its own dispatch call.
  EXPECT_EQ(Log, (std::vector<std::string>{"b:5", "a:5h", "a-post:5"}));
  M->RemovePostDefaultHook(&Owner, PostDefaultHandlerOf<TRecorder, &TRecorder::Post>(&a));
}

TEST_F(THooksTest, AHookMayRemoveItselfAndItsSuccessorDuringDispatch) {
  TRecorder first{&Log, "first"}, second{&Log, "second"}, third{&Log, "third"};
  // Added in reverse, because the latest hook runs first.
  M->AddMessageHooks(&Owner, {7}, third.Handler());
  M->AddMessageHooks(&Owner, {7}, second.Handler());
  M->AddMessageHooks(&Owner, {7}, first.Handler());
  // Removes the running hook and the one due next. The walk must skip the second yet still reach
  // the third.
  first.During = [&] {
    M->RemoveMessageHooks(&Owner, {7}, first.Handler());
    M->RemoveMessageHooks(&Owner, {7}, second.Handler());
  };
  Dispatch(7);
  EXPECT_EQ(Log, (std::vector<std::string>{"first:7", "third:7"}));
  Log.clear();
  Dispatch(7);
  EXPECT_EQ(Log, (std::vector<std::string>{"third:7"}));
}

TEST_F(THooksTest, RemovingAHookThatWasNeverAddedFails) {
  TRecorder a{&Log, "a"};
  TDebugCapture capture;
  try {
    M->RemoveMessageHooks(&Owner, {9}, a.Handler());
    FAIL() << "no assertion";
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("UnHook error"), std::string::npos);
  }
  // The other two kinds of hook have the same rule: removal must match an earlier add.
  EXPECT_THROW(M->RemoveAllMessageHook(&Owner, a.Handler()), EAbort);
  EXPECT_THROW(M->RemovePostDefaultHook(&Owner, PostDefaultHandlerOf<TRecorder, &TRecorder::Post>(&a)), EAbort);
}

struct TKeySubscriber {
  int Calls = 0;
  bool Swallow = false;
  void Key(WPARAM, LPARAM, bool& handled) {
    ++Calls;
    if (Swallow) handled = true;
  }
  TKeyboardHandler Handler() { return KeyboardHandlerOf<TKeySubscriber, &TKeySubscriber::Key>(this); }
};

TEST_F(THooksTest, KeyboardHookLivesWhileSubscribersRemain) {
  TRecordingClass cls(u"KbdHookClass");
  HWND w = cls.Create();
  // The window has to be shown and its messages pumped so that injected keys can reach it.
  ShowWindow(w, SW_SHOW);
  PumpAll();
  TKeySubscriber a, b;
  EXPECT_FALSE(M->KeyboardHookInstalled());
  M->AddLowLevelKeyboardHook(a.Handler());
  EXPECT_TRUE(M->KeyboardHookInstalled());
  M->AddLowLevelKeyboardHook(b.Handler());
  b.Swallow = true;
  cls.Clear();
  InjectKey('K', true);
  PumpAll();
  // Swallowing keeps the key from the window but not from the other subscriber, so both count one
  // call.
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(b.Calls, 1);
  EXPECT_TRUE(cls.MessageIds(WM_KEYDOWN).empty());  // swallowed
  M->RemoveLowLevelKeyboardHook(b.Handler());
  // With the swallowing subscriber gone, the key release gets through, although a is still hooked.
  InjectKey('K', false);
  PumpAll();
  EXPECT_EQ(cls.MessageIds(WM_KEYUP).size(), 1u);
  M->RemoveLowLevelKeyboardHook(a.Handler());
  EXPECT_FALSE(M->KeyboardHookInstalled());
  // Subscribing again after the last one left has to install the hook anew.
  M->AddLowLevelKeyboardHook(a.Handler());
  EXPECT_TRUE(M->KeyboardHookInstalled());
  M->RemoveLowLevelKeyboardHook(a.Handler());
  ResetUserState();
}

}  // namespace

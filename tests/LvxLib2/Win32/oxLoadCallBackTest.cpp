/*
 * Checks the callback a loading loop calls at each step: the mode decides whether loading goes on,
 * whether the callback yields and for how long, and whether the process priority is raised. The
 * mode outlives a single call and test, so both tests end with it at 0. The timing test swaps in a
 * clock that moves only when told to, so nothing really waits.
 */
#include "LvxLib2/Win32/oxLoadCallBack.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Sync.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock that a sleep moves at once, recording each sleep.
class TStepClock final : public ITimeSource {
public:
  uint64_t NowMs() override { return Now; }
  void SleepMs(uint32_t ms) override {
    Sleeps.push_back(ms);
    Now += ms;
  }
  uint64_t Now = 1000;
  std::vector<uint32_t> Sleeps;
};

struct TClockScope {
  // Clock is declared before Previous because its address is installed while Previous is
  // initialised. The destructor puts the old source back before Clock goes away.
  TStepClock Clock;
  ITimeSource* Previous = SetTimeSource(&Clock);
  ~TClockScope() {
    SetLoadCallbackMode(0);
    SetTimeSource(Previous);
  }
};

}  // namespace

TEST(LoadCallback, ModesDecideGoingOnAndYielding) {
  TClockScope scope;
  struct TCase {
    uint8_t Mode;
    bool GoOn;
    uint32_t SleepMs;  // the sleep of a yield; 99 when the mode never sleeps
  };
  for (const TCase c : {TCase{0, true, 99}, TCase{1, true, 0}, TCase{2, true, 1}, TCase{3, false, 99}}) {
    SetLoadCallbackMode(c.Mode);
    EXPECT_EQ(LoadCallbackMode(), c.Mode);
    scope.Clock.Sleeps.clear();
    for (int i = 0; i < 600; ++i) {
      EXPECT_EQ(LoadCallback(nullptr), c.GoOn);
      scope.Clock.Now += 1;  // a loop step of 1 ms
    }
    if (c.SleepMs == 99) {
      EXPECT_TRUE(scope.Clock.Sleeps.empty()) << int(c.Mode);
    } else {
      // more than 5 ms between yields: once every 6 or 7 ms of the loop
      EXPECT_GE(scope.Clock.Sleeps.size(), 600u / 8) << int(c.Mode);
      // 600 steps of 1 ms allow at most 600 / 6 = 100 yields, and the lower bound of 75 leaves
      // slack for the time the sleeps add.
      EXPECT_LE(scope.Clock.Sleeps.size(), 600u / 6) << int(c.Mode);
      for (uint32_t ms : scope.Clock.Sleeps) EXPECT_EQ(ms, c.SleepMs);
    }
  }
}

TEST(LoadCallback, ModeTwoRaisesThePriorityWhileItLasts) {
  SetLoadCallbackMode(0);
  EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
  SetLoadCallbackMode(2);
  EXPECT_EQ(GetPriorityClass(), HIGH_PRIORITY_CLASS);
  // Setting mode 2 twice must not lose the way back: the next mode still returns to normal
  // priority.
  SetLoadCallbackMode(2);
  EXPECT_EQ(GetPriorityClass(), HIGH_PRIORITY_CLASS);
  SetLoadCallbackMode(3);
  EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
  SetLoadCallbackMode(0);
  EXPECT_EQ(GetPriorityClass(), NORMAL_PRIORITY_CLASS);
  // The capture has to exist before the throwing call, since the message is written during it. The
  // refused mode leaves 0 in force.
  TDebugCapture debug;
  EXPECT_THROW(SetLoadCallbackMode(5), EAbort);
  EXPECT_EQ(LoadCallbackMode(), 0);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_NE(debug.Lines()[0].find("Invalid load callback mode"), std::string::npos);
  EXPECT_NE(DefCallBack(), nullptr);
}

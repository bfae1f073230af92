/*
 * Tests window timers and the events that share one global multi timer, on a manual clock. Step
 * moves the clock and then pumps messages, so handlers run inside Step and at no other moment.
 * Counters and call records show how often and when they ran. Multi timer events live outside the
 * fixture's objects, so a test puts them in Events and TearDown removes them before the
 * application goes.
 */
#include "ZoDir/Application2/ovTimer2.h"
#include "ZoDir/Application2/winTimer.h"

#include "fixtures/AppFixture.h"
#include "fixtures/DebugCapture.h"
#include "ZoDir/Win32/oxTime.h"

namespace {

struct TTickCounter {
  int Calls = 0;
  void Tick(TCommonObject*) { ++Calls; }
};
// A lambda without captures serves as the plain function; the counter comes in as the first
// argument.
TNotifyCode CounterCode() {
  return [](void* o, TCommonObject* s) { static_cast<TTickCounter*>(o)->Tick(s); };
}

struct TEventCalls {
  std::vector<std::pair<int32_t, uint32_t>> Calls;  // tag, time
  std::function<void(TTimerEvent*)> During;
  static void Code(void* o, TTimerEvent* e) {
    auto* self = static_cast<TEventCalls*>(o);
    self->Calls.emplace_back(e->Tag, ProgramTicks());
    if (self->During) self->During(e);
  }
  TTimerEventHandler H() { return TTimerEventHandler{&TEventCalls::Code, this}; }
};

class TTimersTest : public TAppTest {
protected:
  // However far the clock jumps, an overdue event is called once per Step, so small steps are
  // needed to see separate ticks.
  void Step(uint32_t ms) {
    Clock.Advance(ms);
    App->ProcessMessages();
  }
  void TearDown() override {
    // Taken by reference because RemoveMultiTimer sets the pointer to null. An entry that a test
    // has already removed is null by now, and removing null does nothing.
    for (auto*& e : Events) RemoveMultiTimer(e);
    TAppTest::TearDown();
  }
  std::vector<TMultiTimerEvent*> Events;
};

TEST_F(TTimersTest, WindowTimersInstallOnlyWithIntervalAndHandlerAndGetTheirOwnTicks) {
  TOwned<TTimer> a(new TTimer), b(new TTimer);
  TTickCounter ca, cb;
  a->SetInterval(0);
  a->SetEnabled(true);
  EXPECT_FALSE(a->Installed());
  a->SetOnTimer(CounterCode(), &ca);
  EXPECT_FALSE(a->Installed());  // interval 0
  a->SetInterval(20);
  EXPECT_TRUE(a->Installed());
  b->SetEnabled(true);
  b->SetInterval(50);
  EXPECT_FALSE(b->Installed());  // no handler
  b->SetOnTimer(CounterCode(), &cb);
  EXPECT_TRUE(b->Installed());
  // 100 ms in steps of 10: 100 / 20 gives 5 ticks for a, and 100 / 50 gives 2 for b.
  for (int i = 0; i < 10; ++i) Step(10);
  EXPECT_EQ(ca.Calls, 5);
  EXPECT_EQ(cb.Calls, 2);
  a->SetEnabled(false);
  EXPECT_FALSE(a->Installed());
  Step(100);
  EXPECT_EQ(ca.Calls, 5);
}

TEST_F(TTimersTest, SlowTickCountsSkippedPeriods) {
  TEventCalls calls;
  const uint32_t t = ProgramTicks();
  TMultiTimerEvent* e = AddMultiTimer(20, 1, calls.H());
  Events.push_back(e);
  // Two periods of 20 ms fit into 55 ms. They give one call with one period skipped, a total of 2,
  // and the next due time at t + 60, still on the original grid.
  Step(55);
  ASSERT_EQ(calls.Calls.size(), 1u);
  EXPECT_EQ(e->Skipped, 1u);
  EXPECT_EQ(e->Total, 2u);
  EXPECT_EQ(e->Due, t + 60);
}

TEST_F(TTimersTest, AHandlerRemovesItsOwnEventAndTheNextIsStillVisited) {
  TEventCalls first, second;
  TMultiTimerEvent* a = AddMultiTimer(20, 1, first.H());
  TMultiTimerEvent* b = AddMultiTimer(20, 2, second.H());
  first.During = [&](TTimerEvent*) { RemoveMultiTimer(a); };
  // Only b is listed: the handler frees a, and a copy of that pointer would be stale in TearDown.
  Events.push_back(b);
  Step(20);
  EXPECT_EQ(first.Calls.size(), 1u);
  EXPECT_EQ(second.Calls.size(), 1u);
  EXPECT_EQ(a, nullptr);
  Step(20);
  EXPECT_EQ(first.Calls.size(), 1u);
  EXPECT_EQ(second.Calls.size(), 2u);
  RemoveMultiTimer(Events[0]);
  EXPECT_FALSE(GlobalMultiTimer()->Timer()->Enabled());  // the last one gone
}

TEST_F(TTimersTest, AShorterEventAddedLaterIsServedOnTime) {
  TEventCalls slow, fast;
  Events.push_back(AddMultiTimer(1000, 1, slow.H()));
  for (int i = 0; i < 100; ++i) Step(10);  // first tick of the slow event
  ASSERT_EQ(slow.Calls.size(), 1u);
  // The slow event is now 500 ms from its next tick, so the shared timer has to shorten its wait
  // when the 20 ms event arrives.
  for (int i = 0; i < 50; ++i) Step(10);
  const uint32_t added = ProgramTicks();
  Events.push_back(AddMultiTimer(20, 2, fast.H()));
  for (int i = 0; i < 4; ++i) Step(10);
  ASSERT_FALSE(fast.Calls.empty());
  // 20 ms for the period plus one 10 ms step of the clock.
  EXPECT_LE(fast.Calls[0].second - added, 30u);
}

TEST_F(TTimersTest, TheIntervalNeverDropsBelowTheMinimum) {
  TEventCalls calls;
  Events.push_back(AddMultiTimer(1, 1, calls.H()));
  EXPECT_EQ(GlobalMultiTimer()->Timer()->Interval(), 10u);
  for (int i = 0; i < 10; ++i) Step(3);
  EXPECT_GE(GlobalMultiTimer()->Timer()->Interval(), 10u);
  // ticks at 12 and 24 ms (the clock moves in steps of 3); each call counts every period
  ASSERT_EQ(calls.Calls.size(), 2u);
  EXPECT_EQ(Events[0]->Total, calls.Calls.back().second - Events[0]->Start);
  // Skipped belongs to the latest call alone: from 12 to 24 ms there are 12 periods, one served
  // and 11 skipped. Total runs on and reaches 24.
  EXPECT_EQ(Events[0]->Skipped, 11u);
}

TEST_F(TTimersTest, RefusedArgumentsAndNilRemoval) {
  TEventCalls calls;
  EXPECT_EQ(AddMultiTimer(0, 1, calls.H()), nullptr);
  EXPECT_EQ(AddMultiTimer(20, 1, TTimerEventHandler{}), nullptr);
  TMultiTimerEvent* none = nullptr;
  RemoveMultiTimer(none);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

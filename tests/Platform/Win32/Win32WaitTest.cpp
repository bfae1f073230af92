/*
 * Checks a wait on several events with zero, infinite and finite time limits. The events are
 * auto-reset, so a successful wait uses up one signal, and the order of SetEvent calls and waits
 * decides which result comes next. The second test swaps in a manual time source, so its limit
 * runs out only when the test advances that clock.
 */
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Wait.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WaitForMultipleObjects, AnyOfSeveralEventsAndTheTimeLimit) {
  HANDLE e[2] = {CreateEventA(nullptr, 0, 0, nullptr), CreateEventA(nullptr, 0, 0, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, 0), WAIT_TIMEOUT);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, 0), WAIT_OBJECT_0 + 1);
  // auto-reset: taken by the wait
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, 0), WAIT_TIMEOUT);
  SetEvent(e[0]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, 0), WAIT_OBJECT_0);  // lowest index first
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, 0), WAIT_OBJECT_0 + 1);

  // The signal has to come from a second thread, because this one is blocked in the infinite wait.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(e[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, e, 0, INFINITE), WAIT_OBJECT_0 + 1);
  t.join();

  EXPECT_EQ(WaitForMultipleObjects(0, e, 0, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, e, 1, 0), WAIT_FAILED);
  CloseHandle(e[0]);
  CloseHandle(e[1]);
}

TEST(WaitForMultipleObjects, TimeLimitRunsOnTheManualClock) {
  TManualTimeSource clock(1000);
  ITimeSource* previous = SetTimeSource(&clock);
  HANDLE e = CreateEventA(nullptr, 0, 0, nullptr);
  std::atomic<DWORD> result{0xFFFF};
  std::thread t([&] { result = WaitForMultipleObjects(1, &e, 0, 100); });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(result.load(), 0xFFFFu);  // real time does not end it
  // 99 of the 100 ms are used up, so the wait must still hold; the next single millisecond ends
  // it.
  clock.Advance(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(result.load(), 0xFFFFu);
  clock.Advance(1);
  t.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  CloseHandle(e);
  // The time source is held by pointer, so the old one goes back before the local clock is
  // destroyed.
  SetTimeSource(previous);
}

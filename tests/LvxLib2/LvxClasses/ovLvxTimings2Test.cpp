#include "LvxLib2/LvxClasses/ovLvxTimings2.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Timing, TheInterfaceCountsWithTheObjectAndReadsThePlayTime) {
  TRef<TTiming> clock = MakeRef<TTiming>();
  ITiming* time = clock.Get();
  EXPECT_EQ(time->_AddRef(), 2);
  EXPECT_EQ(clock->RefCount(), 2);
  EXPECT_EQ(time->_Release(), 1);
  void* out = nullptr;
  EXPECT_EQ(time->QueryInterface(IID_ICommonObject, &out), S_OK);
  EXPECT_NE(out, nullptr);
  static_cast<ICommonObject*>(out)->GetObject()->_Release();
  std::thread engine([&] {
    clock->PlayTime = 1500.5;
    clock->RunningTime = 200;
  });
  engine.join();
  EXPECT_EQ(time->GetTime(), 1500.5);
  EXPECT_EQ(clock->RunningTime.load(), 200);
}

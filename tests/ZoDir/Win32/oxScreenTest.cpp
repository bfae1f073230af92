/*
 * Drives the screen object with made-up monitor layouts and checks the rectangles it derives from
 * them. Each layout is installed first and then read through GetScreen; a pointer fetched earlier
 * also sees a later layout. The union helper is tested on its own, without any monitors.
 */
#include "ZoDir/Win32/oxScreen.h"

#include "Platform/User/UserTesting.h"

#include <gtest/gtest.h>

namespace {

// The monitor layout outlives a single test, so user state is reset after each one.
class TScreenTest : public testing::Test {
protected:
  void TearDown() override { ResetUserState(); }
};

TEST_F(TScreenTest, SecondMonitorLeftOfThePrimary) {
  SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                   {RECT{-1920, 0, 0, 1080}, RECT{-1920, 0, 0, 1080}, false}});
  TScreen* s = GetScreen();
  ASSERT_EQ(s->MonitorCount(), 2);  // refreshed on the display change
  RECT r;
  s->DesktopRect(r);
  EXPECT_EQ(r, (RECT{-1920, 0, 1920, 1080}));
  EXPECT_TRUE(s->Monitors(0)->Primary());
  EXPECT_FALSE(s->Monitors(1)->Primary());
  s->Monitors(1)->BoundsRect(r);
  EXPECT_EQ(r, (RECT{-1920, 0, 0, 1080}));
  EXPECT_EQ(s->Monitors(1)->Number, 1);
  EXPECT_EQ(s->Monitors(-1), nullptr);
  EXPECT_EQ(s->Monitors(2), nullptr);
  GetMonitorRect(nullptr, r);
  EXPECT_EQ(r, RECT{});
  int32_t w, h;
  s->GetSize(w, h);
  // The size is that of the primary monitor, not the 3840 wide desktop.
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  SetNullMonitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 600}, true}});
  EXPECT_EQ(s->MonitorCount(), 1);
}

TEST_F(TScreenTest, CenterInWorkArea) {
  SetNullMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
  RECT r;
  GetScreen()->CenterInWorkArea(641, 480, r);
  // Centred in the 1040 high work area: (1920 - 641) / 2 = 639 rounded down, (1040 - 480) / 2 =
  // 280.
  EXPECT_EQ(r, (RECT{639, 280, 1280, 760}));
  GetScreen()->CenterInWorkArea(2000, 480, r);
  // A window wider than the work area is not clamped: (1920 - 2000) / 2 = -40.
  EXPECT_EQ(r.left, -40);
  int32_t x, y;
  GetScreen()->GetDPI(x, y);
  EXPECT_EQ(x, 96);
  EXPECT_GT(GetScreenBitsPerPixel(), 15);
}

TEST(TScreenUnion, EmptyRectanglesGiveTheEmptyRectangle) {
  const RECT empty{};
  EXPECT_EQ(UnionMonitorRect(empty, empty), empty);
  // Zero width alone makes a rectangle empty, so its position must not leak into the union.
  EXPECT_EQ(UnionMonitorRect(empty, (RECT{5, 5, 5, 9})), empty);
  EXPECT_EQ(UnionMonitorRect(empty, (RECT{1, 2, 3, 4})), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(UnionMonitorRect((RECT{1, 2, 3, 4}), empty), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(UnionMonitorRect((RECT{1, 2, 3, 4}), (RECT{-5, 3, 2, 10})), (RECT{-5, 2, 3, 10}));
}

}  // namespace

#include "LvxLib2/NavPanel/LvxNavigationPanel3.h"

#include "LvxLib2/NavPanel/MouseMoveDetection.h"
#include "fixtures/NavSkins.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(NavPanelAnchors, PlaceItemsByAnchorAndOffset) {
  struct Case { int32_t anchor; float offset; RECT expected; } cases[] = {
      {anRightBottom, 0, {700, 550, 800, 600}},   // flush in the corner
      {anRightBottom, 10, {660, 520, 760, 570}},  // 40 and 30 pixels in
      {anTop, 10, {350, 30, 450, 80}},            // 5 % down, centred
      {anLeftTop, 0, {0, 0, 100, 50}},
      {anLeft, 50, {200, 275, 300, 325}},
      {anCenter, 30, {350, 275, 450, 325}},
      {99, 30, {350, 275, 450, 325}},
  };
  for (const auto& c : cases) {
    TFloatPoint a, r;
    AnchorPoints(c.anchor, c.offset, a, r);
    RECT rect;
    PlaceByAnchor(a, r, RECT{0, 0, 800, 600}, 100, 50, rect);
    EXPECT_TRUE(SameRect(rect, c.expected)) << c.anchor << " " << c.offset << ": " << rect.left << "," << rect.top;
  }
  RECT rect;
  PlaceByAnchor(TFloatPoint{0, 100}, TFloatPoint{0, 100}, RECT{10, 20, 810, 620}, 101, 40, rect);
  EXPECT_TRUE(SameRect(rect, RECT{360, 580, 461, 620}));  // halves round to even
}

// A show holding the button skin under "skin" with its textures as 24-bit BMPs.
struct TPanelRig {
  TRef<showobjects::TMemoryFileSource> Source = MakeRef<showobjects::TMemoryFileSource>();
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(Source.Get());
  TNavPanel Panel;
  std::vector<RECT> Images, Repaints;
  bool Playing = true;

  explicit TPanelRig(std::vector<WideString> buttons, const std::string& skin = navskins::ButtonSkin()) {
    Source->Files[u"SKIN\\NAV.INI"] = skin;
    for (auto [name, w, h] : {std::tuple{u"CELL.BMP", 10, 24}, {u"BG_N.BMP", 20, 20}, {u"BG_H.BMP", 20, 20},
                              {u"BG_P.BMP", 20, 20}, {u"BTN.BMP", 16, 16}, {u"PLAY.BMP", 16, 16}})
      Source->Files[WideString(u"SKIN\\") + name] = showobjects::BmpBytes(w, h);
    Panel.Files = Files.get();
    Panel.ButtonNames = std::move(buttons);
    Panel.IsPlaying = [this] { return Playing; };
    Panel.OnBarImage = [this](TImage* image, const TImageDrawParams& params, int32_t& index, const RECT& rect) {
      EXPECT_NE(image, nullptr);
      EXPECT_EQ(params.Opacity, 100);
      if (index < 0) index = 7;
      Images.push_back(rect);
    };
    Panel.OnRepaint = [this](const RECT& r) { Repaints.push_back(r); };
    TFloatPoint a, r;
    AnchorPoints(anBottom, 0, a, r);
    Panel.SetPlacement(a, r, RECT{0, 0, 800, 600}, 10);
  }
  TLvxActionInfo Click(int32_t x, int32_t y, int32_t button = 1) {
    TLvxActionInfo a;
    Panel.MouseMove(0, x, y, a);
    Panel.MouseDown(button, 0, x, y, a);
    Panel.MouseUp(button, 0, x, y, a);
    return a;
  }
};

TEST(NavPanel, LoadsTheSkinAndScalesTheBarToTheViewScale) {
  TPanelRig rig({u"home", u"pause", u"forward"});
  rig.Panel.Load(u"skin\\nav.ini", false, 1, 9000);
  ASSERT_NE(rig.Panel.Bar(), nullptr);
  ASSERT_NE(rig.Panel.Bar()->Bitmap, nullptr);
  EXPECT_EQ(rig.Panel.Bar()->Bitmap->Width, 88);
  // 10 % of 600 high: 88 x 24 shown as 220 x 60, bottom centre.
  ASSERT_FALSE(rig.Images.empty());
  EXPECT_TRUE(SameRect(rig.Panel.BarRect(), RECT{290, 540, 510, 600})) << rig.Panel.BarRect().left << "," << rig.Panel.BarRect().top << "," << rig.Panel.BarRect().right << "," << rig.Panel.BarRect().bottom;
  EXPECT_EQ(rig.Panel.NavItemIndex, 7);
  EXPECT_TRUE(SameRect(rig.Repaints.front(), RECT{290, 540, 510, 600}));
  EXPECT_EQ(rig.Panel.GetDuration(), 9000);
  // Textures come through the accessor: the button background is the file's grey.
  EXPECT_EQ(rig.Panel.Bar()->Bitmap->Row32(3)[13].g, 0x40);
}

TEST(NavPanel, ButtonsMapToActionsAndUnknownNamesAreSkipped) {
  TPanelRig rig({u"forward", u"bogus", u"home", u"exit"});
  rig.Panel.Load(u"skin\\nav.ini", false, 1, 9000);
  ASSERT_NE(rig.Panel.Bar(), nullptr);
  EXPECT_EQ(rig.Panel.Bar()->Actions, (std::vector<int32_t>{2, 0}));  // "exit" has no section
  // Two buttons: a 68 x 24 bar shown as 170 x 60 from x 315; bar x 22 is on the first button.
  EXPECT_TRUE(SameRect(rig.Panel.BarRect(), RECT{315, 540, 485, 600}));
  const TLvxActionInfo first = rig.Click(315 + 55, 570);
  EXPECT_EQ(first.Kind, action_NextSlide);
  const TLvxActionInfo second = rig.Click(315 + 110, 570);
  EXPECT_EQ(second.Kind, action_GotoSlide);
  EXPECT_EQ(second.Value, 0);
  // Over the bar but on no button, and off the bar.
  EXPECT_EQ(rig.Click(317, 542).Kind, action_OverNavBar);
  EXPECT_EQ(rig.Click(100, 100).Kind, action_None);
  EXPECT_FALSE(rig.Panel.Hover());
}

TEST(NavPanel, RightClicksStayWithThePanelAndReleasesReachTheBar) {
  TPanelRig rig({u"forward"});
  rig.Panel.Load(u"skin\\nav.ini", false, 1, 9000);
  // One button: 46 x 24 shown as 115 x 60 from x 342 (57.5 rounds to even).
  EXPECT_TRUE(SameRect(rig.Panel.BarRect(), RECT{342, 540, 457, 600}));
  const size_t before = rig.Repaints.size();
  EXPECT_EQ(rig.Click(397, 570, 4).Kind, action_OverNavBar);
  EXPECT_EQ(rig.Repaints.size(), before + 1);  // only the hover of the move
  // Press on the bar, release outside: the bar sees the release and clicks nothing.
  TLvxActionInfo a;
  rig.Panel.MouseDown(1, 0, 397, 570, a);
  EXPECT_TRUE(rig.Panel.Pressed());
  rig.Panel.MouseMove(16, 100, 100, a);
  rig.Panel.MouseUp(1, 0, 100, 100, a);
  EXPECT_FALSE(rig.Panel.Pressed());
  EXPECT_EQ(a.Kind, action_None);
  // Press elsewhere, release over the bar: no click either.
  rig.Panel.MouseDown(1, 0, 100, 100, a);
  rig.Panel.MouseUp(1, 0, 397, 570, a);
  EXPECT_EQ(a.Kind, action_OverNavBar);
}

TEST(NavPanel, PauseChangeRepaintsTheButtonOnTheScreen) {
  TPanelRig rig({u"home", u"pause"});
  rig.Panel.Load(u"skin\\nav.ini", false, 1, 9000);
  rig.Repaints.clear();
  rig.Playing = false;
  rig.Panel.UpdateState(100);
  ASSERT_EQ(rig.Repaints.size(), 1u);
  // Bar pixels 34..54 x 2..22 at 2.5 times from (315, 540).
  EXPECT_TRUE(SameRect(rig.Repaints[0], RECT{400, 545, 450, 595}));
}

TEST(NavPanel, WithoutASkinThereIsNoBar) {
  TPanelRig rig({u"home"});
  rig.Panel.Load(u"skin\\missing.ini", false, 1, 9000);
  EXPECT_EQ(rig.Panel.Bar(), nullptr);
  rig.Panel.UpdateState(10);
  EXPECT_EQ(rig.Click(400, 570).Kind, action_None);
  EXPECT_FALSE(rig.Panel.Hover());
  EXPECT_TRUE(rig.Images.empty());
  EXPECT_EQ(rig.Panel.NavItemIndex, -1);
  // A skin with bad values: a bar without a picture, so no image and nothing over it.
  TPanelRig bad({u"home"}, "[Common]\r\nColsCount=1000\r\n");
  bad.Panel.Load(u"skin\\nav.ini", false, 1, 9000);
  EXPECT_TRUE(bad.Images.empty());
  EXPECT_EQ(bad.Click(400, 570).Kind, action_None);
}

TEST(MouseMoveDetector, CreepingAddsUpAndIdleFollowsTheInterval) {
  TManualTimeSource clock(1000);
  ITimeSource* old = SetTimeSource(&clock);
  TMouseMoveDetector d;
  EXPECT_FALSE(d.Move(100, 100));  // the first position
  for (int32_t i = 1; i <= 5; ++i) EXPECT_FALSE(d.Move(100 + i, 100)) << i;
  EXPECT_TRUE(d.Move(106, 100));
  EXPECT_FALSE(d.Move(103, 102));  // 5 from the new place
  EXPECT_TRUE(d.Move(103, 103));
  d.IdleInterval = 0;
  EXPECT_FALSE(d.IsIdle());
  clock.Advance(1);
  EXPECT_TRUE(d.IsIdle());
  d.IdleInterval = 3000;
  EXPECT_FALSE(d.IsIdle());
  d.SetIdle(true);
  EXPECT_TRUE(d.IsIdle());
  d.SetIdle(false);  // restarts the interval at the next look
  clock.Advance(5000);
  EXPECT_FALSE(d.IsIdle());
  clock.Advance(3001);
  EXPECT_TRUE(d.IsIdle());
  SetTimeSource(old);
}

}  // namespace

/*
 * Drives the button bar through a small skin, which with three buttons makes a bar of 88 x 24, and
 * checks it by what comes out: single pixels, the rectangles reported as changed, the clicks and
 * the log. TBarRig loads the skin, sets the list of actions and records the callbacks; a test that
 * clears Changes after the first full drawing sees just the later redraws. The last tests use
 * skins that cannot make a bar or that lack a picture.
 */
#include "LvxLib2/NavPanel/NavBar2.h"

#include "fixtures/LogCapture.h"
#include "fixtures/NavSkins.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using navskins::TBarRig;

bool Same(const TFColorA& a, const TFColorA& b) { return a == b; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(NavBar, LoadsTheSkinAndLaysTheButtonsOut) {
  TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
  auto* bar = dynamic_cast<TNavBar*>(rig.Bar.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Names, (std::vector<WideString>{u"home", u"pause", u"forward"}));
  EXPECT_FLOAT_EQ(bar->RecommendedScale, 6);
  ASSERT_EQ(bar->ButtonCount(), 3);
  EXPECT_EQ(bar->BarWidth(), 88);
  EXPECT_EQ(bar->BarHeight(), 24);
  for (int32_t i = 0; i < 3; ++i) {
    // A cell 10 wide and a margin of 2 put the first button at 12; 20 for the button and 2 for the
    // space make each step 22. The last button ends at 76, and another 12 on the right gives 88.
    EXPECT_EQ(bar->Button(i).Left, 12 + 22 * i);
    EXPECT_EQ(bar->Button(i).Top, 2);
  }
  EXPECT_TRUE(bar->Cell(1, 1)->Repeat);
  EXPECT_FALSE(bar->Cell(2, 1)->Repeat);
  // Cells count from 1; column 0 is outside the grid and gives null.
  EXPECT_EQ(bar->Cell(0, 1), nullptr);
  // One full picture; each texture loaded once, from the skin's folder.
  ASSERT_EQ(rig.Changes.size(), 1u);
  EXPECT_TRUE(SameRect(rig.Changes[0], RECT{0, 0, 88, 24}));
  EXPECT_EQ(std::count(rig.Asked.begin(), rig.Asked.end(), u"Z:\\show\\skin\\bg_n.bmp"), 1);
  EXPECT_TRUE(Same(rig.Pixel(1, 1), navskins::CellColour));
  EXPECT_TRUE(Same(rig.Pixel(13, 3), navskins::BgNormal));
  EXPECT_TRUE(Same(rig.Pixel(12 + 10, 2 + 10), navskins::BtnColour));
}

TEST(NavBar, ButtonCountIsTheSmallerOfListAndObjects) {
  // The list asks for buttons and the skin's object count limits them: 2 objects cut a list of
  // three to 2, and a negative count acts as 0.
  struct Case { int32_t objects; std::vector<int32_t> list; int32_t buttons; } cases[] = {
      {5, {0, 1, 2}, 3}, {2, {0, 1, 2}, 2}, {0, {0, 1}, 0}, {-4, {0}, 0}, {3, {}, 0}};
  for (const auto& c : cases) {
    TBarRig rig(navskins::ButtonSkin(c.objects), c.list);
    EXPECT_EQ(dynamic_cast<TNavBar*>(rig.Bar.get())->ButtonCount(), c.buttons) << c.objects;
  }
}

TEST(NavBar, ActionSectionNamesCompareTheirNamePartExactly) {
  TOwned<TNavBar> owned = MakeOwned<TNavBar>();
  TNavBar& bar = *owned;
  bar.Load(navskins::Skin("[Action-Pause]\r\n[ action-home ]\r\n[ACTION-exit]\r\n[Actionhome]\r\n[Action-help2]\r\n"
                          "[action-forward]\r\n"),
           u"");
  // The prefix is matched without case and blanks around the name are dropped. Pause fails for its
  // capital, Actionhome for the missing hyphen, and help2 because the whole name has to match.
  EXPECT_EQ(bar.Names, (std::vector<WideString>{u"home", u"exit", u"forward"}));
}

TEST(NavBar, BackgroundOffLeavesTheCellsTransparent) {
  TBarRig rig(navskins::ButtonSkin(), {0}, u"", false);
  EXPECT_EQ(rig.Pixel(1, 1).a, 0);
  EXPECT_TRUE(Same(rig.Pixel(13, 3), navskins::BgNormal));
}

TEST(NavBar, HueTurnsTheRedrawnColours) {
  TBarRig rig(navskins::ButtonSkin(), {0}, u"", true, 180);
  const TFColorA p = rig.Pixel(1, 1);  // red 200 turns cyan
  EXPECT_LE(p.r, 3);
  EXPECT_NEAR(p.g, 200, 3);
  EXPECT_NEAR(p.b, 200, 3);
}

TEST(NavBar, HoverAndPressRedrawOnlyTheChangedButton) {
  TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
  rig.Changes.clear();
  rig.Bar->Mouse(1, 0, 40, 10, navMouseMove);
  ASSERT_EQ(rig.Changes.size(), 1u);
  EXPECT_TRUE(SameRect(rig.Changes[0], RECT{34, 2, 54, 22}));
  EXPECT_TRUE(Same(rig.Pixel(35, 3), navskins::BgHover));
  // The pressed picture moves by the button's shift; the redraw covers it.
  rig.Bar->Mouse(1, 16, 40, 10, navMousePress);
  ASSERT_EQ(rig.Changes.size(), 2u);
  EXPECT_TRUE(SameRect(rig.Changes[1], RECT{34, 2, 56, 24}));
  EXPECT_TRUE(Same(rig.Pixel(35, 3), navskins::BgPressed));
  EXPECT_TRUE(Same(rig.Pixel(38 + 2, 4 + 2), navskins::BtnColour));
  // The shift is 2 right and 2 down, so this point of the button now shows background, and the
  // redrawn rectangle grows from 54, 22 to 56, 24.
  EXPECT_TRUE(Same(rig.Pixel(38, 4), navskins::BgPressed));
  // A move with no state change draws nothing.
  rig.Bar->Mouse(1, 16, 41, 10, navMouseMove);
  EXPECT_EQ(rig.Changes.size(), 2u);
}

TEST(NavBar, ClickFiresOnReleaseOverThePressedButtonOnly) {
  // The buttons cover 12 to 32, 34 to 54 and 56 to 76, so 33 is a gap and 200 lies beyond the 88
  // pixels of the bar. A click is recorded as the button's place in the list.
  struct Case { int32_t pressX, releaseX; std::vector<int32_t> clicks; } cases[] = {
      {20, 21, {0}},   // same button
      {20, 60, {}},    // released on another
      {20, 200, {}},   // released outside the bar
      {200, 20, {}},   // pressed outside
      {33, 33, {}},    // the gap between buttons
  };
  for (const auto& c : cases) {
    TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
    rig.Bar->Mouse(1, 0, c.pressX, 10, navMousePress);
    rig.Bar->Mouse(1, 16, c.releaseX, 10, navMouseMove);
    rig.Bar->Mouse(1, 0, c.releaseX, 10, navMouseRelease);
    EXPECT_EQ(rig.Clicks, c.clicks) << c.pressX << " " << c.releaseX;
  }
  // Only the left button presses.
  TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
  rig.Bar->Mouse(4, 0, 20, 10, navMousePress);
  rig.Bar->Mouse(4, 0, 20, 10, navMouseRelease);
  EXPECT_TRUE(rig.Clicks.empty());
}

TEST(NavBar, ButtonHeldFromOutsideChangesNoState) {
  TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
  rig.Changes.clear();
  rig.Bar->Mouse(1, 0, 200, 10, navMousePress);
  // A press that began outside must not hover or press a button the pointer is then dragged over.
  // The later move, with 0 as its second argument, hovers as usual.
  rig.Bar->Mouse(1, 16, 20, 10, navMouseMove);
  EXPECT_TRUE(rig.Changes.empty());
  // Leaving after a hover takes the hover away.
  rig.Bar->Mouse(1, 0, 20, 10, navMouseMove);
  rig.Bar->Mouse(1, 0, 300, 10, navMouseMove);
  ASSERT_EQ(rig.Changes.size(), 2u);
  EXPECT_TRUE(Same(rig.Pixel(13, 3), navskins::BgNormal));
}

TEST(NavBar, PausingSwapsThePlayPictureInOneUpdate) {
  TBarRig rig(navskins::ButtonSkin(), {0, 1, 2});
  // Lets the bar take up the playing state first, so that the pause below is the one change seen.
  rig.Bar->UpdateState(0);
  rig.Changes.clear();
  rig.Bar->UpdateState(40);
  EXPECT_TRUE(rig.Changes.empty());
  rig.Playing = false;
  rig.Bar->UpdateState(80);
  ASSERT_EQ(rig.Changes.size(), 1u);
  EXPECT_TRUE(SameRect(rig.Changes[0], RECT{34, 2, 54, 22}));
  EXPECT_TRUE(Same(rig.Pixel(44, 12), navskins::PlayColour));
  EXPECT_TRUE(Same(rig.Pixel(22, 12), navskins::BtnColour));  // home has no play pictures
}

TEST(NavBar, GreyNormalAndDisabledCutOuts) {
  TOwned<TBmpCacheItem> owned = MakeOwned<TBmpCacheItem>();
  TBmpCacheItem& item = *owned;
  item.Bitmap = navskins::SolidBitmap(8, 8, TFColorA{30, 60, 90, 200});
  // Goes in and comes out: a plain request returns the source bitmap and leaves the rectangle
  // alone, a grey one returns a cut-out and moves the rectangle to 0, 0. That is why r2 and r3
  // start afresh.
  RECT r{2, 2, 6, 5};
  EXPECT_EQ(item.GetTexture(r, false, false), item.Bitmap);
  EXPECT_TRUE(SameRect(r, RECT{2, 2, 6, 5}));
  TSysBitmap* grey = item.GetTexture(r, true, false);
  EXPECT_TRUE(SameRect(r, RECT{0, 0, 4, 3}));
  ASSERT_EQ(grey->Width, 4);
  // The grey is the plain mean, (30 + 60 + 90) / 3 = 60, with the alpha kept. The disabled cut-out
  // below has a quarter of the alpha, 200 / 4 = 50.
  EXPECT_TRUE(Same(grey->Row32(0)[0], (TFColorA{60, 60, 60, 200})));
  RECT r2{2, 2, 6, 5};
  EXPECT_EQ(item.GetTexture(r2, true, false), grey);  // made once
  RECT r3{2, 2, 6, 5};
  EXPECT_EQ(item.GetTexture(r3, false, true)->Row32(0)[0].a, 50);
}

// Skin values that cannot make a bar leave it without a picture, and say why in the log.
TEST(NavBar, BadSkinValuesGiveNoBar) {
  const std::string good = navskins::ButtonSkin();
  // Replaces the first match only, so a longer pattern is needed to reach a later section. The
  // text must occur: EXPECT_NE goes on after a failure, and replace would then throw.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // The width shows two separate limits: 16385 fails the check of Bounds, while 16384 passes it
  // and fails on the total number of pixels.
  struct Case { std::string skin; const char* log; } cases[] = {
      {with("Cell=2, 1", "Cell=2,1,1"), "Cell"},
      {with("Cell=2, 1", "Cell=2"), "Cell"},
      {with("Bounds=0,0,10,24\r\nflnm_Texture=cell.bmp\r\n[Cell(3", "Bounds=0,0,10\r\n[Cell(3"), "Bounds"},
      {with("ColsCount=3", "ColsCount=257"), "ColsCount"},
      {with("RowsCount=1", "RowsCount=-1"), "RowsCount"},
      {with("Bounds=0,0,10,24", "Bounds=0,0,16385,24"), "Bounds"},
      {with("Bounds=0,0,10,24", "Bounds=0,0,10,-1"), "Bounds"},
      {with("Bounds=0,0,10,24", "Bounds=2147483647,0,10,24"), "Bounds"},
      {with("BtnTextureNormalBounds=0,0,16,16", "BtnTextureNormalBounds=0,0,16"), "BtnTextureNormalBounds"},
      {with("BgTextureNormalBounds=0,0,20,20\r\n", ""), "BgTextureNormalBounds"},
      {with("LeftOffset=2", "LeftOffset=99999"), "margin"},
      {with("Space=2", "Space=-2147483648"), "Space"},
      {with("Repeat\r\nBounds=0,0,10,24", "Repeat\r\nBounds=0,0,16384,24"), "pixels"},
  };
  for (const auto& c : cases) {
    TLogCapture log;
    TBarRig rig(c.skin, {0, 1, 2});
    EXPECT_TRUE(rig.Changes.empty()) << c.skin;
    EXPECT_EQ(rig.Bar->Bitmap, nullptr);
    EXPECT_TRUE(log.Contains("Navigation bar not made")) << c.log;
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
    // A bar without a picture still has to accept events and updates, and must report no click for
    // them.
    rig.Bar->Mouse(1, 0, 20, 10, navMousePress);
    rig.Bar->Mouse(1, 0, 20, 10, navMouseRelease);
    rig.Bar->UpdateState(0);
    EXPECT_TRUE(rig.Clicks.empty());
  }
  // A bar of no height (no buttons, no margins, cells 0 high).
  TLogCapture log;
  TBarRig flat("[Common]\r\nColsCount=1\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=1,1\r\n[Cell(1:1)]\r\nBounds=0,0,5,0\r\n",
               {});
  EXPECT_TRUE(flat.Changes.empty());
  EXPECT_TRUE(log.Contains("0 pixels"));
  // An empty grid is no bar either, silently, also with rows but no columns.
  for (const char* grid : {"", "[Common]\r\nRowsCount=2\r\n", "[Common]\r\nColsCount=2\r\n"}) {
    TBarRig empty(std::string(grid) + "[CellWithObjects]\r\nCell=1,1\r\n[Objects]\r\nCount=1\r\n", {0});
    EXPECT_TRUE(empty.Changes.empty()) << grid;
    empty.Bar->Mouse(1, 0, 0, 0, navMousePress);
  }
}

TEST(NavBar, MissingTexturesDrawNothingForThem) {
  std::string s = navskins::ButtonSkin();
  s.replace(s.find("bg_n.bmp"), 8, "none.bmp");
  TBarRig rig(s, {0});
  ASSERT_EQ(rig.Changes.size(), 1u);
  // The missing background lets the cell show through at this point; the button's own picture is
  // drawn all the same.
  EXPECT_TRUE(Same(rig.Pixel(13, 3), navskins::CellColour));
  EXPECT_TRUE(Same(rig.Pixel(22, 12), navskins::BtnColour));
}

}  // namespace

/*
 * Checks the layer drawn over a show: a logo, a navigation bar and a stack of dialogs, built from
 * the [main] section of a project ini. TOverlayRig supplies the files, a hand-driven clock and a
 * list of repaints, and swaps the process-wide time source and dialog hooks for its own until it
 * is destroyed. TTestDialog records what the overlay tells it through those hooks. The fade tests
 * advance the clock, call UpdateFades and then read the opacity, so nothing depends on real time.
 */
#include "LvxLib2/NavPanel/LvxThirdSlide3.h"
#include "LvxLib2/LvxClasses/ovLvxDialogs.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "fixtures/NavSkins.h"
#include "fixtures/RecordingDrawer.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A dialog as the overlay sees it: a slide with a name, a pause flag, the opacity it is drawn
// at, and an answer to the pointer over its own rectangle.
class TTestDialog : public TLvxSlide {
  LVX_CLASS(TTestDialog)
public:
  void Dispose() override {
    if (Freed) *Freed = true;
    TLvxSlide::Dispose();
  }
  void Draw(TDeviceDrawer*) override { ++Draws; }
  WideString Name;
  bool Pause = false;
  // Starts at -1, outside the fade's range of 0 to 100, so a reading of 0 proves that the overlay
  // set it.
  float Opacity = -1;
  RECT HitRect{};
  int32_t Events = 0;
  int32_t Draws = 0;
  // Optional and not owned. Dispose writes through it, so the bool has to be alive for as long as
  // the dialog can still be freed.
  bool* Freed = nullptr;
};

// Makes a test dialog and hands its ownership to the caller. The default hit rectangle is empty,
// and as the right and bottom edges are exclusive it contains no point: such a dialog is asked
// about the pointer but does not take it.
TOwned<TLvxSlide> Dialog(const WideString& name, bool pause, bool* freed = nullptr, RECT hit = RECT{}) {
  auto* d = TLvxObject::MakeWithNewGuid<TTestDialog>(nullptr);
  d->Name = name;
  d->Pause = pause;
  d->Freed = freed;
  d->HitRect = hit;
  return TOwned<TLvxSlide>(d);
}
// An unchecked cast, valid only for slides made by Dialog() above. With the rig's hooks installed,
// another kind of slide would be read as if it had these fields.
TTestDialog* AsTest(TLvxSlide* s) { return static_cast<TTestDialog*>(s); }

struct THooks {
  TOverlayDialogHooks Saved = OverlayDialogHooks;
  THooks() {
    OverlayDialogHooks.Name = [](TLvxSlide* d) { return AsTest(d)->Name; };
    OverlayDialogHooks.Pause = [](TLvxSlide* d) { return AsTest(d)->Pause; };
    OverlayDialogHooks.SetOpacity = [](TLvxSlide* d, float o) { AsTest(d)->Opacity = o; };
    OverlayDialogHooks.MouseAction = [](TLvxSlide* d, uint8_t, int32_t x, int32_t y, int32_t, int32_t kind,
                                        TLvxActionInfo& action) -> TCommonObject* {
      TTestDialog* t = AsTest(d);
      // Counted before the hit test, so a dialog that was asked and missed differs from one that
      // was not asked at all.
      ++t->Events;
      const RECT& r = t->HitRect;
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return nullptr;
      if (kind == 2) action.Kind = action_CloseDialog;
      t->ContentChanged = true;
      return t;
    };
  }
  ~THooks() { OverlayDialogHooks = Saved; }
};

// A show with the button skin of the panel tests, a logo picture and a manual clock.
struct TOverlayRig {
  // Declared before OldClock because the next initialiser installs its address process-wide. The
  // repaint callback in Build keeps a pointer to the rig as well, so a rig must stay where it was
  // made.
  TManualTimeSource Clock{100000};
  ITimeSource* OldClock = SetTimeSource(&Clock);
  THooks Hooks;
  TRef<showobjects::TMemoryFileSource> Source = MakeRef<showobjects::TMemoryFileSource>();
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(Source.Get());
  std::vector<RECT> Repaints;
  TOwned<TThirdSlide> Overlay;

  TOverlayRig() {
    // Keys are upper-case although the ini values name files in lower case, such as skin\nav.ini.
    // Files added by a test have to be entered in this form too.
    Source->Files[u"SKIN\\NAV.INI"] = navskins::ButtonSkin();
    for (auto [name, w, h] : {std::tuple{u"CELL.BMP", 10, 24}, {u"BG_N.BMP", 20, 20}, {u"BG_H.BMP", 20, 20},
                              {u"BG_P.BMP", 20, 20}, {u"BTN.BMP", 16, 16}, {u"PLAY.BMP", 16, 16}})
      Source->Files[WideString(u"SKIN\\") + name] = showobjects::BmpBytes(w, h);
  }
  ~TOverlayRig() {
    // The overlay goes first, while its clock and hooks are still installed. The old time source
    // must be back before Clock dies with the rig, or the process would keep a dangling pointer.
    Overlay.reset();
    SetTimeSource(OldClock);
  }
  TThirdSlide* Build(const std::string& main, bool withMain = true) {
    // The ini object is freed when Build returns, so the overlay has to read its settings during
    // creation. With withMain false the text must bring its own section headings.
    TOwned<TIniFile> project = navskins::Skin(withMain ? "[main]\r\n" + main : main);
    Overlay = CreateThirdSlide(Files.get(), project.get(), RECT{0, 0, 800, 600}, 9000, 1,
                               [this](const RECT& r) { Repaints.push_back(r); }, [] { return true; }, nullptr,
                               nullptr);
    return Overlay.get();
  }
  static std::string Bar(const std::string& extra = "") {
    return "opt_fcp=1\r\nopt_nav_inifile=skin\\nav.ini\r\nopt_newnavbuttons_count=1\r\nopt_newnavbutton1=forward\r\n" +
           extra;
  }
  // Sends button 0 with a move (kind 0) and button 1 with the other kinds. The caller's handled
  // value goes in unchanged, so a test can preset the opposite of what it expects and see whether
  // the overlay wrote it.
  TLvxActionInfo Event(int32_t x, int32_t y, int32_t kind, bool& handled, TCommonObject** hit = nullptr) {
    TLvxActionInfo a;
    a.Kind = action_Print;  // the overlay resets it
    TCommonObject* h = nullptr;
    Overlay->MouseEvent(0, x, y, kind == 0 ? 0 : 1, kind, a, h, handled);
    if (hit) *hit = h;
    return a;
  }
  // Needs a bar: without one NavItemIndex() is -1, and the cast would turn that into a huge index.
  float BarItemOpacity() const { return Overlay->Items()[size_t(Overlay->NavItemIndex())].Params.Opacity; }
};

TEST(ThirdSlideLogo, ShownOnlyWithAPictureThatLoadsAndASize) {
  struct Case { const char* keys; bool logo; } cases[] = {
      {"opt_logo=1\r\nopt_logo_fn=logo.bmp\r\n", true},
      {"opt_logo=1\r\n", false},                                  // no file named
      {"opt_logo=0\r\nopt_logo_fn=logo.bmp\r\n", false},          // switched off
      {"opt_logo=1\r\nopt_logo_fn=missing.bmp\r\n", false},       // only the stand-in picture
      {"opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_size=0\r\n", false},
      {"opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_size=-4\r\n", false},
      {"opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_size=1e39\r\n", false},  // not finite as a float
  };
  for (const auto& c : cases) {
    TOverlayRig rig;
    rig.Source->Files[u"LOGO.BMP"] = showobjects::BmpBytes(40, 20);
    TThirdSlide* o = rig.Build(c.keys);
    EXPECT_EQ(o->LogoImage() != nullptr, c.logo) << c.keys;
    EXPECT_EQ(o->Items().size(), c.logo ? 1u : 0u) << c.keys;
    EXPECT_EQ(o->Panel(), nullptr);
  }
}

TEST(ThirdSlideLogo, ReducedByHalvesThenPlacedAtItsAnchor) {
  TOverlayRig rig;
  rig.Source->Files[u"LOGO.BMP"] = showobjects::BmpBytes(1000, 500);
  TThirdSlide* o = rig.Build("opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_pos=9\r\nopt_logo_opacity=40\r\n");
  ASSERT_NE(o->LogoImage(), nullptr);
  // Target 120 x 60 on the 600-pixel area: 1000 x 500 halves to 125 x 63, drawn 119 x 60 in the centre.
  EXPECT_EQ(o->LogoImage()->Width(), 125);
  // Half pixels round up: 500, 250, 125, then 62.5 becomes 63. A fourth halving would give 63 x
  // 32, smaller than the target, so it stops after three.
  EXPECT_EQ(o->LogoImage()->Height(), 63);
  const TOverlayItem& item = o->Items()[size_t(o->LogoItemIndex())];
  // The drawn size is held to whole pixels: 125 x 60 / 63 is 119.05, drawn as 119. Centred, (800 -
  // 119) / 2 = 340.5 is cut to 340, and (600 - 60) / 2 gives 270.
  EXPECT_FLOAT_EQ(item.Position.x, 340);
  EXPECT_FLOAT_EQ(item.Position.y, 270);
  EXPECT_FLOAT_EQ(item.Transform[0] * 125, 119);
  EXPECT_FLOAT_EQ(item.Transform[3] * 63, 60);
  EXPECT_FLOAT_EQ(item.Params.Opacity, 40);

  // A size so small that the target is below a pixel: the halving ends at 1 x 1.
  TOverlayRig tiny;
  tiny.Source->Files[u"LOGO.BMP"] = showobjects::BmpBytes(64, 32);
  TThirdSlide* t = tiny.Build("opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_size=0.0000001\r\n");
  ASSERT_NE(t->LogoImage(), nullptr);
  // 64 x 32 is 2 x 1 after five halvings, and the sixth leaves the height at 1. The loop has to
  // end here, as further halving would change nothing.
  EXPECT_EQ(t->LogoImage()->Width(), 1);
  EXPECT_EQ(t->LogoImage()->Height(), 1);
}

TEST(ThirdSlideLogo, PositionsMapToAnchors) {
  // The index is the value of opt_logo_pos in a project, so the order of this table must not
  // change.
  const int32_t expected[] = {anLeft, anTop, anRight, anBottom, anCenter, anLeftTop, anRightTop, anRightBottom,
                              anLeftBottom};
  for (int32_t p = 0; p <= 8; ++p) EXPECT_EQ(LogoAnchor(p), expected[p]) << p;
  EXPECT_EQ(LogoAnchor(9), anCenter);
  EXPECT_EQ(LogoAnchor(-1), anCenter);
}

TEST(ThirdSlideBuild, BarAnchorNamesIgnoreCaseAndButtonCountIsBounded) {
  // The bar is 115 x 60 on an area of 800 x 600. At the right bottom its corner is 800 - 115 = 685
  // and 600 - 60 = 540; in the centre 342.5 is cut to 342.
  struct Case { const char* cp; RECT rect; } cases[] = {
      {"right-bottom", {685, 540, 800, 600}},
      {"RIGHT-BOTTOM", {685, 540, 800, 600}},
      {"Nowhere", {342, 270, 457, 330}},  // the centre
  };
  for (const auto& c : cases) {
    TOverlayRig rig;
    TThirdSlide* o = rig.Build(TOverlayRig::Bar(std::string("opt_cp=") + c.cp + "\r\n"));
    ASSERT_NE(o->Panel(), nullptr);
    EXPECT_TRUE(SameRect(o->BarRect, c.rect)) << c.cp << ": " << o->BarRect.left << "," << o->BarRect.top;
    EXPECT_EQ(o->NavItemIndex(), 0);
  }
  // A huge count is capped at 1000, and a negative one gives an empty list while the panel is
  // still made. Button keys count from 1, so opt_newnavbutton2 fills the second name and the
  // others stay empty.
  struct Count { const char* value; size_t names; } counts[] = {{"2147483647", 1000}, {"-5", 0}, {"3", 3}};
  for (const auto& c : counts) {
    TOverlayRig rig;
    TThirdSlide* o = rig.Build(std::string("opt_fcp=1\r\nopt_newnavbuttons_count=") + c.value +
                               "\r\nopt_newnavbutton2=home\r\n");
    ASSERT_NE(o->Panel(), nullptr);
    EXPECT_EQ(o->Panel()->ButtonNames.size(), c.names) << c.value;
    if (c.names == 3) {
      EXPECT_EQ(o->Panel()->ButtonNames, (std::vector<WideString>{u"", u"home", u""}));
    }
  }
}

// A bar whose skin trips a check of the bar's, after it showed a first picture.
class TFailingBar : public TCustomNavBar {
  LVX_CLASS(TFailingBar)
public:
  void Load(TOwned<TIniFile>, const WideString&) override {
    Bitmap = navskins::SolidBitmap(20, 10, navskins::CellColour);
    // Reports a picture before the check fails, so the overlay has to drop a bar that may already
    // have been shown.
    if (OnChange) OnChange(this, RECT{0, 0, 20, 10});
    LVX_ASSERT_FAIL("Assertion failure");
  }
  void Mouse(int32_t, uint8_t, int32_t, int32_t, uint8_t) override {}
  void UpdateState(double) override {}
  void SetVolume(double) override {}
  void SetWidth(int32_t) override {}
  void FitToHeight(int32_t) override {}
  void SetScale(float) override {}
};

TEST(ThirdSlideBuild, ABarThatFailsItsChecksLeavesTheShowWithoutABar) {
  TOverlayRig rig;
  const TNavBarFactory old = NavBarFactoryHook;
  NavBarFactoryHook = [](const WideString&) -> TCustomNavBar* { return new TFailingBar(); };
  TThirdSlide* o = nullptr;
  // The factory is swapped for the whole process. EXPECT_NO_THROW catches an exception and goes
  // on, so the next line restores the factory in either case; an ASSERT placed before it could
  // return early and leave the failing bar to later tests.
  EXPECT_NO_THROW(o = rig.Build(TOverlayRig::Bar()));
  NavBarFactoryHook = old;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Panel(), nullptr);
  EXPECT_EQ(o->NavItemIndex(), -1);
  TRecordingDrawer drawer;
  o->Draw(&drawer);
  EXPECT_TRUE(drawer.Images.empty());
  bool handled = true;
  rig.Event(400, 300, 1, handled);
  EXPECT_FALSE(handled);
}

TEST(ThirdSlideBuild, WithoutProjectOrMainSectionThereIsNothingOver) {
  for (bool withMain : {false, true}) {
    TOverlayRig rig;
    TThirdSlide* o = rig.Build(withMain ? "" : "[other]\r\nopt_fcp=1\r\n", withMain);
    EXPECT_EQ(o->Panel(), nullptr);
    EXPECT_TRUE(o->Items().empty());
    EXPECT_TRUE(o->NeedsDraw());
    EXPECT_EQ(o->NavBarState(), 0);
    bool handled = true;
    EXPECT_EQ(rig.Event(400, 570, 1, handled).Kind, action_None);
    EXPECT_FALSE(handled);
  }
  TOverlayRig rig;
  rig.Overlay = CreateThirdSlide(rig.Files.get(), nullptr, RECT{0, 0, 10, 10}, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
  EXPECT_TRUE(rig.Overlay->Items().empty());
  EXPECT_THROW(CreateThirdSlide(nullptr, nullptr, RECT{}, 0, 0, nullptr, nullptr, nullptr, nullptr), EAbort);
}

TEST(ThirdSlideDialogs, OpenFadesInAndOpeningAgainClosesIt) {
  TOverlayRig rig;
  TThirdSlide* o = rig.Build("");
  TRecordingDrawer drawer;
  bool freed = false;
  o->OpenDialog(Dialog(u"help", false, &freed));
  ASSERT_EQ(o->DialogCount(), 1);
  TTestDialog* help = AsTest(o->TopDialog());
  EXPECT_EQ(help->Opacity, 0);
  // No fade before the dialog was drawn once.
  rig.Clock.Advance(500);
  o->UpdateFades(0);
  EXPECT_EQ(help->Opacity, 0);
  o->Draw(&drawer);
  EXPECT_EQ(help->Draws, 1);
  EXPECT_FALSE(o->NeedsDraw());
  // The first UpdateFades after the draw starts the fade and still gives 0. From there it takes
  // 200 ms: 100 ms make 50, 200 ms make 100, and the next update stays at 100.
  const float in[] = {0, 50, 100, 100};
  for (float expected : in) {
    o->UpdateFades(0);
    EXPECT_FLOAT_EQ(help->Opacity, expected);
    rig.Clock.Advance(100);
  }
  EXPECT_TRUE(o->NeedsDraw());
  o->OpenDialog(Dialog(u"help", false));  // closes the open one, the new one is freed
  ASSERT_EQ(o->DialogCount(), 1);
  // During the closing fade a new dialog is freed at once.
  bool other = false;
  o->OpenDialog(Dialog(u"other", false, &other));
  EXPECT_TRUE(other);
  EXPECT_EQ(o->DialogCount(), 1);
  // The closing fade takes the same 200 ms downwards. The update that sets 0 does not free the
  // dialog; the one after it does, and help must not be used from then on.
  const float out[] = {100, 50, 0};
  for (float expected : out) {
    o->UpdateFades(0);
    EXPECT_FLOAT_EQ(help->Opacity, expected);
    rig.Clock.Advance(100);
  }
  EXPECT_FALSE(freed);
  o->UpdateFades(0);
  EXPECT_TRUE(freed);
  EXPECT_EQ(o->DialogCount(), 0);
  o->OpenDialog(nullptr);
  EXPECT_EQ(o->DialogCount(), 0);
}

TEST(ThirdSlideDialogs, NavigationDropsLowerPausingDialogsAndFadesTheTopOne) {
  TOverlayRig rig;
  TThirdSlide* o = rig.Build("");
  TRecordingDrawer drawer;
  bool lower = false, plain = false, upper = false;
  o->OpenDialog(Dialog(u"a", true, &lower));
  o->OpenDialog(Dialog(u"b", false, &plain));
  o->OpenDialog(Dialog(u"c", true, &upper));
  EXPECT_TRUE(o->IsModalDialogOpen());
  int32_t index = -1;
  EXPECT_EQ(o->FindDialog(u"b", index), o->DialogAt(1));
  EXPECT_EQ(index, 1);
  // Names compare with case. On a miss the index is set to 0, which is also a valid position, so a
  // caller has to test the returned pointer.
  EXPECT_EQ(o->FindDialog(u"B", index), nullptr);
  EXPECT_EQ(index, 0);
  o->Draw(&drawer);
  // Of the two pausing dialogs, a lies below and is freed at once, while c is on top and fades.
  // The dialog b does not pause and stays open.
  o->CloseDialogs();
  EXPECT_TRUE(lower);
  ASSERT_EQ(o->DialogCount(), 2);
  EXPECT_EQ(AsTest(o->TopDialog())->Name, u"c");
  for (int32_t i = 0; i < 4; ++i) {
    o->UpdateFades(0);
    rig.Clock.Advance(100);
  }
  EXPECT_TRUE(upper);
  EXPECT_FALSE(plain);
  ASSERT_EQ(o->DialogCount(), 1);
  EXPECT_FALSE(o->IsModalDialogOpen());
  // Closing at once, and a dialog that is not there.
  o->CloseDialog(-1);
  EXPECT_TRUE(plain);
  EXPECT_THROW(o->CloseDialog(-1), EAbort);
  EXPECT_THROW(o->CloseDialog(3), EAbort);
  // Closing with no dialog open starts nothing, so later dialogs still open.
  o->StartClosingDialog(7);
  o->UpdateFades(0);
  o->OpenDialog(Dialog(u"later", false));
  EXPECT_EQ(o->DialogCount(), 1);
}

TEST(ThirdSlidePointer, DialogsFirstThenThePanel) {
  TOverlayRig rig;
  TThirdSlide* o = rig.Build(TOverlayRig::Bar());
  ASSERT_NE(o->Panel(), nullptr);
  // One button: 46 x 24 shown as 115 x 60 at the centre, from (342, 270).
  ASSERT_TRUE(SameRect(o->BarRect, RECT{342, 270, 457, 330}));
  o->OpenDialog(Dialog(u"low", false, nullptr, RECT{0, 0, 200, 200}));
  o->OpenDialog(Dialog(u"top", false, nullptr, RECT{100, 100, 300, 300}));
  TTestDialog* low = AsTest(o->DialogAt(0));
  TTestDialog* top = AsTest(o->DialogAt(1));
  TRecordingDrawer drawer;
  o->Draw(&drawer);

  // The rows run in order on one overlay, and lowEvents is a running total: it is 0 in the first
  // row because top took the event before low was asked, then rises by one a row.
  struct Case { int32_t x, y, kind; TCommonObject* hit; uint8_t action; bool handled; int32_t lowEvents; } cases[] = {
      {150, 150, 2, top, action_CloseDialog, true, 0},  // the top dialog takes it
      {50, 50, 2, low, action_CloseDialog, true, 1},    // under the top one only the lower has it
      {600, 50, 0, nullptr, action_None, false, 2},    // nothing there
      {397, 300, 0, nullptr, action_OverNavBar, true, 3},  // over the bar
      {397, 300, 3, nullptr, action_None, true, 4},        // a double click there: no action, still over
  };
  for (const auto& c : cases) {
    bool handled = !c.handled;
    TCommonObject* hit = nullptr;
    EXPECT_EQ(rig.Event(c.x, c.y, c.kind, handled, &hit).Kind, c.action) << c.x;
    EXPECT_EQ(hit, c.hit) << c.x;
    EXPECT_EQ(handled, c.handled) << c.x;
    EXPECT_EQ(low->Events, c.lowEvents) << c.x;
  }
  EXPECT_TRUE(o->NeedsDraw());  // a dialog changed its look
  EXPECT_EQ(o->NavBarState(), 2);
  // A click on the bar's button: its action, and the slides are left out.
  bool handled = false;
  rig.Event(400, 300, 0, handled);
  rig.Event(400, 300, 1, handled);
  TCommonObject* hit = top;
  EXPECT_EQ(rig.Event(400, 300, 2, handled, &hit).Kind, action_NextSlide);
  EXPECT_EQ(hit, nullptr);
  EXPECT_TRUE(handled);
  // Five rows and three events on the bar: the top dialog is asked first each time, even for
  // points outside it.
  EXPECT_EQ(top->Events, 8);
  TLvxActionInfo a;
  EXPECT_THROW(o->MouseEvent(0, 1, 1, 0, 4, a, hit, handled), EAbort);
  // Off the bar again: recently moved.
  rig.Event(700, 500, 0, handled);
  EXPECT_EQ(o->NavBarState(), 1);
}

TEST(ThirdSlideAutoHide, BarFadesAfterTheIdleIntervalAndBackOnAMove) {
  TOverlayRig rig;
  TThirdSlide* o = rig.Build(TOverlayRig::Bar("opt_hidenavbar=1\r\nopt_nav_hideinterval=3\r\n"));
  ASSERT_GE(o->NavItemIndex(), 0);
  bool handled = false;
  rig.Event(10, 10, 0, handled);  // the first position
  // Moves of 6 pixels keep the bar.
  for (int32_t i = 1; i <= 5; ++i) {
    rig.Clock.Advance(2000);
    // Each move comes 2 s after the last, within the 3 s interval, and restarts the idle time. The
    // last leaves the pointer at x = 40.
    rig.Event(10 + 6 * i, 10, 0, handled);
    o->UpdateFades(0);
    EXPECT_FALSE(o->BarHidden);
    EXPECT_FLOAT_EQ(rig.BarItemOpacity(), 100);
  }
  rig.Clock.Advance(2999);
  // Measured from x = 40, so small a step does not restart the idle time. It stands at 2999 ms
  // here and at 3001 ms after the next advance, just over the interval.
  rig.Event(44, 10, 0, handled);  // 4 pixels: no move
  o->UpdateFades(0);
  EXPECT_FALSE(o->BarHidden);
  rig.Clock.Advance(2);
  o->UpdateFades(0);  // the flip starts the fade-out
  EXPECT_TRUE(o->BarHidden);
  rig.Repaints.clear();
  rig.Clock.Advance(300);
  o->UpdateFades(0);
  EXPECT_FLOAT_EQ(rig.BarItemOpacity(), 70);
  EXPECT_EQ(rig.Repaints.size(), 1u);
  EXPECT_TRUE(SameRect(rig.Repaints[0], o->BarRect));
  // A move at 30 % of the fade-out: the fade-in starts at 70 %.
  rig.Event(100, 10, 0, handled);
  // This update notices the move and turns the fade round; the next one shows the opacity it
  // starts from.
  o->UpdateFades(0);
  EXPECT_FALSE(o->BarHidden);
  o->UpdateFades(0);
  EXPECT_FLOAT_EQ(rig.BarItemOpacity(), 70);
  // The fade-out lost 30 in 300 ms, but the fade-in gains 20 per 100 ms: 70, 90, then 110 held at
  // 100.
  rig.Clock.Advance(100);
  o->UpdateFades(0);
  EXPECT_FLOAT_EQ(rig.BarItemOpacity(), 90);
  rig.Clock.Advance(100);
  o->UpdateFades(0);
  EXPECT_FLOAT_EQ(rig.BarItemOpacity(), 100);
  // Hovering over the bar keeps it however long.
  rig.Event(400, 300, 0, handled);
  for (int32_t i = 0; i < 3; ++i) {
    rig.Clock.Advance(4000);
    o->UpdateFades(0);
    EXPECT_FALSE(o->BarHidden);
  }
}

TEST(ThirdSlideAutoHide, HiddenOnStartFromTheFirstFrame) {
  TOverlayRig rig;
  TThirdSlide* o = rig.Build(TOverlayRig::Bar("opt_hidenavbar=1\r\nopt_nav_hideonstartup=1\r\n"));
  EXPECT_TRUE(o->BarHidden);
  EXPECT_EQ(o->BarOpacity, 0);
  o->UpdateFades(0);
  TRecordingDrawer drawer;
  o->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);
  // The bar is hidden by its opacity alone: its picture is still sent to the drawer.
  EXPECT_EQ(drawer.Images[0].Params.Opacity, 0);
}

TEST(ThirdSlideDraw, DialogsThenLogoThenBarAndCapturesLeaveTheBarOut) {
  for (bool withBar : {true, false}) {
    TOverlayRig rig;
    rig.Source->Files[u"LOGO.BMP"] = showobjects::BmpBytes(40, 20);
    TThirdSlide* o = rig.Build("opt_logo=1\r\nopt_logo_fn=logo.bmp\r\n" + (withBar ? TOverlayRig::Bar() : ""));
    o->OpenDialog(Dialog(u"d", false));
    TRecordingDrawer drawer;
    o->Draw(&drawer);
    EXPECT_EQ(AsTest(o->TopDialog())->Draws, 1);
    // TTestDialog::Draw only counts, so the recorded images are the logo and, after it, the bar.
    ASSERT_EQ(drawer.Images.size(), withBar ? 2u : 1u);
    EXPECT_EQ(drawer.Images[0].Image, o->LogoImage());
    // 40 x 20 at 10 % of 600: 120 x 60, per-pixel axes of 3.
    EXPECT_FLOAT_EQ(drawer.Images[0].XAxis.x, 3);
    EXPECT_FLOAT_EQ(drawer.Images[0].YAxis.y, 3);
    // opt_logo_pos 0: at the left edge, vertically centred.
    EXPECT_FLOAT_EQ(drawer.Images[0].Position.x, 0);
    EXPECT_FLOAT_EQ(drawer.Images[0].Position.y, 270);
    drawer.Images.clear();
    o->HideNavBar = true;
    o->Draw(&drawer);
    ASSERT_EQ(drawer.Images.size(), 1u);
    EXPECT_EQ(drawer.Images[0].Image, o->LogoImage());
  }
}

}  // namespace

// The show's own dialogs: name, pause and fade reach a TLvxDialog through the default hooks.
TEST(ThirdSlideDialogs, ShowDialogsAreTLvxDialogs) {
  TOverlayRig rig;
  // The rig has just installed hooks that cast to TTestDialog, which a TLvxDialog is not, so the
  // saved ones must go back in before a dialog is opened.
  OverlayDialogHooks = rig.Hooks.Saved;
  showobjects::TShowObjectsRig show;
  TThirdSlide* o = rig.Build("");
  TOwned<TLvxDialog> d = TLvxDialog::Make(show.Host.get());
  d->DialogName = u"help";
  d->Pause = true;
  TLvxDialog* dialog = d.get();
  o->OpenDialog(TOwned<TLvxSlide>(d.release()));
  EXPECT_TRUE(o->IsModalDialogOpen());
  int32_t index = -1;
  EXPECT_EQ(o->FindDialog(u"help", index), dialog);
  TRecordingDrawer drawer;
  o->Draw(&drawer);
  o->UpdateFades(0);
  rig.Clock.Advance(100);
  o->UpdateFades(0);
  EXPECT_FLOAT_EQ(dialog->Opacity, 50);
  bool handled = false;
  rig.Event(10, 10, 0, handled);  // an empty dialog takes the pointer without a hit
  o->CloseDialogs();
}

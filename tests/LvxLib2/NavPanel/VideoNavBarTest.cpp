/*
 * Checks the video style of bar: a play/pause button, further buttons, a position track, a time
 * text, a sound button and a volume track, laid out from a skin of 400 x 30. TBarRig acts as the
 * host: it says whether the show is playing and records seeks, volumes and clicks, where -1 is the
 * play/pause button and other numbers are places in the button list. The last test loads such a
 * skin through TNavPanel and checks size and actions from there.
 */
#include "LvxLib2/NavPanel/VideoNavBar.h"

#include "LvxLib2/NavPanel/LvxNavigationPanel3.h"
#include "fixtures/LogCapture.h"
#include "fixtures/NavSkins.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

namespace {

using navskins::TBarRig;

TVideoNavBar* Video(TBarRig& rig) { return dynamic_cast<TVideoNavBar*>(rig.Bar.get()); }

TEST(VideoNavBar, FactoryChainsInFrontOfTheButtonBar) {
  TOwned<TCustomNavBar> video(NavBarFactoryHook(u"video"));
  TOwned<TCustomNavBar> plain(NavBarFactoryHook(u""));
  EXPECT_NE(dynamic_cast<TVideoNavBar*>(video.get()), nullptr);
  EXPECT_NE(dynamic_cast<TNavBar*>(plain.get()), nullptr);
  EXPECT_EQ(video->Names, (std::vector<WideString>{u"backward", u"forward"}));
}

TEST(VideoNavBar, LaysThePartsOutAndDrawsThem) {
  TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 400, 1);
  TVideoNavBar* bar = Video(rig);
  const auto& l = bar->Layout();
  ASSERT_TRUE(l.Valid);
  EXPECT_EQ(l.TrackLeft, 58);
  // Counted from the right edge with gaps of 4: the volume track ends at 396, the sound button at
  // 352 and the time text at 332. The position track gets what is left, up to 236.
  EXPECT_EQ(l.TrackRight, 236);
  EXPECT_EQ(l.TimeLeft, 240);
  EXPECT_EQ(l.TimeEnd, 332);
  EXPECT_EQ(l.SoundLeft, 336);
  EXPECT_EQ(l.VolumeLeft, 356);
  EXPECT_EQ(l.VolumeRight, 396);
  ASSERT_NE(rig.Bar->Bitmap, nullptr);
  EXPECT_EQ(rig.Bar->Bitmap->Width, 400);
  EXPECT_EQ(rig.Bar->Bitmap->Height, 30);
  ASSERT_FALSE(rig.Changes.empty());
  EXPECT_EQ(rig.Changes.back().right, 400);
  auto px = [&](int32_t x, int32_t y) { return rig.Pixel(x, y); };
  EXPECT_EQ(px(1, 1), navskins::BackColour);
  // StripColour takes the state first (0 normal, 1 hover, 2 pressed), then the picture: 0 play, 1
  // pause, 2 sound on, 3 sound off, 4 backward, 5 forward.
  EXPECT_EQ(px(4 + 8, 15), navskins::StripColour(0, 1));   // playing: the pause picture
  EXPECT_EQ(px(20 + 8, 15), navskins::StripColour(0, 4));  // backward
  EXPECT_EQ(px(36 + 8, 15), navskins::StripColour(0, 5));  // forward
  EXPECT_EQ(px(340, 15), navskins::StripColour(0, 2));     // sound on
  EXPECT_EQ(px(100, 13), navskins::LineColour);
  EXPECT_EQ(px(62, 15), navskins::SliderColour);            // at position 0
}

TEST(VideoNavBar, TimeTextAndSliderFollowThePosition) {
  // The slider's centre keeps 4 from either end of the track, so it runs from 62 to 232, 170
  // pixels: half the show gives 62 + 85 = 147. From an hour on the text grows and takes room from
  // the track, so the same 65 s land at 64. Exactly two durations show the end, not the start, and
  // a duration of 0 leaves the slider at 62.
  struct Case { double duration, position; const char16_t* text; int32_t centre; } cases[] = {
      {3599000, 65000, u"01:05 / 59:59", 65},
      {3600000, 65000, u"00:01:05 / 01:00:00", 64},
      {100000, 50000, u"00:50 / 01:40", 147},
      {100000, 150000, u"00:50 / 01:40", 147},  // a looping show wraps
      {100000, 200000, u"01:40 / 01:40", 232},
      {0, 5000, u"00:05 / 00:00", 62},
  };
  for (const auto& c : cases) {
    TBarRig rig(navskins::VideoSkin(), {0, 1}, c.duration, 400, 1);
    rig.Bar->UpdateState(c.position);
    EXPECT_EQ(Video(rig)->TimeText(), c.text) << c.duration << " " << c.position;
    EXPECT_EQ(Video(rig)->PositionSliderCentre(), c.centre) << c.duration << " " << c.position;
    EXPECT_EQ(rig.Pixel(c.centre, 15), navskins::SliderColour);
  }
}

TEST(VideoNavBar, UpdatesRedrawOnlyWhatChanged) {
  TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 400, 1);
  rig.Bar->UpdateState(1000);
  const size_t before = rig.Changes.size();
  rig.Bar->UpdateState(1000);
  // 1000 ms is 1.7 pixels along the run and 1100 ms is 1.87, which is the same pixel, so neither
  // slider nor text needs drawing.
  rig.Bar->UpdateState(1100);  // same second, same slider place
  EXPECT_EQ(rig.Changes.size(), before);
  rig.Playing = false;
  rig.Bar->UpdateState(1100);
  EXPECT_EQ(rig.Changes.size(), before + 1);
  EXPECT_EQ(rig.Pixel(12, 15), navskins::StripColour(0, 0));  // the play picture while paused
}

// Seconds redraw only the digits that changed; the picture matches a bar drawn at once.
TEST(VideoNavBar, StepwiseTimeEqualsADirectDraw) {
  TBarRig stepped(navskins::VideoSkin(), {0, 1}, 3599000, 400, 1);
  for (double t = 0; t <= 75000; t += 1000) stepped.Bar->UpdateState(t);
  TBarRig direct(navskins::VideoSkin(), {0, 1}, 3599000, 400, 1);
  direct.Bar->UpdateState(75000);
  EXPECT_EQ(Video(stepped)->TimeText(), u"01:15 / 59:59");
  const auto& l = Video(direct)->Layout();
  int32_t differing = 0, drawn = 0;
  for (int32_t y = 0; y < l.H; ++y)
    for (int32_t x = l.TimeLeft; x < l.TimeEnd; ++x) {
      differing += !(stepped.Pixel(x, y) == direct.Pixel(x, y));
      // Guards against a hollow pass: two blank text areas would be equal as well.
      drawn += !(direct.Pixel(x, y) == navskins::BackColour);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(drawn, 0);
}

TEST(VideoNavBar, TrackDragPausesSeeksAndResumes) {
  for (bool playing : {true, false}) {
    TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 400, 1);
    rig.Playing = playing;
    rig.Bar->UpdateState(50000);  // slider centre 147
    rig.Bar->Mouse(1, 16, 149, 15, navMousePress);
    // Pressing the track of a playing show pauses it and the release resumes it, so -1 is reported
    // twice; a paused show gets neither.
    EXPECT_EQ(rig.Clicks, playing ? std::vector<int32_t>{-1} : std::vector<int32_t>{});
    rig.Bar->Mouse(1, 16, 160, 15, navMouseMove);  // the grab offset of 2 is kept
    ASSERT_EQ(rig.Seeks.size(), 1u);
    // The press was 2 to the right of the centre at 147, so a pointer at 160 means a centre of
    // 158: 96 / 170 of the duration, about 56471 ms.
    EXPECT_NEAR(rig.Seeks[0], 100000.0 * (158 - 62) / 170, 1e-6);
    rig.Bar->UpdateState(0);  // ignored while dragging
    EXPECT_NEAR(Video(rig)->Position(), rig.Seeks[0], 1e-6);
    rig.Bar->Mouse(1, 0, 170, 15, navMouseRelease);
    ASSERT_EQ(rig.Seeks.size(), 2u);
    EXPECT_NEAR(rig.Seeks[1], 100000.0 * (168 - 62) / 170, 1e-6);
    EXPECT_EQ(rig.Clicks, (playing ? std::vector<int32_t>{-1, -1} : std::vector<int32_t>{}));
    EXPECT_EQ(Video(rig)->Paused(), !playing);
  }
  // A press beside the slider makes it jump under the pointer; the ends clamp.
  TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 400, 1);
  rig.Bar->Mouse(1, 16, 100, 15, navMousePress);
  rig.Bar->Mouse(1, 0, 100, 15, navMouseRelease);
  // The press moves the slider but reports no seek; the release does, even with no move in
  // between.
  ASSERT_EQ(rig.Seeks.size(), 1u);
  EXPECT_NEAR(rig.Seeks[0], 100000.0 * 38 / 170, 1e-6);
  rig.Bar->Mouse(1, 16, 58, 15, navMousePress);
  rig.Bar->Mouse(1, 0, 236, 15, navMouseRelease);
  // A pointer at 236 is past the last centre, 232, and is held there, which gives the full
  // duration.
  EXPECT_NEAR(rig.Seeks.back(), 100000, 1e-6);
}

TEST(VideoNavBar, SoundButtonMutesAndRestores) {
  TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 400, 1);
  rig.Bar->SetVolume(0.8);
  rig.Bar->Mouse(1, 16, 340, 15, navMousePress);
  // The button acts on the press. SetVolume(0.8) is not echoed in Volumes, but it is the level
  // that the next press restores.
  EXPECT_EQ(rig.Volumes, std::vector<double>{0});
  EXPECT_EQ(rig.Pixel(340, 15), navskins::StripColour(2, 3));  // pressed, sound off
  rig.Bar->Mouse(1, 0, 340, 15, navMouseRelease);
  EXPECT_EQ(rig.Pixel(340, 15), navskins::StripColour(0, 3));
  rig.Bar->Mouse(1, 16, 340, 15, navMousePress);
  EXPECT_EQ(rig.Volumes, (std::vector<double>{0, 0.8}));
  rig.Bar->Mouse(1, 0, 340, 15, navMouseRelease);
  EXPECT_EQ(rig.Pixel(340, 15), navskins::StripColour(0, 2));
  // The volume track: a release on it sets the volume.
  rig.Bar->Mouse(1, 16, 356, 15, navMousePress);
  rig.Bar->Mouse(1, 0, 396, 15, navMouseRelease);
  EXPECT_DOUBLE_EQ(rig.Volumes.back(), 1);
}

TEST(VideoNavBar, ButtonsHoverAndClickOnThePress) {
  TBarRig rig(navskins::VideoSkin(), {1}, 100000, 400, 1);  // forward only
  EXPECT_EQ(Video(rig)->Layout().TrackLeft, 42);
  rig.Bar->Mouse(0, 0, 28, 15, navMouseMove);
  EXPECT_EQ(rig.Pixel(28, 15), navskins::StripColour(1, 5));
  rig.Bar->Mouse(1, 16, 28, 15, navMousePress);
  // The click carries 0, the place in the list given to the rig, not 1, the index of forward in
  // Names.
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{0});
  EXPECT_EQ(rig.Pixel(28, 15), navskins::StripColour(2, 5));
  rig.Bar->Mouse(0, 16, 100, 15, navMouseMove);  // ignored while pressed
  EXPECT_EQ(rig.Pixel(28, 15), navskins::StripColour(2, 5));
  rig.Bar->Mouse(1, 0, 100, 2, navMouseRelease);
  EXPECT_EQ(rig.Pixel(28, 15), navskins::StripColour(0, 5));
  // The play button flips the pause state and reports it.
  rig.Bar->Mouse(1, 16, 10, 15, navMousePress);
  EXPECT_EQ(rig.Clicks, (std::vector<int32_t>{0, -1}));
  EXPECT_TRUE(Video(rig)->Paused());
}

TEST(VideoNavBar, ScaleHalvingStopsAndBadSizesGiveNoBar) {
  {
    TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 200, 1);
    // The scale goes down by halves: a width of 200 ends at 0.25, two halvings of 1, and a width
    // of 100 at 0.125, three.
    EXPECT_FLOAT_EQ(Video(rig)->Scale(), 0.25f);
    EXPECT_TRUE(Video(rig)->Layout().Valid);
  }
  {
    TBarRig rig(navskins::VideoSkin(), {0, 1}, 100000, 100, 1);
    EXPECT_FLOAT_EQ(Video(rig)->Scale(), 0.125f);  // one halving more would lose the track
  }
  struct Case { std::string skin; int32_t width; float scale; } cases[] = {
      {navskins::VideoSkin(), 30, 1},                   // no room for a track
      {navskins::VideoSkin("400,0"), 400, 1},           // no height
      {navskins::VideoSkin("400,30", 8), 400, 1},       // volume track as long as its slider
      {navskins::VideoSkin("400,30", 40, "0,16"), 400, 1},
      {navskins::VideoSkin("400,30", 40, "16,16", "8,0"), 400, 1},
      {navskins::VideoSkin("400,30", 40, "16,99999"), 400, 1},
      {navskins::VideoSkin(), 400, 0},
      {navskins::VideoSkin(), 400, -1},
  };
  for (const auto& c : cases) {
    TLogCapture log;
    TBarRig rig(c.skin, {0, 1}, 100000, c.width, 1);
    if (c.scale != 1) {
      // The rig has already made a good picture at scale 1. Once SetActions makes the bar again,
      // the failure has to leave no old picture behind.
      rig.Bar->SetScale(c.scale);
      rig.Bar->SetActions(nullptr, 0);
    }
    EXPECT_EQ(rig.Bar->Bitmap, nullptr) << c.skin << " " << c.width << " " << c.scale;
    EXPECT_TRUE(log.Contains("Video navigation bar not made")) << c.skin;
    rig.Bar->UpdateState(1000);
    rig.Bar->SetVolume(0.5);
    // On a good bar this point lies on the position track and the release would seek; without a
    // valid layout nothing may come of it.
    rig.Bar->Mouse(1, 16, 100, 15, navMousePress);
    rig.Bar->Mouse(1, 0, 100, 15, navMouseRelease);
    EXPECT_TRUE(rig.Seeks.empty());
  }
  // Fitting to a height with a bar of no height divides nothing.
  TBarRig flat(navskins::VideoSkin("400,0"), {}, 1000, 400, 0);
  flat.Bar->FitToHeight(60);
  flat.Bar->SetActions(nullptr, 0);
  EXPECT_EQ(flat.Bar->Bitmap, nullptr);
}

TEST(VideoNavBar, PanelShowsItAtItsOwnSizeAndTurnsTheToggleIntoPause) {
  auto source = MakeRef<showobjects::TMemoryFileSource>();
  source->Files[u"NAV\\VIDEO.INI"] = navskins::VideoSkin();
  TOwned<TFileAccessor> files = MakeOwned<TFileAccessor>(source.Get());
  TNavPanel panel;
  panel.Files = files.get();
  panel.ButtonNames = {u"pause", u"help", u"forward"};
  RECT shown{};
  panel.OnBarImage = [&](TImage*, const TImageDrawParams&, int32_t&, const RECT& r) { shown = r; };
  TFloatPoint a, r;
  AnchorPoints(anLeftTop, 0, a, r);
  panel.SetPlacement(a, r, RECT{0, 0, 800, 600}, 10);
  TLogCapture log;
  // Files, names and placement are set beforehand because loading makes the bar, fits it and
  // reports its image through OnBarImage.
  panel.Load(u"nav\\video.ini", true, 1, 100000);
  ASSERT_NE(panel.Bar(), nullptr);
  for (auto& l : log.Lines()) ADD_FAILURE() << l;
  EXPECT_TRUE(panel.VideoStyle());
  EXPECT_EQ(panel.Bar()->Actions, std::vector<int32_t>{1});  // only "forward" is a name of this bar
  // Fitted to 10 % of 600: scale 2, an 800 x 60 bar at the bottom, whatever the anchor.
  EXPECT_FLOAT_EQ(dynamic_cast<TVideoNavBar*>(panel.Bar())->Scale(), 2);
  EXPECT_EQ(shown.left, 0);
  EXPECT_EQ(shown.top, 540);
  EXPECT_EQ(shown.right, 800);
  EXPECT_EQ(shown.bottom, 600);
  TLvxActionInfo action;
  // At scale 2 the button covers 8 to 40, so 24 is its middle, and 570 is half way down the bar.
  // The press comes out as action_Pause, so "pause" in ButtonNames needs no button of its own.
  panel.MouseDown(1, 0, 8 + 16, 570, action);  // the play/pause button
  EXPECT_EQ(action.Kind, action_Pause);
}

}  // namespace

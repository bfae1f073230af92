#include "LvxLib2/LvxClasses/ovLvxSource2.h"
#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxFileUtils.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/IniText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The smallest project the player's later parts rely on.
const char* const FixtureProject =
    "[main]\nopt_slidescount=3\nopt_synchpos1=4000\nopt_synchpos2=9000\nopt_synchpos3=10500\n"
    "opt_fx_enable=1\nopt_fx_time=2000\nopt_fx_eff3=1\nopt_repeat=stop\n"
    "[Slide1]\nslideid=intro\nUsePersonal=1\nPers_Effect=1\nEffect_Class=4\nEffect_Type=c\n"
    "EffectTime=1000\nPers_EndAction=loop\n"
    "[Slide2]\npicture=C:\\pics\\beach.jpg\n"
    "[Slide3]\nslideid=end\nUsePersonal=1\nPers_Effect=1\nEffect_Class=7\nEffect_Type=b\nEffectTime=3000\n";

class LvxSourceTest : public testing::Test {
protected:
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
  TOwned<TIniFile> Doc;

  TOwned<TLvxSource> Source(const std::string& text) {
    Doc = MakeOwned<TIniFile>();
    EXPECT_TRUE(LoadIniText(Doc.get(), text));
    return MakeOwned<TLvxSource>(Files.get(), false, Doc.get());
  }
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  }
};

struct TTimingRow {
  double Start, End, In, Out, EndPlusOut;
};

void ExpectTiming(TLvxSource* s, int32_t i, const TTimingRow& row, int32_t loop) {
  TSlideInfo info;
  EXPECT_EQ(s->GetSlideTiming(i, info), loop) << i;
  EXPECT_EQ(info.Start, row.Start) << i;
  EXPECT_EQ(info.End, row.End) << i;
  EXPECT_EQ(info.In, row.In) << i;
  EXPECT_EQ(info.Out, row.Out) << i;
  EXPECT_EQ(info.EndPlusOut, row.EndPlusOut) << i;
}

TEST_F(LvxSourceTest, FixtureTimelineTransitionsAndEndActions) {
  auto s = Source(FixtureProject);
  EXPECT_EQ(s->RepeatMode, repeat_Stop);
  ASSERT_EQ(s->SlideCount, 3);
  EXPECT_EQ(s->TotalDuration, 10500);
  const TTimingRow rows[] = {{0, 4000, 1000, 2000, 6000}, {4000, 9000, 2000, 3000, 12000}, {9000, 10500, 1500, 0, 10500}};
  const char16_t* ids[] = {u"intro", u"beach", u"end"};
  for (int32_t i = 0; i < 3; i++) {
    ExpectTiming(s.get(), i, rows[i], 0);
    EXPECT_EQ(s->Timeline[size_t(i)].Id, ids[i]);
  }
  ExpectTiming(s.get(), -1, {-1073741823, 0, 0, 1000, 1000}, -1);
  ExpectTiming(s.get(), 3, {10500, 14500, 1000, 2000, 16500}, 1);

  const std::pair<int32_t, int32_t> transitions[] = {{4, 11}, {2, 1}, {7, 10}};
  for (int32_t i = 0; i < 3; i++) {
    int32_t cls, variant;
    double duration;
    TTransitionParams params;
    s->GetSlideTransition(i, cls, duration, params, variant);
    EXPECT_EQ(cls, transitions[i].first) << i;
    EXPECT_EQ(variant, transitions[i].second) << i;
  }

  const std::pair<double, int32_t> at[] = {{0, -1},      {0.5, 0},   {4000, 0},    {4000.5, 1},
                                           {9000, 1},    {9000.5, 2}, {10500, 2}, {10500.5, 3}};
  for (const auto& [t, index] : at) EXPECT_EQ(s->SlideIndexAtTime(t), index) << t;

  double hold;
  TSlideEndAction action;
  EXPECT_TRUE(s->GetSlideEndAction(0, hold, &action));
  EXPECT_EQ(action, TSlideEndAction::Loop);
  EXPECT_EQ(hold, 3000);
  EXPECT_FALSE(s->GetSlideEndAction(1, hold));
  EXPECT_FALSE(s->GetSlideEndAction(2, hold));
}

TEST_F(LvxSourceTest, FixtureRepeatingGivesTheLastSlideTheFirstTransitionAsItsOut) {
  auto s = Source(Replace(FixtureProject, "opt_repeat=stop", "opt_repeat=repeat"));
  EXPECT_EQ(s->RepeatMode, repeat_Repeat);
  ExpectTiming(s.get(), 2, {9000, 10500, 1500, 1000, 11500}, 0);
  ExpectTiming(s.get(), 5, {19500, 21000, 1500, 1000, 22000}, 1);
}

TEST_F(LvxSourceTest, EmptyMainGivesTheDefaults) {
  auto s = Source("[main]\n");
  EXPECT_EQ(s->RepeatMode, repeat_Repeat);
  EXPECT_TRUE(s->PauseWhenInactive);
  EXPECT_EQ(s->SlideCount, 0);
  EXPECT_FALSE(s->TransitionsEnabled);
  EXPECT_EQ(s->HiderColor.Red + s->HiderColor.Green + s->HiderColor.Blue, 0);
  EXPECT_EQ(s->UnsharpAmount, 0);
  EXPECT_EQ(s->UnsharpThreshold, 0);
  EXPECT_FALSE(s->ScreenSaver);
  EXPECT_EQ(Doc->ReadString(u"main", u"opt_ssaver", u""), u"0");
  // No slides: an all-zero record and nothing shown at any time.
  TSlideInfo info;
  EXPECT_EQ(s->GetSlideTiming(5, info), 0);
  EXPECT_EQ(info.End, 0);
  EXPECT_EQ(s->SlideIndexAtTime(100), -1);
  // "opt_repeat" is matched case-sensitively.
  EXPECT_EQ(Source("[main]\nopt_repeat=Close\n")->RepeatMode, repeat_Repeat);
  EXPECT_EQ(Source("[main]\nopt_repeat=close\n")->RepeatMode, repeat_Close);
}

TEST_F(LvxSourceTest, ClampedInAndRepeatDependentOut) {
  const std::string base =
      "[main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=9000\nopt_synchpos3=9000\n"
      "opt_fx_enable=1\nopt_fx_time=2000\nopt_fx_eff2=1\n";
  auto stop = Source(base + "opt_repeat=stop\n");
  ExpectTiming(stop.get(), 1, {5000, 9000, 2000, 2000, 11000}, 0);
  ExpectTiming(stop.get(), 2, {9000, 9000, 0, 0, 9000}, 0);
  auto repeat = Source(base);
  ExpectTiming(repeat.get(), 2, {9000, 9000, 0, 2000, 11000}, 0);
  ExpectTiming(repeat.get(), 4, {14000, 18000, 2000, 2000, 20000}, 1);
  EXPECT_EQ(repeat->SlideIndexAtTime(5000), 0);
  EXPECT_EQ(repeat->SlideIndexAtTime(5000.5), 1);
  // A time on the boundary of a zero-length last slide belongs to the earlier one.
  EXPECT_EQ(repeat->SlideIndexAtTime(9000), 1);
  EXPECT_EQ(repeat->SlideIndexAtTime(9000.5), 3);
}

TEST_F(LvxSourceTest, IndexAtTimeEdges) {
  auto s = Source("[main]\nopt_slidescount=2\nopt_synchpos1=100\nopt_synchpos2=300\n");
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int32_t> cases[] = {
      {-1073741823.0, -1}, {-1073741824.0, -1}, {-inf, -1}, {inf, -1}, {std::nan(""), -1},
      {300, 1}, {300.5, 2}, {600, 3}, {600.25, 4}, {1e300, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& [t, index] : cases) EXPECT_EQ(s->SlideIndexAtTime(t), index) << t;
  // The division agrees with the stepwise rule on every boundary of the first loops.
  for (int32_t i = 0; i < 12; i++) {
    TSlideInfo info;
    s->GetSlideTiming(i, info);
    EXPECT_EQ(s->SlideIndexAtTime(info.End), i);
    EXPECT_EQ(s->SlideIndexAtTime(info.End + 0.001), i + 1);
  }
  // Every slide ending at 0: -1 up to 0, the last slide after.
  auto zero = Source("[main]\nopt_slidescount=3\n");
  EXPECT_EQ(zero->SlideIndexAtTime(0), -1);
  EXPECT_EQ(zero->SlideIndexAtTime(5), 2);
  TSlideInfo info;
  EXPECT_EQ(zero->GetSlideTiming(-2, info), -1);
  EXPECT_EQ(info.Start, -2147483647.0);
  EXPECT_EQ(info.End, -1073741823.0);
}

TEST_F(LvxSourceTest, DamagedSlideCountsAndDecreasingTimes) {
  for (const char* count : {"-1", "100001", "2147483647"}) {
    EXPECT_THROW(Source(std::string("[main]\nopt_slidescount=") + count + "\n"), EShowFileDamaged) << count;
  }
  EXPECT_EQ(Source("[main]\nopt_slidescount=100000\n")->SlideCount, 100000);
  // Nor is a play order made for such a project, and none is registered.
  auto doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(doc.get(), "[main]\nopt_slidescount=-7\nopt_random=1\nProjectFilePath=Z:\\bad.lvx\n"));
  EXPECT_THROW(GetSlideOrder(doc.get()), EShowFileDamaged);
  EXPECT_THROW(GetSlideOrder(doc.get()), EShowFileDamaged);
  TDebugCapture debug;
  EXPECT_THROW(Source("[main]\nopt_slidescount=2\nopt_synchpos1=500\nopt_synchpos2=400\n"), EAbort);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_NE(debug.Lines().back().find("Incorrect time"), std::string::npos);
}

TEST_F(LvxSourceTest, GroupPicksAlternateLetterParity) {
  auto s = Source("[main]\nopt_slidescount=1\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff4=12\n");
  int32_t previous = 0;
  for (int32_t k = 0; k < 6; k++) {
    int32_t cls, variant;
    s->PickGroupEffect(0, cls, variant);
    EXPECT_EQ(cls, 3);
    if (k > 0) {
      EXPECT_NE(variant, previous);
    }
    previous = variant;
  }
  // Transitions on without any group, or with no time, are off.
  EXPECT_FALSE(Source("[main]\nopt_fx_enable=1\nopt_fx_time=500\n")->TransitionsEnabled);
  EXPECT_FALSE(Source("[main]\nopt_fx_enable=1\nopt_fx_eff2=1\n")->TransitionsEnabled);
}

TEST_F(LvxSourceTest, TheManualClockMakesPicksRepeatable) {
  const std::string text =
      "[main]\nopt_slidescount=12\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff2=1234\nopt_fx_eff6=abc\n"
      "opt_fx_eff9=H\nopt_fx_eff12=5678efgh\n";
  auto picks = [&] {
    TManualTimeSource clock(123456);
    ITimeSource* previous = SetTimeSource(&clock);
    auto s = Source(text);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < 12; i++) {
      int32_t cls, variant;
      double duration;
      TTransitionParams params;
      s->GetSlideTransition(i, cls, duration, params, variant);
      out.push_back({cls, variant});
    }
    SetTimeSource(previous);
    return out;
  };
  EXPECT_EQ(picks(), picks());
}

TEST_F(LvxSourceTest, PersonalTransitions) {
  auto s = Source(
      "[main]\nopt_slidescount=2\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\nopt_fx_rolldiameter=300\n"
      "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=900\n"
      "[Slide2]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffect_Type=\nEffectTime=700\n");
  int32_t cls, variant;
  double duration;
  TTransitionParams params;
  // Group 1 is class 0: a picked "no transition" even though EffectTime is set.
  s->GetSlideTransition(0, cls, duration, params, variant);
  EXPECT_EQ(cls, 0);
  EXPECT_EQ(duration, 0);
  s->GetSlideTransition(1, cls, duration, params, variant);
  EXPECT_EQ(cls, 5);
  EXPECT_EQ(variant, 1);
  EXPECT_EQ(duration, 700);
  EXPECT_FLOAT_EQ(s->GlobalParams.RollDiameter, 0.3f);
  EXPECT_EQ(params.RollDiameter, 0.0f);  // the slide's own record does not inherit it
  EXPECT_EQ(params.SwapMaxAngle, 60.0f);
}

TEST_F(LvxSourceTest, ScreenSaverForcesRepeat) {
  const WideString saved = ProgramPath;
  ProgramPath = u"Z:\\x\\Show.SCR";
  auto s = Source("[main]\nopt_repeat=stop\n");
  ProgramPath = saved;
  EXPECT_TRUE(s->ScreenSaver);
  EXPECT_EQ(s->RepeatMode, repeat_Repeat);
  EXPECT_EQ(Doc->ReadString(u"main", u"opt_hidecursor", u""), u"1");
}

TEST_F(LvxSourceTest, RandomOrderIsKeptPerProjectPath) {
  const std::string text =
      "[main]\nopt_slidescount=40\nopt_random=1\nProjectFilePath=Z:\\orders\\a.lvx\n";
  auto first = Source(text);
  TSlideRandomList* a = GetSlideOrder(Doc.get());
  ASSERT_NE(a, nullptr);
  std::vector<int32_t> indexes;
  for (const auto& e : a->Entries) indexes.push_back(e.Index);
  auto second = Source(text);
  TSlideRandomList* b = GetSlideOrder(Doc.get());
  EXPECT_EQ(a, b);
  std::vector<int32_t> sorted = indexes;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t k = 0; k < 40; k++) EXPECT_EQ(sorted[size_t(k)], k);
  // Without a project path the stored order counts.
  Source("[main]\nopt_slidescount=3\nopt_random=1\n[Slide2]\nslideid=two\n");
  EXPECT_EQ(GetSlideOrder(Doc.get()), nullptr);
  EXPECT_EQ(GetSlideSection(Doc.get(), 1)->ReadString(u"slideid", u""), u"two");
  // An order grows for positions beyond it.
  Source("[main]\nProjectFilePath=Z:\\orders\\b.lvx\n[slide3]\nslideid=three\n");
  EXPECT_EQ(GetSlideSection(Doc.get(), 2)->ReadString(u"slideid", u""), u"three");
}

}  // namespace

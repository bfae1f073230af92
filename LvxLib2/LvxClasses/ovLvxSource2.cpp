/*
 * Reads a project's main options once, then answers timing, transition and end-action questions
 * about its slides. The constructor needs its order: options and slide count first, then the
 * transition settings, then the time line, which calls GetTransitionTime for its In and Out
 * values. Later loops of the show are not stored; they are computed by adding multiples of
 * TotalDuration to Timeline. Transition picks share PlayList, PickCounter and Parity, so a pick
 * changes what the next one gives, and asking twice about one slide can give two different
 * effects.
 */
#include "LvxLib2/LvxClasses/ovLvxSource2.h"

#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The record of index -1 starts here and those of lower indexes end here, so the two ranges meet
// without a gap.
constexpr double BeforeShowStart = -1073741823.0;
constexpr double FarBeforeStart = -2147483647.0;

WideString Num(int32_t n) { return Utf8ToUtf16(std::to_string(n)); }

// A Windows colour value (0x00BBGGRR).
TColorRGB ColorOf(int32_t value) {
  // Example: 0x00FF8000 gives Red 0, Green 128 and Blue 255; the top byte is ignored.
  TColorRGB c;
  c.Red = uint8_t(value & 0xFF);
  c.Green = uint8_t((value >> 8) & 0xFF);
  c.Blue = uint8_t((value >> 16) & 0xFF);
  return c;
}

// Only the exact text "1" counts, so "2" is false here while Flag takes any number other than 0 as
// true.
bool IsOne(TCommonIniSection* s, const WideString& key, const WideString& defaultValue) {
  return s->ReadString(key, defaultValue) == u"1";
}

bool Flag(TCommonIniSection* s, const WideString& key, bool defaultValue) {
  return IniReadInteger(s, key, defaultValue ? 1 : 0) != 0;
}

float Float(TCommonIniSection* s, const WideString& key, double defaultValue) {
  return float(IniReadFloat(s, key, defaultValue));
}

}  // namespace

// Works by swaps alone, so the list keeps its entries and only their order changes. The count must
// not exceed the list's size; with 0 or 1 nothing moves.
void ShuffleGroups(std::vector<int32_t>& list, int32_t count) {
  RandomizeFromClock();
  for (int32_t i = 0; i + 1 < count; i++) {
    const int32_t j = RandomInt(count - i);
    if (j != i) std::swap(list[size_t(i)], list[size_t(j)]);
  }
}

// The second argument is the document's ownership and the fourth the accessor's. Both flags start
// false and are set last.
TLvxSource::TLvxSource(TFileAccessor* accessor, bool ownsDocument, TIniStorage* document, bool ownsAccessor)
    : FAccessor(accessor), FDocument(document), FMain(nullptr), FOwnsDocument(false), FOwnsAccessor(false) {
  LVX_ASSERT(accessor != nullptr, "Accessor is not assigned");
  LVX_ASSERT(document != nullptr, "Document is not assigned");
  FMain = document->FindSection(u"Main");
  if (!FMain) FMain = document->FindOrAddSection(u"main");
  // Run as a screen saver, the program overrides the project's own options in the document itself.
  // This has to come before the reads below, so that opt_repeat is already "repeat" when
  // RepeatMode is read.
  if (LowerCase(ExtractFileExt(ProgramPath)) == u".scr") {
    ScreenSaver = true;
    FMain->WriteString(u"opt_ssaver", u"1");
    FMain->WriteString(u"opt_fcp", u"0");
    FMain->WriteString(u"opt_hidecursor", u"1");
    FMain->WriteString(u"opt_scr_full", u"1");
    FMain->WriteString(u"opt_repeat", u"repeat");
  } else {
    FMain->WriteString(u"opt_ssaver", u"0");
  }
  PauseWhenInactive = IniReadBool(FMain, u"opt_pausewheninactive", true);
  // The order must match the repeat_ values: "close" is at index 1, which is repeat_Close. The
  // default is index 0, repeat_Repeat.
  static const WideString RepeatNames[] = {u"repeat", u"close", u"stop"};
  RepeatMode = uint8_t(IniReadIndex(FMain, u"opt_repeat", RepeatNames, 0));
  SlideCount = ReadSlideCount(FMain);
  HiderColor = ColorOf(IniReadInteger(FMain, u"opt_scr_hidercolor", 0));
  UnsharpAmount = IniReadFloat(FMain, u"opt_scr_unsharpamount", 0);
  UnsharpThreshold = uint8_t(IniReadInteger(FMain, u"opt_scr_unsharpthreshold", 0));
  // BuildTimeline fills these records by index and does not grow the list, so the size must be set
  // first.
  Timeline.resize(size_t(SlideCount));
  ReadTransitions();
  BuildTimeline();
  // Ownership is taken only after everything that can raise, so a failed construction leaves both
  // objects with the caller.
  FOwnsDocument = ownsDocument;
  FOwnsAccessor = ownsAccessor;
}

void TLvxSource::Dispose() {
  if (FOwnsDocument) FreeObject(FDocument);
  if (FOwnsAccessor) FreeObject(FAccessor);
  FDocument = nullptr;
  FAccessor = nullptr;
  TCommonObject::Dispose();
}

// ---- transitions -----------------------------------------------------------------------------

void TLvxSource::ReadTransitions() {
  TCommonIniSection* m = FMain;
  TransitionsEnabled = IniReadBool(m, u"opt_fx_enable", false);
  DefaultDuration = TransitionsEnabled ? IniReadInteger(m, u"opt_fx_time", 0) : 0;
  // Transitions need both the switch and a time other than 0; without either one, both fields end
  // up off.
  if (DefaultDuration == 0) TransitionsEnabled = false;
  GlobalParams = TTransitionParams();
  // Stored in thousandths: 50 becomes 0.05. It is read before the early return because a slide
  // with its own effect starts from GlobalParams even when the global transitions are off.
  GlobalParams.Smoothline = Float(m, u"opt_fx_smoothline", 0) * 0.001f;
  PlayList.clear();
  if (!TransitionsEnabled) return;
  TTransitionParams& p = GlobalParams;
  p.BroomOffset = Float(m, u"opt_fx_broomoffset", 0) * 0.01f;
  p.RollDiameter = Float(m, u"opt_fx_rolldiameter", 0) * 0.001f;
  // "1" sets the option, "3" has GetSlideTransition draw it anew on each call, and other texts
  // clear it.
  const WideString rollVariants = m->ReadString(u"opt_fx_rollvariants", u"1");
  p.RollVariants = rollVariants == u"1";
  RandomRollVariants = rollVariants == u"3";
  p.RollUseBackColor = IsOne(m, u"opt_fx_rollusebackcolor", u"0");
  p.RollBackColor = p.RollUseBackColor ? ColorOf(IniReadInteger(m, u"opt_fx_rollbackcolor", 0)) : TColorRGB();
  p.Roll3D = IsOne(m, u"opt_fx_roll3d", u"0");
  p.RollCurving = Float(m, u"opt_fx_rollcurving", 0.125);
  p.FlipCenter = IsOne(m, u"opt_fx_flipcenter", u"0");
  p.FlipCurving = Float(m, u"opt_fx_flipcurving", 0.5);
  p.FlipSmooth = IsOne(m, u"opt_fx_flipsmooth", u"1");
  p.SwapDepth = Float(m, u"opt_fx_swapdepth", 4);
  p.SwapWidth = Float(m, u"opt_fx_swapwidth", 1);
  p.SwapMaxAngle = Float(m, u"opt_fx_swapmaxangle", 60);
  p.CenterX = IniReadInteger(m, u"opt_fx_center_x", 50);
  p.CenterY = IniReadInteger(m, u"opt_fx_center_y", 50);
  p.MosaicDX = IniReadInteger(m, u"opt_fx_mosaic_dx", 1);
  p.MosaicDY = IniReadInteger(m, u"opt_fx_mosaic_dy", 1);
  p.MosaicSC = IniReadInteger(m, u"opt_fx_mosaic_sc", 0);
  // Keys count from 1 and groups from 0, so opt_fx_eff5 fills Groups[4] and enters PlayList as 4.
  // Empty groups stay out of PlayList, which lets PickGroupEffect count on at least one letter.
  // The shift needs variants from 1 to 32; variant 3 sets bit 2.
  for (int32_t k = 1; k <= 18; k++) {
    TEffGroup& g = Groups[k - 1];
    g = TEffGroup();
    g.Letters = m->ReadString(u"opt_fx_eff" + Num(k), u"");
    g.LetterCount = int32_t(g.Letters.size());
    for (char16_t c : g.Letters) g.Variants |= 1u << (VariantOfLetter(c) - 1);
    if (g.LetterCount > 0) PlayList.push_back(k - 1);
  }
  if (PlayList.empty()) {
    TransitionsEnabled = false;
    DefaultDuration = 0;
  } else {
    ShuffleGroups(PlayList, int32_t(PlayList.size()));
  }
}

// Goes through PlayList in rounds, so a group does not come twice before the round is over. The
// slide index is not used: the result depends on the earlier picks alone. Without a pick both
// results are 0.
void TLvxSource::PickGroupEffect(int32_t, int32_t& effectClass, int32_t& variant) {
  effectClass = 0;
  variant = 0;
  if (!TransitionsEnabled || PlayList.empty()) return;
  const int32_t n = PickCounter % int32_t(PlayList.size());
  // Goes back to 0 at the largest value, since a signed overflow would make the next remainder
  // undefined.
  PickCounter = PickCounter == std::numeric_limits<int32_t>::max() ? 0 : PickCounter + 1;
  // A new round starts with a new order. With three groups, counter 4 gives n = 1, the second pick
  // of the second round.
  if (n == 0) ShuffleGroups(PlayList, int32_t(PlayList.size()));
  // The group number is the effect class itself, so a pick of group 0 counts as no transition for
  // GetSlideTransition.
  effectClass = PlayList[size_t(n)];
  const TEffGroup& g = Groups[effectClass];
  int32_t b = RandomInt(g.LetterCount);
  // Alternates between odd and even letter positions: Parity false asks for an odd one, true for
  // an even one. Of four letters, b = 2 with Parity false becomes 3. Past the end it wraps to 0,
  // so with three letters b = 2 becomes 0, and a single letter is taken each time.
  if ((b % 2 == 0) != Parity) {
    b++;
    if (b >= g.LetterCount) b = 0;
  }
  Parity = !Parity;
  variant = VariantOfLetter(g.Letters[size_t(b)]);
}

// Starts from the global values and lets the slide's section replace them. Effect_Class -1 asks
// for a pick with the slide's own time, 0 means no transition, and another value is the slide's
// own class with its own parameters.
void TLvxSource::GetSlideTransition(int32_t i, int32_t& effectClass, double& duration, TTransitionParams& params,
                                    int32_t& variant) {
  effectClass = 0;
  variant = 0;
  duration = DefaultDuration;
  params = GlobalParams;
  // BuildTimeline asks for the slide after the last one, which in a repeating show is slide 0.
  if (i >= SlideCount) {
    LVX_ASSERT(SlideCount != 0, "Slide count is 0");
    i %= SlideCount;
  }
  // Drawn before the section is read; a slide with its own class replaces it below by
  // EffectRollVariants.
  if (RandomRollVariants) params.RollVariants = (RandomInt(1000) > 500) != Parity;
  TIniSection* s = GetSlideSection(FDocument, i);
  const bool personal = s && Flag(s, u"UsePersonal", false) && Flag(s, u"Pers_Effect", false);
  const bool smooth = personal && Flag(s, u"EffectUseSmoothline", false);
  bool ownClass = false;
  if (personal) {
    effectClass = IniReadInteger(s, u"Effect_Class", 0);
    if (effectClass == -1) {
      PickGroupEffect(i, effectClass, variant);
      if (effectClass == 0) {
        variant = 0;
        duration = 0;
        return;
      }
      duration = IniReadInteger(s, u"EffectTime", 0);
    } else if (effectClass == 0) {
      variant = 0;
      duration = 0;
      return;
    } else {
      const WideString type = s->ReadString(u"Effect_Type", u"");
      variant = type.empty() ? 1 : VariantOfLetter(type[0]);
      duration = IniReadInteger(s, u"EffectTime", 0);
      ownClass = true;
    }
  } else {
    PickGroupEffect(i, effectClass, variant);
  }
  // The duration can still be DefaultDuration here, so callers must test the class and not the
  // time, as GetTransitionTime does.
  if (effectClass == 0) return;
  // Applies to picked effects too, unlike the parameters below, which are read only for the
  // slide's own class.
  if (smooth) params.Smoothline = Float(s, u"EffectSmoothline", 0) * 0.001f;
  if (ownClass) {
    TTransitionParams& p = params;
    // The key holds whole hundredths while the field holds a fraction, so the default is turned
    // back first: 0.25 gives 25 and returns as 0.25. Rounding keeps a float slightly below 25 from
    // becoming 24.
    p.BroomOffset = float(IniReadInteger(s, u"EffectBroomOffset", int32_t(std::lround(p.BroomOffset * 100.0)))) * 0.01f;
    p.RollDiameter = Float(s, u"EffectRollDiameter", 0) * 0.001f;
    p.RollVariants = Flag(s, u"EffectRollVariants", false);
    p.RollUseBackColor = Flag(s, u"EffectRollUseBackColor", p.RollUseBackColor);
    if (p.RollUseBackColor) p.RollBackColor = ColorOf(IniReadInteger(s, u"EffectRollBackColor", 0));
    p.Roll3D = Flag(s, u"EffectRoll3D", p.Roll3D);
    p.RollCurving = Float(s, u"EffectRollCurving", p.RollCurving);
    p.FlipCenter = Flag(s, u"EffectFlipCenter", p.FlipCenter);
    p.FlipCurving = Float(s, u"EffectFlipCurving", p.FlipCurving);
    p.FlipSmooth = Flag(s, u"EffectFlipSmooth", p.FlipSmooth);
    p.SwapDepth = Float(s, u"EffectSwapDepth", p.SwapDepth);
    p.SwapWidth = Float(s, u"EffectSwapWidth", p.SwapWidth);
    p.SwapMaxAngle = Float(s, u"EffectSwapMaxAngle", p.SwapMaxAngle);
    p.CenterX = IniReadInteger(s, u"EffectCenterX", p.CenterX);
    p.CenterY = IniReadInteger(s, u"EffectCenterY", p.CenterY);
    p.MosaicDX = IniReadInteger(s, u"EffectMosaicDX", p.MosaicDX);
    p.MosaicDY = IniReadInteger(s, u"EffectMosaicDY", p.MosaicDY);
    p.MosaicSC = IniReadInteger(s, u"EffectMosaicSC", p.MosaicSC);
  }
  // Joins two draws into one number from 0 to 16777215: draws of 1 and 2 give 4098.
  params.Seed = RandomInt(4096) * 4096 + RandomInt(4096);
}

double TLvxSource::GetTransitionTime(int32_t i) {
  // After the last slide of a show that does not repeat nothing follows, so there is no
  // transition. The next check keeps an empty show from reaching the assertion in
  // GetSlideTransition.
  if (RepeatMode != repeat_Repeat && i >= SlideCount) return 0;
  if (SlideCount == 0) return 0;
  int32_t effectClass, variant;
  double duration;
  TTransitionParams params;
  GetSlideTransition(i, effectClass, duration, params, variant);
  return effectClass > 0 ? duration : 0;
}

// ---- time line -------------------------------------------------------------------------------

void TLvxSource::BuildTimeline() {
  TotalDuration = 0;
  double previous = 0;
  for (int32_t i = 0; i < SlideCount; i++) {
    // Ends of 1000 and 3500 make slide 1 run from 1000 to 3500. Equal ends are allowed and give a
    // slide of no length. A missing key reads as 0, which raises once an earlier end is above 0.
    const double c = IniReadInteger(FMain, u"opt_synchpos" + Num(i + 1), 0);
    LVX_ASSERT(c >= previous, "Incorrect time");
    TSlideInfo& info = Timeline[size_t(i)];
    info.In = GetTransitionTime(i);
    // A separate pick from the one that gives the next slide its In, so with random effects the
    // two can differ.
    info.Out = GetTransitionTime(i + 1);
    info.Start = previous;
    info.End = c;
    // A slide from 1000 to 1800 with a transition of 2000 gets In = 800, which keeps SlideHoldTime
    // from going below 0.
    if (info.End - info.Start < info.In) info.In = info.End - info.Start;
    info.EndPlusOut = c + info.Out;
    TotalDuration = info.End;
    info.Id.clear();
    if (TIniSection* s = GetSlideSection(FDocument, i)) {
      info.Id = s->ReadString(u"slideid", u"");
      // Without a slideid the picture's bare name serves: "beach.jpg" gives "beach".
      if (info.Id.empty()) info.Id = ChangeFileExt(ExtractFileName(s->ReadString(u"picture", u"")), u"");
    }
    previous = c;
  }
}

int32_t TLvxSource::GetSlideTiming(int32_t i, TSlideInfo& info) {
  info = TSlideInfo();
  if (i == -1) {
    info.Start = BeforeShowStart;
    info.End = 0;
    info.In = 0;
    // The empty slide before the show overlaps the first slide by that slide's transition.
    info.Out = info.EndPlusOut = SlideCount > 0 ? Timeline[0].In : 0;
    return -1;
  }
  if (i < -1) {
    info.Start = FarBeforeStart;
    info.End = BeforeShowStart;
    info.EndPlusOut = BeforeShowStart;
    return -1;
  }
  if (SlideCount == 0) return 0;  // an empty show: the all-zero record
  // With three slides of 9000 ms in total, index 7 is slide 1 in loop 2, shifted by 18000.
  const int32_t loop = i / SlideCount;
  const TSlideInfo& s = Timeline[size_t(i % SlideCount)];
  const double shift = double(loop) * TotalDuration;
  // Id is not copied and stays empty. In and Out are lengths, so only the three points in time are
  // shifted.
  info.Start = s.Start;
  info.End = s.End;
  info.In = s.In;
  info.Out = s.Out;
  info.EndPlusOut = s.EndPlusOut;
  ShiftTime(info.Start, shift);
  ShiftTime(info.End, shift);
  ShiftTime(info.EndPlusOut, shift);
  return loop;
}

// RepeatMode is not looked at: a time beyond the end gives an index in a later loop even for a
// show that stops.
int32_t TLvxSource::SlideIndexAtTime(double t) {
  if (!std::isfinite(t) || t <= 0 || SlideCount == 0) return -1;  // before the show
  if (TotalDuration <= 0) return SlideCount - 1;
  // The loop of t, found by division and settled against the last slide's shifted end exactly
  // as GetSlideTiming computes it, so the boundaries are those of the stepwise rule.
  constexpr int32_t MaxIndex = std::numeric_limits<int32_t>::max();
  // Keeps loop times SlideCount within 32 bits; with four slides the highest loop is 536870911.
  const double maxLoop = double(MaxIndex / SlideCount);
  const double lastEnd = Timeline.back().End;
  // With a total of 9000, t = 18000 gives loop 2 by division, but it is the end of loop 1 and the
  // steps below go back to that.
  double loop = std::floor(t / TotalDuration);
  if (loop > maxLoop) return MaxIndex;
  if (loop < 0) loop = 0;
  while (loop > 0 && t <= lastEnd + (loop - 1) * TotalDuration) loop--;
  while (loop < maxLoop && t > lastEnd + loop * TotalDuration) loop++;
  const int32_t first = int32_t(loop) * SlideCount;
  // Slide ends do not decrease: the first slide whose end reaches t.
  const double shift = loop * TotalDuration;
  // The strict comparison gives a boundary to the earlier slide. With ends 3000, 6000 and 9000 in
  // loop 1, t = 18000 finds k = 2, so the index is 5.
  const auto it = std::partition_point(Timeline.begin(), Timeline.end(),
                                       [&](const TSlideInfo& s) { return s.End + shift < t; });
  const int32_t k = int32_t(it - Timeline.begin());
  TSlideInfo info;
  if (k < SlideCount && first <= MaxIndex - k) {
    GetSlideTiming(first + k, info);
    if (info.Start <= t && t <= info.End) return first + k;
  }
  for (int32_t j = 0; j < SlideCount && first <= MaxIndex - j; j++) {  // rounding at the edges
    GetSlideTiming(first + j, info);
    if (info.Start <= t && t <= info.End) return first + j;
  }
  // No record held t, so the first slide of the next loop is given, capped at the largest index.
  return first <= MaxIndex - SlideCount ? first + SlideCount : MaxIndex;
}

// The index is not wrapped; outside the show the answer is no action. A slide with UsePersonal is
// ruled by its Pers_EndAction key: an empty value follows opt_manualshow, while a missing key or
// an unknown text means no action. Other slides follow opt_manualshow alone.
bool TLvxSource::GetSlideEndAction(int32_t i, double& holdTime, TSlideEndAction* action) {
  holdTime = 0;
  TSlideEndAction a = TSlideEndAction::None;
  if (i >= 0 && i < SlideCount) {
    TIniSection* s = GetSlideSection(FDocument, i);
    const bool manual = FMain->ReadString(u"opt_manualshow", u"") == u"1";
    if (s && Flag(s, u"UsePersonal", false)) {
      TIniIdent* key = s->FindKey(u"Pers_EndAction");
      const WideString v = key ? key->GetValue() : WideString();
      if (key && v == u"pause") a = TSlideEndAction::Pause;
      else if (key && v == u"loop") a = TSlideEndAction::Loop;
      else if (key && v.empty()) a = manual ? TSlideEndAction::Pause : TSlideEndAction::None;
    } else if (manual) {
      a = TSlideEndAction::Pause;
    }
    // A slide from 1000 to 4000 with In = 500 loops over 2500 ms.
    if (a == TSlideEndAction::Loop) holdTime = SlideHoldTime(Timeline[size_t(i)]);
  }
  if (action) *action = a;
  return a != TSlideEndAction::None;
}

// True only with a file name to run; both flags must be set, and an empty name counts as none.
bool TLvxSource::GetSlideRunApp(int32_t i, WideString& file) {
  file.clear();
  TIniSection* s = GetSlideSection(FDocument, i);
  if (s && Flag(s, u"UsePersonal", false) && Flag(s, u"Pers_RunApp", false)) file = s->ReadString(u"RunAppFN", u"");
  return !file.empty();
}

// The show source: the parsed view of a project's [main] options that the engine, the slide
// producer, the music plan and the main form need, the transitions of the slides and the time
// line (when each slide starts and ends, across the loops of a repeating show).
//   TOwned<TLvxSource> s = MakeOwned<TLvxSource>(accessor, false, project);
//   TSlideInfo info;
//   int32_t loop = s->GetSlideTiming(7, info);     // slide 7 mod count, shifted by loops
//   int32_t i = s->SlideIndexAtTime(4000.5);
// Construction raises EShowFileDamaged for a slide count outside 0..MaxSlideCount and the
// assertion "Incorrect time" for decreasing slide ends; the document and the accessor then
// stay the caller's.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"

#include <vector>

struct TSlideInfo {
  double Start = 0;       // ms: the end of the previous slide
  double End = 0;         // ms: [main] "opt_synchpos<i+1>"
  double In = 0;          // the slide's own transition, at most End - Start
  double Out = 0;         // the next slide's transition
  double EndPlusOut = 0;  // End + Out
  WideString Id;
};
using TSlideInfoList = std::vector<TSlideInfo>;

// End - Start - In.
inline double SlideHoldTime(const TSlideInfo& info) { return info.End - info.Start - info.In; }

enum : uint8_t { repeat_Repeat = 0, repeat_Close = 1, repeat_Stop = 2 };
enum class TSlideEndAction { None, Pause, Loop };

// One global effect group: "opt_fx_eff<k>".
struct TEffGroup {
  WideString Letters;
  int32_t LetterCount = 0;
  uint32_t Variants = 0;  // bit v - 1 for each variant v
};

class TLvxSource : public TCommonObject {
  LVX_CLASS(TLvxSource)
public:
  // Accessor and document must not be null.
  TLvxSource(TFileAccessor* accessor, bool ownsDocument, TIniStorage* document, bool ownsAccessor = false);
  void Dispose() override;

  // The record of slide i (wrapped into later loops) and its loop number; -1 before the show.
  int32_t GetSlideTiming(int32_t i, TSlideInfo& info);
  // The slide shown at t (a boundary belongs to the earlier slide), from -1 up, unwrapped.
  int32_t SlideIndexAtTime(double t);
  // True for a pause or a loop; the hold time is the loop's (0 for a pause).
  bool GetSlideEndAction(int32_t i, double& holdTime, TSlideEndAction* action = nullptr);
  bool GetSlideRunApp(int32_t i, WideString& file);

  void ReadTransitions();
  void GetSlideTransition(int32_t i, int32_t& effectClass, double& duration, TTransitionParams& params,
                          int32_t& variant);
  // The duration of slide i's transition, 0 without one; a pick like any other.
  double GetTransitionTime(int32_t i);
  void PickGroupEffect(int32_t i, int32_t& effectClass, int32_t& variant);

  TFileAccessor* Accessor() const { return FAccessor; }
  TIniStorage* Document() const { return FDocument; }
  TIniSection* Main() const { return FMain; }

  bool ScreenSaver = false;
  bool PauseWhenInactive = true;
  uint8_t RepeatMode = repeat_Repeat;
  int32_t SlideCount = 0;
  TColorRGB HiderColor;
  double UnsharpAmount = 0;
  uint8_t UnsharpThreshold = 0;

  bool TransitionsEnabled = false;
  int32_t DefaultDuration = 0;
  TTransitionParams GlobalParams;
  TEffGroup Groups[18];
  std::vector<int32_t> PlayList;  // group numbers 0..17 of the non-empty groups
  int32_t PickCounter = 0;
  bool Parity = false;
  bool RandomRollVariants = false;

  TSlideInfoList Timeline;
  double TotalDuration = 0;

private:
  void BuildTimeline();
  TFileAccessor* FAccessor;
  TIniStorage* FDocument;
  TIniSection* FMain;
  bool FOwnsDocument;
  bool FOwnsAccessor;
};

// Reorders the play list of groups.
void ShuffleGroups(std::vector<int32_t>& list, int32_t count);

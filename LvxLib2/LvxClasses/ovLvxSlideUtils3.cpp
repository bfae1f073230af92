/*
 * Turns a show time into the slides to draw. SlideRangeAt finds the play position for a time,
 * CreateContainer builds the slide, timing and transition of one position, and TSlideCache::Update
 * keeps a small window of these containers sorted by position. Slides take their size and centre
 * from the area that SetOutputArea computes, so that call comes before any slide is made, and
 * CurrentTiming must be set before CreateContainer. Positions run on past the slide count when the
 * show loops; -1 stands for the time before it.
 */
#include "LvxLib2/LvxClasses/ovLvxSlideUtils3.h"

#include "LvxLib2/LvxClasses/ovLvxDialogs.h"

#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"
#include "ZoDir/ovLog.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include <string>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands in when the output has no positive size or the computed ratio can't be used.
constexpr double DefaultAspect = 1.333333333;
// Sizes are kept well inside 32 bits so that sums of two stay representable.
constexpr double SizeLimit = 1073741823.0;
// Start of the empty slide before the show; SlideRangeAt stops searching for times earlier than
// this.
constexpr double BeforeShowStart = -1073741823.0;

// To the nearest integer (halves to even), range-checked: not a number gives 0.
int32_t RoundSize(double v) {
  if (std::isnan(v)) return 0;
  // The clamp comes before the cast because converting a double outside the int32_t range is
  // undefined. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return int32_t(std::nearbyint(std::clamp(v, -SizeLimit, SizeLimit)));
}
int64_t RoundMs(double v) {
  if (std::isnan(v)) return 0;
  // The bound lies below the int64_t maximum of about 9.2e18, so infinities also convert to a
  // defined value.
  return int64_t(std::nearbyint(std::clamp(v, -4e18, 4e18)));
}
WideString IntToStr(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }
bool Usable(double v) { return std::isfinite(v) && v > 0; }

int32_t ReadMainInt(TLvxSource* source, const WideString& key, int32_t def) {
  return source->Main() ? IniReadInteger(source->Main(), key, def) : def;
}

}  // namespace

// ---- producer ----------------------------------------------------------------------------------

TSlideProducer::TSlideProducer(TLvxSource* source, bool ownsSource) : FSource(source), FOwnsSource(ownsSource) {
  LVX_ASSERT(source != nullptr, "Assertion failure");
  const WideString buttons = FSource->Main() ? FSource->Main()->ReadString(u"PathToButtons", u"") : WideString();
  // The callbacks capture this producer and read the area when they are called, so they follow
  // later SetOutputArea calls.
  FHost = MakeOwned<TLvxSlideHost>(
      FSource->Accessor(),
      [this](const WideString& name) -> TCommonIniSection* {
        // "tracks": the clip catalogue of [main].
        if (name == TracksSectionName) return FSource->Main() ? FindVideoBoss(FSource->Main()) : nullptr;
        return FSource->Document() ? FSource->Document()->FindSection(name) : nullptr;
      },
      [this] { return TVector3{float(AreaWidth) / 2, float(AreaHeight) / 2, -float(AreaHeight)}; },
      [this](int32_t& w, int32_t& h) {
        const RECT r = GetOutputRect();
        w = r.right - r.left;
        h = r.bottom - r.top;
      },
      buttons, false);
  SlideWidth = ReadMainInt(FSource, u"opt_scr_width", 0);
  SlideHeight = ReadMainInt(FSource, u"opt_scr_height", 0);
  FixedSize = ReadMainInt(FSource, u"opt_scr_fullfixedsize", 0) != 0;
  FHost->SlideCount = FSource->SlideCount;
  // The host gets the project's own slide size here, not the output area that ComputeArea finds.
  FHost->AreaWidth = SlideWidth;
  FHost->AreaHeight = SlideHeight;
}

void TSlideProducer::Dispose() {
  // The host goes first: its callbacks reach into FSource, which may be freed below.
  FHost.reset();
  CurrentTiming.Reset();
  if (FOwnsSource) FreeAndNil(FSource);
  TCommonObject::Dispose();
}

void SetOutputArea(TSlideProducer* p, int32_t width, int32_t height, bool cover, double widthPercent,
                   double heightPercent) {
  p->WidthPercent = widthPercent;
  p->HeightPercent = heightPercent;
  const double outputRatio = height > 0 && width > 0 ? double(width) / double(height) : DefaultAspect;
  // A project without MinorVersion counts as 13 and takes its proportions from the slide size; up
  // to 12 the stored opt_scr_ratio decides.
  if (ReadMainInt(p->FSource, u"MinorVersion", 13) > 12) {
    // A missing or broken slide size takes the output's proportions.
    p->Aspect = p->SlideWidth > 0 && p->SlideHeight > 0 ? double(p->SlideWidth) / double(p->SlideHeight) : outputRatio;
  } else {
    p->Aspect = outputRatio;
    if (TIniSection* main = p->FSource->Main(); main && main->FindKey(u"opt_scr_ratio")) {
      const double ratio = IniReadFloat(main, u"opt_scr_ratio", outputRatio);
      if (Usable(ratio)) p->Aspect = ratio;
    }
  }
  if (!Usable(p->Aspect)) p->Aspect = DefaultAspect;
  p->FitMode = cover ? 1 : 0;
  p->OutputWidth = width;
  p->OutputHeight = height;
  p->CenterX = float(width) / 2;
  p->CenterY = float(height) / 2;
  // Must come last, as it reads the aspect, fit mode, percentages and output size set above.
  p->ComputeArea();
}

void TSlideProducer::ComputeArea() {
  const int32_t w = OutputWidth, h = OutputHeight;
  if (FixedSize && SlideWidth > 0 && SlideHeight > 0) {
    // Compares the two ratios by cross-multiplying in 64 bits, then limits the tighter side. A
    // fixed-size slide shrinks but never grows: 800x600 on 1920x1080 stays 800x600, and on 640x480
    // it becomes 640x480.
    if (int64_t(w) * SlideHeight > int64_t(SlideWidth) * h) {
      AreaHeight = std::min(SlideHeight, h);
      AreaWidth = RoundSize(double(AreaHeight) * SlideWidth / SlideHeight);
    } else {
      AreaWidth = std::min(SlideWidth, w);
      AreaHeight = RoundSize(double(AreaWidth) * SlideHeight / SlideWidth);
    }
  } else {
    const double pctW = Usable(WidthPercent) ? WidthPercent : 100;
    const double pctH = Usable(HeightPercent) ? HeightPercent : 100;
    // Works on the full picture of which the output is a percentage: 1920 at 80 percent gives
    // 2400. The percentage is applied again once the fit is done.
    const double pw = RoundSize(w / pctW * 100), ph = RoundSize(h / pctH * 100);
    double aw = ph * Aspect, ah = ph;
    if (aw > 0 && ah > 0) {
      // The smaller factor fits the picture inside the output, the larger one covers it. At 4:3
      // and 100 percent on 1920x1080 the start is 1440x1080; fitting keeps it, covering scales it
      // to 1920x1440.
      const double k = FitMode == 0 ? std::min(pw / aw, ph / ah) : std::max(pw / aw, ph / ah);
      if (k != 1 && std::isfinite(k)) {
        aw *= k;
        ah *= k;
      }
    }
    AreaWidth = RoundSize(aw * pctW / 100);
    AreaHeight = RoundSize(ah * pctH / 100);
  }
  // An odd size grows by one pixel while the output has room, so 853 becomes 854; an odd size that
  // fills the output stays odd.
  if (AreaWidth % 2 != 0 && AreaWidth < w) AreaWidth++;
  if (AreaHeight % 2 != 0 && AreaHeight < h) AreaHeight++;
}

RECT TSlideProducer::GetOutputRect() {
  RECT r;
  // An area larger than the output is cut to it: height 1440 centred at 540 would start at -180,
  // so top becomes 0 and bottom 1080.
  r.left = std::max(0, RoundSize(double(CenterX) - AreaWidth / 2.0));
  r.top = std::max(0, RoundSize(double(CenterY) - AreaHeight / 2.0));
  r.right = int64_t(r.left) + AreaWidth < OutputWidth ? r.left + AreaWidth : OutputWidth;
  r.bottom = int64_t(r.top) + AreaHeight < OutputHeight ? r.top + AreaHeight : OutputHeight;
  if (IsRectEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

void TSlideProducer::PlaceSlide(TLvxSlide* slide) {
  const double pctW = Usable(WidthPercent) ? WidthPercent : 100;
  const double pctH = Usable(HeightPercent) ? HeightPercent : 100;
  // Undoes the percentage, so the slide is laid out at full picture size: an area 960 wide at 50
  // percent gives a width of 1920.
  slide->Width = RoundSize(AreaWidth / pctW * 100);
  slide->Height = RoundSize(AreaHeight / pctH * 100);
  slide->BaseOrigin = TFloatPoint{CenterX, CenterY};
}

TOwned<TLvxSlide> TSlideProducer::BuildSlide(TIniSection* section, int32_t index, int32_t loop,
                                             const TSlideInfo& info) {
  TOwned<TLvxSlide> slide = TLvxSlide::Make(FHost.get(), loop);
  PlaceSlide(slide.get());
  if (section) {
    slide->ReadSlide(FSource->Main(), section, index, info.In, info.Out);
  } else {
    // the empty slide before the show wears the first slide's background
    TIniStorage* doc = FSource->Document();
    slide->ReadBackground(FSource->Main(), doc ? GetSlideSection(doc, 0) : nullptr);
  }
  // the moments as the show's time line has them (its checks and limits applied)
  slide->Index = index;
  slide->SlideBegin = info.Start;
  slide->SlideEnd = info.End;
  slide->InTime = info.In;
  slide->OutTime = info.Out;
  return slide;
}

TOwned<TLvxSlide> TSlideProducer::CreateSlide(int32_t index, int32_t loop, TOwned<TLvxFilter>& transition) {
  // Cleared first and filled only after everything has succeeded, so each null result comes with a
  // null transition.
  transition.reset();
  const int32_t count = FSource->SlideCount;
  if (count <= 0) return nullptr;
  try {
    if (index >= 0) {
      // Wraps positions of later loops; the loop number itself travels only in the loop argument.
      index %= count;
      TIniSection* section = GetSlideSection(FSource->Document(), index);
      if (!section) return nullptr;
      TSlideInfo info;
      FSource->GetSlideTiming(index, info);
      TOwned<TLvxSlide> slide = BuildSlide(section, index, loop, info);
      TOwned<TLvxFilter> filter = MakeOwned<TLvxFilter>();
      FSource->GetSlideTransition(index, filter->EffectClass, filter->Duration, filter->Params, filter->Variant);
      transition = std::move(filter);
      return slide;
    }
    // The empty slide before the show: no transition in, the first slide's as its out time.
    TSlideInfo first;
    FSource->GetSlideTiming(0, first);
    TSlideInfo info;
    info.Start = BeforeShowStart;
    info.End = 0;
    info.In = 0;
    info.Out = first.In;
    TOwned<TLvxSlide> slide = BuildSlide(nullptr, index, loop, info);
    return slide;
  } catch (const std::exception& e) {
    GetLog()->Add(u"Slide " + IntToStr(index) + u" not made: " + Utf8ToUtf16(e.what()));
    transition.reset();
    return nullptr;
  }
}

TIniSection* TSlideProducer::FindCustomDialogSection(const WideString& name) {
  TIniSection* main = FSource->Main();
  TIniStorage* doc = FSource->Document();
  if (!main || !doc) return nullptr;
  const int32_t n = std::clamp(IniReadInteger(main, u"opt_customdialogscount", 0), 0, MaxCustomDialogs);
  // A listed name leads to its numbered section: a match at custom_dialog2 opens dialog_2_. Other
  // names are looked up directly, as dialog_ plus the name.
  for (int32_t k = 1; k <= n; ++k)
    if (main->ReadString(u"custom_dialog" + IntToStr(k), u"NotFound") == name)
      return doc->FindSection(u"dialog_" + IntToStr(k) + u"_");
  return doc->FindSection(u"dialog_" + name);
}

TOwned<TLvxSlide> TSlideProducer::CreateCustomDialog(const WideString& name) {
  TIniSection* section = FindCustomDialogSection(name);
  if (!section) return nullptr;
  try {
    TOwned<TLvxDialog> dialog = TLvxDialog::Make(FHost.get());
    PlaceSlide(dialog.get());
    dialog->DialogName = name;
    dialog->Pause = IniReadInteger(section, u"DialogPause", 0) != 0;
    dialog->ReadSlide(FSource->Main(), section, -1, 0, 0);
    dialog->Name = name;
    dialog->SetPosition(0, 0);
    dialog->SetTimeAndUpdate(true, 0);
    return TOwned<TLvxSlide>(dialog.release());
  } catch (const std::exception& e) {
    GetLog()->Add(u"Dialog not made: " + Utf8ToUtf16(e.what()));
    return nullptr;
  }
}

TOwned<TDrawContainer> TSlideProducer::CreateContainer(int32_t k) {
  LVX_ASSERT(CurrentTiming, "TSlideProducer.CurrentTiming not Assigned");
  const int32_t count = FSource->SlideCount;
  if (count <= 0) return nullptr;
  TOwned<TDrawContainer> c = MakeOwned<TDrawContainer>();
  c->Timing = CurrentTiming;
  c->Index = k;
  GetSlideInfo(k, c->Info);
  GetLog()->Add(WideString(39, u'.') + u" " + IntToStr(k));
  // With 3 slides and a total of 10000, position 7 is slide 1 of loop 2 and gets an offset of
  // 20000.
  c->LoopOffset = k >= count ? double(k / count) * FSource->TotalDuration : 0;
  c->Slide = CreateSlide(k % count, k / count, c->Transition);
  // Only a borrowed pointer; Transition owns the filter, and Filter stays null when there is no
  // transition.
  c->Filter = c->Transition.get();
  return c;
}

void TSlideProducer::GetSlideInfo(int32_t k, TSlideInfo& info) { FSource->GetSlideTiming(k, info); }

void TSlideProducer::SlideRangeAt(double t, int32_t& first, int32_t& last) {
  const int32_t count = FSource->SlideCount;
  const int64_t ms = RoundMs(t);
  auto endAt = [this](int32_t k) {
    TSlideInfo info;
    GetSlideInfo(k, info);
    return RoundMs(info.EndPlusOut);
  };
  if (ms < int64_t(BeforeShowStart) || count <= 0) {
    // Before every record, or no slides: the records before the show repeat without end.
    RangeIndex = first = last = -1;
    return;
  }
  // Without this exit the forward walk below would run on to MaxIndex.
  if (FSource->TotalDuration <= 0 && ms > 0) {
    // Every slide ends at 0: no slide ever reaches t.
    RangeIndex = first = last = count - 1;
    return;
  }
  // One below the largest value, so that r + 1 can't overflow.
  constexpr int32_t MaxIndex = std::numeric_limits<int32_t>::max() - 1;
  // Starts from the last result, so steady playback needs only a short walk.
  int32_t r = std::clamp(RangeIndex, -1, MaxIndex);
  // A far seek starts from the slide the time line names, so that a jump costs no walk.
  if (std::abs(double(ms) - double(endAt(r))) > FSource->TotalDuration) {
    const int32_t at = FSource->SlideIndexAtTime(double(ms));
    r = std::clamp(at, -1, MaxIndex);
  }
  while (r > -1 && endAt(r - 1) > ms) r--;
  while (r < MaxIndex && endAt(r) < ms) r++;
  first = last = r;
  TSlideInfo next;
  GetSlideInfo(r + 1, next);
  // Two positions are reported while the next slide has begun and this one is still going out. If
  // slide 0 is out at 6000 and slide 1 starts at 5000, time 5500 gives 0 and 1.
  if (RoundMs(next.Start) <= ms && RoundMs(next.EndPlusOut) >= ms) last = r + 1;
  RangeIndex = r;
}

// ---- container ---------------------------------------------------------------------------------

void TDrawContainer::Dispose() {
  Slide.reset();
  Filter = nullptr;
  Transition.reset();
  Timing.Reset();
  TCommonObject::Dispose();
}

void TDrawContainer::SetTime(double t) {
  // The slide runs on the time of its own loop, while the filter counts from the slide's start in
  // the whole show.
  if (Slide) Slide->SetTimeAndUpdate(true, t - LoopOffset);
  if (Filter) Filter->Time = t - Info.Start;
}

// ---- cache -------------------------------------------------------------------------------------

TSlideCache::TSlideCache(TSlideProducer* producer, int32_t n, bool ownsProducer)
    : FProducer(producer), FOwnsProducer(ownsProducer) {
  LVX_ASSERT(producer != nullptr, "Assertion failure");
  LVX_ASSERT(n >= 1 && n <= 3, "Assertion failure");
  FWindow = std::clamp(n, 1, 3);
}

void TSlideCache::Dispose() {
  Clear();
  if (FOwnsProducer) FreeAndNil(FProducer);
  TCommonObject::Dispose();
}

void TSlideCache::Clear() {
  for (int32_t i = 0; i < FCount; ++i) FreeAndNil(FContainers[i]);
  FCount = 0;
  for (TDrawContainer* c : FKept) FreeObject(c);
  FKept.clear();
}

// The answer tells whether a removed container may be freed at once; without a handler it may.
bool TSlideCache::Changed() { return OnContainersChanged ? OnContainersChanged(this, FContainers, FCount) : true; }

bool TSlideCache::Update(double t) {
  int32_t first, last;
  FProducer->SlideRangeAt(t, first, last);
  const int64_t lo = first, hi = std::min<int64_t>(int64_t(first) + FWindow - 1, std::numeric_limits<int32_t>::max());
  // Nothing is dropped while a single container is held, so an outdated picture stays until its
  // replacement has been made.
  for (int32_t i = 0; i < FCount && FCount >= 2;) {
    TDrawContainer* c = FContainers[i];
    if (c->Index >= lo && c->Index <= hi) {
      ++i;
      continue;
    }
    std::copy(FContainers + i + 1, FContainers + FCount, FContainers + i);
    FContainers[--FCount] = nullptr;
    // The handler is called after the removal, so the list it gets no longer contains c.
    if (Changed()) FreeObject(c);
    else FKept.push_back(c);  // the consumer may still draw it: freed with the cache
  }
  // Looks for the first gap in the window, so the current position is made before those ahead of
  // it.
  int64_t k = lo;
  for (; k <= hi; ++k) {
    bool held = false;
    for (int32_t i = 0; i < FCount; ++i) held = held || FContainers[i]->Index == k;
    if (!held) break;
  }
  if (k > hi || FCount >= 3) return false;
  // At most one container is made per call; a window of 3 starting empty fills over three calls
  // that return true.
  TOwned<TDrawContainer> made = FProducer->CreateContainer(int32_t(k));
  if (!made) return false;
  TDrawContainer* c = made.release();
  if (OnContainerMade) OnContainerMade(this, c);
  // Inserts in position order. After a seek back from 9 to 4 the list is 4, 9, and the next Update
  // drops 9.
  int32_t at = FCount;
  while (at > 0 && FContainers[at - 1]->Index > c->Index) {
    FContainers[at] = FContainers[at - 1];
    --at;
  }
  FContainers[at] = c;
  FCount++;
  // The answer doesn't matter here, since nothing was removed.
  Changed();
  return true;
}

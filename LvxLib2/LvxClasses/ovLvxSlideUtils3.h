// Between the project and the screen: the slide producer turns a place in the time line into a
// ready slide (with its transition) and computes the slide area inside the output; a draw
// container bundles one prepared slide with its timing; the slide cache keeps the one to three
// slides needed around the play time, making at most one new slide per call.
//   TOwned<TSlideProducer> p = MakeOwned<TSlideProducer>(source, false);
//   p->CurrentTiming = clock;
//   SetOutputArea(p.get(), 1920, 1080, false, 100, 100);   // area 1440 x 1080 for 4:3 slides
//   TOwned<TSlideCache> cache = MakeOwned<TSlideCache>(p.release(), 3, true);
//   cache->OnContainersChanged = [](TSlideCache*, TDrawContainer* const* c, int32_t n) { ...; return true; };
//   while (cache->Update(clock->GetTime())) {}               // -1, 0, 1 at t = 0
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxClasses/ovLvxSource2.h"
#include "LvxLib2/LvxClasses/ovLvxTimings2.h"

#include <functional>
#include <vector>

class TDrawContainer;

class TSlideProducer : public TCommonObject {
  LVX_CLASS(TSlideProducer)
public:
  // The source must not be null.
  TSlideProducer(TLvxSource* source, bool ownsSource);
  void Dispose() override;

  // The slide area in output pixels; (0, 0, 0, 0) when empty.
  RECT GetOutputRect();
  // The slide of a place in the show (index mod the slide count; below 0 the empty slide before
  // the show) with its transition, or null when the slide has no section, its building raised
  // or the show has no slides.
  TOwned<TLvxSlide> CreateSlide(int32_t index, int32_t loop, TOwned<TLvxFilter>& transition);
  // The custom dialog of that name, or null when the show has none.
  TOwned<TLvxSlide> CreateCustomDialog(const WideString& name);
  // The section of the custom dialog of that name, or null.
  TIniSection* FindCustomDialogSection(const WideString& name);
  // The container of a sequence index (play position + loop x slide count); null when the show
  // has no slides. The play clock must be set.
  TOwned<TDrawContainer> CreateContainer(int32_t k);
  // As the source's time line, the fixed records before the show included.
  void GetSlideInfo(int32_t k, TSlideInfo& info);
  // The slide visible at t, and the next one when it has already started and is visible too.
  void SlideRangeAt(double t, int32_t& first, int32_t& last);

  TLvxSource* Source() const { return FSource; }
  TLvxSlideHost* Host() const { return FHost.get(); }

  int32_t OutputWidth = 0, OutputHeight = 0;
  double WidthPercent = 100, HeightPercent = 100;
  double Aspect = 1.333333333;
  uint8_t FitMode = 0;  // 0 fit, 1 cover
  float CenterX = 0, CenterY = 0;
  int32_t AreaWidth = 0, AreaHeight = 0;
  int32_t SlideWidth = 0, SlideHeight = 0;
  bool FixedSize = false;
  int32_t RangeIndex = 0;
  TRef<TTiming> CurrentTiming;

  // Custom dialog keys beyond this count are not looked at.
  static constexpr int32_t MaxCustomDialogs = 10000;

private:
  friend void SetOutputArea(TSlideProducer*, int32_t, int32_t, bool, double, double);
  void ComputeArea();
  // Makes the slide object and lets it read its section: the one place that knows how a slide
  // reads itself.
  TOwned<TLvxSlide> BuildSlide(TIniSection* section, int32_t index, int32_t loop, const TSlideInfo& info);
  void PlaceSlide(TLvxSlide* slide);

  TLvxSource* FSource;
  bool FOwnsSource;
  TOwned<TLvxSlideHost> FHost;
};

// Sizes the output and computes the slide area (percentages of 100 with the slide loader).
void SetOutputArea(TSlideProducer* producer, int32_t width, int32_t height, bool cover, double widthPercent,
                   double heightPercent);

// One prepared slide with its place in the time line.
class TDrawContainer : public TCommonObject {
  LVX_CLASS(TDrawContainer)
public:
  void Dispose() override;
  // The play clock's time.
  double ClockTime() const { return Timing ? Timing->GetTime() : 0; }
  // The slide at t (less the loop offset) and the transition at t - start.
  void SetTime(double t);
  int32_t EffectClass() const { return Filter ? Filter->EffectClass : 0; }

  TRef<TTiming> Timing;
  TOwned<TLvxSlide> Slide;  // null: a slide that could not be made draws nothing
  TSlideInfo Info;          // shifted by the loop
  double LoopOffset = 0;    // ms
  TLvxFilter* Filter = nullptr;
  int32_t Index = 0;        // sequence index
  // Holds the transition while the slide does not.
  TOwned<TLvxFilter> Transition;
};

class TSlideCache : public TCommonObject {
  LVX_CLASS(TSlideCache)
public:
  // The producer must not be null; n is clamped to 1..3.
  TSlideCache(TSlideProducer* producer, int32_t n, bool ownsProducer);
  // Frees every container.
  void Dispose() override;

  // Removes the containers that left the window, then makes the first one missing; true when
  // one was made.
  bool Update(double t);
  // Frees every container, those kept after a failed delivery included.
  void Clear();

  TSlideProducer* Producer() const { return FProducer; }
  int32_t Count() const { return FCount; }
  TDrawContainer* Container(int32_t i) const { return i >= 0 && i < FCount ? FContainers[i] : nullptr; }
  int32_t WindowLength() const { return FWindow; }
  // Containers removed while the last delivery did not reach its consumer.
  int32_t KeptCount() const { return int32_t(FKept.size()); }

  // (cache, new container): right after a container was made.
  std::function<void(TSlideCache*, TDrawContainer*)> OnContainerMade;
  // (cache, containers, count): the new set, before a removed container is freed. Answers
  // whether the consumer saw it; when not, the removed container is kept until Clear.
  std::function<bool(TSlideCache*, TDrawContainer* const*, int32_t)> OnContainersChanged;

private:
  bool Changed();
  TSlideProducer* FProducer;
  bool FOwnsProducer;
  TDrawContainer* FContainers[3] = {nullptr, nullptr, nullptr};  // owned, by sequence index
  int32_t FCount = 0;
  int32_t FWindow = 3;
  std::vector<TDrawContainer*> FKept;  // owned
};

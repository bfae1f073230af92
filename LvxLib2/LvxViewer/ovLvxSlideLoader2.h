// The slide loader: a worker thread that keeps the slide cache filled at the shared play time
// and hands every change of the cached set to the engine, and the window options of the show
// read from [main].
//   TOwned<TLvxSlideLoader> loader = MakeOwned<TLvxSlideLoader>(source, 3, false);
//   loader->SetTarget(engine->Queue(), 101, false);   // send and wait for each new set
//   loader->WindowWidth = 1024, loader->WindowHeight = 768;
//   loader->SetOutputSize(false);
//   loader->Start();
//   loader->Timing()->PlayTime = 4000;                // the engine moves the play time
//   loader->Stop();
#pragma once

#include "LvxLib2/LvxClasses/ovLvxSlideUtils3.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include <array>

// The cached containers of one delivery (up to three, by sequence index).
class TSlideData : public TCommonObject {
  LVX_CLASS(TSlideData)
public:
  // count at most 3.
  TSlideData(TDrawContainer* const* containers, int32_t count);
  std::array<TDrawContainer*, 3> Containers{};  // not owned: they stay the cache's
  int32_t Count = 0;
};

// The window options of a show and the thread they travel with.
class TSlideShowParams : public TLvxThread {
  LVX_CLASS(TSlideShowParams)
public:
  TSlideShowParams();
  int32_t WindowWidth = 0, WindowHeight = 0;  // the screen size until the show says otherwise
  WideString Title = u"LvxShow";
  bool Framed = false;
};

class TLvxSlideLoader : public TSlideShowParams {
  LVX_CLASS(TLvxSlideLoader)
public:
  // The source must not be null; the cache keeps n slides (1..3).
  TLvxSlideLoader(TLvxSource* source, int32_t n, bool ownsSource);
  // Frees the cache (with the producer and the containers), then the source when owned.
  void Dispose() override;

  // Sizes the producer's output to the window size.
  void SetOutputSize(bool cover);
  RECT GetOutputRect();
  // [main] "opt_scr_acceleration" (default 1).
  bool GetAcceleration();
  // One pass: the cache at the play time, then 10 ms of sleep.
  void MainLoop() override;
  // Where every new set goes: fired on the loader's thread (direct) or sent to the queue and
  // waited for.
  void SetTarget(TThreadEventList* queue, int32_t eventId, bool direct);
  // The cache's change handler: true when the consumer saw the set.
  bool DeliverSlides(TSlideCache* cache, TDrawContainer* const* containers, int32_t count);

  TLvxSource* Source() const { return FSource; }
  TIniStorage* Document() const { return FDocument; }
  TSlideCache* Cache() const { return FCache.get(); }
  TTiming* Timing() const { return FTiming.Get(); }

  int32_t WindowMode = 1;  // [main] "opt_scr_full"

private:
  TLvxSource* FSource;
  bool FOwnsSource;
  TIniStorage* FDocument;
  TRef<TTiming> FTiming;
  TOwned<TSlideCache> FCache;
  TThreadEventList* FTarget = nullptr;
  int32_t FTargetId = 0;
  bool FDirect = false;
};

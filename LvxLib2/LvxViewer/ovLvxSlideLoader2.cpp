/*
 * Each pass of the thread updates the slide cache at the shared play time. When the cached set
 * changes, the cache calls DeliverSlides, which fires the target's event on this thread or sends
 * it through the queue, and its result tells the cache whether the set was seen. The target is
 * kept in plain fields that the thread reads, so SetTarget belongs before Start.
 */
#include "LvxLib2/LvxViewer/ovLvxSlideLoader2.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxScreen.h"

TSlideData::TSlideData(TDrawContainer* const* containers, int32_t count) {
  LVX_ASSERT(count <= 3, "Assertion failure");
  // A negative count becomes an empty set.
  Count = std::max(0, count);
  for (int32_t i = 0; i < Count; ++i) Containers[size_t(i)] = containers[i];
}

TSlideShowParams::TSlideShowParams() { GetScreen()->GetSize(WindowWidth, WindowHeight); }

TLvxSlideLoader::TLvxSlideLoader(TLvxSource* source, int32_t n, bool ownsSource)
    : FSource(source), FOwnsSource(ownsSource) {
  LVX_ASSERT(source != nullptr, "Assertion failure");
  FTiming = MakeRef<TTiming>();
  FDocument = FSource->Document();
  auto producer = MakeOwned<TSlideProducer>(FSource, false);
  // Producer and loader share one timing object, so a play time set through Timing() reaches both.
  producer->CurrentTiming = FTiming;
  FCache = MakeOwned<TSlideCache>(producer.release(), n, true);
  FCache->OnContainersChanged = [this](TSlideCache* cache, TDrawContainer* const* c, int32_t count) {
    return DeliverSlides(cache, c, count);
  };
  TIniSection* main = FSource->Main();
  // Without [main] the defaults stay: screen size, mode 1 and no frame.
  if (!main) return;
  Title = main->ReadString(u"projectname", Title);
  WindowMode = IniReadInteger(main, u"opt_scr_full", 1);
  if (WindowMode != 0) {
    Framed = false;
  } else {
    // The key is phrased the other way round: a missing key means no border. The separate caption
    // counts only for a framed window, with the project name as its fallback.
    Framed = !IniReadBool(main, u"opt_withoutborder", true);
    if (Framed) Title = main->ReadString(u"opt_scr_caption", Title);
  }
  // Modes other than 0 and 3 keep the screen size taken by the base constructor.
  if (WindowMode == 0 || WindowMode == 3) {
    WindowWidth = IniReadInteger(main, u"opt_scr_width", 640);
    WindowHeight = IniReadInteger(main, u"opt_scr_height", 480);
  }
}

void TLvxSlideLoader::Dispose() {
  // The thread ends before what it works on goes.
  TLvxThread::Dispose();
  if (IsRunning()) return;  // a thread left running keeps them, with the object's memory
  FCache.reset();
  FTiming.Reset();
  if (FOwnsSource) FreeAndNil(FSource);
}

void TLvxSlideLoader::SetOutputSize(bool cover) {
  // The producer learns the window size only here, so call this again after changing WindowWidth
  // or WindowHeight.
  SetOutputArea(FCache->Producer(), WindowWidth, WindowHeight, cover, 100, 100);
}

RECT TLvxSlideLoader::GetOutputRect() { return FCache->Producer()->GetOutputRect(); }

bool TLvxSlideLoader::GetAcceleration() {
  return FSource->Main() ? IniReadBool(FSource->Main(), u"opt_scr_acceleration", true) : true;
}

void TLvxSlideLoader::MainLoop() {
  FCache->Update(FTiming->GetTime());
  Sleep(10);
}

void TLvxSlideLoader::SetTarget(TThreadEventList* queue, int32_t eventId, bool direct) {
  FTarget = queue;
  FTargetId = eventId;
  FDirect = direct;
}

bool TLvxSlideLoader::DeliverSlides(TSlideCache*, TDrawContainer* const* containers, int32_t count) {
  if (!FTarget) return true;  // nobody draws them
  // The set is freed when this method returns, so a consumer must copy the container pointers it
  // wants to keep.
  TOwned<TSlideData> data = MakeOwned<TSlideData>(containers, count);
  if (FDirect) {
    FTarget->Fire(this, FTargetId, data.get());
    return true;
  }
  // A queue closed before or during the send never saw the set.
  return FTarget->SendHandled(FTargetId, data.get());
}

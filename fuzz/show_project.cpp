// Any bytes as a show's Project.lvx, served from memory through a mapped file source: the show
// locator reads the project and its remapping sections, the show source its options,
// transitions and time line; then every slide's timing, transition, end action and run-time
// file is asked for, the time line is swept for slide indexes, and every value of the document
// is parsed as an action. Then a slide loader over the source, delivering straight to a queue
// whose handler selects the frame's slides from each new set, sizes its output a few ways and
// moves its cache over a sweep of play times with backward seeks. The only allowed failures are a project that does not read, a
// damaged project (EShowFileDamaged) and decreasing slide times ("Incorrect time").
#include "LvxLib2/LvxClasses/LvxRootItem.h"
#include "fuzz/FuzzProject.h"
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "LvxLib2/LvxViewer/ovLvxSlideLoader2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string gLastDebugLine;

void Sweep(TLvxSource* source) {
  const int32_t count = source->SlideCount;
  const int32_t last = std::min(count, 64) * 2 + 2;
  TSlideInfo info;
  for (int32_t i = -2; i < last; i++) {
    source->GetSlideTiming(i, info);
    if (count > 0 && i >= 0) {
      int32_t cls, variant;
      double duration;
      TTransitionParams params;
      source->GetSlideTransition(i, cls, duration, params, variant);
      source->GetTransitionTime(i);
    }
    double hold;
    source->GetSlideEndAction(i, hold);
    WideString file;
    source->GetSlideRunApp(i, file);
    for (double t : {info.Start, info.End, info.Start + 0.5, info.End + 0.5, info.EndPlusOut}) {
      const int32_t index = source->SlideIndexAtTime(t);
      if (index >= 0 && count > 0 && source->TotalDuration > 0 && index < 0x7FFFFFFF) {
        TSlideInfo at;
        source->GetSlideTiming(index, at);
        Check(at.Start <= t && t <= at.End, "the slide at a time holds that time");
      }
    }
  }
  for (double t : {-1e300, -1073741824.0, -0.5, 0.0, 1e18, 1e300}) source->SlideIndexAtTime(t);
}

void ParseValues(TIniCollection* collection) {
  for (TCommonIniItem* item = collection->GetFirst(); item; item = collection->GetNext(item)) {
    if (auto* key = dynamic_cast<TIniIdent*>(item)) {
      TLvxActionInfo action;
      ParseAction(key->GetValue(), action);
    }
    if (auto* inner = dynamic_cast<TIniCollection*>(item)) ParseValues(inner);
  }
}

// A stand-in for the engine's drawing item over the slides.
class TFuzzOverlay : public TDrawItem {
  LVX_CLASS(TFuzzOverlay)
public:
  void Draw(TDeviceDrawer*) override {}
};

void RunLoader(TLvxSource* source) {
  TOwned<TLvxSlideLoader> loader = MakeOwned<TLvxSlideLoader>(source, 3, false);
  TOwned<TThreadEventList> target = MakeOwned<TThreadEventList>();
  TOwned<TRootItem> root = MakeOwned<TRootItem>(true);
  TFuzzOverlay overlay;
  TTiming* clock = loader->Timing();
  target->MessageFilter = [&](TThreadEventList*, int32_t, bool& handled, TCommonObject* data) {
    auto* set = static_cast<TSlideData*>(data);
    Check(set->Count >= 0 && set->Count <= 3, "at most three containers");
    for (int32_t i = 1; i < set->Count; i++)
      Check(set->Containers[size_t(i - 1)]->Index < set->Containers[size_t(i)]->Index, "containers in order");
    if (root->SelectShownSlides(set->Containers.data(), &overlay, set->Count)) {
      Check(root->ItemCount() >= 2 && root->ItemCount() <= 3, "slides and the overlay");
      Check(root->ItemAt(root->ItemCount() - 1) == &overlay, "the overlay last");
    }
    handled = true;
  };
  loader->SetTarget(target.get(), 101, true);
  const int32_t sizes[][2] = {{640, 480}, {1920, 1080}, {10, 10}, {1, 7000}};
  for (const auto& size : sizes) {
    loader->WindowWidth = size[0];
    loader->WindowHeight = size[1];
    for (bool cover : {false, true}) {
      loader->SetOutputSize(cover);
      const RECT r = loader->GetOutputRect();
      Check(r.left >= 0 && r.top >= 0 && r.right <= size[0] && r.bottom <= size[1], "the area inside the output");
      Check(r.left <= r.right && r.top <= r.bottom, "an ordered area");
    }
  }
  const double total = source->TotalDuration;
  const double step = total > 0 && std::isfinite(total) ? std::max(total / 40, 1.0) : 500;
  std::vector<double> times;
  for (int32_t i = 0; i <= 48; i++) times.push_back(-1000 + i * step);
  for (double t : {total / 2, 0.0, total * 3, -2e9, 1e300, total}) times.push_back(t);
  TSlideCache* cache = loader->Cache();
  for (double t : times) {
    clock->PlayTime = t;
    for (int32_t pass = 0; pass < 4 && cache->Update(t); pass++) {}
    Check(cache->Count() <= 3, "at most three containers cached");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LVX_PLATFORM", "null", 0);  // the loader asks for the screen size
  InitializeUnits();
  SetDebugOutputSink([](const std::string& line) { gLastDebugLine = line; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  TRef<TMemoryProjectSource> files = MakeRef<TMemoryProjectSource>(data, size);
  auto locator = MakeOwned<TLvxShowLocator>(new TFileAccessor(files.Get()), u"Project.lvx", true);
  if (!locator->Project()) return 0;
  ParseValues(locator->Project());
  locator->Accessor()->OpenStream(u"Project.lvx");
  TLvxSource* source = nullptr;
  try {
    source = locator->GetSource();
  } catch (const EShowFileDamaged&) {
    return 0;
  } catch (const EAbort&) {
    Check(gLastDebugLine.find("Incorrect time") != std::string::npos, "only decreasing times abort");
    return 0;
  }
  Sweep(source);
  RunLoader(source);
  return 0;
}

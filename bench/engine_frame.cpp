// One frame of a fade at 1920 x 1080 drawn by the engine (its frame step: the shown slides
// picked at the clock's time, the pointer hit test, the output rectangle and the draw through
// the draw controller into the software drawer), beside the software drawer drawing the same
// root item directly after the same pick. The process runs on two cores (0 and 1).
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "LvxLib2/LvxViewer/ovLvxEngine.h"
#include "Platform/User/UserWindows.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Application2/winDumbWindow.h"
#include "ZoDir/ovIniFile.h"
#include "ZoDir/ovStream.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The window, the controller's client area and the size settings in kShow all have to agree on
// these dimensions.
constexpr int kW = 1920, kH = 1080;

// A window controller that is always ready and draws straight into its drawer.
class TReadyController : public TDrawController {
  LVX_CLASS(TReadyController)
public:
  uint8_t GetState() override { return dcs_DeviceReady | dcs_WindowActive; }
  void GetClientSize(int32_t& width, int32_t& height) override {
    width = kW;
    height = kH;
  }
  void SetDrawer(TDeviceDrawer* drawer) override { Drawer = drawer; }
  void Draw(TDrawItem* root) override { Drawer->DrawItem(root); }
  // Borrowed: the controller only forwards to it.
  TDeviceDrawer* Drawer = nullptr;
};

// The first position of 3000 and the fade time of 1000 belong together with the times set by Step,
// which run from 3005 to 3985. Changing one means changing the others.
const char* const kShow =
    "[main]\r\nopt_scr_full=0\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\nopt_slidescount=2\r\n"
    "opt_synchpos1=3000\r\nopt_synchpos2=6000\r\nopt_fx_enable=1\r\nopt_fx_time=1000\r\nopt_fx_eff3=1\r\n"
    "[Slide1]\r\npicture=C:\\bench\\one.jpg\r\n[Slide2]\r\npicture=C:\\bench\\two.jpg\r\n";

// The show, its two containers around the fade and the engine with the drawer.
struct TFrameRig {
  TOvApplication* App = nullptr;
  TOwned<TDumbWindow> Window;
  TWindowSurface Surface;
  TOwned<TSysDevice> Device;
  TOwned<TFileAccessor> Files;
  TOwned<TIniFile> Doc;
  TOwned<TLvxSource> Source;
  TOwned<TSlideProducer> Producer;
  TRef<TTiming> Clock = MakeRef<TTiming>();
  TOwned<TDrawContainer> Slides[2];
  TOwned<TLvxEngine> Engine;
  TAffinnDrawer* Drawer = nullptr;  // the engine's
  bool Ok = false;

  // Builds the show from the in-memory settings, then the drawer and the engine. An early return
  // leaves Ok false, and since the constructor has still completed, the destructor runs and must
  // cope with members that were never set.
  TFrameRig() {
    App = CreateApplication();
    App->Initialize();
    Window = MakeOwned<TDumbWindow>();
    // The bounds come before the backing store is requested, so that the window already has its
    // full size.
    Window->SetBounds(RECT{0, 0, kW, kH});
    if (!GetWindowBackingStore(Window->Handle, Surface)) return;
    Device = MakeOwned<TSysDevice>(Window->Handle);
    Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
    Doc = MakeOwned<TIniFile>();
    auto text = MakeOwned<TMemoryStream>();
    text->WriteData(kShow, int32_t(std::strlen(kShow)));
    text->SetPosition(0);
    Doc->LoadFromStream(text.get());
    Source = MakeOwned<TLvxSource>(Files.get(), false, Doc.get());
    Producer = MakeOwned<TSlideProducer>(Source.get(), false);
    // The producer works with the rig's own clock, so writing PlayTime is enough to move the show
    // to another moment.
    Producer->CurrentTiming = Clock;
    SetOutputArea(Producer.get(), kW, kH, false, 100, 100);
    Clock->PlayTime = 3500;
    for (int32_t k = 0; k < 2; ++k) Slides[k] = Producer->CreateContainer(k);
    // Checked before the drawer is allocated, because until the engine takes it over it is only a
    // raw pointer.
    if (!Slides[0] || !Slides[1]) return;

    Drawer = new TAffinnDrawer;
    Drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
    Drawer->init(Device.get(), RECT{0, 0, kW, kH}, 0);
    TAffinnDrawer* drawer = Drawer;
    Engine = MakeOwned<TLvxEngine>(
        true,
        [drawer](void*, TLvxDrawController*, TDrawController*& controller, int32_t reason, bool&, int32_t, SIZE&,
                 TDeviceDrawer*& d) {
          // Answers only the first allocation, and only while there is no controller yet; any
          // other request gets false and changes nothing.
          if (reason != allocFirst || controller) return false;
          controller = new TReadyController;
          controller->SetDrawer(drawer);
          // Hands the drawer to the engine, which frees it from then on.
          d = drawer;
          return true;
        },
        nullptr);
    Engine->DrawController()->Allocate(1, SIZE{kW, kH}, false);
    for (auto& c : Slides) {
      if (!c->Slide) continue;
      // Resources are attached and prepared here, outside the timed loops.
      c->Slide->AttachResources(Drawer);
      c->Slide->Prepare(Drawer, 0);
    }
    Ok = true;
  }
  ~TFrameRig() {
    // Users go before what they use: the engine, then the containers, the producer that created
    // them and the source it was built on. The application is finalized once the window is gone.
    Engine.reset();  // frees the drawer
    for (auto& c : Slides) c.reset();
    Producer.reset();
    Source.reset();
    Window.reset();
    App->Finalize();
    FreeObject(App);
  }
  TDrawContainer* List[2];
  // Refills the array with borrowed pointers on each call. The result points into the rig, so it
  // is valid only while the rig lives.
  TDrawContainer* const* Containers() {
    List[0] = Slides[0].get();
    List[1] = Slides[1].get();
    return List;
  }
  // Inside the fade, a new step each frame.
  void Step(int64_t frame) { Clock->PlayTime = 3005.0 + double(frame % 99) * 10.0; }
};

void BM_EngineFadeFrame(benchmark::State& state) {
  TFrameRig rig;
  if (!rig.Ok) {
    state.SkipWithError("no show");
    return;
  }
  int64_t frame = 0;
  auto one = [&] {
    // Frame 0 is drawn at 3005, frame 1 at 3015 and frame 98 at 3985; frame 99 starts again at
    // 3005.
    rig.Step(frame++);
    if (!rig.Engine->DrawFrame(rig.Containers(), 2, nullptr, true)) state.SkipWithError("no frame");
    rig.Surface.Store->TakeDirty();
  };
  // One frame is drawn before timing, so that first-use work does not count.
  one();
  for (auto _ : state) one();
}

void BM_DrawerFadeFrame(benchmark::State& state) {
  TFrameRig rig;
  if (!rig.Ok) {
    state.SkipWithError("no show");
    return;
  }
  // The root item still belongs to the engine. Drawing it without DrawFrame leaves the engine's
  // own frame step as the difference between the two benchmarks.
  TRootItem* root = rig.Engine->RootItem();
  int64_t frame = 0;
  auto one = [&] {
    rig.Step(frame++);
    // Must come before the draw: DrawFrame is not called here, so the slides for the new time have
    // to be picked by hand.
    root->SelectShownSlides(rig.Containers(), nullptr, 2);
    rig.Drawer->DrawItem(root);
    rig.Surface.Store->TakeDirty();
  };
  one();
  for (auto _ : state) one();
}

// Wall-clock time also covers work done on other threads, which the main thread's CPU time would
// miss. It adds "/real_time" to the name that main looks up.
BENCHMARK(BM_EngineFadeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawerFadeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already set in the environment. This runs before any rig creates its
  // application and window.
  setenv("LVX_PLATFORM", "null", 0);
  PinToTwoCores();
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_EngineFadeFrame/real_time", "BM_DrawerFadeFrame/real_time",
                        "engine fade frame beside the drawer drawing the root item");
  });
}

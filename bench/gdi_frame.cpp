// A whole frame of the software drawer at 1920 x 1080: two full-screen pictures that move by a
// fraction of a pixel every frame (smooth sampling), a fade between them that advances every
// frame, and a small overlay picture with alpha, presented into a window of the headless
// backend. The process runs on two cores (0 and 1). Printed: the frame time as a share of one
// frame at 60 Hz (16.7 ms), and beside a memcpy of the 24-bit frame.
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "Platform/User/UserWindows.h"
#include "ZoDir/Application2/winDumbWindow.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr double kFrameMs = 1000.0 / 60.0;

TImage* Picture(int32_t w, int32_t h, TCommonPixelFormat* format, uint32_t seed) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  const int32_t bpp = format == pfA8R8G8B8 ? 4 : 3;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t i = 0; i < w * bpp; ++i) row[i] = uint8_t((i + seed) * 7 + y * 3);
    if (bpp == 4)
      for (int32_t x = 0; x < w; ++x) row[4 * x + 3] = uint8_t(x * 255 / (w - 1));
  }
  return WrapBitmapAsImage(b, true, u"bench");
}

// One picture drawn with smooth sampling through a frame that the bench moves.
class TPictureItem : public TDrawItem {
  LVX_CLASS(TPictureItem)
public:
  TPictureItem(TImage* image, float scale) : Image(image), Scale(scale) { Params.Filtering = 1; }
  void Draw(TDeviceDrawer* d) override {
    d->DrawImage(Image.get(), TVector3{X, Y, 0}, TFloatPoint{0, 0}, TVector3{Scale, 0, 0}, TVector3{0, Scale, 0},
                 Params);
  }
  TOwned<TImage> Image;
  float Scale;
  float X = 0, Y = 0;
  TImageDrawParams Params;
};

using TBenchRoot = TRootItem;

void BM_WholeFrame(benchmark::State& state) {
  TOwned<TDumbWindow> window = MakeOwned<TDumbWindow>();
  window->SetBounds(RECT{0, 0, kW, kH});
  TWindowSurface ws;
  if (!GetWindowBackingStore(window->Handle, ws)) {
    state.SkipWithError("no backing store");
    return;
  }
  TOwned<TAffinnDrawer> drawer = MakeOwned<TAffinnDrawer>();
  drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
  TOwned<TSysDevice> device = MakeOwned<TSysDevice>(window->Handle);
  drawer->init(device.get(), RECT{0, 0, kW, kH}, 0);
  TOwned<TPictureItem> outgoing = MakeOwned<TPictureItem>(Picture(kW, kH, pfR8G8B8, 1), 1.02f);
  TOwned<TPictureItem> incoming = MakeOwned<TPictureItem>(Picture(kW, kH, pfR8G8B8, 2), 1.03f);
  TOwned<TPictureItem> overlay = MakeOwned<TPictureItem>(Picture(160, 48, pfA8R8G8B8, 3), 1.0f);
  overlay->X = 1700, overlay->Y = 980;
  TOwned<TLvxFilter> fade = MakeOwned<TLvxFilter>();
  fade->EffectClass = 2;
  fade->Variant = 1;
  fade->Duration = 1000;
  TOwned<TBenchRoot> root = MakeOwned<TBenchRoot>();
  root->Filter = fade.get();
  root->Items = {outgoing.get(), incoming.get(), overlay.get()};
  int64_t frame = 0;
  auto step = [&] {
    const float t = float(frame % 40);
    outgoing->X = -20 + 0.37f * t, outgoing->Y = -10 + 0.21f * t;
    incoming->X = -30 + 0.29f * t, incoming->Y = -16 + 0.33f * t;
    fade->Time = 5.0 + double(frame % 99) * 10.0;
    ++frame;
    drawer->DrawItem(root.get());
    ws.Store->TakeDirty();
  };
  step();  // the set-up of the transition and the first prepared drawings
  for (auto _ : state) step();
  state.SetItemsProcessed(state.iterations());
  drawer.reset();
}

void BM_Memcpy24(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kW) * kH * 3, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("LVX_PLATFORM", "null", 0);
  PinToTwoCores();
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    if (reporter.Has("BM_WholeFrame/real_time")) {
      // The reporter keeps times in the benchmark's unit (ms).
      std::printf("whole frame beside one frame at 60 Hz (16.7 ms): ours / anchor time = %.3f\n",
                  reporter.Time("BM_WholeFrame/real_time") / kFrameMs);
    }
    reporter.PrintRatio("BM_WholeFrame/real_time", "BM_Memcpy24/real_time", "whole frame beside a memcpy of the 24-bit frame");
  });
}

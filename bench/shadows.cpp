// The drop-shadow blur of one 800 x 600 shape at radius 40 beside radius 4: the blur runs on a
// mask shrunk by the radius, so its cost should stay flat in the radius (the framed mask areas
// differ by about 1.6).
#include "ZoDir/Graphics/DropShadow2.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxUnits.h"

#include "bench/BenchRatio.h"

namespace {
void MakeShadowAt(benchmark::State& state, double radius) {
  TOwned<TSysBitmap> shape(CreateSysBitmap(800, 600, pfA8));
  for (int y = 100; y < 500; ++y)
    for (int x = 100; x < 700; ++x) shape->ScanLine(y)[x] = 255;
  TOwned<TDropShadow> shadow = MakeOwned<TDropShadow>();
  shadow->Contour.SetPreset(0);
  shadow->SetRadius(radius - 1);
  for (auto _ : state) benchmark::DoNotOptimize(shadow->MakeShadow(shape.get()));
}
void BM_Radius40(benchmark::State& state) { MakeShadowAt(state, 40); }
void BM_Radius4(benchmark::State& state) { MakeShadowAt(state, 4); }
BENCHMARK(BM_Radius40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Radius4)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_Radius40", "BM_Radius4", "MakeShadow 800x600, radius 40 / radius 4 (target <= 2)");
  });
}

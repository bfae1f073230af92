// Presenting a 1920 x 1080 24-bit effect surface whole into a window's 32-bit backing store
// (headless backend) beside a plain 24-to-32 conversion loop over the same pixels, and a
// memcpy of the 32-bit frame as the floor. Prints ours / loop and ours / memcpy.
#include "LvxLib2/GdiEngine/GdiEffSurface.h"
#include "Platform/User/UserWindows.h"
#include "ZoDir/Application2/winDumbWindow.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every buffer and rectangle here derives from these two, so the three benchmarks handle the same
// 2,073,600 pixels.
constexpr int kW = 1920, kH = 1080;

TFastDIB* Frame24() {
  TFastDIB* d = new TFastDIB();
  d->SetSize(kW, kH, 24);
  for (int line = 0; line < kH; ++line)
    for (int i = 0; i < kW * 3; ++i) d->ScanLine(line)[i] = uint8_t(i * 7 + line);
  return d;
}

void BM_PresentWhole(benchmark::State& state) {
  TOwned<TDumbWindow> window = MakeOwned<TDumbWindow>();
  window->SetBounds(RECT{0, 0, kW, kH});
  HDC dc = GetDC(window->Handle);
  TOwned<TGdiEffSurface> s = MakeOwned<TGdiEffSurface>();
  s->AttachDIB(Frame24());
  TWindowSurface ws;
  if (!GetWindowBackingStore(window->Handle, ws)) {
    state.SkipWithError("no backing store");
    return;
  }
  for (auto _ : state) {
    s->PresentWhole(dc, 0, 0, RECT{0, 0, kW, kH});
    // Taken on every pass inside the timed loop, so its cost counts as part of presenting.
    ws.Store->TakeDirty();
  }
  // Counts the 32-bit output, 8,294,400 bytes a frame, as the other two benchmarks do, which keeps
  // the three throughput figures comparable.
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 4);
  ReleaseDC(window->Handle, dc);
}

void BM_ConvertLoop(benchmark::State& state) {
  TOwned<TFastDIB> src(Frame24());
  std::vector<uint32_t> dst(size_t(kW) * kH);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      const uint8_t* q = src->ScanLine(kH - 1 - y);
      uint32_t* p = dst.data() + size_t(y) * kW;
      // Bytes 10, 20, 30 become 0x001E140A; the top byte stays zero.
      for (int x = 0; x < kW; ++x, q += 3) p[x] = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 4);
}

void BM_Memcpy32(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(kW) * kH, 0x123456u), dst(size_t(kW) * kH);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 4);
}

BENCHMARK(BM_PresentWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a value already set in the environment. This has to run before a
  // benchmark creates its window.
  setenv("LVX_PLATFORM", "null", 0);
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_PresentWhole", "BM_ConvertLoop", "PresentWhole beside a plain 24-to-32 loop");
    reporter.PrintRatio("BM_PresentWhole", "BM_Memcpy32", "PresentWhole beside a memcpy of the 32-bit frame");
  });
}

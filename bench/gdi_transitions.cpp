// The software transitions at 1920 x 1080, 24 bits:
// - a fade step with every row blended (the sources marked wholly changed) beside a three-stream
//   vectorised pass over the same rows (two reads, one write: the rounded average);
// - every transition of the factory's catalogue stepped through its range in 60 steps with a
//   soft edge of 5 % of the width: the slowest step of a pass beside one memcpy of the frame.
// Prints ours / anchor for each.
#include "LvxLib2/GdiEngine/GdiEffectGenerator.h"
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include "bench/BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kW = 1920, kH = 1080, kSteps = 60, kPasses = 8;

TGdiEffSurface* NewSurface(uint32_t seed) {
  auto* s = new TGdiEffSurface();
  auto* d = new TFastDIB();
  d->SetSize(kW, kH, 24);
  s->AttachDIB(d);
  uint32_t v = seed * 2654435761u + 1u;
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = s->Row(y);
    for (int32_t i = 0; i < kW * 3; ++i) {
      v = v * 1664525u + 1013904223u;
      row[i] = uint8_t((v >> 24) / 2 + ((i / 3 + y) & 127));
    }
  }
  return s;
}

struct TEntry {
  int32_t Effect;
  const char16_t* Variant;
};
const std::vector<TEntry>& Catalogue() {
  static const std::vector<TEntry> list = [] {
    std::vector<TEntry> v = {{1, u"1"}, {2, u"1"}, {3, u"1"}, {3, u"2"}, {4, u"1"}, {4, u"2"},
                             {5, u"1"}, {5, u"2"}, {6, u"1"}, {6, u"2"}};
    static const char16_t* digits[] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"};
    static const char16_t* letters[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
    for (int32_t e : {7, 8, 9, 10, 12, 13})
      for (int32_t i = 0; i < 4; ++i) v.push_back({e, digits[i]});
    for (int32_t i = 0; i < 8; ++i) v.push_back({11, digits[i]}), v.push_back({11, letters[i]});
    for (int32_t e : {14, 15})
      for (int32_t i = 0; i < 8; ++i) v.push_back({e, digits[i]});
    return v;
  }();
  return list;
}
std::string EntryName(const TEntry& e) {
  std::string s = std::to_string(e.Effect) + " \"";
  s += char(e.Variant[0]);
  return s + "\"";
}

void BM_FadeStep(benchmark::State& state) {
  TOwned<TGdiEffSurface> a(NewSurface(1)), b(NewSurface(2)), r(NewSurface(3));
  TOwned<TGdiFade> fade = MakeOwned<TGdiFade>(r.get(), a.get(), b.get());
  a->WholeChanged = true;
  int32_t alpha = 0;
  for (auto _ : state) {
    fade->Step(float(alpha));
    alpha = (alpha + 37) % 257;
    benchmark::DoNotOptimize(r->DIB->Bits);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 3);
}

void BM_ThreeStream(benchmark::State& state) {
  TOwned<TGdiEffSurface> a(NewSurface(1)), b(NewSurface(2)), r(NewSurface(3));
  const int32_t bytes = kW * 3;
  for (auto _ : state) {
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t *pa = a->Row(y), *pb = b->Row(y);
      uint8_t* pr = r->Row(y);
      int32_t i = 0;
      for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pr + i),
                         _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i))));
      for (; i < bytes; ++i) pr[i] = uint8_t((pa[i] + pb[i] + 1) / 2);
    }
    benchmark::DoNotOptimize(r->DIB->Bits);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 3);
}

// Per iteration eight passes of 60 steps, alternating direction so that no step jumps back;
// each step keeps its best time over the passes (a step preempted once does not count), and the
// iteration's time is the slowest of those steps.
void BM_Transition(benchmark::State& state) {
  const TEntry& entry = Catalogue()[size_t(state.range(0))];
  TOwned<TGdiEffSurface> outgoing(NewSurface(1)), incoming(NewSurface(2));
  TOwned<TEffectGenerator> g = MakeOwned<TEffectGenerator>();
  auto* dib = new TFastDIB();
  dib->SetSize(kW, kH, 24);
  g->ResultSurface->AttachDIB(dib);
  g->OutgoingSurface = outgoing.get();
  g->IncomingSurface = incoming.get();
  g->OutputWidth = kW, g->OutputHeight = kH;
  g->RollBlock.Radius = kW * 0.1f, g->RollBlock.Angle = 3.14159265f;
  g->MosaicDX = 16, g->MosaicDY = 9, g->MosaicSC = 50;
  g->BroomOffset = kW / 10;
  g->CenterX = kW / 2, g->CenterY = kH / 2;
  TOwned<TGdiEffect> effect(g->CreateEffect(entry.Effect, entry.Variant, kW * 5 / 100));
  if (!effect) {
    state.SkipWithError("no such transition");
    return;
  }
  bool forward = true;
  for (auto _ : state) {
    std::vector<double> best(kSteps, 1e9);
    for (int32_t pass = 0; pass < kPasses; ++pass) {
      for (int32_t k = 0; k < kSteps; ++k) {
        const int32_t j = forward ? k : kSteps - 1 - k;
        const float v = g->StepFrom + (g->StepTo - g->StepFrom) * float(j) / float(kSteps - 1);
        const auto t0 = std::chrono::steady_clock::now();
        effect->Step(v);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A step moves the front by one 59th of the range from the previous step, except the
        // first of a pass, which repeats the last value of the previous pass.
        if (k > 0) best[size_t(j)] = std::min(best[size_t(j)], t);
        // The drawer presents the result's cells and clears them each frame.
        g->ResultSurface->ClearCells();
      }
      forward = !forward;
    }
    double worst = 0;
    for (int32_t j = 0; j < kSteps; ++j)
      if (best[size_t(j)] < 1e9) worst = std::max(worst, best[size_t(j)]);
    state.SetIterationTime(worst);
  }
}

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(kW) * kH * 3, 1), b(size_t(kW) * kH * 3, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(a.size()));
}

BENCHMARK(BM_FadeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transition)
    ->DenseRange(0, int(Catalogue().size()) - 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LVX_PLATFORM", "null", 0);
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_FadeStep", "BM_ThreeStream", "fade step, every row, vs three-stream pass");
    double worst = 0;
    for (size_t i = 0; i < Catalogue().size(); ++i) {
      const std::string what = "transition " + EntryName(Catalogue()[i]) + ", slowest of 60 steps, vs frame memcpy";
      worst = std::max(worst, reporter.PrintRatio("BM_Transition/" + std::to_string(i) + "/iterations:1/manual_time",
                                                  "BM_FrameMemcpy", what.c_str()));
    }
    std::printf("slowest transition step: ours / anchor time = %.2f\n", worst);
  });
}

// The slide producer's range lookup on a 1,000-slide show played forward 16 ms per call (one
// frame), beside one time-line record of the source (its own cost is one or two of these).
// A second pair runs the same on a 10-slide show: the ratio must not depend on the show's length.
#include "LvxLib2/LvxClasses/ovLvxSlideUtils3.h"
#include "ZoDir/Win32/oxFileUtils.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <string>

namespace {

struct TShow {
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
  TOwned<TIniFile> Doc = MakeOwned<TIniFile>();
  TOwned<TSlideProducer> Producer;
  double Total = 0;

  explicit TShow(int32_t slides) {
    std::string text = "[main]\nopt_slidescount=" + std::to_string(slides) +
                       "\nopt_fx_enable=1\nopt_fx_time=700\nopt_fx_eff1=1\n";
    for (int32_t i = 1; i <= slides; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 3000) + "\n";
    for (int32_t i = 1; i <= slides; ++i) text += "[Slide" + std::to_string(i) + "]\n";
    auto m = MakeOwned<TMemoryStream>();
    m->WriteData(text.data(), int32_t(text.size()));
    m->SetPosition(0);
    Doc->LoadFromStream(m.get());
    Producer = MakeOwned<TSlideProducer>(new TLvxSource(Files.get(), false, Doc.get()), true);
    Total = Producer->Source()->TotalDuration;
  }
};

void RangeAt(benchmark::State& state, int32_t slides) {
  TShow show(slides);
  double t = 0;
  int32_t first = 0, last = 0;
  for (auto _ : state) {
    show.Producer->SlideRangeAt(t, first, last);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(last);
    t += 16;
    if (t > show.Total) t = 0;
  }
}

void SlideTiming(benchmark::State& state, int32_t slides) {
  TShow show(slides);
  TSlideInfo info;
  int32_t i = 0;
  for (auto _ : state) {
    show.Producer->Source()->GetSlideTiming(i, info);
    benchmark::DoNotOptimize(info);
    i = (i + 1) % slides;
  }
}

void BM_SlideRangeAt(benchmark::State& state) { RangeAt(state, 1000); }
void BM_GetSlideTiming(benchmark::State& state) { SlideTiming(state, 1000); }
void BM_SlideRangeAtShort(benchmark::State& state) { RangeAt(state, 10); }
void BM_GetSlideTimingShort(benchmark::State& state) { SlideTiming(state, 10); }

BENCHMARK(BM_SlideRangeAt);
BENCHMARK(BM_GetSlideTiming);
BENCHMARK(BM_SlideRangeAtShort);
BENCHMARK(BM_GetSlideTimingShort);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& r) {
    r.PrintRatio("BM_SlideRangeAt", "BM_GetSlideTiming", "range lookup per frame, 1,000 slides (goal <= 5)");
    r.PrintRatio("BM_SlideRangeAtShort", "BM_GetSlideTimingShort", "the same on 10 slides");
  });
}

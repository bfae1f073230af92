// Reading a 10 MB show entry through the progress window (pieces of 256 bytes, the callback
// after each) beside a plain read of the same bytes from the parent stream. Prints the ratio.
#include "ZoDir/ovStreamUtils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEntrySize = 10 << 20;
constexpr int32_t kReadSize = 32768;

TOwned<TMemoryStream> MakeParent() {
  auto m = MakeOwned<TMemoryStream>();
  m->SetSize(kEntrySize + 4096);
  for (int32_t i = 0; i < kEntrySize + 4096; i += 4096) m->Data()[i] = uint8_t(i >> 12);
  return m;
}

void Tick(void* data, TStream*) { ++*static_cast<int64_t*>(data); }

void BM_WindowWithProgress(benchmark::State& state) {
  auto parent = MakeParent();
  std::vector<uint8_t> buf(kReadSize);
  int64_t ticks = 0;
  for (auto _ : state) {
    auto window = MakeOwned<TPartialStream>(parent.get(), 4096, kEntrySize, false);
    window->SetProgress(32768, &Tick, &ticks);
    int64_t total = 0;
    while (int32_t n = window->ReadData(buf.data(), kReadSize)) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntrySize);
}

void BM_PlainRead(benchmark::State& state) {
  auto parent = MakeParent();
  std::vector<uint8_t> buf(kReadSize);
  for (auto _ : state) {
    parent->SetPosition(4096);
    int64_t total = 0;
    while (total < kEntrySize) {
      const int32_t n = parent->ReadData(buf.data(), kReadSize);
      if (n <= 0) break;
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntrySize);
}

BENCHMARK(BM_WindowWithProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.times.count("BM_WindowWithProgress") && reporter.times.count("BM_PlainRead"))
    std::printf("10 MB entry: progress window / plain read time = %.2f\n",
                reporter.times["BM_WindowWithProgress"] / reporter.times["BM_PlainRead"]);
  benchmark::Shutdown();
  return 0;
}

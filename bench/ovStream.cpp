// Reading through a memory stream (the INI parser and picture loaders read this way) beside
// the anchor: the same reads as memcpy from a plain buffer with a cursor.
#include "ZoDir/ovStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A multiple of both read sizes, so no loop has a tail: 262,144 integers or 256 blocks of 4,096
// bytes.
constexpr int32_t kBytes = 1 << 20;

TOwned<TMemoryStream> MakeStream() {
  auto m = MakeOwned<TMemoryStream>();
  std::vector<uint8_t> data(kBytes);
  // The cast keeps the low byte, so i = 9 gives 279 - 256 = 23. The largest product, about 32.5
  // million, still fits an int32_t.
  for (int32_t i = 0; i < kBytes; ++i) data[size_t(i)] = uint8_t(i * 31);
  m->WriteData(data.data(), kBytes);
  return m;
}

void StreamIntegers(benchmark::State& state) {
  auto m = MakeStream();
  for (auto _ : state) {
    // Each pass reads to the end of the data, so the next one has to rewind first.
    m->SetPosition(0);
    int64_t sum = 0;
    for (int32_t i = 0; i < kBytes / 4; ++i) sum += m->ReadInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void AnchorIntegers(benchmark::State& state) {
  auto m = MakeStream();
  // The pointer is fetched once, outside the timed loop; nothing writes to the stream afterwards
  // that could move its buffer.
  const uint8_t* p = m->Data();
  for (auto _ : state) {
    int64_t sum = 0;
    size_t pos = 0;
    for (int32_t i = 0; i < kBytes / 4; ++i) {
      int32_t v;
      // memcpy reads the four bytes without any demand on alignment or type.
      memcpy(&v, p + pos, 4);
      pos += 4;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void StreamBlocks(benchmark::State& state) {
  auto m = MakeStream();
  std::vector<uint8_t> block(4096);
  for (auto _ : state) {
    // After the rewind, the loop runs until a read comes back short. That takes 256 full blocks
    // and one more call that finds no data, so the stream side makes one call more than the anchor
    // makes copies.
    m->SetPosition(0);
    while (m->ReadData(block.data(), 4096) == 4096) benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void AnchorBlocks(benchmark::State& state) {
  auto m = MakeStream();
  std::vector<uint8_t> block(4096);
  for (auto _ : state) {
    for (int32_t pos = 0; pos < kBytes; pos += 4096) {
      memcpy(block.data(), m->Data() + pos, 4096);
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(StreamIntegers);
BENCHMARK(AnchorIntegers);
BENCHMARK(StreamBlocks);
BENCHMARK(AnchorBlocks);

// Time of one run of a benchmark body, for the ratio line.
template <class F>
double Seconds(F f, int runs) {
  // The clock is read once around all runs and the difference divided by their number, so the cost
  // of reading it hardly counts.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // One stream serves all four measurements below. The two that read through it rewind at the
  // start of every run; the anchors use its buffer directly and leave the position alone.
  auto m = MakeStream();
  std::vector<uint8_t> block(4096);
  const double si = Seconds([&] {
    m->SetPosition(0);
    int64_t sum = 0;
    for (int32_t i = 0; i < kBytes / 4; ++i) sum += m->ReadInteger();
    benchmark::DoNotOptimize(sum);
  }, 50);
  const double ai = Seconds([&] {
    int64_t sum = 0;
    for (int32_t i = 0; i < kBytes / 4; ++i) {
      int32_t v;
      memcpy(&v, m->Data() + size_t(i) * 4, 4);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }, 50);
  // A pass in 4 KB blocks is far shorter than one in integers, hence 3,000 runs in place of 50.
  const double sb = Seconds([&] {
    m->SetPosition(0);
    while (m->ReadData(block.data(), 4096) == 4096) benchmark::DoNotOptimize(block.data());
  }, 3000);
  const double ab = Seconds([&] {
    for (int32_t pos = 0; pos < kBytes; pos += 4096) {
      memcpy(block.data(), m->Data() + pos, 4096);
      benchmark::DoNotOptimize(block.data());
    }
  }, 3000);
  // Above 1 the stream is slower than plain memcpy: 2.00 means twice the time.
  printf("ratio stream/anchor: 4-byte reads %.2f, 4 KB reads %.2f\n", si / ai, sb / ab);
  return 0;
}

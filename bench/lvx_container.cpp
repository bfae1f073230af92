// Reading a 10 MB show entry from a file through the progress window (pieces of 256 bytes, the
// callback after each) beside a plain read of the same bytes from the file stream, and opening
// a show of 5,000 entries. Prints the ratio.
#include "tools/lvxpack/ovLvxPack.h"
#include "LvxLib2/LvxClasses/ovLvxUnpack.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovStreamUtils.h"

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// 10,485,760 bytes, which is exactly 320 reads of kReadSize.
constexpr int32_t kEntrySize = 10 << 20;
constexpr int32_t kReadSize = 32768;

std::string TempPath(const char* name) {
  const char* root = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path, otherwise /tmp. The process id keeps runs
  // going on at the same time from sharing files.
  return std::string(root && *root == '/' ? root : "/tmp") + "/lvx-bench-" + std::to_string(getpid()) + name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A file with 4,096 bytes before a 10 MB entry.
const std::string& EntryFile() {
  // The file is written on the first call only; later calls return the same path.
  static const std::string path = [] {
    std::vector<uint8_t> bytes(size_t(kEntrySize) + 4096);
    // Sets one byte in every 4,096 to its block number, so offset 8192 holds 2, and leaves the
    // rest zero.
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = uint8_t(i >> 12);
    const std::string p = TempPath("-entry.bin");
    WriteFile(p, bytes);
    return p;
  }();
  return path;
}

// The file stream as the show reader opens it for an entry.
TOwned<TFileStream> MakeParent() {
  auto file = MakeOwned<TFileStream>(PosixToProgramPath(EntryFile()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  file->EnableReadAhead();
  return file;
}

const std::string& ShowFile() {
  static const std::string path = [] {
    TLvxPacker packer;
    packer.Prefix.assign(100000, 0x90);
    for (int i = 0; i < 5000; ++i) {
      const std::string name = "pictures\\picture " + std::to_string(i) + ".jpg";
      // Payloads of 64 bytes keep the data small, 320,000 bytes in all, so the case is about the
      // number of entries.
      packer.Add(WideString(name.begin(), name.end()), std::vector<uint8_t>(64, uint8_t(i)), i % 3);
    }
    const std::string p = TempPath("-show.exe");
    WriteFile(p, packer.Build());
    return p;
  }();
  return path;
}

void BM_OpenShow5000(benchmark::State& state) {
  // Asking for the path here builds the show before the timing starts.
  const WideString path = PosixToProgramPath(ShowFile());
  for (auto _ : state) {
    // The show is destroyed at the end of each iteration, so closing it is timed too.
    auto show = MakeOwned<TLvxUnpack>(path);
    if (!show->IsOpen()) state.SkipWithError("the show did not open");
    benchmark::DoNotOptimize(show.get());
  }
}

void Tick(void* data, TStream*) { ++*static_cast<int64_t*>(data); }

void BM_WindowWithProgress(benchmark::State& state) {
  auto parent = MakeParent();
  std::vector<uint8_t> buf(kReadSize);
  int64_t ticks = 0;
  for (auto _ : state) {
    // A new window per iteration starts again at the entry's first byte, past the 4,096 bytes
    // ahead of it. The parent is shared by all the windows and must outlive them.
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
    // The previous iteration left the stream at the end of the entry, which is also the end of the
    // file, so it has to be moved back.
    parent->SetPosition(4096);
    int64_t total = 0;
    while (total < kEntrySize) {
      const int32_t n = parent->ReadData(buf.data(), kReadSize);
      // Stops on a short file, where total would never reach the entry size.
      if (n <= 0) break;
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntrySize);
}

BENCHMARK(BM_WindowWithProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenShow5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_WindowWithProgress", "BM_PlainRead", "10 MB entry: progress window vs plain read");
    // Deleted only after the last use. If a filter skipped the benchmarks that need a file, this
    // call creates it first and then removes it.
    unlink(EntryFile().c_str());
    unlink(ShowFile().c_str());
  });
}

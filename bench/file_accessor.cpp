// The file accessor's two hot paths beside their anchors: a 10 MB entry of a packed show read
// through TFileAccessor.OpenStream (the entry's window and the accessor's, both reporting
// progress) beside a plain read of the same bytes from a file stream; and a hit in the shared
// image cache (LoadSharedImage of a picture some user holds, then freeing the new image) beside
// one locked lookup of the name in a hash list. Prints both ratios.
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "tools/lvxpack/ovLvxPack.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEntrySize = 10 << 20;
constexpr int32_t kReadSize = 32768;

std::string TempPath(const char* name) {
  const char* root = std::getenv("TMPDIR");
  return std::string(root && *root == '/' ? root : "/tmp") + "/lvx-bench-" + std::to_string(getpid()) + name;
}

// A show whose only picture is a stored 10 MB entry behind 4,096 bytes.
const std::string& ShowFile() {
  static const std::string path = [] {
    TLvxPacker packer;
    packer.Prefix.assign(4096, 0x90);
    packer.WithLength = true;
    packer.Add(u"Project.lvx", std::vector<uint8_t>{'[', 'm', 'a', 'i', 'n', ']'});
    std::vector<uint8_t> entry(static_cast<size_t>(kEntrySize));
    for (size_t i = 0; i < entry.size(); i += 4096) entry[i] = uint8_t(i >> 12);
    packer.Add(u"big.bin", std::move(entry));
    const std::string p = TempPath("-accessor.exe");
    const std::vector<uint8_t> bytes = packer.Build();
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return p;
  }();
  return path;
}

void BM_AccessorOpenStream(benchmark::State& state) {
  WideString error;
  TOwned<TFileAccessor> files = CreatePackedAccessor(PosixToProgramPath(ShowFile()), error);
  if (!files) {
    state.SkipWithError("the show did not open");
    return;
  }
  std::vector<uint8_t> buf(kReadSize);
  for (auto _ : state) {
    TOwned<TStream> s = files->OpenStream(u"big.bin");
    int64_t total = 0;
    while (int32_t n = s->ReadData(buf.data(), kReadSize)) total += n;
    if (total != kEntrySize) state.SkipWithError("short entry");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntrySize);
}

void BM_PlainRead(benchmark::State& state) {
  // The file stream as the show reader opens it for an entry.
  auto file = MakeOwned<TFileStream>(PosixToProgramPath(ShowFile()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  file->EnableReadAhead();
  std::vector<uint8_t> buf(kReadSize);
  for (auto _ : state) {
    file->SetPosition(4096);
    int64_t total = 0;
    while (total < kEntrySize) {
      const int32_t n = file->ReadData(buf.data(), std::min<int32_t>(kReadSize, int32_t(kEntrySize - total)));
      if (n <= 0) break;
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kEntrySize);
}

// A source that answers every name with a small generated picture.
class TPictureSource : public TFileSource {
  LVX_CLASS(TPictureSource)
public:
  TOwned<TStream> OpenFileEx(const WideString&, bool& exists) override {
    exists = false;
    return nullptr;
  }
};

TImage* SmallPicture(void*, TFileSource*, const WideString& name) {
  return WrapBitmapAsImage(CreateSysBitmap(4, 4, pfA8R8G8B8), true, name);
}

const WideString kPictureName = u"C:\\Shows\\Pictures\\Holiday 2026\\beach at noon.jpg";

void BM_SharedImageHit(benchmark::State& state) {
  TRef<TPictureSource> source = MakeRef<TPictureSource>();
  TCallbackHandle* hook = RegisterImageHook(source.Get(), &SmallPicture, nullptr);
  TOwned<TSharedImage> held = LoadSharedImage(source.Get(), kPictureName);
  for (auto _ : state) {
    TOwned<TSharedImage> image = LoadSharedImage(source.Get(), kPictureName);
    benchmark::DoNotOptimize(image.get());
  }
  held.reset();
  FreeObject(hook);
}

void BM_LockedHashLookup(benchmark::State& state) {
  auto lock = MakeOwned<TSafeCriticalSection>();
  auto list = MakeOwned<THashList>(9997);
  for (int i = 0; i < 200; i++) list->FindOrAdd(UpperCase(kPictureName + Utf8ToUtf16(std::to_string(i))));
  list->FindOrAdd(UpperCase(kPictureName));
  for (auto _ : state) {
    lock->Enter();
    TKeyItem* item = list->Find(UpperCase(kPictureName));
    lock->Leave();
    benchmark::DoNotOptimize(item);
  }
}

BENCHMARK(BM_AccessorOpenStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedImageHit);
BENCHMARK(BM_LockedHashLookup);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_AccessorOpenStream", "BM_PlainRead", "10 MB packed entry: OpenStream vs plain read");
    reporter.PrintRatio("BM_SharedImageHit", "BM_LockedHashLookup", "shared image hit vs locked hash lookup");
    unlink(ShowFile().c_str());
  });
}

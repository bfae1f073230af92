// Our bitmap hot paths beside their anchors, in one run:
//  - ResizeBilinear32 of a 4000 x 3000 picture into 1920 x 1080, against pixman's bilinear
//    scale of the same pixels (PIXMAN_OP_SRC, PIXMAN_FILTER_BILINEAR);
//  - the halving chain of a 24-megapixel (6000 x 4000) 24-bit picture down to 1 x 1, against a
//    plain memory copy of the same bytes.
// Prints the time ratios ours / anchor.
#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

TSysBitmap* Picture(int w, int h, TCommonPixelFormat* f) {
  TSysBitmap* b = CreateSysBitmap(w, h, f);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b->ScanLine(y);
    for (int i = 0; i < w * f->BytesPerPixel; ++i) {
      seed = seed * 1103515245u + 12345u;
      p[i] = uint8_t(seed >> 24);
    }
  }
  return b;
}

void BM_ResizeBilinear32(benchmark::State& state) {
  TOwned<TSysBitmap> src(Picture(4000, 3000, pfA8R8G8B8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(1920, 1080, pfA8R8G8B8));
  for (auto _ : state) {
    ResizeBilinear32(src.get(), dst.get());
    benchmark::DoNotOptimize(dst->ScanLine(0)[0]);
  }
}

void BM_PixmanBilinear(benchmark::State& state) {
  TOwned<TSysBitmap> src(Picture(4000, 3000, pfA8R8G8B8));
  std::vector<uint32_t> out(1920 * 1080);
  // The scan lines of a fresh bitmap are one block: pixman reads them with the row stride.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 4000, 3000,
                                               reinterpret_cast<uint32_t*>(src->ScanLine(0)), 4000 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, out.data(), 1920 * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(4000.0 / 1920), pixman_double_to_fixed(3000.0 / 1080));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1920, 1080);
    benchmark::DoNotOptimize(out[0]);
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_HalvingChain24(benchmark::State& state) {
  TOwned<TSysBitmap> src(Picture(6000, 4000, pfR8G8B8));
  std::vector<TOwned<TSysBitmap>> levels;
  for (int w = 6000, h = 4000; w > 1 || h > 1;) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    levels.emplace_back(CreateSysBitmap(w, h, pfR8G8B8));
  }
  for (auto _ : state) {
    TSysBitmap* from = src.get();
    for (auto& l : levels) {
      HalveBitmap24(from, l.get());
      from = l.get();
    }
    benchmark::DoNotOptimize(from->ScanLine(0)[0]);
  }
}

void BM_MemoryCopy24MP(benchmark::State& state) {
  TOwned<TSysBitmap> src(Picture(6000, 4000, pfR8G8B8));
  std::vector<uint8_t> copy(size_t(6000) * 4000 * 3);
  for (auto _ : state) {
    std::memcpy(copy.data(), src->ScanLine(0), copy.size());
    benchmark::DoNotOptimize(copy[0]);
  }
}

BENCHMARK(BM_ResizeBilinear32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalvingChain24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCopy24MP)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_ResizeBilinear32", "BM_PixmanBilinear", "ResizeBilinear32 4000x3000 -> 1920x1080 vs pixman bilinear");
    reporter.PrintRatio("BM_HalvingChain24", "BM_MemoryCopy24MP", "halving chain of 6000x4000 24-bit vs memcpy of its bytes");
  });
}

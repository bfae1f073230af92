// Decoding a 12-megapixel JPEG at 1/1, 1/2, 1/4 and 1/8 through the loader's level requests
// beside libjpeg-turbo decoding the same bytes at the same scale into a new picture buffer.
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winJpegLoader.h"

#include "tests/fixtures/JpegEncode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> bytes = EncodeJpeg(4000, 3000, false, false, 85);
  return bytes;
}

// The store is loaded once (the file is copied into memory then); each decode is one level
// request, as the image cache makes it.
TSysBitmapStore* Store() {
  static TSysBitmapStore* store = [] {
    TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
    m->WriteData(Picture().data(), int32_t(Picture().size()));
    m->SetPosition(0);
    return static_cast<TSysBitmapStore*>(LoadJpegImage(m.get(), u"b.jpg", false, nullptr, nullptr));
  }();
  return store;
}

void LoaderDecode(int scale) {
  TMipLevelResult r;
  Store()->LoadMipLevel(scale, r);
  benchmark::DoNotOptimize(r.Bitmap);
  FreeObject(r.Bitmap);
}

// libjpeg-turbo doing what the loader does: a new zero-filled picture per decode (allocated the
// way a DIB section is), rows handed over 16 at a time, top row first.
void AnchorDecode(int scale) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, const_cast<unsigned char*>(Picture().data()), static_cast<unsigned long>(Picture().size()));
  jpeg_read_header(&c, TRUE);
  c.scale_num = 1;
  c.scale_denom = 1u << scale;
  c.dct_method = JDCT_IFAST;
  c.out_color_space = JCS_EXT_BGR;
  c.do_block_smoothing = FALSE;
  c.two_pass_quantize = FALSE;
  c.dither_mode = JDITHER_ORDERED;
  jpeg_start_decompress(&c);
  const size_t stride = (size_t(c.output_width) * 3 + 3) & ~size_t(3);
  uint8_t* pixels = static_cast<uint8_t*>(std::calloc(stride * c.output_height, 1));
  std::vector<JSAMPROW> rows(c.output_height);
  for (JDIMENSION y = 0; y < c.output_height; ++y) rows[y] = pixels + stride * y;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION at = c.output_scanline;
    jpeg_read_scanlines(&c, rows.data() + at, std::min<JDIMENSION>(16, c.output_height - at));
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(pixels);
  std::free(pixels);
}

void BM_Loader(benchmark::State& state) {
  for (auto _ : state) LoaderDecode(int(state.range(0)));
}
void BM_Anchor(benchmark::State& state) {
  for (auto _ : state) AnchorDecode(int(state.range(0)));
}
BENCHMARK(BM_Loader)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

double Seconds(void (*f)(int), int scale) {
  const auto t0 = std::chrono::steady_clock::now();
  f(scale);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The figure: the best of five runs each, the two decodes taking turns.
  for (int s = 0; s < 4; ++s) {
    double loader = 1e30, anchor = 1e30;
    for (int i = 0; i < 5; ++i) {
      loader = std::min(loader, Seconds(LoaderDecode, s));
      anchor = std::min(anchor, Seconds(AnchorDecode, s));
    }
    printf("scale 1/%d: loader %.1f ms, libjpeg %.1f ms, ratio loader/libjpeg %.3f\n", 1 << s, loader * 1e3,
           anchor * 1e3, loader / anchor);
  }
  return 0;
}

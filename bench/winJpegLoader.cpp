// Decoding a 12-megapixel JPEG at 1/1, 1/2, 1/4 and 1/8 through the loader's level requests
// beside libjpeg-turbo decoding the same bytes at the same scale straight into a buffer.
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winJpegLoader.h"

#include "tests/fixtures/JpegEncode.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
  std::vector<uint8_t> pixels(stride * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = pixels.data() + stride * c.output_scanline;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_Loader(benchmark::State& state) {
  for (auto _ : state) LoaderDecode(int(state.range(0)));
}
void BM_Anchor(benchmark::State& state) {
  for (auto _ : state) AnchorDecode(int(state.range(0)));
}
BENCHMARK(BM_Loader)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

template <class F>
double Seconds(F f, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (int s = 0; s < 4; ++s) {
    const double loader = Seconds([&] { LoaderDecode(s); }, 5);
    const double anchor = Seconds([&] { AnchorDecode(s); }, 5);
    printf("scale 1/%d: loader %.1f ms, libjpeg %.1f ms, ratio loader/libjpeg %.3f\n", 1 << s, loader * 1e3,
           anchor * 1e3, loader / anchor);
  }
  return 0;
}

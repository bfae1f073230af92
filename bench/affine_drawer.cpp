// The bilinear affine drawer beside pixman: a 2000 x 1500 "R8G8B8" picture, scaled by 0.8 and
// rotated by 30 degrees about its centre, drawn into a 1920 x 1080 24-bit target. pixman gets
// the same pixels and the inverse frame (PIXMAN_FILTER_BILINEAR, PIXMAN_OP_SRC). Prints the time
// ratio ours / pixman (target <= 2).
#include "ZoDir/Graphics/SysBilinearDrawer.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxUnits.h"

#include "bench/BenchRatio.h"
#include <pixman.h>

#include <cmath>

namespace {

constexpr int SourceWidth = 2000, SourceHeight = 1500, TargetWidth = 1920, TargetHeight = 1080;

TOwned<TSysBitmap> Picture(int w, int h) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, pfR8G8B8));
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < 3 * w; ++i) {
      seed = seed * 1103515245u + 12345u;
      b->ScanLine(y)[i] = uint8_t(seed >> 24);
    }
  return b;
}

// Origin and axes: the picture's centre lands on the target's centre.
struct TBenchFrame {
  double ux, uy, vx, vy, ox, oy;
};
TBenchFrame Frame() {
  const double a = 30 * M_PI / 180, s = 0.8;
  TBenchFrame f{s * std::cos(a), s * std::sin(a), -s * std::sin(a), s * std::cos(a), 0, 0};
  f.ox = TargetWidth / 2.0 - (SourceWidth / 2.0 * f.ux + SourceHeight / 2.0 * f.vx);
  f.oy = TargetHeight / 2.0 - (SourceWidth / 2.0 * f.uy + SourceHeight / 2.0 * f.vy);
  return f;
}

void BM_BilinearDrawer(benchmark::State& state) {
  TOwned<TSysBitmap> src = Picture(SourceWidth, SourceHeight);
  TOwned<TSysBitmap> dst(CreateSysBitmap(TargetWidth, TargetHeight, pfR8G8B8));
  const TBenchFrame f = Frame();
  TOwned<TBilinearDrawer> drawer = MakeOwned<TBilinearDrawer>(8, 8);
  drawer->SetSource(src.get(), false);
  for (auto _ : state) {
    drawer->Prepare(RECT{0, 0, TargetWidth, TargetHeight}, TFloatPoint{float(f.ox), float(f.oy)},
                    TFloatPoint{float(f.ux), float(f.uy)}, TFloatPoint{float(f.vx), float(f.vy)});
    drawer->Draw(dst.get());
    benchmark::DoNotOptimize(dst->ScanLine(TargetHeight / 2)[3 * TargetWidth / 2]);
  }
  if (!drawer->Ready()) state.SkipWithError("drawer not ready");
}

void BM_PixmanAffine(benchmark::State& state) {
  TOwned<TSysBitmap> src = Picture(SourceWidth, SourceHeight);
  TOwned<TSysBitmap> dst(CreateSysBitmap(TargetWidth, TargetHeight, pfR8G8B8));
  // The scan lines of a fresh bitmap are one block: pixman reads them with the row stride.
  const int srcStride = int(src->ScanLine(1) - src->ScanLine(0)), dstStride = int(dst->ScanLine(1) - dst->ScanLine(0));
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_r8g8b8, SourceWidth, SourceHeight,
                                               reinterpret_cast<uint32_t*>(src->ScanLine(0)), srcStride);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_r8g8b8, TargetWidth, TargetHeight,
                                               reinterpret_cast<uint32_t*>(dst->ScanLine(0)), dstStride);
  // pixman maps target positions to source positions: the inverse of the frame.
  const TBenchFrame f = Frame();
  const double det = f.ux * f.vy - f.vx * f.uy;
  const double a = f.vy / det, b = -f.vx / det, c = -f.uy / det, e = f.ux / det;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(a);
  t.matrix[0][1] = pixman_double_to_fixed(b);
  t.matrix[0][2] = pixman_double_to_fixed(-(a * f.ox + b * f.oy));
  t.matrix[1][0] = pixman_double_to_fixed(c);
  t.matrix[1][1] = pixman_double_to_fixed(e);
  t.matrix[1][2] = pixman_double_to_fixed(-(c * f.ox + e * f.oy));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, TargetWidth, TargetHeight);
    benchmark::DoNotOptimize(dst->ScanLine(TargetHeight / 2)[3 * TargetWidth / 2]);
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

BENCHMARK(BM_BilinearDrawer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanAffine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_BilinearDrawer", "BM_PixmanAffine",
                        "TBilinearDrawer 2000x1500 R8G8B8 scaled, rotated 30 deg into 1920x1080 vs pixman (target <= 2)");
  });
}

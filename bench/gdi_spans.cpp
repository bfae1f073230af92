// The affine span routines of the software drawer beside pixman compositing the same picture
// with the same frame (a pixman_transform) into an r8g8b8 image of 1920 x 1080: nearest
// opaque, bilinear at 50 % opacity (a solid mask), and a 32-bit source with alpha, each scaled
// and rotated. Ours paints every cell of the surface; pixman composites the drawing's bounding
// box. Prints ours / pixman per case.
#include "LvxLib2/GdiEngine/AffinnObject.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "bench/BenchRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kSW = 1600, kSH = 1200;

// One drawing case, run by both benchmarks; opacity is in percent, from 0 to 100.
struct TCase {
  const char* name;
  bool alpha, smooth;
  float opacity;
};
// The position in this table is the benchmark argument and also the index main uses for its
// labels. A new case needs the two DenseRange bounds and the loop in main extended as well.
const TCase kCases[] = {
    {"nearest opaque", false, false, 100},
    {"bilinear 50 %", false, true, 50},
    {"bilinear, 32-bit source with alpha", true, true, 100},
};

// Maps a source pixel position (sx, sy) to the target as o + sx * u + sy * v.
struct TFrame {
  TFloatPoint o, u, v;
};
// Scaled by 0.85 and rotated by 8 degrees about the middle of the target.
TFrame Frame() {
  const double s = 0.85, a = 8.0 * 3.14159265358979 / 180.0;
  const double ux = s * std::cos(a), uy = s * std::sin(a), vx = -s * std::sin(a), vy = s * std::cos(a);
  // Solves for the origin that puts the source middle (800, 600) on the target middle (960, 540).
  // With u about (0.842, 0.118) and v about (-0.118, 0.842) it comes to about (357.6, -59.7), so
  // the top left corner of the picture lies above the target.
  const double ox = kW / 2.0 - (ux * kSW / 2 + vx * kSH / 2), oy = kH / 2.0 - (uy * kSW / 2 + vy * kSH / 2);
  return TFrame{{float(ox), float(oy)}, {float(ux), float(uy)}, {float(vx), float(vy)}};
}

// Source pixels, top row first, 4 bytes a pixel (B, G, R, A); the alpha varies in bands.
const std::vector<uint8_t>& SourcePixels() {
  // Built once, on the first call, from a fixed seed, so both sides draw identical pixels in every
  // run.
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(size_t(kSW) * kSH * 4);
    std::mt19937 rng(1);
    for (int y = 0; y < kSH; ++y)
      for (int x = 0; x < kSW; ++x) {
        uint8_t* q = p.data() + (size_t(y) * kSW + x) * 4;
        q[0] = uint8_t(x + (rng() & 15)), q[1] = uint8_t(y), q[2] = uint8_t(x ^ y);
        // Bands 64 pixels wide repeat in threes: x 0 to 63 is opaque, 64 to 127 fully transparent,
        // and 128 to 191 takes the low byte of y.
        q[3] = uint8_t((x / 64) % 3 == 0 ? 255 : ((x / 64) % 3 == 1 ? 0 : (y & 255)));
      }
    return p;
  }();
  return px;
}

void BM_Ours(benchmark::State& state) {
  const TCase& c = kCases[state.range(0)];
  TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(new TGdiEffSurface());
  TFastDIB* target = new TFastDIB();
  target->SetSize(kW, kH, 24);
  layer->Surface->AttachDIB(target);
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  TFastDIB* src = new TFastDIB();
  src->SetSize(kSW, kSH, c.alpha ? 32 : 24);
  const std::vector<uint8_t>& px = SourcePixels();
  for (int y = 0; y < kSH; ++y) {
    uint8_t* line = src->ScanLine(kSH - 1 - y);
    // For a 24-bit source only B, G and R of each 4-byte pixel are copied and the alpha is
    // dropped.
    for (int x = 0; x < kSW; ++x) std::memcpy(line + x * (c.alpha ? 4 : 3), px.data() + (size_t(y) * kSW + x) * 4, c.alpha ? 4 : 3);
  }
  d->SetSource(src);
  d->SetMode(c.smooth, false);
  d->SetOpacity(c.opacity);
  const TFrame f = Frame();
  layer->AddDrawing(d.get(), f.o, f.u, f.v);
  // Run once before the timing starts, so the loop measures repeated painting and not the first
  // composition.
  layer->Composite();
  for (auto _ : state) {
    // Marked again on every pass so that PaintCells has the whole surface to paint each time, not
    // just what changed since the last pass.
    layer->Surface->MarkAllChanged();
    d->PaintCells(0);
    benchmark::DoNotOptimize(target->Bits);
  }
  // Both benchmarks count the whole target, although pixman touches only the bounding box, so the
  // item rates are frames in another unit and not pixels written.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Pixman(benchmark::State& state) {
  const TCase& c = kCases[state.range(0)];
  const std::vector<uint8_t>& px = SourcePixels();
  // Source: x8-less 24-bit rows padded to 4 bytes, or premultiplied a8r8g8b8.
  const int srcStride = c.alpha ? kSW * 4 : (kSW * 3 + 3) / 4 * 4;
  // Held as 32-bit words because pixman takes a uint32_t pointer and needs rows aligned to 4
  // bytes, while the strides passed to it are in bytes.
  std::vector<uint32_t> srcBits(size_t(srcStride) * kSH / 4 + 1);
  auto* sb = reinterpret_cast<uint8_t*>(srcBits.data());
  for (int y = 0; y < kSH; ++y)
    for (int x = 0; x < kSW; ++x) {
      const uint8_t* q = px.data() + (size_t(y) * kSW + x) * 4;
      if (c.alpha) {
        uint8_t* p = sb + size_t(y) * srcStride + x * 4;
        // The OVER operator expects premultiplied colour: 200 at alpha 128 is stored as 200 * 128
        // / 255 = 100.
        for (int i = 0; i < 3; ++i) p[i] = uint8_t(q[i] * q[3] / 255);
        p[3] = q[3];
      } else {
        std::memcpy(sb + size_t(y) * srcStride + x * 3, q, 3);
      }
    }
  pixman_image_t* src = pixman_image_create_bits(c.alpha ? PIXMAN_a8r8g8b8 : PIXMAN_r8g8b8, kSW, kSH, srcBits.data(),
                                                 srcStride);
  const int dstStride = (kW * 3 + 3) / 4 * 4;
  // Starts as mid grey and is not reset between iterations, so each composite blends over the
  // result of the one before.
  std::vector<uint32_t> dstBits(size_t(dstStride) * kH / 4, 0x80808080u);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, dstBits.data(), dstStride);
  // Destination to source: the inverse of the frame.
  const TFrame f = Frame();
  // For a pure scale and rotation the determinant is the scale squared, here 0.85 * 0.85 = 0.7225.
  const double det = double(f.u.x) * f.v.y - double(f.v.x) * f.u.y, inv = 1.0 / det;
  const double a = f.v.y * inv, b = -f.v.x * inv, cc = -f.u.y * inv, dd = f.u.x * inv;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(a);
  t.matrix[0][1] = pixman_double_to_fixed(b);
  // The translation makes the frame's origin map to source (0, 0): -(1.165 * 357.6 + 0.164 *
  // -59.7) is about -406.8.
  t.matrix[0][2] = pixman_double_to_fixed(-(a * f.o.x + b * f.o.y));
  t.matrix[1][0] = pixman_double_to_fixed(cc);
  t.matrix[1][1] = pixman_double_to_fixed(dd);
  t.matrix[1][2] = pixman_double_to_fixed(-(cc * f.o.x + dd * f.o.y));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, c.smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Outside the source pixman reads transparent pixels, so the corners of the box not covered by
  // the rotated picture leave the target as it was.
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
  pixman_image_t* mask = nullptr;
  if (c.opacity < 100) {
    // Only the alpha of the mask matters; 50 % gives 32767 of 65535. At full opacity the mask
    // stays null, which spares pixman the extra operand.
    const pixman_color_t m{0, 0, 0, uint16_t(c.opacity / 100.0 * 65535)};
    mask = pixman_image_create_solid_fill(&m);
  }
  // The drawing's bounding box on the target.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (int cy = 0; cy <= 1; ++cy)
    for (int cx = 0; cx <= 1; ++cx) {
      const double x = f.o.x + cx * kSW * f.u.x + cy * kSH * f.v.x, y = f.o.y + cx * kSW * f.u.y + cy * kSH * f.v.y;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  // The corners span about x 215.6 to 1704.4 and y -59.7 to 1139.7. Clipped to the target that
  // gives bx 215, by 0, bw 1490 and bh 1080.
  const int bx = std::max(0, int(x0)), by = std::max(0, int(y0));
  const int bw = std::min(kW, int(x1) + 1) - bx, bh = std::min(kH, int(y1) + 1) - by;
  for (auto _ : state) {
    // The source position equals the target position because the transform already takes target
    // coordinates to source pixels; passing 0, 0 would shift the picture.
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, bx, by, 0, 0, bx, by, bw, bh);
    benchmark::DoNotOptimize(dstBits.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LVX_PLATFORM", "null", 0);
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    for (int i = 0; i < 3; ++i)
      reporter.PrintRatio("BM_Ours/" + std::to_string(i), "BM_Pixman/" + std::to_string(i), kCases[i].name);
  });
}

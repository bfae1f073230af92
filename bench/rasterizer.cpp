// A line of 72-point glyph outlines rasterized at several scales by our scan-line rasterizer
// and by FreeType's smooth rasterizer (FT_Outline_Render) from the same outlines, each into an
// 8-bit coverage bitmap of the line. Prints the time ratio ours / FreeType per scale.
#include "ZoDir/VectorGraphics/ovRasterizer.h"
#include "ZoDir/VectorGraphics/ovRasterizerUtils.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Tried in order; the first file that opens is used for every glyph.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
const char kText[] = "Hamburgefonstiv Quick 0123";
const double kScales[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr int kPixelsPerEm = 96;  // 72 points at 96 dpi

// One glyph's copied outline at 96 pixels per em, before scaling. Each entry of contours is the
// index of that contour's last point, and tags runs parallel to points.
struct TGlyphOutline {
  std::vector<FT_Vector> points;  // 26.6, y up
  std::vector<char> tags;
  std::vector<short> contours;
  double pen = 0;  // pixels
};

struct TLine {
  std::vector<TGlyphOutline> glyphs;
  double width = 0;
  double ascent = 0, descent = 0;
};

// The line is loaded on first use and kept for the whole run, so both rasterizers and all scales
// start from the same points.
TLine& Line() {
  static TLine line = [] {
    TLine l;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    for (const char* f : kFontFiles)
      if (FT_New_Face(lib, f, 0, &face) == 0) break;
    if (!face) {
      std::fprintf(stderr, "no font found\n");
      std::exit(1);
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm);
    double pen = 0;
    for (const char* c = kText; *c; ++c) {
      // Hinting would fit the points to the 96-pixel grid and distort them at the other scales.
      // FT_LOAD_NO_BITMAP makes sure an outline is loaded, not an embedded bitmap.
      FT_Load_Char(face, FT_ULong(*c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      const FT_Outline& o = face->glyph->outline;
      TGlyphOutline g;
      // The next FT_Load_Char overwrites the glyph slot, so the arrays are copied here.
      g.points.assign(o.points, o.points + o.n_points);
      g.tags.assign(o.tags, o.tags + o.n_points);
      g.contours.assign(o.contours, o.contours + o.n_contours);
      g.pen = pen;
      // Advances are in 1/64 pixel: 3,456 moves the pen by 54 pixels.
      pen += face->glyph->advance.x / 64.0;
      l.glyphs.push_back(std::move(g));
    }
    l.width = pen;
    l.ascent = face->size->metrics.ascender / 64.0;
    // FreeType gives the descender as a negative number for parts below the baseline. Negated, it
    // can be added to the ascent for the line height.
    l.descent = -face->size->metrics.descender / 64.0;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return l;
  }();
  return line;
}

// A glyph outline as a path in bitmap pixels (y down), scaled and placed.
TPath ToPath(const TGlyphOutline& g, double s, double ox, double oy) {
  TPath p;
  auto X = [&](const FT_Vector& v) { return float(v.x / 64.0 * s + ox); };
  auto Y = [&](const FT_Vector& v) { return float(-v.y / 64.0 * s + oy); };
  size_t start = 0;
  for (short last : g.contours) {
    const size_t end = size_t(last);
    const size_t n = end - start + 1;
    // Indexes wrap around the contour, so k = first + n is the start point again and the last
    // segment can end there.
    auto pt = [&](size_t k) { return g.points[start + (k % n)]; };
    auto tag = [&](size_t k) { return FT_CURVE_TAG(g.tags[start + (k % n)]); };
    // Start at an on-curve point (or the middle of two conic controls).
    size_t first = 0;
    while (first < n && tag(first) != FT_CURVE_TAG_ON) ++first;
    FT_Vector s0;
    // A contour of conic controls alone has no on-curve point. It starts midway between points 0
    // and 1; the walk then begins at control 1 and ends with control 0, whose curve returns to s0.
    if (first == n) {
      s0.x = (pt(0).x + pt(1).x) / 2;
      s0.y = (pt(0).y + pt(1).y) / 2;
      first = 0;
    } else {
      s0 = pt(first);
    }
    AddPathElement(p, X(s0), Y(s0), pcMoveTo);
    size_t k = first + 1;
    const size_t stop = first + n;
    while (k <= stop) {
      const FT_Vector v = pt(k);
      const int t = tag(k);
      if (t == FT_CURVE_TAG_ON) {
        AddPathElement(p, X(v), Y(v), pcLineTo);
        ++k;
      } else if (t == FT_CURVE_TAG_CONIC) {
        FT_Vector e = k + 1 <= stop ? pt(k + 1) : s0;
        bool onNext = k + 1 > stop || tag(k + 1) == FT_CURVE_TAG_ON;
        // Between two neighbouring conic controls lies an implied on-curve point at their middle:
        // x = 64 and 128 give 96. Only one point is then consumed, because the second control
        // still has its own curve to shape.
        if (!onNext) {
          e.x = (v.x + e.x) / 2;
          e.y = (v.y + e.y) / 2;
        }
        AddPathElement(p, X(v), Y(v), pcQuadratic);
        AddPathElement(p, X(e), Y(e), pcQuadratic);
        k += onNext ? 2 : 1;
      } else {
        // A cubic segment takes three points: two controls and an end, which is the start point
        // when the contour closes.
        const FT_Vector c2 = pt(k + 1);
        const FT_Vector e = k + 2 <= stop ? pt(k + 2) : s0;
        AddPathElement(p, X(v), Y(v), pcCubic);
        AddPathElement(p, X(c2), Y(c2), pcCubic);
        AddPathElement(p, X(e), Y(e), pcCubic);
        k += 3;
      }
    }
    AddPathElement(p, X(s0), Y(s0), pcClose);
    start = end + 1;
  }
  return p;
}

struct TScene {
  int w = 0, h = 0;
  std::vector<TPath> paths;
  std::vector<std::vector<FT_Vector>> ftPoints;  // 26.6 in bitmap space, y up from the bottom
};

TScene MakeScene(double s) {
  const TLine& l = Line();
  TScene sc;
  // The 4 extra pixels leave a margin of 2 on each side, matching the offset of 2 added to the
  // glyph positions.
  sc.w = int(std::ceil(l.width * s)) + 4;
  sc.h = int(std::ceil((l.ascent + l.descent) * s)) + 4;
  // The baseline, measured in pixels from the top edge.
  const double base = 2 + l.ascent * s;
  for (const auto& g : l.glyphs) {
    sc.paths.push_back(ToPath(g, s, 2 + g.pen * s, base));
    std::vector<FT_Vector> pts;
    // The same placement as ToPath, but y counts up from the bottom edge and the result is rounded
    // to 1/64 pixel. At scale 0.5, x = 128 with the pen at 10 gives (1 + 2 + 5) * 64 = 512.
    for (const auto& v : g.points)
      pts.push_back(FT_Vector{FT_Pos(std::lround((v.x / 64.0 * s + 2 + g.pen * s) * 64)),
                              FT_Pos(std::lround((v.y / 64.0 * s + (sc.h - base)) * 64))});
    sc.ftPoints.push_back(std::move(pts));
  }
  return sc;
}

// ToPath has already scaled and placed the points, so the transform handed to FlattenPath just
// copies them.
void Identity(void*, const TFloatPoint& src, TFloatPoint& out) { out = src; }

struct TTarget {
  std::vector<uint8_t> pixels;
  int w = 0;
};

// Adds one row of coverage to the bitmap. Both first and last are included, and cov is indexed by
// the bitmap column, not from first. Sums stop at 255, so glyphs that overlap cannot wrap a pixel
// back to dark.
void PaintCoverage(void* data, TOutline*, int32_t y, const uint16_t* cov, int32_t last, int32_t first) {
  auto* t = static_cast<TTarget*>(data);
  uint8_t* row = t->pixels.data() + size_t(y) * size_t(t->w);
  int32_t x = first;
#if defined(__SSE2__)
  // The same saturating sums, 16 columns at a time.
  for (; x + 16 <= last + 1; x += 16) {
    // Packing limits a coverage of 256 to 255, as the scalar loop does. With first = 3 and last =
    // 20, one step covers columns 3 to 18 and the scalar loop finishes 19 and 20.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + x + 8));
    __m128i* dst = reinterpret_cast<__m128i*>(row + x);
    _mm_storeu_si128(dst, _mm_adds_epu8(_mm_loadu_si128(dst), _mm_packus_epi16(a, b)));
  }
#endif
  for (; x <= last; ++x) {
    const unsigned v = row[x] + (cov[x] >= 256 ? 255u : cov[x]);
    row[x] = uint8_t(v > 255 ? 255 : v);
  }
}

// Indexed like kScales. Each benchmark stores the sum of its last picture here for main to print.
double gOursSum[8], gFtSum[8];

void BM_Ours(benchmark::State& state) {
  const int si = int(state.range(0));
  const TScene sc = MakeScene(kScales[si]);
  auto outline = MakeOwned<TOutline>();
  auto rasterizer = MakeOwned<TRasterizer>();
  TTarget t;
  t.w = sc.w;
  t.pixels.assign(size_t(sc.w) * size_t(sc.h), 0);
  // The painter gets the address of t, so t has to stay alive and in place while rows are painted.
  outline->RowPainter = TRowPainter{&PaintCoverage, &t};
  for (auto _ : state) {
    // Coverage is added up, so the bitmap must be cleared for every pass. The FreeType loop clears
    // its own too, which keeps the two times comparable.
    std::memset(t.pixels.data(), 0, t.pixels.size());
    for (const TPath& p : sc.paths) {
      // One outline object is reused for all glyphs; without the reset it would still hold the
      // previous one.
      outline->Reset();
      if (FlattenPath(p, *outline, TPathTransform{&Identity, nullptr}))
        rasterizer->Rasterize(outline.get(), sc.w, sc.h);
    }
    benchmark::DoNotOptimize(t.pixels.data());
  }
  double sum = 0;
  for (uint8_t v : t.pixels) sum += v;
  gOursSum[si] = sum;
}

void BM_FreeType(benchmark::State& state) {
  const int si = int(state.range(0));
  TScene sc = MakeScene(kScales[si]);
  const TLine& l = Line();
  FT_Library lib;
  FT_Init_FreeType(&lib);
  std::vector<uint8_t> pixels(size_t(sc.w) * size_t(sc.h), 0);
  FT_Bitmap bm{};
  bm.rows = unsigned(sc.h);
  bm.width = unsigned(sc.w);
  bm.pitch = -sc.w;  // rows bottom-up, like the y-up outline; memory top-down like ours
  bm.buffer = pixels.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  // These structures only borrow their arrays: the points belong to sc, the tags and contours to
  // the static line. FT_Outline has non-const pointers, hence the casts.
  std::vector<FT_Outline> outlines;
  for (size_t i = 0; i < l.glyphs.size(); ++i) {
    FT_Outline o{};
    o.n_points = short(sc.ftPoints[i].size());
    o.n_contours = short(l.glyphs[i].contours.size());
    o.points = sc.ftPoints[i].data();
    o.tags = const_cast<char*>(l.glyphs[i].tags.data());
    o.contours = const_cast<short*>(l.glyphs[i].contours.data());
    o.flags = FT_OUTLINE_NONE;
    outlines.push_back(o);
  }
  FT_Raster_Params params{};
  // With the AA flag alone, coverage is written straight into this bitmap; FT_Outline_Render fills
  // in the source outline itself.
  params.target = &bm;
  params.flags = FT_RASTER_FLAG_AA;
  for (auto _ : state) {
    std::memset(pixels.data(), 0, pixels.size());
    for (FT_Outline& o : outlines) FT_Outline_Render(lib, &o, &params);
    benchmark::DoNotOptimize(pixels.data());
  }
  double sum = 0;
  for (uint8_t v : pixels) sum += v;
  gFtSum[si] = sum;
  FT_Done_FreeType(lib);
}

// Both ends are included, giving one run per entry of kScales under the names BM_Ours/0 to
// BM_Ours/4, which main looks up.
BENCHMARK(BM_Ours)->DenseRange(0, 4);
BENCHMARK(BM_FreeType)->DenseRange(0, 4);

}  // namespace

int main(int argc, char** argv) {
  PinToTwoCores();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int i = 0; i < 5; ++i) {
    const std::string a = "BM_Ours/" + std::to_string(i), b = "BM_FreeType/" + std::to_string(i);
    // A benchmark filter on the command line can leave out one side; a ratio needs both.
    if (!reporter.Has(a) || !reporter.Has(b)) continue;
    // The coverage sums let a reader see whether both rasterizers painted about the same amount,
    // without which the time ratio would mean little.
    std::printf("scale %.2f: ours / FreeType time = %.2f (coverage sums %.0f / %.0f)\n", kScales[i],
                reporter.Time(a) / reporter.Time(b), gOursSum[i], gFtSum[i]);
  }
  benchmark::Shutdown();
  return 0;
}

/*
 * Tests the drawing layer by painting small bitmaps and comparing the bytes, the marked cells and
 * the flags with expected values. Each drawing is set up first, added to a layer with an origin
 * and two axes, and painted by Composite; NextFrame then starts a new list, so drawings must be
 * added again to stay visible. The largest test recomputes each pixel with a slow reference that
 * reads the frame, steps and bands from the finished drawing. The others use hand-worked pixels,
 * or the set of 8 by 8 cells marked as changed, to check repainting, hiding, extreme input and
 * edge strips.
 */
#include "LvxLib2/GdiEngine/AffinnObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// With 8-pixel cells this gives 8 columns and 6 rows; the last column and the last row are each
// only 5 pixels wide or high, so clipping at the right and bottom is exercised.
constexpr int kW = 61, kH = 45;  // target: not a multiple of the cell size
constexpr int kSW = 23, kSH = 17;

// No test deletes the returned bitmap: it is handed to AttachDIB or SetSource as a raw pointer.
TFastDIB* NewDib(int32_t w, int32_t h, int32_t bpp) {
  TFastDIB* d = new TFastDIB();
  d->SetSize(w, h, bpp);
  return d;
}

// A source with varied colours; 32-bit ones carry alpha 0, 255 and values between.
TFastDIB* NewSource(int32_t w, int32_t h, bool alpha, uint32_t seed) {
  TFastDIB* d = NewDib(w, h, alpha ? 32 : 24);
  std::mt19937 rng(seed);
  for (int32_t line = 0; line < h; ++line)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = d->ScanLine(line) + x * (alpha ? 4 : 3);
      p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
      if (alpha) {
        // About a quarter of the pixels get alpha 0 and a quarter 255, because the blend code
        // treats these two values as separate branches that purely random bytes would rarely
        // reach.
        const uint32_t k = rng() % 4;
        p[3] = k == 0 ? 0 : (k == 1 ? 255 : uint8_t(rng()));
      }
    }
  return d;
}

// Noise as background makes a skipped, doubled or misplaced write visible. The fixed seed keeps a
// failure repeatable.
void FillTarget(TGdiEffSurface& s, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width * 3; ++x) s.Row(y)[x] = uint8_t(rng());
}

// The target's pixels, top row first, 3 bytes each.
std::vector<uint8_t> Pixels(const TGdiEffSurface& s) {
  // Row padding is left out, so pixel x of row y starts at (y * Width + x) * 3. TReference indexes
  // its image in the same way.
  std::vector<uint8_t> out;
  for (int y = 0; y < s.Height; ++y) out.insert(out.end(), s.Row(y), s.Row(y) + s.Width * 3);
  return out;
}

// ---- the reference: every pixel from the formulas, no shared code with the span routines ----

int32_t IntOf(int32_t f) { return int32_t(int16_t(uint16_t(uint32_t(f) >> 16))); }
// Together with IntOf this splits a 16.16 number by flooring, also below zero: -32768 (-0.5) gives
// integer part -1 and fraction 32768. The integer part is a signed 16-bit value, so it wraps
// beyond 32767.
int32_t FracOf(int32_t f) { return int32_t(uint32_t(f) & 0xFFFF); }
int32_t Trunc(double v) { return int32_t(v); }

// Paint cuts each band into runs, Call steps through the pixels of a run, Picture samples one
// source pixel and Write blends it into img. The image must start as a copy of the target taken
// before compositing, since blending reads the old bytes.
struct TReference {
  const TAffinn& d;
  std::vector<uint8_t>& img;
  int w, h;
  bool solid;

  const uint8_t* Src(int x, int y) const {
    const int bpp = d.HasAlpha ? 4 : 3;
    // Source rows are stored bottom-up while y counts from the top, so y = 0 reads the last scan
    // line.
    return d.Source->ScanLine(d.Source->AbsHeight - 1 - y) + x * bpp;
  }
  bool InRect(int x, int y) const {
    return x >= d.SourceRect.left && x < d.SourceRect.right && y >= d.SourceRect.top && y < d.SourceRect.bottom;
  }
  static int Bilinear(int a, int b, int c, int e, int fu, int fv) {
    // Each of the three steps drops its fraction, so the order, horizontal first and then
    // vertical, is part of the exact result. Halfway between 10 and 21 gives 15, not 16.
    const int upper = (a * 65536 + fu * (b - a)) >> 16, lower = (c * 65536 + fu * (e - c)) >> 16;
    return (upper * (65536 - fv) + fv * lower) >> 16;
  }
  void Write(uint8_t* t, const int p[3], int a) const {
    auto blend = [&](int wgt) {
      // The floor matters when the new value is darker than the old one: a cast alone would round
      // towards zero. Weight 128 from 255 to 0 adds floor(-127.5) = -128 and leaves 127.
      for (int i = 0; i < 3; ++i) t[i] = uint8_t(t[i] + int(std::floor(double(wgt) * (p[i] - t[i]) / 256.0)));
    };
    auto copy = [&] {
      for (int i = 0; i < 3; ++i) t[i] = uint8_t(p[i]);
    };
    const int o = d.Opacity;
    // The cases are: 0 source alpha at full opacity, 1 plain copy, 2 source alpha with reduced
    // opacity, 3 reduced opacity alone.
    switch (d.SpanCase()) {
      // Alpha 255 needs its own copy branch because weights are divided by 256: blending 255 over
      // 0 with weight 255 would give 254.
      case 0: if (a == 255) copy(); else if (a != 0) blend(a); break;
      case 1: copy(); break;
      // At alpha 255 the opacity is used unscaled. With opacity 102 the general product would give
      // (255 * 102) >> 8 = 101, one step too low.
      case 2: if (a == 255) blend(o); else if (a != 0) blend((a * o) >> 8); break;
      default: blend(o); break;
    }
  }
  // A picture pixel sampled at (u, v); interior pixels must need no test and no clamp.
  void Picture(uint8_t* t, int32_t u, int32_t v, bool interior) const {
    const int iu = IntOf(u), iv = IntOf(v);
    // The solid routines replace only the slots of the sources with alpha.
    const bool solidSlot = solid && d.HasAlpha;
    // A solid colour on a source with alpha forces centred bilinear sampling whatever the mode
    // says; on a source without alpha the colour has no effect here and the picture is painted as
    // usual.
    const bool smooth = d.Smooth || solidSlot;
    const bool centred = solidSlot || !d.EdgeMode;
    int p[3], a;
    if (!smooth) {
      if (!InRect(iu, iv)) return;
      const uint8_t* s = Src(iu, iv);
      p[0] = s[0], p[1] = s[1], p[2] = s[2];
      a = d.HasAlpha ? s[3] : 255;
    } else {
      // Interior samples skip this test on purpose. If a band's inner range reached too far, the
      // reference would still sample there and the check below would report it.
      if (!interior && !InRect(iu, iv)) return;
      int64_t i0, j0;
      int fu, fv;
      if (centred) {
        // Pixel centres lie at half positions, so half a pixel is subtracted to find the left and
        // upper neighbours. The 64-bit arithmetic keeps this from wrapping.
        const int64_t U = int64_t(iu) * 65536 + FracOf(u) - 32768, V = int64_t(iv) * 65536 + FracOf(v) - 32768;
        // Division in C++ truncates towards zero, so negative values need this form to round down.
        // U = -16384 gives i0 = -1 and fu = 49152, which keeps the fraction between 0 and 65535.
        i0 = U >= 0 ? U / 65536 : -((-U + 65535) / 65536);
        j0 = V >= 0 ? V / 65536 : -((-V + 65535) / 65536);
        fu = int(U - i0 * 65536);
        fv = int(V - j0 * 65536);
      } else {
        i0 = iu, j0 = iv, fu = FracOf(u), fv = FracOf(v);
      }
      int64_t i1 = i0 + 1, j1 = j0 + 1;
      const int sw = d.Source->Width, sh = d.Source->AbsHeight;
      if (interior) {
        EXPECT_TRUE(i0 >= 0 && i1 < sw && j0 >= 0 && j1 < sh) << "interior sample outside the bitmap";
      }
      if (centred) {
        // Both neighbours are clamped, so a sample within half a pixel of the border blends the
        // border pixel with itself.
        i0 = std::clamp<int64_t>(i0, 0, sw - 1), i1 = std::clamp<int64_t>(i1, 0, sw - 1);
        j0 = std::clamp<int64_t>(j0, 0, sh - 1), j1 = std::clamp<int64_t>(j1, 0, sh - 1);
      } else {
        // Without centring the first neighbour is the pixel that holds the position, so only the
        // right and lower neighbours can fall outside the bitmap.
        if (i1 >= sw) i1 = i0;
        if (j1 >= sh) j1 = j0;
      }
      const uint8_t *A = Src(int(i0), int(j0)), *B = Src(int(i1), int(j0)), *C = Src(int(i0), int(j1)),
                    *D = Src(int(i1), int(j1));
      for (int i = 0; i < 3; ++i) p[i] = Bilinear(A[i], B[i], C[i], D[i], fu, fv);
      a = d.HasAlpha ? Bilinear(A[3], B[3], C[3], D[3], fu, fv) : 255;
    }
    // Only the colour is replaced; the interpolated alpha stays and shapes the solid area.
    if (solidSlot) p[0] = d.SolidColour.b, p[1] = d.SolidColour.g, p[2] = d.SolidColour.r;
    Write(t, p, a);
  }
  // One routine call over [x0, x1) of band b: the start point is that of the call's first column.
  void Call(int b, int64_t x0, int64_t x1, bool interior) const {
    const int xs = int(std::max<int64_t>(x0, 0)), xe = int(std::min<int64_t>(x1, w));
    if (xs >= xe) return;
    // The conversion to fixed point rounds once per call and the steps then add up from there. A
    // run that started at another column could differ in the low bits, so Paint must cut the runs
    // at the same columns as the code under test.
    const TFixedPoint st = PointToFixed(FrameToLocal2D(d.Frame, TFloatPoint{xs + 0.5f, 8 * b + 0.5f}));
    int32_t ch0[4] = {};
    if (d.IsBox) {
      // The gradient starts from the whole part of the position; its fraction is dropped. The
      // distance along the gradient direction then scales the difference between the two colours.
      const float g = (float(IntOf(st.x)) - d.GradientStart.x) * d.GradientDir.x +
                      (float(IntOf(st.y)) - d.GradientStart.y) * d.GradientDir.y;
      const int ca[4] = {d.ColourA.r, d.ColourA.g, d.ColourA.b, d.ColourA.a};
      const int cb[4] = {d.ColourB.r, d.ColourB.g, d.ColourB.b, d.ColourB.a};
      for (int c = 0; c < 4; ++c) ch0[c] = FloatToFixed(float(ca[c]) + g * float(cb[c] - ca[c]) * d.GradientScale);
    }
    for (int y = 8 * b; y < std::min(8 * b + 8, h); ++y)
      for (int x = xs; x < xe; ++x) {
        const uint32_t n = uint32_t(x - xs), m = uint32_t(y - 8 * b);
        // Unsigned arithmetic lets the position wrap without undefined behaviour, which signed
        // overflow would cause.
        const int32_t u = int32_t(uint32_t(st.x) + m * uint32_t(d.StepY.x) + n * uint32_t(d.StepX.x));
        const int32_t v = int32_t(uint32_t(st.y) + m * uint32_t(d.StepY.y) + n * uint32_t(d.StepX.y));
        uint8_t* t = img.data() + (size_t(y) * w + x) * 3;
        if (!d.IsBox) {
          Picture(t, u, v, interior);
          continue;
        }
        if (!InRect(IntOf(u), IntOf(v))) continue;
        int ch[4];
        for (int c = 0; c < 4; ++c) {
          const int32_t f = int32_t(uint32_t(ch0[c]) + m * uint32_t(d.GradientSteps[c].y) +
                                    n * uint32_t(d.GradientSteps[c].x));
          // Colours are 16.16 as well, so 1 << 24 stands for 256. Outside the measured stretch a
          // channel can pass either end, and it is held at 0 or 255 instead of wrapping.
          ch[c] = f < 0 ? 0 : (f >= (1 << 24) ? 255 : f >> 16);
        }
        // The channels are computed as red, green, blue, alpha, while target pixels are stored
        // blue first.
        const int p[3] = {ch[2], ch[1], ch[0]};
        auto blend = [&](int wgt) {
          for (int i = 0; i < 3; ++i) t[i] = uint8_t(t[i] + int(std::floor(double(wgt) * (p[i] - t[i]) / 256.0)));
        };
        switch (d.SpanCase()) {
          // Unlike pictures, boxes have no copy branch for alpha 255 in this case: the weight is
          // used as it is, so 255 does not quite replace the background.
          case 0: blend(ch[3]); break;
          case 1: for (int i = 0; i < 3; ++i) t[i] = uint8_t(p[i]); break;
          case 2: blend((ch[3] * d.Opacity) >> 8); break;
          default: blend(d.Opacity); break;
        }
      }
  }
  // Every band as one run of all columns (a fresh layer: every cell changed, no occluder).
  void Paint(int cols) const {
    for (int b = 0; b < int(d.Bands.size()); ++b) {
      const TBlockString& bs = d.Bands[size_t(b)];
      const int64_t x0 = 0, x1 = 8 * cols;
      if (x1 < bs.OuterLeft) continue;
      // The right bound is exclusive, hence the + 1: an outer right end of 12.4 includes column
      // 12.
      const int64_t ol = Trunc(bs.OuterLeft), orr = int64_t(Trunc(bs.OuterRight)) + 1;
      if (d.IsBox) {
        Call(b, std::max(x0, ol), std::min(x1, orr), false);
        continue;
      }
      const int64_t il = CeilToInt(float(bs.InnerLeft)), ir = Trunc(bs.InnerRight);
      Call(b, std::max(x0, ol), std::min({il, x1, orr}), false);
      Call(b, std::max(il, x0), std::min(x1, ir), true);
      // The min with il matters when the inner range is empty. With il = 10 and ir = 6 the first
      // run ends at 10 and the middle one is empty; starting the last run at 6 would blend columns
      // 6 to 9 twice.
      Call(b, std::max({x0, ir, std::min(il, x1)}), std::min(x1, orr), false);
    }
  }
};

struct TFrameCase {
  const char* name;
  TFloatPoint o, u, v;
};
// Each entry holds the origin and the two axes, which give the step on the target for one source
// pixel to the right and one down. Negative axes make the source run backwards.
const TFrameCase kFrames[] = {
    {"identity", {3, 2}, {1, 0}, {0, 1}},
    {"scaled", {-4.3f, 1.7f}, {2.37f, 0}, {0, 1.61f}},
    {"reduced", {5.25f, 6.5f}, {0.61f, 0.07f}, {-0.05f, 0.57f}},
    {"rotated", {20, -3}, {1.8f * std::cos(0.5236f), 1.8f * std::sin(0.5236f)},
     {-1.8f * std::sin(0.5236f), 1.8f * std::cos(0.5236f)}},
    {"sheared", {2.5f, 3.25f}, {1.5f, 0.4f}, {0.7f, 1.9f}},
    {"mirrored", {50, 4}, {-1.7f, 0}, {0, 1.3f}},
    {"flipped", {8, 44}, {2.1f, -0.3f}, {0.2f, -2.2f}},
};

enum class TKind { Picture, Solid, Box };

}  // namespace

// A full run makes 392 comparisons: 2 widths times 7 frames times 28, the 28 being 3 modes by 4
// cases by 2 picture kinds, plus 4 boxes. The first differing byte ends the test and is reported
// as a pixel.
TEST(AffinnSpans, BitExactWithThePerPixelReference) {
  const struct { bool smooth, edge; } modes[] = {{false, false}, {true, false}, {true, true}};
  int checked = 0;
  // A source width of 24 has no row padding: the last pixel in memory ends the pixel data.
  for (const int32_t sw : {kSW, 24})
  for (const TFrameCase& f : kFrames)
    for (const auto& mode : modes)
      for (int cs = 0; cs < 4; ++cs)
        for (TKind kind : {TKind::Picture, TKind::Solid, TKind::Box}) {
          if (kind == TKind::Box && (mode.smooth || mode.edge)) continue;  // boxes ignore the mode
          const bool alpha = cs == 0 || cs == 2, opaque = cs < 2;
          TOwned<TGdiEffSurface> surface = MakeOwned<TGdiEffSurface>();
          surface->AttachDIB(NewDib(kW, kH, 24));
          FillTarget(*surface, 77u + uint32_t(cs));
          // The layer takes the surface through release(), so this plain pointer is kept to read
          // the pixels and is valid only while the layer lives.
          TGdiEffSurface* s = surface.get();
          TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(surface.release());
          TOwned<TAffinn> d = MakeOwned<TAffinn>();
          if (kind == TKind::Box) {
            d->IsBox = true;
            d->SetSourceRect(RECT{0, 0, kSW, kSH});
            d->SetHasAlpha(alpha);
            d->SetGradient(TBGRAColour{10, 200, 30, 255}, TBGRAColour{250, 20, 100, 40}, TFloatPoint{1.0f, 0.5f});
          } else {
            d->SetSource(NewSource(sw, kSH, alpha, 5u + uint32_t(cs)));
            d->SetMode(mode.smooth, mode.edge);
            if (kind == TKind::Solid) d->SetSolidColour(TBGRColour{40, 90, 220});
          }
          d->SetOpacity(opaque ? 100.0f : 60.0f);
          // Guards the setup: if alpha and opacity no longer selected the intended case, the
          // comparison could pass while leaving a blend routine untested.
          ASSERT_EQ(d->SpanCase(), cs);
          // Copied before compositing, because the reference must blend onto the same noise.
          std::vector<uint8_t> want = Pixels(*s);
          layer->AddDrawing(d.get(), f.o, f.u, f.v);
          layer->Composite();
          // Must follow Composite, since it reads the bands and steps the drawing holds by then.
          // As these come from the drawing itself, the comparison covers the painting, not the
          // geometry.
          TReference{*d, want, kW, kH, kind == TKind::Solid}.Paint(s->CellColumns());
          const std::vector<uint8_t> got = Pixels(*s);
          ASSERT_EQ(got.size(), want.size());
          size_t diff = 0;
          while (diff < got.size() && got[diff] == want[diff]) ++diff;
          ASSERT_EQ(diff, got.size()) << f.name << " width " << sw << " smooth " << mode.smooth << " edge " << mode.edge << " case " << cs
                                      << " kind " << int(kind) << " first difference at pixel (" << (diff / 3) % kW
                                      << ", " << (diff / 3) / kW << ")";
          ++checked;
        }
  EXPECT_GT(checked, 0);
}

TEST(AffinnSpans, SmallCasesFromTheFormulas) {
  auto oneRow = [](std::vector<uint8_t> values, bool smooth, bool edge, TFloatPoint origin, int opacityPct,
                   uint8_t background) {
    TOwned<TGdiEffSurface> surface = MakeOwned<TGdiEffSurface>();
    surface->AttachDIB(NewDib(8, 1, 24));
    for (int i = 0; i < 24; ++i) surface->Row(0)[i] = background;
    TGdiEffSurface* s = surface.get();
    TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(surface.release());
    TOwned<TAffinn> d = MakeOwned<TAffinn>();
    TFastDIB* src = NewDib(int32_t(values.size()), 1, 24);
    // All three bytes of a pixel are equal, so reading one byte per pixel below is enough.
    for (size_t i = 0; i < values.size(); ++i) std::memset(src->ScanLine(0) + 3 * i, values[i], 3);
    d->SetSource(src);
    d->SetMode(smooth, edge);
    // The extra 0.2 lifts 50 percent to weight 128; exactly 50 gives 127, as the opacity table
    // test shows. At 100 it is cut off at 255.
    d->SetOpacity(float(opacityPct) + 0.2f);
    // Column x samples at x + 0.5 - origin. With origin 0.5, column 1 samples u = 1, midway
    // between the centres of the two source pixels, so 100 and 200 give 150; column 2 samples u =
    // 2, outside the source, and keeps the background.
    layer->AddDrawing(d.get(), origin, TFloatPoint{1, 0}, TFloatPoint{0, 1});
    layer->Composite();
    std::vector<int> out;
    for (int x = 0; x < 8; ++x) out.push_back(s->Row(0)[3 * x]);
    return out;
  };
  // Black onto white with weight 128 gives 127.
  EXPECT_EQ(oneRow({0}, false, false, {0, 0}, 50, 255), (std::vector<int>{127, 255, 255, 255, 255, 255, 255, 255}));
  // Centred bilinear at u = 0 repeats the left border pixel (columns 0 and 0, weight 0.5).
  EXPECT_EQ(oneRow({100, 200}, true, false, {0.5f, 0.5f}, 100, 9), (std::vector<int>{100, 150, 9, 9, 9, 9, 9, 9}));
  // Grid bilinear at the last column repeats it for the right samples.
  EXPECT_EQ(oneRow({10, 20, 30}, true, true, {0, 0}, 100, 9), (std::vector<int>{15, 25, 30, 9, 9, 9, 9, 9}));
}

TEST(AffinnSpans, NearestAlphaZeroAndFullAndGradientOvershoot) {
  TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(new TGdiEffSurface());
  layer->Surface->AttachDIB(NewDib(8, 1, 24));
  for (int i = 0; i < 24; ++i) layer->Surface->Row(0)[i] = 77;
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  TFastDIB* src = NewDib(2, 1, 32);
  const uint8_t px[8] = {1, 2, 3, 0, 4, 5, 6, 255};
  std::memcpy(src->ScanLine(0), px, 8);
  d->SetSource(src);
  d->SetMode(false, false);
  d->SetOpacity(100);
  layer->AddDrawing(d.get(), {0, 0}, {1, 0}, {0, 1});
  layer->Composite();
  const uint8_t* row = layer->Surface->Row(0);
  // Alpha 0 leaves the first pixel at 77, alpha 255 replaces the second completely, and the third
  // lies beyond the two-pixel source.
  EXPECT_EQ(std::vector<int>(row, row + 9), (std::vector<int>{77, 77, 77, 4, 5, 6, 77, 77, 77}));

  // A gradient measured over 4 columns and drawn over 20 overshoots on both sides.
  TOwned<TAffinnType> boxes = MakeOwned<TAffinnType>(new TGdiEffSurface());
  boxes->Surface->AttachDIB(NewDib(20, 1, 24));
  TOwned<TAffinn> box = MakeOwned<TAffinn>();
  box->IsBox = true;
  box->SetSourceRect(RECT{0, 0, 4, 1});
  // Must come between the two SetSourceRect calls: the gradient is measured over the rectangle set
  // at that time, and the wider one only extends the painted area.
  box->SetGradient(TBGRAColour{0, 0, 0, 255}, TBGRAColour{255, 255, 255, 255}, TFloatPoint{1, 0});
  box->SetSourceRect(RECT{-8, 0, 12, 1});
  box->SetOpacity(100);
  boxes->AddDrawing(box.get(), {8, 0}, {1, 0}, {0, 1});
  boxes->Composite();
  const uint8_t* g = boxes->Surface->Row(0);
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[3 * 19], 255);
  // Column 10 samples at 10.5 - 8 = 2.5, within the measured 0 to 4, so it must lie strictly
  // between the end colours.
  EXPECT_GT(g[3 * 10], 0);
  EXPECT_LT(g[3 * 10], 255);
}

TEST(Affinn, CeilToIntAndOpacityTables) {
  // CeilToInt truncates and adds one to any number with a fraction, so it is no true ceiling below
  // zero: -1.5 gives 0 and -0.25 gives 1. Values out of range stop at the integer limits and NaN
  // gives 0.
  struct { float x; int32_t want; } ceils[] = {
      {2.5f, 3}, {-1.5f, 0}, {3.0f, 3}, {-3.0f, -3}, {0.0f, 0}, {-0.25f, 1},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN},
      {std::numeric_limits<float>::infinity(), INT32_MAX}};
  for (const auto& c : ceils) EXPECT_EQ(CeilToInt(c.x), c.want) << c.x;
  struct { float pct; int32_t want; } opac[] = {{100, 255}, {50, 127}, {40, 102}, {0, 0}, {150, 255}, {-20, 0},
                                                {1e30f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : opac) {
    TOwned<TAffinn> d = MakeOwned<TAffinn>();
    d->SetOpacity(c.pct);
    EXPECT_EQ(d->Opacity, c.want) << c.pct;
  }
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  d->SetOpacity(40);
  // Cleared by hand so that the next call can show that setting the same opacity again does not
  // raise the flag.
  d->Modified = false;
  d->SetOpacity(40);
  EXPECT_FALSE(d->Modified);
  d->SetOpacity(0);
  EXPECT_TRUE(d->Modified);
  EXPECT_TRUE(d->Vanished);
}

namespace {

// A surface with no marked cells. Attaching a bitmap leaves every cell changed, so without
// ClearCells the Changed set would not show what the drawings themselves mark.
struct TLayerFixture {
  TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(new TGdiEffSurface());
  TLayerFixture() {
    layer->Surface->AttachDIB(NewDib(kW, kH, 24));
    layer->Surface->ClearCells();
  }
  TGdiEffSurface& S() { return *layer->Surface; }
  std::set<std::pair<int, int>> Changed() {
    std::set<std::pair<int, int>> out;
    for (int c = 0; c < S().CellColumns(); ++c)
      for (int r = 0; r < S().CellRows(); ++r)
        if (S().Cells[size_t(c)][size_t(r)].Changed) out.insert({c, r});
    return out;
  }
};

// Without alpha this is an opaque 23 by 17 picture with nearest sampling. The caller owns it and
// must keep it alive while the layer uses it.
TOwned<TAffinn> Picture(bool alpha = false) {
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  d->SetSource(NewSource(kSW, kSH, alpha, 3));
  d->SetMode(false, false);
  d->SetOpacity(100);
  return d;
}

// Both ends are included, so Block(0, 3, 0, 2) holds 12 cells.
std::set<std::pair<int, int>> Block(int c0, int c1, int r0, int r1) {
  std::set<std::pair<int, int>> out;
  for (int c = c0; c <= c1; ++c)
    for (int r = r0; r <= r1; ++r) out.insert({c, r});
  return out;
}

}  // namespace

TEST(AffinnType, UnchangedDrawingMarksAndPaintsNothing) {
  TLayerFixture f;
  TOwned<TAffinn> d = Picture();
  f.layer->AddDrawing(d.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  EXPECT_EQ(f.Changed(), Block(0, 3, 0, 2));
  f.layer->NextFrame();
  // Fresh noise replaces the painted picture, so any repainting in the second frame would show up
  // in the byte comparison.
  FillTarget(f.S(), 1);
  const std::vector<uint8_t> before = Pixels(f.S());
  f.layer->AddDrawing(d.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  EXPECT_FALSE(f.layer->ListChanged);
  EXPECT_TRUE(f.Changed().empty());
  EXPECT_EQ(Pixels(f.S()), before);
}

TEST(AffinnType, RemovedMovedAndVanishedDrawingsMarkTheirAreas) {
  TLayerFixture f;
  TOwned<TAffinn> a = Picture(), b = Picture();
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});    // cells 0..3 x 0..2
  f.layer->AddDrawing(b.get(), {40, 30}, {1, 0}, {0, 1});  // x 39.5..62.5, y 29.5..46.5: cells 4..7 x 3..5
  f.layer->Composite();
  f.layer->NextFrame();
  // b is removed: exactly its last outer extent is marked (a keeps its index: unchanged).
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  EXPECT_TRUE(f.layer->ListChanged);
  EXPECT_EQ(f.Changed(), Block(4, 7, 3, 5));
  f.layer->NextFrame();
  // a drawing that takes another's index is redrawn.
  f.layer->AddDrawing(b.get(), {40, 30}, {1, 0}, {0, 1});
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  // Swapping the order changes both indices, so both drawings count as modified although neither
  // moved.
  EXPECT_TRUE(a->Modified && b->Modified);
  f.layer->NextFrame();
  // b moves: old and new areas.
  f.layer->AddDrawing(b.get(), {41, 30}, {1, 0}, {0, 1});
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  // The old extent starts at x 39.5 in cell column 4, the new one at 40.5 in column 5; column 4 is
  // expected because the old area is marked too. The other drawing kept its index and marks
  // nothing.
  EXPECT_EQ(f.Changed(), Block(4, 7, 3, 5));
  f.layer->NextFrame();
  // b fades from 40 % to 0: vanished, marked, and restored by the composite hook.
  b->SetOpacity(40);
  f.layer->AddDrawing(b.get(), {41, 30}, {1, 0}, {0, 1});
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  f.layer->NextFrame();
  b->SetOpacity(0);
  EXPECT_TRUE(b->Vanished);
  // Stands in for a background: it paints the changed cells white. The min calls cut the last
  // column to 5 pixels and the last row to 5 lines; without them the writes would run past the
  // surface.
  f.layer->OnComposite = [](TAffinnType& l) {
    TGdiEffSurface& s = *l.Surface;
    for (int c = 0; c < s.CellColumns(); ++c)
      for (int r = 0; r < s.CellRows(); ++r)
        if (s.Cells[size_t(c)][size_t(r)].Changed)
          for (int y = 8 * r; y < std::min(8 * r + 8, s.Height); ++y)
            std::memset(s.Row(y) + 24 * c, 255, size_t(std::min(8, s.Width - 8 * c)) * 3);
  };
  f.layer->AddDrawing(b.get(), {41, 30}, {1, 0}, {0, 1});
  f.layer->AddDrawing(a.get(), {3, 2}, {1, 0}, {0, 1});
  f.layer->Composite();
  // The drawing was already at x 41 in the previous frame, so its extent starts at 40.5 and cell
  // column 4 is no longer included.
  EXPECT_EQ(f.Changed(), Block(5, 7, 3, 5));
  for (int y = 29; y < kH; ++y)
    for (int x = 40; x < kW; ++x) ASSERT_EQ(f.S().Row(y)[3 * x], 255) << x << "," << y;
}

TEST(AffinnType, OpaqueCoverSetsFillAndHidesTheDrawingsBelow) {
  TLayerFixture f;
  // Undoes the fixture's clearing, so that every cell takes part in this composite.
  f.S().MarkAllChanged();
  TOwned<TAffinn> below = MakeOwned<TAffinn>();
  below->IsBox = true;
  below->SetSourceRect(RECT{0, 0, 100, 100});
  below->SetGradient(TBGRAColour{0, 0, 255, 255}, TBGRAColour{0, 0, 255, 255}, TFloatPoint{0, 0});
  below->SetOpacity(100);
  TOwned<TAffinn> cover = Picture();
  f.layer->AddDrawing(below.get(), {-10, -10}, {1, 0}, {0, 1});
  f.layer->AddDrawing(cover.get(), {-10, -10}, {4, 0}, {0, 4});  // 92 x 68 over 61 x 45
  f.layer->Composite();
  int filled = 0;
  for (int c = 0; c < f.S().CellColumns(); ++c)
    for (int r = 0; r < f.S().CellRows(); ++r) {
      const TEffCell& cell = f.S().Cells[size_t(c)][size_t(r)];
      filled += cell.Fill == 1;
    }
  EXPECT_EQ(filled, f.S().CellColumns() * f.S().CellRows());
  // Repaint the lower drawing alone: the covered cells stay untouched.
  for (auto& col : f.S().Cells)
    for (TEffCell& cell : col) cell.Changed = true;
  // Every cell was just marked as changed again, so if the lower box paints nothing, that comes
  // from the cover recorded in the cells and not from missing marks.
  FillTarget(f.S(), 2);
  const std::vector<uint8_t> before = Pixels(f.S());
  below->PaintCells(0);
  EXPECT_EQ(Pixels(f.S()), before);
}

TEST(Affinn, DegenerateAndNonFiniteFramesPaintNothing) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { const char* name; TFloatPoint o, u, v; } cases[] = {
      {"parallel", {3, 2}, {1, 2}, {2, 4}},
      {"zero axes", {3, 2}, {0, 0}, {0, 0}},
      {"nan origin", {nan, 2}, {1, 0}, {0, 1}},
      {"infinite axis", {3, 2}, {inf, 0}, {0, 1}},
      {"far away", {3e38f, -3e38f}, {1e30f, 0}, {0, 1e30f}},
      {"huge scale", {-1e9f, -1e9f}, {1e8f, 1}, {1, 1e8f}},
  };
  for (const auto& c : cases) {
    TLayerFixture f;
    FillTarget(f.S(), 4);
    const std::vector<uint8_t> before = Pixels(f.S());
    TOwned<TAffinn> d = Picture();
    d->SetMode(true, false);
    f.layer->AddDrawing(d.get(), c.o, c.u, c.v);
    f.layer->Composite();
    if (std::string(c.name) == "zero axes") {
      // An axis of zero length is replaced by a tiny one instead of staying zero; the picture must
      // still leave no trace.
      EXPECT_EQ(d->AxisU.x, 1e-7f);
      EXPECT_EQ(d->AxisV.y, 1e-7f);
    }
    // This picture spans from -1e9 to about 1.3e9 and so really covers the target. Its pixels may
    // change, and the case only has to run to the end.
    if (std::string(c.name) == "huge scale") continue;  // covers the surface: only no fault
    if (std::string(c.name) != "far away") {
      // A left end of -1 marks a band without columns. The far-away frame is left out of this
      // check and judged by its pixels alone.
      for (const TBlockString& b : d->Bands) EXPECT_EQ(b.OuterLeft, -1.0) << c.name;
    }
    EXPECT_EQ(Pixels(f.S()), before) << c.name;
  }
}

TEST(Affinn, SourcesTooWideForSixteenBitPositionsPaintNothing) {
  // The whole part of a position is a signed 16-bit number, so 32767 is the largest right end it
  // can hold; 32768 would wrap to a negative column.
  for (int32_t width : {32767, 32768}) {
    TLayerFixture f;
    FillTarget(f.S(), 5);
    const std::vector<uint8_t> before = Pixels(f.S());
    TOwned<TAffinn> d = MakeOwned<TAffinn>();
    TFastDIB* src = NewDib(width, 1, 24);
    std::memset(src->ScanLine(0), 200, size_t(width) * 3);
    d->SetSource(src);
    d->SetMode(true, false);
    d->SetOpacity(100);
    // The picture's right end on the surface: u reaches the last columns of the source.
    f.layer->AddDrawing(d.get(), {float(40 - width), 0}, {1, 0}, {0, 40});
    f.layer->Composite();
    // Expects a change for width 32767 and none for 32768. The first half matters as well: it
    // shows that the limit does not reject a width that still fits.
    EXPECT_EQ(Pixels(f.S()) == before, width > 32767) << width;
  }
}

TEST(Affinn, EdgeStripsRepeatTheBorderPixels) {
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  TFastDIB* src = NewDib(3, 2, 24);
  for (int line = 0; line < 2; ++line)
    for (int x = 0; x < 3; ++x) std::memset(src->ScanLine(line) + 3 * x, 10 * (line + 1) + x, 3);
  d->SetSource(src);
  d->BuildEdgeStrips24();
  ASSERT_TRUE(d->EdgeStrips[0] && d->EdgeStrips[3]);
  // Returns the first colour byte and the alpha. Strips use 4 bytes per pixel even though the
  // source has 3.
  auto px = [](TAffinn* s, int line, int x) {
    const uint8_t* p = s->Source->ScanLine(line) + 4 * x;
    return std::vector<int>{p[0], p[3]};
  };
  TAffinn* left = d->EdgeStrips[0];
  EXPECT_EQ(left->Source->Width, 2);
  EXPECT_EQ(left->Source->AbsHeight, 4);
  EXPECT_TRUE(left->HasAlpha);
  EXPECT_EQ(px(left, 0, 1), (std::vector<int>{0, 0}));
  // The outer pixel repeats the border colour with alpha 0, next to the same colour with alpha
  // 255. Interpolating between them fades the alpha while the colour stays the same.
  EXPECT_EQ(px(left, 1, 0), (std::vector<int>{10, 0}));
  EXPECT_EQ(px(left, 1, 1), (std::vector<int>{10, 255}));
  EXPECT_EQ(px(left, 2, 1), (std::vector<int>{20, 255}));
  // The right strip mirrors the left one: the opaque pixel comes first and the transparent one
  // lies outside.
  EXPECT_EQ(px(d->EdgeStrips[1], 2, 0), (std::vector<int>{22, 255}));
  EXPECT_EQ(px(d->EdgeStrips[1], 2, 1), (std::vector<int>{22, 0}));
  TAffinn* top = d->EdgeStrips[2];
  EXPECT_EQ(top->Source->Width, 2);
  EXPECT_EQ(top->Source->AbsHeight, 2);
  EXPECT_EQ(px(top, 0, 1), (std::vector<int>{21, 255}));
  EXPECT_EQ(px(top, 1, 1), (std::vector<int>{21, 0}));
  EXPECT_EQ(px(d->EdgeStrips[3], 1, 0), (std::vector<int>{10, 255}));
  EXPECT_EQ(px(d->EdgeStrips[3], 0, 0), (std::vector<int>{10, 0}));
}

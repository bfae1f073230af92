/*
 * Checks a drawer that paints a bitmap through an affine frame with bilinear sampling. Control
 * runs in three steps: SetSource takes the picture, Prepare sorts the target area into bands of
 * marked cells for a given origin and two axis vectors, and Draw paints those cells. Exact frames
 * are compared byte for byte, and general ones against a slow double precision reference. Other
 * tests check that an undrawable frame leaves the drawer not ready and the target unchanged, that
 * alpha blends with known rounding, and that broken preconditions raise EAbort.
 */
#include "ZoDir/Graphics/SysBilinearDrawer.h"

#include "ZoDir/Graphics/SysPixelFormat.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills a bitmap with repeatable noise: the seed is fixed, so a failing pixel can be reproduced.
// The top byte is taken because the low bits of such a generator repeat after short cycles. In
// four-byte formats every fourth byte is the alpha argument instead of noise, and its default of
// 255 makes blending equal to copying.
TOwned<TSysBitmap> Noise(int w, int h, TCommonPixelFormat* format, uint8_t alpha = 255) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, format));
  uint32_t seed = 777;
  const int bpp = format->BytesPerPixel;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * bpp; ++i) {
      seed = seed * 1103515245u + 12345u;
      b->ScanLine(y)[i] = (bpp == 4 && i % 4 == 3) ? alpha : uint8_t(seed >> 24);
    }
  return b;
}

TOwned<TSysBitmap> Filled(int w, int h, uint8_t value) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, pfR8G8B8));
  for (int y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), 3 * w, value);
  return b;
}

// Steps by the bitmap's own pixel size and drops any fourth byte, so 24-bit targets and 32-bit
// sources can be compared directly.
TFColor At24(TSysBitmap* b, int x, int y) {
  const uint8_t* p = b->ScanLine(y) + b->PixelFormat->BytesPerPixel * x;
  return TFColor{p[0], p[1], p[2]};
}

// Reads just the first CellCount entries of each of the BandCount lines, as these counts, not the
// container sizes, say what is in use.
int CountKind(const TAffineDrawer& d, int32_t kind) {
  int n = 0;
  for (int32_t b = 0; b < d.Markers().BandCount; ++b) {
    const TMarkerLine& line = d.Markers().Lines[size_t(b)];
    for (int32_t i = 0; i < line.CellCount; ++i) n += line.Cells[size_t(i)].Kind == kind;
  }
  return n;
}

// Runs the whole sequence in its constructor. SetSource must come before Prepare, since a new
// source drops prepared cells. The clip equals the target size, and Drawer is kept so that tests
// can inspect its state and markers afterwards.
struct TDraw {
  TOwned<TBilinearDrawer> Drawer = MakeOwned<TBilinearDrawer>(8, 8);
  TOwned<TSysBitmap> Target;
  TDraw(TSysBitmap* source, int tw, int th, TFloatPoint origin, TFloatPoint u, TFloatPoint v, uint8_t fill = 7)
      : Target(Filled(tw, th, fill)) {
    Drawer->SetSource(source, false);
    Drawer->Prepare(RECT{0, 0, tw, th}, origin, u, v);
    Drawer->Draw(Target.get());
  }
};

}  // namespace

// Identity and mirror frames reproduce the pixels exactly: the samples fall on pixel centres.
TEST(BilinearDrawer, IdentityAndMirrorAreExact) {
  struct TCase {
    const char* what;
    TCommonPixelFormat* format;
    bool mirror;
  };
  for (const TCase& c : {TCase{"identity 24", pfR8G8B8, false}, TCase{"identity 32", pfA8R8G8B8, false},
                         TCase{"mirror 24", pfR8G8B8, true}, TCase{"mirror 32", pfA8R8G8B8, true}}) {
    const int w = 37, h = 21;
    TOwned<TSysBitmap> src = Noise(w, h, c.format);
    // The target is 5 pixels larger each way, to catch drawing past the picture. For the mirror,
    // the origin sits on the right edge and the first axis points left, so target column 0 shows
    // source column 36.
    TDraw d(src.get(), w + 5, h + 5, c.mirror ? TFloatPoint{float(w), 0} : TFloatPoint{0, 0},
            TFloatPoint{c.mirror ? -1.0f : 1.0f, 0}, TFloatPoint{0, 1});
    ASSERT_TRUE(d.Drawer->Ready()) << c.what;
    for (int y = 0; y < h + 5; ++y)
      for (int x = 0; x < w + 5; ++x) {
        const TFColor want = x < w && y < h ? At24(src.get(), c.mirror ? w - 1 - x : x, y) : TFColor{7, 7, 7};
        ASSERT_EQ(At24(d.Target.get(), x, y), want) << c.what << " at " << x << "," << y;
      }
    // A mirrored frame must be exact without inner cells. For the identity, the format decides the
    // kind: 24-bit sources get opaque inner cells, and 32-bit ones the ordinary kind even when
    // every alpha is 255.
    if (c.mirror) {
      EXPECT_EQ(CountKind(*d.Drawer, ckInnerCell) + CountKind(*d.Drawer, ckOpaqueInnerCell), 0) << c.what;
    } else {
      EXPECT_GT(CountKind(*d.Drawer, c.format == pfR8G8B8 ? ckOpaqueInnerCell : ckInnerCell), 0) << c.what;
    }
  }
}

// Rotated, scaled, sheared and turned pictures against a per-pixel reference in double
// precision: every pixel whose nearest source pixel lies inside is drawn (no cell missed),
// within one level of the exact bilinear value; the others keep the background.
TEST(BilinearDrawer, TransformedPicturesMatchReference) {
  struct TCase {
    const char* what;
    double degrees, sx, sy, shear;
    TFloatPoint origin;
  };
  for (const TCase& c : {TCase{"30 degrees, 1.3", 30, 1.3, 1.3, 0, {35.25f, -3.5f}},
                         TCase{"45 degrees, 0.7", 45, 0.7, 0.7, 0, {40.5f, 2.125f}},
                         TCase{"180 degrees", 180, 1.5, 1.5, 0, {85.75f, 70.3f}},
                         TCase{"enlarged 7.3", -12, 7.3, 7.3, 0, {-60.6f, -90.2f}},
                         TCase{"reduced 0.13", 75, 0.13, 0.13, 0, {20.5f, 10.5f}},
                         TCase{"sheared", 0, 1.1, 0.9, 0.6, {3.3f, 4.4f}}})
    for (TCommonPixelFormat* format : {pfR8G8B8, pfA8R8G8B8}) {
      const int w = 53, h = 41, tw = 90, th = 80;
      TOwned<TSysBitmap> src = Noise(w, h, format);
      const double a = c.degrees * M_PI / 180;
      // The vectors u and v are the target steps for one source pixel to the right and one down.
      // The shear is added to v's x alone, so rows slide sideways.
      const TFloatPoint u{float(c.sx * std::cos(a)), float(c.sx * std::sin(a))};
      const TFloatPoint v{float(-c.sy * std::sin(a) + c.shear), float(c.sy * std::cos(a))};
      TDraw d(src.get(), tw, th, c.origin, u, v);
      ASSERT_TRUE(d.Drawer->Ready()) << c.what;
      const double det = double(u.x) * v.y - double(v.x) * u.y;
      const int bpp = format->BytesPerPixel;
      int drawn = 0;
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
          const double dx = x + 0.5 - c.origin.x, dy = y + 0.5 - c.origin.y;
          // Inverts the frame to find the source position of the target pixel's centre. The final
          // 0.5 moves from pixel corners to pixel centres: with an identity frame, target pixel 0
          // gives 0.5 - 0.5 = 0, exactly on source pixel 0.
          const double lx = (dx * v.y - dy * v.x) / det - 0.5, ly = (dy * u.x - dx * u.y) / det - 0.5;
          const double nx = lx + 0.5, ny = ly + 0.5;
          // This close to the outline, float and double arithmetic may disagree on which side a
          // pixel lies, so it is not judged.
          const bool nearEdge = std::fabs(nx) < 1e-3 || std::fabs(ny) < 1e-3 || std::fabs(nx - w) < 1e-3 ||
                                std::fabs(ny - h) < 1e-3;
          if (nearEdge) continue;
          const TFColor got = At24(d.Target.get(), x, y);
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
            ASSERT_EQ(got, (TFColor{7, 7, 7})) << c.what << " at " << x << "," << y;
            continue;
          }
          // Counted so that a frame lying wholly outside the target cannot pass without comparing
          // a pixel.
          ++drawn;
          const int x0 = int(std::floor(lx)), y0 = int(std::floor(ly));
          const double fx = lx - x0, fy = ly - y0;
          auto px = [&](int xx, int yy, int k) {
            // The neighbours of an outline pixel can be column -1 or w, so the edge pixels are
            // repeated outwards, as the drawer is expected to do.
            return double(src->ScanLine(std::clamp(yy, 0, h - 1))[bpp * std::clamp(xx, 0, w - 1) + k]);
          };
          for (int k = 0; k < 3; ++k) {
            const double want = px(x0, y0, k) * (1 - fx) * (1 - fy) + px(x0 + 1, y0, k) * fx * (1 - fy) +
                                px(x0, y0 + 1, k) * (1 - fx) * fy + px(x0 + 1, y0 + 1, k) * fx * fy;
            const uint8_t g = k == 0 ? got.b : k == 1 ? got.g : got.r;
            // The reference keeps its fraction while the drawn byte is whole, so the tolerance is
            // one level plus half a level for rounding.
            ASSERT_NEAR(g, want, 1.5) << c.what << " at " << x << "," << y << " channel " << k;
          }
        }
      EXPECT_GT(drawn, 0) << c.what;
    }
  // Inner cells are used where the picture covers whole cells.
  TOwned<TSysBitmap> src = Noise(53, 41, pfR8G8B8);
  // These axes are 30 degrees at scale 1.3, rounded: 1.3*cos 30 = 1.13 and 1.3*sin 30 = 0.65.
  TDraw d(src.get(), 90, 80, {35.25f, -3.5f}, {1.13f, 0.65f}, {-0.65f, 1.13f});
  EXPECT_GT(CountKind(*d.Drawer, ckEdgeCell), 0);
  EXPECT_GT(CountKind(*d.Drawer, ckOpaqueInnerCell), 0);
}

// Frames the drawer cannot draw leave it not ready and the target untouched.
TEST(BilinearDrawer, UndrawableFramesLeaveTargetUntouched) {
  TOwned<TSysBitmap> small = Noise(20, 10, pfR8G8B8);
  TOwned<TSysBitmap> wide = Noise(40000, 2, pfR8G8B8);
  struct TCase {
    const char* what;
    TSysBitmap* source;
    TFloatPoint origin, u, v;
    RECT clip;
  };
  // Parallel axes give the determinant 1*2 - 2*1 = 0, so the frame has no inverse. The huge axes
  // are finite floats whose product is beyond float range. With origin -39000, target column 0
  // shows source column 39,000.
  for (const TCase& c : {
           TCase{"parallel axes", small.get(), {0, 0}, {1, 1}, {2, 2}, {0, 0, 30, 20}},
           TCase{"zero axes", small.get(), {0, 0}, {0, 0}, {0, 0}, {0, 0, 30, 20}},
           TCase{"outside the clip", small.get(), {100, 100}, {1, 0}, {0, 1}, {0, 0, 30, 20}},
           TCase{"not finite", small.get(), {0, 0}, {INFINITY, 0}, {0, 1}, {0, 0, 30, 20}},
           TCase{"huge axes", small.get(), {0, 0}, {3e38f, 0}, {0, 3e38f}, {0, 0, 30, 20}},
           // samples of columns past 32,767 do not fit 16.16
           TCase{"samples past 32,767", wide.get(), {-39000, 0}, {1, 0}, {0, 1}, {0, 0, 30, 20}},
       }) {
    TOwned<TBilinearDrawer> drawer = MakeOwned<TBilinearDrawer>(8, 8);
    drawer->SetSource(c.source, false);
    drawer->Prepare(c.clip, c.origin, c.u, c.v);
    EXPECT_FALSE(drawer->Ready()) << c.what;
    TOwned<TSysBitmap> target = Filled(30, 20, 7);
    // Draw is called although the drawer is not ready, and must then do nothing instead of
    // failing.
    drawer->Draw(target.get());
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(At24(target.get(), x, y), (TFColor{7, 7, 7})) << c.what;
  }
  // The wide picture's left columns fit and draw.
  TDraw left(wide.get(), 30, 2, {0, 0}, {1, 0}, {0, 1});
  ASSERT_TRUE(left.Drawer->Ready());
  EXPECT_EQ(At24(left.Target.get(), 29, 1), At24(wide.get(), 29, 1));
  // A new source drops the prepared cells.
  TOwned<TBilinearDrawer> drawer = MakeOwned<TBilinearDrawer>(8, 8);
  drawer->SetSource(small.get(), false);
  drawer->Prepare(RECT{0, 0, 30, 20}, {0, 0}, {1, 0}, {0, 1});
  EXPECT_TRUE(drawer->Ready());
  // Passing nullptr removes the source: the call returns false, and both the ready state and the
  // bands from the earlier Prepare are gone.
  EXPECT_FALSE(drawer->SetSource(nullptr, false));
  EXPECT_FALSE(drawer->Ready());
  EXPECT_EQ(drawer->Markers().BandCount, 0);
}

// A 32-bit source blends by its interpolated alpha: 0 leaves the target, 255 copies the colour,
// 128 moves half way (rounding down).
TEST(BilinearDrawer, AlphaBlending) {
  struct TCase {
    uint8_t alpha;
    uint8_t want;  // of a target 100 under a source channel 200
  };
  // Alpha 128 gives 100 + 100*128/256 = 150, and alpha 1 adds 0.39, which rounds down to nothing.
  // Alpha 255 must count as full, since 100*255/256 would stop at 199.
  for (const TCase& c : {TCase{0, 100}, TCase{255, 200}, TCase{128, 150}, TCase{1, 100}}) {
    TOwned<TSysBitmap> src(CreateSysBitmap(10, 10, pfA8R8G8B8));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) src->Row32(y)[x] = TFColorA{200, 200, 200, c.alpha};
    TDraw d(src.get(), 10, 10, {0, 0}, {1, 0}, {0, 1}, 100);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(At24(d.Target.get(), x, y), (TFColor{c.want, c.want, c.want})) << int(c.alpha) << " " << x << "," << y;
  }
}

TEST(BilinearDrawer, PreconditionsAssert) {
  TDebugCapture capture;
  TOwned<TBilinearDrawer> drawer = MakeOwned<TBilinearDrawer>(8, 8);
  TOwned<TSysBitmap> grey(CreateSysBitmap(4, 4, pfA8));
  EXPECT_THROW(drawer->SetSource(grey.get(), false), EAbort);
  EXPECT_NE(capture.Lines().back().find("Unsupported PixelFormat"), std::string::npos);
  TOwned<TSysBitmap> src = Noise(20, 10, pfR8G8B8);
  drawer->SetSource(src.get(), false);
  // The clip must not start left of the target, so -1 raises before any cells are prepared.
  EXPECT_THROW(drawer->Prepare(RECT{-1, 0, 10, 10}, {0, 0}, {1, 0}, {0, 1}), EAbort);
  drawer->Prepare(RECT{0, 0, 20, 10}, {0, 0}, {1, 0}, {0, 1});
  TOwned<TSysBitmap> small = Filled(10, 10, 0);
  // The prepared clip is 20 pixels wide, so a target of width 10 must be refused before a row is
  // written past its end.
  EXPECT_THROW(drawer->Draw(small.get()), EAbort);
}

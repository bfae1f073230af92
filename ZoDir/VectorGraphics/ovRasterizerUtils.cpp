/*
 * Turns paths into painted pixels. FlattenPath walks the elements, maps their points through a
 * callback and feeds a TOutline, passing lines straight on and halving curves into short edges.
 * DrawPath then has the rasterizer scan that outline, and the finished rows come back through
 * PaintRow, which puts the paint colour into the bitmap. One outline and one rasterizer serve
 * every DrawPath of a helper, while the bitmap is held only from BeginPaint to EndPaint.
 */
#include "ZoDir/VectorGraphics/ovRasterizerUtils.h"

#include "ZoDir/Graphics/ovPixelFormat.h"

#include <cmath>

namespace {

// Deep enough for any curve that fits a bitmap (2^16 pieces); rounding the mid parameter to
// single precision alone would allow millions of pieces for a huge curve.
constexpr int kMaxFlattenDepth = 16;

using LD = long double;

TFloatPoint Quad(const TFloatPoint* p, float tf) {
  const LD t = tf, u = 1.0L - t;
  return TFloatPoint{float(u * u * p[0].x + 2.0L * t * u * p[1].x + t * t * p[2].x),
                     float(u * u * p[0].y + 2.0L * t * u * p[1].y + t * t * p[2].y)};
}

TFloatPoint Cubic(const TFloatPoint* p, float tf) {
  const LD t = tf, u = 1.0L - t;
  const LD a = u * u * u, b = 3.0L * t * u * u, c = 3.0L * t * t * u, d = t * t * t;
  return TFloatPoint{float(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x),
                     float(a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y)};
}

// Handles the curve piece from parameter b (point pb) to a (point pa). Only the end point pa is
// ever added, so pb must already be the outline's last point, and the first half must be flattened
// before the second to keep the edges in contour order.
template <TFloatPoint (*Eval)(const TFloatPoint*, float)>
void Flatten(TOutline& outline, const TFloatPoint* p, float b, const TFloatPoint& pb, float a, const TFloatPoint& pa,
             int depth) {
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y;
  // A chord from (0, 0) to (3, 0) is still halved, since 3 is not below 2; one to (1.5, 1.5)
  // becomes an edge. The finite test stops pieces with an infinite or NaN end at once; they would
  // otherwise fail the length test at each level and run to the depth limit.
  if (a - b <= 0.0f || (std::fabs(dx) < 2.0 && std::fabs(dy) < 2.0) || depth >= kMaxFlattenDepth ||
      !std::isfinite(dx) || !std::isfinite(dy)) {
    outline.AddPoint(pa);
    return;
  }
  const float m = float((double(a) + double(b)) / 2.0);
  const TFloatPoint pm = Eval(p, m);
  Flatten<Eval>(outline, p, b, pb, m, pm, depth + 1);
  Flatten<Eval>(outline, p, m, pm, a, pa, depth + 1);
}

}  // namespace

TFloatPoint QuadraticBezier(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2, float t) {
  const TFloatPoint p[3] = {p0, p1, p2};
  return Quad(p, t);
}

TFloatPoint CubicBezier(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2, const TFloatPoint& p3,
                        float t) {
  const TFloatPoint p[4] = {p0, p1, p2, p3};
  return Cubic(p, t);
}

// The curve ends at its end points exactly (the formula gives them for finite values only).
void FlattenQuadratic(TOutline& outline, const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2) {
  const TFloatPoint p[3] = {p0, p1, p2};
  Flatten<Quad>(outline, p, 0.0f, p0, 1.0f, p2, 0);
}

void FlattenCubic(TOutline& outline, const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2,
                  const TFloatPoint& p3) {
  const TFloatPoint p[4] = {p0, p1, p2, p3};
  Flatten<Cubic>(outline, p, 0.0f, p0, 1.0f, p3, 0);
}

// When this answers false, the elements before the bad one are already in the outline, so the
// caller must not rasterize it. A path without elements is valid and adds nothing.
bool FlattenPath(const TPath& path, TOutline& outline, const TPathTransform& transform) {
  // Limits count to 0 .. elements.size(), since the two are independent fields and the loop below
  // trusts count for its indexing.
  const int32_t count = std::min<int64_t>(path.count, int64_t(path.elements.size())) > 0
                            ? int32_t(std::min<int64_t>(path.count, int64_t(path.elements.size())))
                            : 0;
  const TPathElement* el = path.elements.data();
  // Points are mapped before flattening, so the 2-pixel chord limit is measured in output pixels
  // and a magnified curve gets more edges.
  auto map = [&](int32_t i) {
    TFloatPoint out;
    transform.Code(transform.Data, TFloatPoint{el[i].x, el[i].y}, out);
    return out;
  };
  // True at the start and after each close. A move is also accepted while a contour is open.
  bool expectMove = true;
  TFloatPoint current;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t cmd = el[i].command;
    if (expectMove) {
      if (cmd != pcMoveTo) return false;
      expectMove = false;
    }
    switch (cmd) {
      case pcMoveTo:
        current = map(i);
        outline.MoveTo(current);
        break;
      case pcLineTo:
        current = map(i);
        outline.AddPoint(current);
        break;
      case pcQuadratic: {
        // The control point and the end point must both exist: with count 5 and i 4 only one
        // element is left. The commands stored in the following elements are not looked at.
        if (count - i < 2) return false;
        const TFloatPoint c1 = map(i), e = map(i + 1);
        FlattenQuadratic(outline, current, c1, e);
        current = e;
        i += 1;
        break;
      }
      case pcCubic: {
        if (count - i < 3) return false;
        const TFloatPoint c1 = map(i), c2 = map(i + 1), e = map(i + 2);
        FlattenCubic(outline, current, c1, c2, e);
        current = e;
        // Skips the second control point and the end point; the loop's own step passes the first.
        i += 2;
        break;
      }
      // Adds no edge itself. The line back to the start comes from the outline's MoveTo when the
      // next contour begins.
      case pcClose:
        expectMove = true;
        current = map(i);
        break;
      default:
        // Stored outlines come from files: an unknown command makes the path malformed.
        return false;
    }
  }
  return true;
}

// ---- TRasterHelper ---------------------------------------------------------------------------

namespace {
void IdentityTransform(void*, TRasterHelper*, const TFloatPoint& source, TFloatPoint& out) { out = source; }

// Joins two callback shapes: FlattenPath calls with data only, while the helper's Transform also
// wants the helper. It lives on DrawPath's stack and is needed only during the FlattenPath call.
struct TPathAdapter {
  TRasterHelper* helper;
  static void Map(void* data, const TFloatPoint& source, TFloatPoint& out) {
    TRasterHelper* h = static_cast<TPathAdapter*>(data)->helper;
    h->Transform.Code(h->Transform.Data, h, source, out);
  }
};
}  // namespace

TRasterHelper::TRasterHelper() : FRasterizer(MakeOwned<TRasterizer>()), FOutline(MakeOwned<TOutline>()) {
  Transform.Code = &IdentityTransform;
  // The outline keeps a plain pointer to this helper, which PaintRow casts back to reach the
  // bitmap and the colour.
  FOutline->RowPainter = TRowPainter{&TRasterHelper::PaintRow, this};
}

void TRasterHelper::BeforeDestruction() {
  if (FBitmap) AssertFailed("Previous TRasterHelper.BeginPaint not Closed", ModulePathOf(__FILE__), 136);
}

void TRasterHelper::Dispose() {
  FRasterizer.reset();
  FOutline.reset();
  TCommonObject::Dispose();
}

// Keeps red, green and blue and clears alpha: the colour 0xFF336699 gives the background
// 0x00336699.
void TRasterHelper::BeginPaint(int32_t width, int32_t height) { BeginPaint(width, height, Color & 0xFFFFFFu); }

void TRasterHelper::BeginPaint(int32_t width, int32_t height, TColor32 background) {
  if (FBitmap) AssertFailed("Previous TRasterHelper.BeginPaint not Closed", ModulePathOf(__FILE__), 150);
  if (width <= 0 || height <= 0) AssertFailed("TRasterHelper.BeginPaint: W or H = 0", ModulePathOf(__FILE__), 154);
  FBitmap = new TDirectBitmap(width, height, pfA8R8G8B8);
  if (background != 0) FBitmap->FillRect(RECT{0, 0, width, height}, background);
}

TDirectBitmap* TRasterHelper::EndPaint() {
  if (!FBitmap) AssertFailed("No Previous Call of TRasterHelper.BeginPaint", ModulePathOf(__FILE__), 167);
  TDirectBitmap* b = FBitmap;
  // Giving up the pointer passes ownership to the caller and lets the next BeginPaint and the
  // check in BeforeDestruction succeed.
  FBitmap = nullptr;
  return b;
}

// Can be called several times between BeginPaint and EndPaint; each call starts from an empty
// outline and paints over what the bitmap already holds.
bool TRasterHelper::DrawPath(const TPath& path, bool evenOdd) {
  if (!Transform.Code) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 247);
  if (!FBitmap) AssertFailed("No Previous Call of TRasterHelper.BeginPaint", ModulePathOf(__FILE__), 167);
  FOutline->Reset();
  FOutline->EvenOdd = evenOdd;
  TPathAdapter adapter{this};
  if (!FlattenPath(path, *FOutline, TPathTransform{&TPathAdapter::Map, &adapter})) return false;
  FRasterizer->Rasterize(FOutline.get(), FBitmap->Width, FBitmap->Height);
  return true;
}

void TRasterHelper::PaintRow(void* data, TOutline*, int32_t y, const uint16_t* coverage, int32_t last,
                             int32_t first) {
  auto* self = static_cast<TRasterHelper*>(data);
  TFColorA* row = reinterpret_cast<TFColorA*>(self->FBitmap->Row(y));
  const TColor32 c = self->Color;
  const uint32_t alpha = c >> 24;
  // The members are filled in the order blue, green, red, alpha, starting from the lowest byte of
  // the colour.
  const TFColorA opaque{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
  for (int32_t x = first; x <= last; ++x) {
    const uint32_t k = coverage[x];
    // The range first..last may contain columns without coverage; these keep their pixel.
    if (k == 0) continue;
    if (k >= 256) {
      if (alpha == 255)
        row[x] = opaque;  // what the blend gives for an opaque colour
      else
        BlendPixel(row[x], c);
    } else {
      // Scales the colour's alpha by the covered share of 256 samples: k = 128 with alpha 255
      // gives 32640 >> 8 = 127. As k is below 256 here, the result fits a byte.
      BlendPixel(row[x], ReplaceAlpha(uint8_t((k * alpha) >> 8), c));
    }
  }
}

// Glyph outlines: a glyph's unhinted FreeType outline written as the TTPOLYGONHEADER and
// TTPOLYCURVE records of GetGlyphOutlineW, quadratic (native) or cubic (Bezier), through the
// caller's matrix.
#include "Platform/Gdi/GdiTextPrivate.h"

#include "Platform/Win32/Win32Kernel.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

namespace GdiTextImpl {

namespace {

// Writes a FreeType outline as a byte stream of polygon headers and curve records, and measures
// the glyph's box and advance. GlyphOutline gives a TOutlineWriter the matrix and scale, and
// FT_Outline_Decompose then drives it through the callbacks, which pass scaled points to Move,
// Line, Conic or Cubic. The writer appends to one byte vector and fills in counts and lengths
// afterwards, so it remembers offsets, which stay good when the vector grows. Move ends the
// contour before it, but the last contour needs a CloseContour call before the bytes are read.
struct TOutlineWriter {
  double M11, M12, M21, M22, Scale;
  std::vector<uint8_t> Bytes;
  size_t HeaderAt = 0;
  // Zero can mean none because the 16-byte contour header precedes the first record.
  size_t RecordAt = 0;  // 0: no open record
  WORD RecordType = 0;
  bool Native = false;
  double LastX = 0, LastY = 0;  // pixels, untransformed
  bool Open = false;

  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void Put16(uint16_t v) {
    Bytes.push_back(uint8_t(v));
    Bytes.push_back(uint8_t(v >> 8));
  }
  // Rounds to 16.16 fixed point: 1.5 becomes 0x00018000 and -0.5 becomes 0xFFFF8000. The clamp
  // comes first because converting a double outside the int32_t range is undefined.
  static uint32_t Fixed(double v) {
    const double f = std::nearbyint(v * 65536.0);
    const double c = std::clamp(f, -2147483648.0, 2147483647.0);
    return uint32_t(int32_t(c));
  }
  // The matrix is applied only here, on output. Each coordinate goes out low word first, the fract
  // and value order of FIXED, so 1.5 is written as the bytes 00 80 01 00.
  void PutPoint(double x, double y) {
    const double tx = M11 * x + M21 * y;
    const double ty = M12 * x + M22 * y;
    const uint32_t fx = Fixed(tx), fy = Fixed(ty);
    Put16(uint16_t(fx & 0xFFFF));
    Put16(uint16_t(fx >> 16));
    Put16(uint16_t(fy & 0xFFFF));
    Put16(uint16_t(fy >> 16));
  }
  void SetCount(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void CloseRecord() {
    if (!RecordAt) return;
    // After 4 bytes of type and count, a point takes 8 bytes: a 28-byte record holds (28 - 4) / 8
    // = 3 points.
    const size_t points = (Bytes.size() - RecordAt - 4) / 8;
    Bytes[RecordAt + 2] = uint8_t(points);
    Bytes[RecordAt + 3] = uint8_t(points >> 8);
    RecordAt = 0;
  }
  // Continues an open record of the same type or starts a new one. Callers ask once per segment,
  // before its points, so the limit must leave room for a whole cubic: 0xFFEF points plus 3 still
  // fit the 16-bit count.
  void Record(WORD type) {
    // a record holds at most 0xFFFF points; spline records keep whole segments
    if (RecordAt && RecordType == type && (Bytes.size() - RecordAt - 4) / 8 < 0xFFF0) return;
    CloseRecord();
    RecordAt = Bytes.size();
    RecordType = type;
    Put16(type);
    Put16(0);
  }
  void CloseContour() {
    if (!Open) return;
    CloseRecord();
    // The length includes the header itself: one line record of three points gives 16 + 4 + 24 =
    // 44 bytes.
    SetCount(HeaderAt, uint32_t(Bytes.size() - HeaderAt));
    Open = false;
  }
  void Move(double x, double y) {
    CloseContour();
    HeaderAt = Bytes.size();
    Put32(0);
    Put32(TT_POLYGON_TYPE);
    PutPoint(x, y);
    Open = true;
    LastX = x;
    LastY = y;
  }
  void Line(double x, double y) {
    Record(TT_PRIM_LINE);
    PutPoint(x, y);
    LastX = x;
    LastY = y;
  }
  void Conic(double cx, double cy, double x, double y) {
    if (Native) {
      CloseRecord();  // one control point per record keeps the implied points exact
      Record(TT_PRIM_QSPLINE);
      PutPoint(cx, cy);
      PutPoint(x, y);
      CloseRecord();
    } else {
      // the quadratic raised to the cubic with the same curve
      Record(TT_PRIM_CSPLINE);
      // Each cubic control point lies two thirds of the way from an end point to the quadratic
      // one: start 0, control 3, end 6 give 2 and 4. LastX and LastY must still hold the segment's
      // start here.
      PutPoint(LastX + 2.0 / 3.0 * (cx - LastX), LastY + 2.0 / 3.0 * (cy - LastY));
      PutPoint(x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y));
      PutPoint(x, y);
    }
    LastX = x;
    LastY = y;
  }
  void Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    Record(TT_PRIM_CSPLINE);
    PutPoint(c1x, c1y);
    PutPoint(c2x, c2y);
    PutPoint(x, y);
    LastX = x;
    LastY = y;
  }
};

// Returning 0 tells FT_Outline_Decompose to go on; another value would stop it.
int OnMove(const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Move(to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnLine(const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Line(to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Conic(c->x * w->Scale, c->y * w->Scale, to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  const double s = w->Scale;
  w->Cubic(c1->x * s, c1->y * s, c2->x * s, c2->y * s, to->x * s, to->y * s);
  return 0;
}

// The fraction counts upward from a signed whole part, so -0.5 is stored as value -1, fract 32768.
double FixedToDouble(const FIXED& f) { return double(f.value) + double(f.fract) / 65536.0; }

}  // namespace

DWORD GlyphOutline(TGdiFont& font, unsigned gid, UINT kind, GLYPHMETRICS* gm, DWORD size,
                   void* buffer, const MAT2& matrix) {
  const TGlyphData& d = font.Glyph(gid);
  if (!d.Valid) return GDI_ERROR;

  TOutlineWriter w;
  w.M11 = FixedToDouble(matrix.eM11);
  w.M12 = FixedToDouble(matrix.eM12);
  w.M21 = FixedToDouble(matrix.eM21);
  w.M22 = FixedToDouble(matrix.eM22);
  w.Scale = font.Scale;
  w.Native = kind == GGO_NATIVE;

  // metrics from the transformed points
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < d.Points.size(); ++i) {
    const double x = d.Points[i].x * w.Scale, y = d.Points[i].y * w.Scale;
    const double tx = w.M11 * x + w.M21 * y, ty = w.M12 * x + w.M22 * y;
    // The first point seeds the box; starting from the zeros would stretch it to the origin.
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  *gm = GLYPHMETRICS{};
  const int adv = font.Px(double(d.Advance));
  if (d.Points.empty()) {
    gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
  } else {
    // Rounding outward keeps partly covered pixels: minX 0.4 and maxX 5.2 give 6 - 0 = 6. A glyph
    // flat in one direction still gets 1.
    gm->gmBlackBoxX = UINT(std::max(1, int(std::ceil(maxX) - std::floor(minX))));
    gm->gmBlackBoxY = UINT(std::max(1, int(std::ceil(maxY) - std::floor(minY))));
    gm->gmptGlyphOrigin = POINT{LONG(std::floor(minX)), LONG(std::ceil(maxY))};
  }
  gm->gmCellIncX = int16_t(RoundPx(adv * w.M11));
  gm->gmCellIncY = int16_t(RoundPx(adv * w.M12));
  // The metrics are complete by now, so both cases return without touching the buffer.
  if (kind == GGO_METRICS || d.Points.empty()) return 0;

  FT_Outline o{};
  o.n_points = short(d.Points.size());
  o.n_contours = short(d.Contours.size());
  // FT_Outline has no const pointers; decomposing only reads the arrays.
  o.points = const_cast<FT_Vector*>(d.Points.data());
  o.tags = const_cast<char*>(d.Tags.data());
  o.contours = const_cast<short*>(d.Contours.data());
  FT_Outline_Funcs funcs{OnMove, OnLine, OnConic, OnCubic, 0, 0};
  if (FT_Outline_Decompose(&o, &funcs, &w) != 0) return GDI_ERROR;
  w.CloseContour();
  const DWORD needed = DWORD(w.Bytes.size());
  // The outline is built even for a size query, since its length is known only afterwards.
  if (!buffer || size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  std::memcpy(buffer, w.Bytes.data(), needed);
  return needed;
}

}  // namespace GdiTextImpl

/*
 * Computes lengths, blends and the mapping between world coordinates and coordinates along a
 * frame's axes. MakeFrame2D and MakeFrame3D store the reciprocal of the determinant once, and the
 * conversions to local coordinates multiply by it instead of dividing. Changing an axis by hand
 * therefore leaves InvDet stale; the frame has to be made again. Moving only the origin does not
 * affect it.
 */
#include "ZoDir/Win32/oxFloatTypes.h"

#include <cmath>

namespace {
inline double Det3(double ax, double ay, double az, double bx, double by, double bz, double cx, double cy, double cz) {
  // Columns a, b, c.
  return ax * (by * cz - cy * bz) - bx * (ay * cz - cy * az) + cx * (ay * bz - by * az);
}
}  // namespace

TVector3 BlendVector3x3(const TVector3& a, const TVector3& b, const TVector3& c, float wa, float wb, float wc) {
  return TVector3{float(double(a.x) * wa + double(b.x) * wb + double(c.x) * wc),
                  float(double(a.y) * wa + double(b.y) * wb + double(c.y) * wc),
                  float(double(a.z) * wa + double(b.z) * wb + double(c.z) * wc)};
}

float Vector3Length(const TVector3& v) {
  // The wider type keeps the squares of large or tiny singles from overflowing or vanishing before
  // the root is taken.
  const long double x = v.x, y = v.y, z = v.z;
  return float(std::sqrt(x * x + y * y + z * z));
}

float Vector3Distance(const TVector3& a, const TVector3& b) {
  return Vector3Length(TVector3{float(double(a.x) - b.x), float(double(a.y) - b.y), float(double(a.z) - b.z)});
}

TVector3 NormalizeVector3(const TVector3& v) {
  const float len = Vector3Length(v);
  // This also returns a vector with a NaN length unchanged, since both comparisons in
  // IsNotNearZero are then false.
  if (!IsNotNearZero(len)) return v;
  const float r = 1.0f / len;
  return ScaleVector3(v, r);
}

bool MakeFrame2D(TFrame2D& f, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v) {
  f.Origin = origin;
  f.U = u;
  f.V = v;
  const double det = double(u.x) * v.y - double(v.x) * u.y;
  const bool ok = IsNotNearZero(det);
  // The origin and axes are stored even when the axes are degenerate. The zero reciprocal then
  // turns finite local coordinates into 0 rather than dividing by zero.
  f.InvDet = ok ? 1.0 / det : 0.0;
  return ok;
}

bool MakeFrame3D(TFrame3D& f, const TVector3& origin, const TVector3& x, const TVector3& y, const TVector3& z) {
  f.Origin = origin;
  f.X = x;
  f.Y = y;
  f.Z = z;
  const double det = Det3(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
  const bool ok = IsNotNearZero(det);
  f.InvDet = ok ? 1.0 / det : 0.0;
  return ok;
}

bool SameFrame3D(const TFrame3D& a, const TFrame3D& b) {
  // Exact comparison without tolerance: 0 and -0 match, while a NaN component makes a frame differ
  // even from itself.
  auto same = [](const TVector3& p, const TVector3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  return same(a.Origin, b.Origin) && same(a.X, b.X) && same(a.Y, b.Y) && same(a.Z, b.Z);
}

TVector3 FrameToWorld3D(const TFrame3D& f, const TVector3& p) {
  return TVector3{float(double(f.Origin.x) + double(f.X.x) * p.x + double(f.Y.x) * p.y + double(f.Z.x) * p.z),
                  float(double(f.Origin.y) + double(f.X.y) * p.x + double(f.Y.y) * p.y + double(f.Z.y) * p.z),
                  float(double(f.Origin.z) + double(f.X.z) * p.x + double(f.Y.z) * p.y + double(f.Z.z) * p.z)};
}

// Cramer's rule: the offset from the origin replaces one axis column at a time. With axes (2,0,0),
// (0,4,0), (0,0,5) the determinant is 40; for the offset (2,4,5) the three determinants are 40
// too, which gives (1,1,1). FrameToWorld3D is the reverse mapping.
TVector3 FrameToLocal3D(const TFrame3D& f, const TVector3& p) {
  const double dx = float(double(p.x) - f.Origin.x), dy = float(double(p.y) - f.Origin.y),
               dz = float(double(p.z) - f.Origin.z);
  const TVector3 &X = f.X, &Y = f.Y, &Z = f.Z;
  return TVector3{float(Det3(dx, dy, dz, Y.x, Y.y, Y.z, Z.x, Z.y, Z.z) * f.InvDet),
                  float(Det3(X.x, X.y, X.z, dx, dy, dz, Z.x, Z.y, Z.z) * f.InvDet),
                  float(Det3(X.x, X.y, X.z, Y.x, Y.y, Y.z, dx, dy, dz) * f.InvDet)};
}

// Single-precision 2D and 3D geometry: points, vectors, rectangles and affine frames (an origin
// with two or three axes) that map between world coordinates and coordinates along the axes.
// Intermediate results are computed in double precision; stored results are singles. Nothing
// here allocates.
#pragma once

#include <cstdint>

struct TFloatPoint {
  float x = 0, y = 0;
};

struct TVector3 {
  float x = 0, y = 0, z = 0;
};

struct TFloatRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct TFrame2D {
  TFloatPoint Origin, U, V;
  double InvDet = 0;  // reciprocal of u.x*v.y - v.x*u.y; 0 for degenerate axes
};

struct TFrame3D {
  TVector3 Origin, X, Y, Z;
  double InvDet = 0;  // reciprocal of the determinant of [X Y Z]; 0 for degenerate axes
};

// Values within +-1/3.4E38 count as zero, so that their reciprocal stays a single.
inline constexpr double NearZeroLimit = 1.0 / 3.4e38;
inline bool IsNotNearZero(double v) { return v < -NearZeroLimit || v > NearZeroLimit; }

// The arguments are left, right, top, bottom.
inline TFloatRect MakeFloatRect(float left, float right, float top, float bottom) {
  return TFloatRect{left, top, right, bottom};
}
inline TFloatPoint MakeFloatPoint(float x, float y) { return TFloatPoint{x, y}; }
inline void SetFloatPair(TFloatPoint& p, float x, float y) { p = TFloatPoint{x, y}; }
// The larger of A and B (B when they are equal).
inline float MaxSingle(float a, float b) { return a > b ? a : b; }
inline TVector3 MakeVector3(float x, float y, float z) { return TVector3{x, y, z}; }
inline TFloatPoint OffsetFloatPoint(const TFloatPoint& p, float dx, float dy) {
  return TFloatPoint{float(double(p.x) + dx), float(double(p.y) + dy)};
}
inline TVector3 PointToVector3(const TFloatPoint& p, float z) { return TVector3{p.x, p.y, z}; }
inline TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
  return TFloatPoint{float(double(a.x) + b.x), float(double(a.y) + b.y)};
}
inline TVector3 AddVector3(const TVector3& a, const TVector3& b) {
  return TVector3{float(double(a.x) + b.x), float(double(a.y) + b.y), float(double(a.z) + b.z)};
}
// B - A: the vector from A to B.
inline TFloatPoint SubFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
  return TFloatPoint{float(double(b.x) - a.x), float(double(b.y) - a.y)};
}
inline TVector3 SubVector3(const TVector3& a, const TVector3& b) {
  return TVector3{float(double(b.x) - a.x), float(double(b.y) - a.y), float(double(b.z) - a.z)};
}
inline TFloatPoint ScaleFloatPoint(const TFloatPoint& p, float s) {
  return TFloatPoint{float(double(p.x) * s), float(double(p.y) * s)};
}
inline TVector3 ScaleVector3(const TVector3& v, float s) {
  return TVector3{float(double(v.x) * s), float(double(v.y) * s), float(double(v.z) * s)};
}
inline TVector3 BlendVector3(const TVector3& a, const TVector3& b, float wa, float wb) {
  return TVector3{float(double(a.x) * wa + double(b.x) * wb), float(double(a.y) * wa + double(b.y) * wb),
                  float(double(a.z) * wa + double(b.z) * wb)};
}
TVector3 BlendVector3x3(const TVector3& a, const TVector3& b, const TVector3& c, float wa, float wb, float wc);
inline bool SameFloatPoint(const TFloatPoint& a, const TFloatPoint& b) { return a.x == b.x && a.y == b.y; }

float Vector3Length(const TVector3& v);
float Vector3Distance(const TVector3& a, const TVector3& b);
// V times the reciprocal of its length; V itself when the length is near zero.
TVector3 NormalizeVector3(const TVector3& v);

// Fill the frame; true when the determinant is not near zero, else false and 0 stored.
bool MakeFrame2D(TFrame2D& f, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v);
bool MakeFrame3D(TFrame3D& f, const TVector3& origin, const TVector3& x, const TVector3& y, const TVector3& z);
// Origin and axes exactly equal (the stored reciprocal is not compared).
bool SameFrame3D(const TFrame3D& a, const TFrame3D& b);
TVector3 FrameToWorld3D(const TFrame3D& f, const TVector3& p);

// (a, b) with a*U + b*V = W, by Cramer's rule with the stored reciprocal.
inline TFloatPoint FrameVectorToLocal2D(const TFrame2D& f, const TFloatPoint& w) {
  const double dx = w.x, dy = w.y;
  return TFloatPoint{float((dx * f.V.y - dy * f.V.x) * f.InvDet), float((dy * f.U.x - dx * f.U.y) * f.InvDet)};
}
inline TFloatPoint FrameToLocal2D(const TFrame2D& f, const TFloatPoint& p) {
  const float dx = float(double(p.x) - f.Origin.x), dy = float(double(p.y) - f.Origin.y);
  return FrameVectorToLocal2D(f, TFloatPoint{dx, dy});
}
TVector3 FrameToLocal3D(const TFrame3D& f, const TVector3& p);

// The second set of names of the float geometry operations; identical results.
#pragma once

#include "ZoDir/Win32/oxFloatTypes.h"

// Offers second names for float point and vector operations; all but SetFloatPoint, which writes
// the point itself, just forward. Adding a vector to a point and adding two vectors end in the
// same call.
inline void SetFloatPoint(TFloatPoint& p, float x, float y) { p = TFloatPoint{x, y}; }
inline TVector3 SetVector3(float x, float y, float z) { return MakeVector3(x, y, z); }
inline TVector3 FloatPointToVector3(const TFloatPoint& p, float z) { return PointToVector3(p, z); }
inline TFloatPoint AddFloatPointVector(const TFloatPoint& a, const TFloatPoint& b) { return AddFloatPoints(a, b); }
inline TFloatPoint AddFloatVectors(const TFloatPoint& a, const TFloatPoint& b) { return AddFloatPoints(a, b); }
inline TVector3 AddVector3b(const TVector3& a, const TVector3& b) { return AddVector3(a, b); }

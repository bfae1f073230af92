/*
 * Builds a 256-entry lookup curve from control points that come from a numbered preset or a
 * stream. Loading checks the points before storing them, then Build traces a cubic through them
 * and writes the table. Code that changes the points directly must call Build before reading
 * values.
 */
#include "ZoDir/Graphics/CurvesUnit.h"

#include "ZoDir/Graphics/spreads.h"
#include "ZoDir/ovStream.h"

#include <algorithm>
#include <cmath>

namespace {
bool ReadBytes(TStream* stream, uint8_t* buffer, int32_t count) {
  return stream->Read(buffer, size_t(count), count, 0) == count;
}
// Keeps table indexes and values in range where the cubic overshoots its control points.
int32_t Clamp255(double v) { return int32_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }
}  // namespace

TCurvesData::TCurvesData() { Reset(); }

void TCurvesData::Reset() {
  for (int i = 0; i < 256; ++i) Table[size_t(i)] = uint8_t(i);
  FirstPoint = {0, 0};
  LastPoint = {255, 255};
  MiddlePoints.clear();
}

void TCurvesData::SetPreset(int32_t number) {
  if (number < 0 || number >= ContourPresetCount) {
    PresetNumber = -1;
    Name.clear();
    return;
  }
  PresetNumber = number;
  const std::vector<uint8_t>& record = ContourPresetRecord(number);
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  stream->Write(record.data(), record.size(), int32_t(record.size()), 0);
  stream->SetPosition(0);
  uint8_t len[4];
  Name.clear();
  if (!ReadBytes(stream.get(), len, 4)) return;
  // The record starts with the name's length, little-endian, and the name; the big-endian curve
  // data follows.
  const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
  if (n <= 999999) {
    Name.resize(n);
    if (n > 0 && !ReadBytes(stream.get(), reinterpret_cast<uint8_t*>(Name.data()), int32_t(n))) return;
  }
  LoadFromStream(stream.get());
}

bool TCurvesData::LoadFromStream(TStream* stream) {
  uint8_t head[2];
  if (!ReadBytes(stream, head, 2)) {
    Reset();
    return false;
  }
  const int32_t count = head[0] << 8 | head[1];
  if (count < 2 || count > 255) {
    Reset();
    return false;
  }
  std::vector<TCurvePoint> points(static_cast<size_t>(count));
  for (TCurvePoint& p : points) {
    uint8_t b[4];
    if (!ReadBytes(stream, b, 4)) {
      Reset();
      return false;
    }
    p.x = b[0] << 8 | b[1];
    p.y = b[2] << 8 | b[3];
    if (p.x > 255 || p.y > 255) {
      Reset();
      return false;
    }
  }
  FirstPoint = points.front();
  LastPoint = points.back();
  // With two points the range is empty and the curve has no middle points.
  MiddlePoints.assign(points.begin() + 1, points.end() - 1);
  Build();
  return true;
}

void TCurvesData::Build() {
  std::vector<TCurvePoint> p;
  p.push_back(FirstPoint);
  for (const TCurvePoint& m : MiddlePoints)
    if (m.x != p.back().x) p.push_back(m);
  p.push_back(LastPoint);
  const size_t n = p.size();
  const double dt = 0.001, dt2 = dt * dt, dt3 = dt2 * dt;
  for (size_t j = 0; j + 1 < n; ++j) {
    // The end segments have no outer neighbour, so the end point is used twice.
    const TCurvePoint& p0 = p[j == 0 ? 0 : j - 1];
    const TCurvePoint& p1 = p[j];
    const TCurvePoint& p2 = p[j + 1];
    const TCurvePoint& p3 = p[std::min(j + 2, n - 1)];
    auto coeffs = [](double q0, double q1, double q2, double q3, double out[4]) {
      out[0] = -0.5 * q0 + 1.5 * q1 - 1.5 * q2 + 0.5 * q3;
      out[1] = q0 - 2.5 * q1 + 2.0 * q2 - 0.5 * q3;
      out[2] = -0.5 * q0 + 0.5 * q2;
      out[3] = q1;
    };
    double cx[4], cy[4];
    coeffs(p0.x, p1.x, p2.x, p3.x, cx);
    coeffs(p0.y, p1.y, p2.y, p3.y, cy);
    // Forward differences: each step of 0.001 in t costs three additions per axis instead of
    // evaluating the cubic. With only (0, 0) and (255, 255), both axes follow -255t^3 + 382.5t^2 +
    // 127.5t, which runs from 0 to 255, so the table is the identity.
    double x = cx[3], dx1 = cx[0] * dt3 + cx[1] * dt2 + cx[2] * dt, dx2 = 6 * cx[0] * dt3 + 2 * cx[1] * dt2,
           dx3 = 6 * cx[0] * dt3;
    double y = cy[3], dy1 = cy[0] * dt3 + cy[1] * dt2 + cy[2] * dt, dy2 = 6 * cy[0] * dt3 + 2 * cy[1] * dt2,
           dy3 = 6 * cy[0] * dt3;
    int32_t lx = Clamp255(x), ly = Clamp255(y);
    Table[size_t(lx)] = uint8_t(ly);
    for (int step = 0; step < 1000; ++step) {
      x += dx1;
      dx1 += dx2;
      dx2 += dx3;
      y += dy1;
      dy1 += dy2;
      dy2 += dy3;
      const int32_t ix = Clamp255(x), iy = Clamp255(y);
      // Many steps round to the same pair, so the table is written only when the pair changes.
      if (ix != lx || iy != ly) {
        Table[size_t(ix)] = uint8_t(iy);
        lx = ix;
        ly = iy;
      }
    }
  }
  // Levels outside the end points stay flat: a first point of (20, 5) sets entries 0 to 19 to 5.
  for (int32_t i = 0; i < p.front().x; ++i) Table[size_t(i)] = uint8_t(p.front().y);
  for (int32_t i = p.back().x; i < 256; ++i) Table[size_t(i)] = uint8_t(p.back().y);
  // Done last so that the control points hold exactly, whatever rounding or a neighbouring segment
  // wrote there.
  for (const TCurvePoint& q : p) Table[size_t(q.x)] = uint8_t(q.y);
}

// TCurvesData: a 256-entry tone curve (a contour) built from control points with Catmull-Rom
// segments. The numbered presets live in the unit spreads.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <array>
#include <cstdint>
#include <vector>

class TStream;

struct TCurvePoint {
  int32_t x = 0, y = 0;
};

class TCurvesData {
public:
  TCurvesData();
  // Identity table, first point (0, 0), last point (255, 255), no middle points.
  void Reset();
  // 0..9: loads that preset; any other number: preset -1, name cleared, table and points kept.
  void SetPreset(int32_t number);
  // Reads a point count (2 bytes, big-endian) and the points (x, y, each 2 bytes big-endian);
  // false and Reset unless 2 <= count <= 255 and every coordinate lies in 0..255.
  bool LoadFromStream(TStream* stream);
  void Build();
  uint8_t GetValue(uint8_t level) const { return Table[level]; }

  AnsiString Name;
  int32_t PresetNumber = 0;
  std::array<uint8_t, 256> Table{};
  TCurvePoint FirstPoint, LastPoint;
  std::vector<TCurvePoint> MiddlePoints;
};

// The path record: straight and Bezier segments in floating-point pixel coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Path commands.
inline constexpr int32_t pcMoveTo = 0;     // start a contour at the point
inline constexpr int32_t pcLineTo = 1;     // line to the point
inline constexpr int32_t pcQuadratic = 2;  // control point; the next element is the end point
inline constexpr int32_t pcCubic = 3;      // two control points, then the end point
inline constexpr int32_t pcClose = 9;      // the contour ends; a move must follow

struct TPathElement {
  float x = 0.0f;
  float y = 0.0f;
  int32_t command = 0;
  bool operator==(const TPathElement&) const = default;
};

struct TPath {
  std::vector<TPathElement> elements;  // may be longer than count
  int32_t count = 0;
};

// Appends one element, growing the array by doubling.
void AddPathElement(TPath& path, float x, float y, int32_t command);

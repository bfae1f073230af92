// Single-precision points of the drawing code.
#pragma once

struct TFloatPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Single-precision points of the drawing code.
#pragma once

struct TFloatPoint {
  float x = 0.0f;
  float y = 0.0f;
};

struct TFloatRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

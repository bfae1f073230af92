#include "LvxLib2/GdiEngine/GdiEffTypes.h"

#include <cmath>

float FixedToFloat(int32_t a) {
  // The product is exact in double; one rounding to single follows.
  return float(double(a) * (1.0 / 65536.0));
}

int32_t FloatToFixed(float x) {
  const double v = double(x) * 65536.0;  // exact: a single times a power of two
  if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return 0;
  const double f = std::floor(v);
  int64_t n = int64_t(f);
  // v - 0.5 rounded to nearest with ties to even: a whole v = n lies exactly on a tie between
  // n - 1 and n.
  if (f == v && (n & 1) != 0) n -= 1;
  return int32_t(uint32_t(uint64_t(n)));
}

TFixedPoint PointToFixed(const TFloatPoint& p) {
  return TFixedPoint{FloatToFixed(p.x), FloatToFixed(p.y)};
}

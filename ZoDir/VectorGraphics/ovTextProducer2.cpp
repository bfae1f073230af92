#include "ZoDir/VectorGraphics/ovTextProducer2.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
}  // namespace

int32_t FloorInt(double v) {
  if (v != v) return 0;
  v = std::floor(v);
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

int32_t CeilInt(double v) {
  if (v != v) return 0;
  v = std::ceil(v);
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

TVectorLineMetrics ComputeLineMetrics(const std::vector<TLineGlyphBox>& glyphs, const TVectorFontMetrics& font) {
  TVectorLineMetrics m;
  if (glyphs.empty()) {
    m.left = INT32_MAX;
    m.right = 0;
    m.advance = 0;
    m.trail = 0;
    m.ascent = font.ascent;
    m.descent = font.descent;
    return m;
  }
  int64_t left = INT64_MAX, right = INT64_MIN, advance = INT64_MIN;
  int32_t ascent = INT32_MIN, descent = INT32_MIN;
  for (const TLineGlyphBox& g : glyphs) {
    const int64_t p[4] = {g.x, int64_t(g.x) + g.A, int64_t(g.x) + g.A + g.B, int64_t(g.x) + g.A + g.B + g.C};
    for (int64_t v : p) {
      left = std::min(left, v);
      right = std::max(right, v);
    }
    advance = std::max(advance, p[3]);
    ascent = std::max(ascent, g.ascent);
    descent = std::max(descent, g.descent);
  }
  m.left = Clamp32(left);
  m.right = Clamp32(right);
  m.advance = Clamp32(advance);
  m.trail = Clamp32(int64_t(m.advance) - m.right);
  m.ascent = ascent;
  m.descent = descent;
  return m;
}

TVectorTextLayout LayoutVectorText(TVectorText* text, float scale, float spacing, std::vector<TFloatPoint>& origins,
                                   std::vector<RECT>& boxes) {
  const size_t lines = size_t(std::max(text->LineCount, 0));
  if (origins.size() != lines) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 408);
  if (boxes.size() != lines) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 409);
  const double s = scale;
  const double a = text->FontMetrics.ascent, d = text->FontMetrics.descent;
  TVectorTextLayout r;
  double width = 0, y = 0, A = 0, D = 0, L = 0, R = 0;
  for (size_t i = 0; i < lines; ++i) {
    TVectorLineMetrics m;
    text->GetLineMetrics(int32_t(i), m);
    RECT& box = boxes[i];
    box.left = 0;
    box.top = FloorInt(-a * s);
    box.right = CeilInt(double(m.advance) * s);
    box.bottom = CeilInt(d * s);
    width = std::max(width, double(int64_t(box.right) - box.left));
    if (i > 0) y += (a + d) * s * double(spacing) / 200.0;
    origins[i] = TFloatPoint{0.0f, float(y)};
    y += (a + d) * s;
    A = std::max(A, m.ascent * s);
    D = std::max(D, m.descent * s);
    L = std::max(L, -double(m.left) * s);
    R = std::max(R, -double(m.trail) * s);
  }
  r.width = float(width);
  r.height = float(y);
  r.A = float(A);
  r.D = float(D);
  r.L = float(L);
  r.R = float(R);
  return r;
}

namespace {
TVectorTextLayout Layout(TVectorText* text, float scale, float spacing) {
  const size_t lines = size_t(std::max(text->LineCount, 0));
  std::vector<TFloatPoint> origins(lines);
  std::vector<RECT> boxes(lines);
  return LayoutVectorText(text, scale, spacing, origins, boxes);
}
}  // namespace

TFloatPoint GetVectorTextSize(TVectorText* text, float spacing, float scale) {
  const TVectorTextLayout l = Layout(text, scale, spacing);
  const double a = text->FontMetrics.ascent, d = text->FontMetrics.descent;
  const double h = double(l.height) - (a + d) * scale + l.A + l.D;
  return TFloatPoint{std::max(l.width, 1.0f), float(std::max(h, 1.0))};
}

TFloatRect GetVectorTextBounds(TVectorText* text, float spacing, float scale) {
  const TVectorTextLayout l = Layout(text, scale, spacing);
  const float w = std::max(l.width, 1.0f), h = std::max(l.height, 1.0f);
  const float t = float(CeilInt(double(l.A) - double(text->FontMetrics.ascent) * scale));
  return TFloatRect{l.L, t, l.L + w, t + h};
}

float GetVectorTextLineHeight(TVectorText* text, float scale) {
  return float((double(text->FontMetrics.ascent) + text->FontMetrics.descent) * scale);
}

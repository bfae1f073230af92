#include "ZoDir/VectorGraphics/ovTextProducer2.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Lines of glyph boxes; ascent 10, descent 4.
class TBoxText : public TVectorText {
  LVX_CLASS(TBoxText)
public:
  std::vector<std::vector<TLineGlyphBox>> lines;
  explicit TBoxText(std::vector<std::vector<TLineGlyphBox>> l) : lines(std::move(l)) {
    LineCount = int32_t(lines.size());
    FontMetrics.ascent = 10;
    FontMetrics.descent = 4;
  }
  void GetLineMetrics(int32_t line, TVectorLineMetrics& m) override {
    m = ComputeLineMetrics(lines[size_t(line)], FontMetrics);
  }
  int32_t GetGlyphCount(int32_t line) override { return int32_t(lines[size_t(line)].size()); }
  void GetLineGlyphPath(int32_t, int32_t, TPath& path) override { path.count = 0; }
  void GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C, int32_t& advance,
                           int32_t& ascent, int32_t& descent, int32_t& height, int32_t& x) override {
    const TLineGlyphBox& g = lines[size_t(line)][size_t(glyph)];
    A = g.A; B = g.B; C = g.C; advance = A + B + C; ascent = g.ascent; descent = g.descent;
    height = ascent + descent; x = g.x;
  }
};

}  // namespace

TEST(VectorTextLayout, LineMetricsOfGlyphs) {
  const TVectorFontMetrics font{10, 4, 0, 0, 0, 0};
  TVectorLineMetrics m = ComputeLineMetrics({{0, -2, 10, 1, 9, 3}, {9, 1, 5, -3, 11, 2}}, font);
  EXPECT_EQ(m.left, -2);
  EXPECT_EQ(m.right, 15);
  EXPECT_EQ(m.advance, 12);
  EXPECT_EQ(m.trail, -3);
  EXPECT_EQ(m.ascent, 11);
  EXPECT_EQ(m.descent, 3);
  m = ComputeLineMetrics({}, font);
  EXPECT_EQ(m.left, INT32_MAX);
  EXPECT_EQ(m.right, 0);
  EXPECT_EQ(m.ascent, 10);
  EXPECT_EQ(m.descent, 4);
  // Stored positions near the 32-bit limit do not wrap.
  m = ComputeLineMetrics({{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0}}, font);
  EXPECT_EQ(m.advance, INT32_MAX);
}

TEST(VectorTextLayout, OriginsBoxesAndExtents) {
  auto text = MakeOwned<TBoxText>(std::vector<std::vector<TLineGlyphBox>>{
      {{0, -2, 20, 0, 9, 3}}, {}, {{0, 1, 8, -3, 12, 5}}});
  std::vector<TFloatPoint> origins(3);
  std::vector<RECT> boxes(3);
  const TVectorTextLayout l = LayoutVectorText(text.get(), 1.5f, 100.0f, origins, boxes);
  // Lines 14 * 1.5 = 21 apart plus half of that.
  EXPECT_FLOAT_EQ(origins[0].y, 0.0f);
  EXPECT_FLOAT_EQ(origins[1].y, 31.5f);
  EXPECT_FLOAT_EQ(origins[2].y, 63.0f);
  EXPECT_FLOAT_EQ(l.height, 84.0f);
  EXPECT_EQ(boxes[0], (RECT{0, -15, 27, 6}));
  EXPECT_EQ(boxes[1], (RECT{0, -15, 0, 6}));  // an empty line: an empty box
  EXPECT_EQ(boxes[2], (RECT{0, -15, 9, 6}));
  EXPECT_FLOAT_EQ(l.width, 27.0f);
  EXPECT_FLOAT_EQ(l.A, 18.0f);
  EXPECT_FLOAT_EQ(l.D, 7.5f);
  EXPECT_FLOAT_EQ(l.L, 3.0f);
  EXPECT_FLOAT_EQ(l.R, 4.5f);
  // One entry per line or the assertion.
  std::vector<TFloatPoint> shortOrigins(2);
  TDebugCapture capture;
  EXPECT_THROW(LayoutVectorText(text.get(), 1, 0, shortOrigins, boxes), EAbort);
  EXPECT_NE(capture.Lines().at(0).find("ovTextProducer2, line: 408"), std::string::npos);
}

TEST(VectorTextLayout, SizeBoundsAndLineHeight) {
  auto one = MakeOwned<TBoxText>(std::vector<std::vector<TLineGlyphBox>>{{{0, 1, 30, 2, 8, 3}}});
  TFloatPoint s = GetVectorTextSize(one.get(), 0, 1);
  EXPECT_FLOAT_EQ(s.x, 33.0f);
  EXPECT_FLOAT_EQ(s.y, 11.0f);  // the line's ascent and descent
  EXPECT_FLOAT_EQ(GetVectorTextLineHeight(one.get(), 2), 28.0f);
  const TFloatRect b = GetVectorTextBounds(one.get(), 0, 1);
  EXPECT_FLOAT_EQ(b.left, 0.0f);
  EXPECT_FLOAT_EQ(b.top, -2.0f);  // Ceil(8 - 10)
  EXPECT_FLOAT_EQ(b.right, 33.0f);
  EXPECT_FLOAT_EQ(b.bottom, 12.0f);
  auto none = MakeOwned<TBoxText>(std::vector<std::vector<TLineGlyphBox>>{});
  s = GetVectorTextSize(none.get(), 0, 1);
  EXPECT_FLOAT_EQ(s.x, 1.0f);
  EXPECT_FLOAT_EQ(s.y, 1.0f);
}

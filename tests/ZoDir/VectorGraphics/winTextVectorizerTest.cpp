#include "ZoDir/VectorGraphics/winTextVectorizer.h"

#include "ZoDir/Win32/oxExceptions.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A glyph outline buffer: polygons of curve records, coordinates in 16.16.
struct TOutlineBuffer {
  std::vector<uint8_t> b;
  size_t polygon = 0;
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void put16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void point(double x, double y) {
    put32(uint32_t(int32_t(x * 65536)));
    put32(uint32_t(int32_t(y * 65536)));
  }
  void begin(double x, double y, uint32_t type = 24) {
    polygon = b.size();
    put32(0);
    put32(type);
    point(x, y);
  }
  void curve(uint16_t type, std::vector<std::pair<double, double>> pts) {
    put16(type);
    put16(uint16_t(pts.size()));
    for (auto& p : pts) point(p.first, p.second);
  }
  void end() {
    const uint32_t cb = uint32_t(b.size() - polygon);
    for (int i = 0; i < 4; ++i) b[polygon + size_t(i)] = uint8_t(cb >> (8 * i));
  }
};

std::vector<TPathElement> Elements(const TPath& p) { return {p.elements.begin(), p.elements.begin() + p.count}; }

}  // namespace

TEST(GlyphOutlineBuffer, LinesQuadraticsAndCubics) {
  TOutlineBuffer o;
  o.begin(1, -2);
  o.curve(1, {{3, -2}, {3, 0.5}});
  o.curve(2, {{0, 0}, {2, 4}, {4, 0}});
  o.curve(3, {{5, 1}, {6, 1}, {7, 0}, {9, 9}});  // the fourth point is dropped
  o.curve(7, {{1, 1}});                          // unknown records add nothing
  o.end();
  o.begin(-0.5, 0.25);
  o.curve(1, {{0, 0}});
  o.end();
  TPath p;
  ASSERT_TRUE(ParseGlyphOutline(o.b.data(), o.b.size(), p));
  EXPECT_EQ(Elements(p), (std::vector<TPathElement>{
                             {1, -2, 0}, {3, -2, 1}, {3, 0.5f, 1},
                             {0, 0, 2}, {1, 2, 2}, {2, 4, 2}, {4, 0, 2},
                             {5, 1, 3}, {6, 1, 3}, {7, 0, 3},
                             {-0.5f, 0.25f, 0}, {0, 0, 1}}));
}

TEST(GlyphOutlineBuffer, MalformedBuffersGiveAnEmptyPath) {
  TOutlineBuffer good;
  good.begin(0, 0);
  good.curve(1, {{1, 1}});
  good.end();
  std::vector<std::vector<uint8_t>> bad;
  std::vector<uint8_t> zeroLength = good.b;
  zeroLength[0] = zeroLength[1] = zeroLength[2] = zeroLength[3] = 0;  // would never advance
  bad.push_back(zeroLength);
  std::vector<uint8_t> tooLong = good.b;
  tooLong[0] = uint8_t(tooLong[0] + 1);
  bad.push_back(tooLong);
  std::vector<uint8_t> manyPoints = good.b;
  manyPoints[18] = 0xFF;  // point count of the first record beyond the polygon
  bad.push_back(manyPoints);
  for (const auto& b : bad) {
    TPath p;
    AddPathElement(p, 1, 1, 0);
    EXPECT_FALSE(ParseGlyphOutline(b.data(), b.size(), p));
    EXPECT_EQ(p.count, 0);
  }
  // A tail shorter than a polygon header is ignored; an empty buffer is a blank glyph.
  std::vector<uint8_t> tail = good.b;
  tail.resize(tail.size() + 15, 0);
  TPath p;
  EXPECT_TRUE(ParseGlyphOutline(tail.data(), tail.size(), p));
  EXPECT_EQ(p.count, 2);
  EXPECT_TRUE(ParseGlyphOutline(nullptr, 0, p));
  EXPECT_EQ(p.count, 0);
}

TEST(GlyphOutlineBuffer, OtherPolygonTypeFailsTheAssertion) {
  TOutlineBuffer o;
  o.begin(0, 0, 25);
  o.end();
  TPath p;
  TDebugCapture capture;
  EXPECT_THROW(ParseGlyphOutline(o.b.data(), o.b.size(), p), EAbort);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines()[0].find("'GetGlyphOutline: don't exist HeaderType' "
                                    "(ZoDir\\VectorGraphics\\winTextVectorizer, line: 109)"),
            std::string::npos);
}

/*
 * Checks the way from GDI glyph outlines to paths, the reading of font keys, and the paths and
 * metrics of an installed font. The outline cases assemble buffers byte by byte with
 * TOutlineBuffer and pass them to ParseGlyphOutline, so exact points and damaged lengths can be
 * tried without a font. The last case uses the real Arial, and there most measurements are held to
 * ranges instead of exact values.
 */
#include "ZoDir/VectorGraphics/winTextVectorizer.h"

#include "ZoDir/Win32/oxExceptions.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A glyph outline buffer: polygons of curve records, coordinates in 16.16.
struct TOutlineBuffer {
  std::vector<uint8_t> b;
  size_t polygon = 0;
  void put32(uint32_t v) {
    // The low byte goes first, whatever the byte order of the machine that runs the test.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void put16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void point(double x, double y) {
    // 0.5 becomes 32768 and -2 becomes 0xFFFE0000. The cast goes through int32_t because
    // converting a negative double straight to an unsigned type is undefined.
    put32(uint32_t(int32_t(x * 65536)));
    put32(uint32_t(int32_t(y * 65536)));
  }
  void begin(double x, double y, uint32_t type = 24) {
    // The start is remembered and the length written as 0, since it is known only when end() fills
    // it in. Each begin() therefore needs its end() before the next polygon starts.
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
    // The length covers the whole polygon, its own 16-byte header included.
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
  // Two control points in a row imply a point on the curve halfway between them: (0, 0) and (2, 4)
  // give the extra (1, 2) in the expected list.
  o.curve(2, {{0, 0}, {2, 4}, {4, 0}});
  o.curve(3, {{5, 1}, {6, 1}, {7, 0}, {9, 9}});  // the fourth point is dropped
  o.curve(7, {{1, 1}});                          // unknown records add nothing
  o.end();
  o.begin(-0.5, 0.25);
  o.curve(1, {{0, 0}});
  o.end();
  TPath p;
  ASSERT_TRUE(ParseGlyphOutline(o.b.data(), o.b.size(), p));
  // The third number is the command: 0 move, 1 line, 2 quadratic, 3 cubic. The second polygon
  // starts with a move of its own.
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
  // The polygon is 28 bytes long; claiming 29 puts its end one byte past the buffer.
  tooLong[0] = uint8_t(tooLong[0] + 1);
  bad.push_back(tooLong);
  std::vector<uint8_t> manyPoints = good.b;
  // Byte 18 follows the 16-byte header and the two-byte record type. It turns the count from 1
  // into 255, while the 8 bytes left hold a single point.
  manyPoints[18] = 0xFF;  // point count of the first record beyond the polygon
  bad.push_back(manyPoints);
  for (const auto& b : bad) {
    TPath p;
    // The path starts with one element, so a count of 0 afterwards proves that a failed parse
    // empties it.
    AddPathElement(p, 1, 1, 0);
    EXPECT_FALSE(ParseGlyphOutline(b.data(), b.size(), p));
    EXPECT_EQ(p.count, 0);
  }
  // A tail shorter than a polygon header is ignored; an empty buffer is a blank glyph.
  std::vector<uint8_t> tail = good.b;
  // Fifteen bytes are one fewer than a polygon header.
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

// ---- TWinVectorizer ----------------------------------------------------------------------------

#include "Platform/Gdi/GdiObjects.h"
#include "Platform/Gdi/GdiText.h"
#include "ZoDir/Win32/winFontUtils.h"

TEST(WinVectorizer, FontKeys) {
  // Spaces around the style names are ignored, but their case counts, so "bold" sets nothing. The
  // style is the second field: in "Arial::Bold" that field is empty, and a third one is not read
  // as style.
  struct Case { const char16_t* key; const char16_t* face; uint8_t style; } cases[] = {
      {u"Arial:Bold,Italic", u"Arial", 3}, {u"Arial: Bold, Italic", u"Arial", 3}, {u"Arial:bold", u"Arial", 0},
      {u"Arial", u"Arial", 0},            {u"Arial::Bold", u"Arial", 0},        {u"Arial:Bold:/x.ttf", u"Arial", 1},
  };
  for (const auto& c : cases) {
    WideString face;
    // 99 is no result of these keys, so it shows that the style is written even when the key names
    // none.
    uint8_t style = 99;
    ParseFontKey(c.key, face, style);
    EXPECT_EQ(face, c.face);
    EXPECT_EQ(style, c.style);
  }
}

TEST(WinVectorizer, GlyphPathsAndMetricsFromTheInstalledFonts) {
  TOwned<TVectorizer> v(CreateVectorizerHook());
  ASSERT_NE(v, nullptr);
  TFontParams arial;
  arial.Face = u"Arial";
  arial.Size = 72;
  EXPECT_TRUE(v->IsTrueType(arial));
  TVectorFontMetrics m;
  v->GetOutlineMetrics(arial, m);
  EXPECT_GT(m.ascent, 60);
  EXPECT_GT(m.descent, 10);
  EXPECT_LT(m.underlinePosition, 0.0f);
  EXPECT_GT(m.strikeoutPosition, 0.0f);

  // The glyph index of "H" through character placement.
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontFromParams(arial);
  HGDIOBJ old = SelectObject(dc, font);
  WCHAR glyphs[2] = {};
  GCP_RESULTSW r;
  r.lStructSize = sizeof r;
  r.lpGlyphs = glyphs;
  r.nGlyphs = 2;
  ASSERT_NE(GetCharacterPlacementW(dc, u"H", 1, 0, &r, 0), 0u);
  // The font has to leave the device context before it is deleted, because GDI does not delete an
  // object that is still selected.
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);

  TPath p;
  EXPECT_TRUE(v->GetGlyphPath(TGlyphID{u"Arial:", glyphs[0], 72.0f}, p));
  ASSERT_GT(p.count, 4);
  EXPECT_EQ(p.elements[0].command, pcMoveTo);
  // top can only move up from the baseline, while bottom starts far above the glyph so that the
  // first point replaces it.
  float top = 0, bottom = -1000;
  for (int32_t i = 0; i < p.count; ++i) {
    const TPathElement& e = p.elements[size_t(i)];
    EXPECT_TRUE(e.command == pcMoveTo || e.command == pcLineTo || e.command == pcCubic) << e.command;
    top = std::min(top, e.y);
    bottom = std::max(bottom, e.y);
  }
  // y points down from the baseline: "H" stands on it, about cap height tall.
  EXPECT_NEAR(bottom, 0.0f, 0.5f);
  EXPECT_LT(top, -60.0f);
  // Unknown glyphs are empty, and still true.
  EXPECT_TRUE(v->GetGlyphPath(TGlyphID{u"Arial:", 65000, 72.0f}, p));
  EXPECT_EQ(p.count, 0);
}

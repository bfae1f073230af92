/*
 * Checks how vector text is measured, laid out and painted, using fake text sources whose glyph
 * boxes are plain numbers, so that each expected size and pixel can be worked out by hand. The
 * first half feeds boxes to the line metrics, layout, size and bounds functions. The second half
 * hands square glyphs to a TTextProducer and compares the bitmap it returns, along with the line
 * rectangles it leaves in Rects.
 */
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
  // LineCount is copied from the vector once, so lines must keep its length after construction.
  explicit TBoxText(std::vector<std::vector<TLineGlyphBox>> l) : lines(std::move(l)) {
    LineCount = int32_t(lines.size());
    FontMetrics.ascent = 10;
    FontMetrics.descent = 4;
  }
  void GetLineMetrics(int32_t line, TVectorLineMetrics& m) override {
    m = ComputeLineMetrics(lines[size_t(line)], FontMetrics);
  }
  int32_t GetGlyphCount(int32_t line) override { return int32_t(lines[size_t(line)].size()); }
  // The path stays empty because the layout tests use measurements alone.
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
  // A box is x, A, B, C, ascent, descent. The left edge is 0 - 2 = -2, the right edge 9 + 1 + 5 =
  // 15, and the advance adds the last C: 15 - 3 = 12. Ascent and descent are the largest among the
  // glyphs, 11 and 3.
  TVectorLineMetrics m = ComputeLineMetrics({{0, -2, 10, 1, 9, 3}, {9, 1, 5, -3, 11, 2}}, font);
  EXPECT_EQ(m.left, -2);
  EXPECT_EQ(m.right, 15);
  EXPECT_EQ(m.advance, 12);
  EXPECT_EQ(m.trail, -3);
  EXPECT_EQ(m.ascent, 11);
  EXPECT_EQ(m.descent, 3);
  m = ComputeLineMetrics({}, font);
  // With no glyph to lower it, left stays at the largest integer, so a caller must not use it as a
  // position for an empty line. Ascent and descent fall back to the font's.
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
  // One origin and one box are written per line, so both vectors are sized to the three lines
  // beforehand. The scale is 1.5 and the spacing 100 percent.
  const TVectorTextLayout l = LayoutVectorText(text.get(), 1.5f, 100.0f, origins, boxes);
  // Lines 14 * 1.5 = 21 apart plus half of that.
  EXPECT_FLOAT_EQ(origins[0].y, 0.0f);
  EXPECT_FLOAT_EQ(origins[1].y, 31.5f);
  EXPECT_FLOAT_EQ(origins[2].y, 63.0f);
  EXPECT_FLOAT_EQ(l.height, 84.0f);
  // Box heights come from the font, -10 * 1.5 to 4 * 1.5, not from the glyphs. The width is the
  // scaled advance: the last line gets 6 * 1.5 = 9 although its ink reaches 9 * 1.5 = 13.5.
  EXPECT_EQ(boxes[0], (RECT{0, -15, 27, 6}));
  EXPECT_EQ(boxes[1], (RECT{0, -15, 0, 6}));  // an empty line: an empty box
  EXPECT_EQ(boxes[2], (RECT{0, -15, 9, 6}));
  EXPECT_FLOAT_EQ(l.width, 27.0f);
  // A and D are the largest glyph ascent and descent, 12 * 1.5 and 5 * 1.5. L and R are the
  // overhangs: 2 * 1.5 to the left from the first line and 3 * 1.5 to the right from the last.
  EXPECT_FLOAT_EQ(l.A, 18.0f);
  EXPECT_FLOAT_EQ(l.D, 7.5f);
  EXPECT_FLOAT_EQ(l.L, 3.0f);
  EXPECT_FLOAT_EQ(l.R, 4.5f);
  // One entry per line or the assertion.
  std::vector<TFloatPoint> shortOrigins(2);
  TDebugCapture capture;
  EXPECT_THROW(LayoutVectorText(text.get(), 1, 0, shortOrigins, boxes), EAbort);
  // The unit name and the number 408 are matched as text, so changing either in the assertion
  // breaks this test.
  EXPECT_NE(capture.Lines().at(0).find("ovTextProducer2, line: 408"), std::string::npos);
}

TEST(VectorTextLayout, SizeBoundsAndLineHeight) {
  auto one = MakeOwned<TBoxText>(std::vector<std::vector<TLineGlyphBox>>{{{0, 1, 30, 2, 8, 3}}});
  // The scale is the last argument here, while LayoutVectorText takes it before the spacing. The
  // width is the advance 1 + 30 + 2.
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
  // Text without lines measures 1 by 1 and not 0 by 0.
  EXPECT_FLOAT_EQ(s.x, 1.0f);
  EXPECT_FLOAT_EQ(s.y, 1.0f);
}

// ---- rendering ---------------------------------------------------------------------------------

#include "ZoDir/Graphics/ovPixelFormat.h"

namespace {

// Lines of square glyphs 10 pixels wide and high standing on the baseline, at the given pen
// positions; ascent 10, descent 4, underline 2 below the baseline, strikeout 5 above it.
class TSquareText : public TVectorText {
  LVX_CLASS(TSquareText)
public:
  // Each inner vector is one line, and each number in it is the x at which a square starts.
  std::vector<std::vector<int32_t>> lines;
  explicit TSquareText(std::vector<std::vector<int32_t>> l) : lines(std::move(l)) {
    LineCount = int32_t(lines.size());
    FontMetrics = TVectorFontMetrics{10, 4, -2.0f, 1.0f, 5.0f, 1.0f};
  }
  void GetLineMetrics(int32_t line, TVectorLineMetrics& m) override {
    std::vector<TLineGlyphBox> boxes;
    // These boxes must agree with the numbers in GetLineGlyphMetrics below, or the measured line
    // would not match the painted one.
    for (int32_t x : lines[size_t(line)]) boxes.push_back({x, 0, 10, 0, 10, 4});
    m = ComputeLineMetrics(boxes, FontMetrics);
  }
  int32_t GetGlyphCount(int32_t line) override { return int32_t(lines[size_t(line)].size()); }
  void GetLineGlyphPath(int32_t, int32_t, TPath& path) override {
    path.count = 0;
    // y points down, so -10 is the top edge and 0 the baseline. The left side is not drawn;
    // filling the path closes it.
    AddPathElement(path, 0, -10, pcMoveTo);
    AddPathElement(path, 10, -10, pcLineTo);
    AddPathElement(path, 10, 0, pcLineTo);
    AddPathElement(path, 0, 0, pcLineTo);
  }
  void GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C, int32_t& advance,
                           int32_t& ascent, int32_t& descent, int32_t& height, int32_t& x) override {
    A = 0; B = 10; C = 0; advance = 10; ascent = 10; descent = 4; height = 14;
    x = lines[size_t(line)][size_t(glyph)];
  }
};

constexpr TColor32 kInk = 0xFF204080;
// The bytes are blue, green, red, alpha, so 0xFF204080 reads 80 40 20 FF here.
const TFColorA kInkPixel{0x80, 0x40, 0x20, 0xFF};
// A transparent pixel still carries the ink's colour, because the default background in TRender is
// kInk with its alpha cleared. A pixel of four zeros would show up as '?' in Picture.
const TFColorA kClear{0x80, 0x40, 0x20, 0x00};

// Valid for 32-bit bitmaps, and x is not checked against the width.
TFColorA Px(TDirectBitmap* b, int32_t x, int32_t y) { return reinterpret_cast<TFColorA*>(b->Row(y))[x]; }

// Rows of the bitmap as text: '#' ink, '.' transparent, '?' anything else.
std::vector<std::string> Picture(TDirectBitmap* b) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < b->Height; ++y) {
    std::string r;
    for (int32_t x = 0; x < b->Width; ++x) {
      const TFColorA p = Px(b, x, y);
      r += p == kInkPixel ? '#' : p == kClear ? '.' : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

// Renders one text in the constructor and keeps the producer alive next to the bitmap, so a test
// can look at both the pixels and the line rectangles.
struct TRender {
  TOwned<TTextProducer> producer = MakeOwned<TTextProducer>();
  TOwned<TDirectBitmap> bitmap;
  TRender(std::vector<std::vector<int32_t>> lines, uint8_t alignment, float spacing, bool underline = false,
          bool strikeout = false, TColor32 background = kInk & 0xFFFFFF, TFloatPoint offset = {}, float scale = 1) {
    // Text, alignment and spacing are read from the producer during rendering, so they have to be
    // set before RenderTextBitmap is called.
    producer->SetText(new TSquareText(std::move(lines)), true);
    producer->Alignment = alignment;
    producer->LineSpacing = spacing;
    bitmap.reset(producer->RenderTextBitmap(kInk, background, scale, underline, strikeout, offset));
  }
  std::vector<RECT> Rects() const {
    // Just the first count entries are taken, as the count and not the size of the array says how
    // many are valid.
    return {producer->Rects.rects.begin(), producer->Rects.rects.begin() + producer->Rects.count};
  }
};

}  // namespace

TEST(TextProducer, OneLineWithUnderlineAndStrikeout) {
  TRender r({{0, 20}}, 0, 0, true, true);
  EXPECT_EQ(r.bitmap->Width, 32);   // Ceil(L) + advance + Ceil(R) + 2
  EXPECT_EQ(r.bitmap->Height, 16);  // line height + 2
  // The margin is one pixel, so the line starts at (1, 1) and ends at 1 + 30 and 1 + 14.
  EXPECT_EQ(r.Rects(), (std::vector<RECT>{{1, 1, 31, 15}}));
  // The baseline lies at 1 + 10 = 11. The squares fill rows 1 to 10, the strikeout is row 11 - 5 =
  // 6 and the underline row 11 + 2 = 13. Both strokes span the whole advance, including the gap
  // between the glyphs.
  EXPECT_EQ(Picture(r.bitmap.get()), (std::vector<std::string>{
                                         "................................",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##############################.",  // strikeout
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         ".##########..........##########.",
                                         "................................",
                                         "................................",
                                         ".##############################.",  // underline
                                         "................................",
                                         "................................"}));
}

TEST(TextProducer, LineSpacingAlignmentAndEmptyLines) {
  // Spacing 100: lines 14 + 7 apart; the empty middle line keeps its height but no rectangle.
  TRender left({{0, 20}, {}, {0}}, 0, 100);
  // The lines start at 1, 22 and 43. As the empty one is left out, an index into Rects is not a
  // line number.
  EXPECT_EQ(left.Rects(), (std::vector<RECT>{{1, 1, 31, 15}, {1, 43, 11, 57}}));
  TRender centre({{0, 20}, {0}}, 1, 0);
  // The short line is centred in the width of the long one: (30 - 10) / 2 = 10, plus the margin of
  // 1. Aligned right, it starts at 30 - 10 + 1 = 21.
  EXPECT_EQ(centre.Rects(), (std::vector<RECT>{{1, 1, 31, 15}, {11, 15, 21, 29}}));
  EXPECT_EQ(Px(centre.bitmap.get(), 11, 20), kInkPixel);
  EXPECT_EQ(Px(centre.bitmap.get(), 10, 20), kClear);
  EXPECT_EQ(Px(centre.bitmap.get(), 20, 20), kInkPixel);
  EXPECT_EQ(Px(centre.bitmap.get(), 21, 20), kClear);
  TRender right({{0, 20}, {0}}, 2, 0);
  EXPECT_EQ(right.Rects()[1], (RECT{21, 15, 31, 29}));
  EXPECT_EQ(Px(right.bitmap.get(), 30, 20), kInkPixel);
}

TEST(TextProducer, OpaqueBackgroundBlendsTheEdges) {
  const TColor32 back = 0xFF000000;
  // Half a pixel of offset puts the square between 1.5 and 11.5, so columns 1 and 11 are half
  // covered while 2 to 10 are full.
  TRender r({{0}}, 0, 0, false, false, back, TFloatPoint{0.5f, 0});
  const TFColorA black{0, 0, 0, 255};
  for (int32_t y = 0; y < r.bitmap->Height; ++y)
    for (int32_t x = 0; x < r.bitmap->Width; ++x) ASSERT_EQ(Px(r.bitmap.get(), x, y).a, 255);
  EXPECT_EQ(Px(r.bitmap.get(), 0, 5), black);
  EXPECT_EQ(Px(r.bitmap.get(), 5, 5), kInkPixel);
  // The half-covered edge: the glyph's half-transparent ink over the background.
  TFColorA edge = black;
  // The expected edge goes through BlendPixel itself with alpha 127, about half of 255, so the
  // test follows the rounding of that function.
  BlendPixel(edge, ReplaceAlpha(127, kInk));
  EXPECT_EQ(Px(r.bitmap.get(), 1, 5), edge);
  EXPECT_EQ(Px(r.bitmap.get(), 11, 5), edge);
}

TEST(TextProducer, AbortStopsAfterTheLineAndHugeScalesAreCut) {
  auto p = MakeOwned<TTextProducer>();
  p->SetText(new TSquareText({{0}, {0}}), true);
  int asked = 0;
  // Abort is set on the first question and would be cleared on a second one, so the count of 1
  // shows that the producer did not ask again.
  p->OnAbort = [&](TTextProducer*, bool& abort) { abort = ++asked == 1; };
  TOwned<TDirectBitmap> b(p->RenderTextBitmap(kInk, kInk & 0xFFFFFF, 1, false, false, {}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(p->Rects.count, 1);
  EXPECT_EQ(Px(b.get(), 5, 5), kInkPixel);
  // The second line would have covered rows 15 to 24. Row 20 is clear, so it was not painted,
  // while the first line stays in the bitmap.
  EXPECT_EQ(Px(b.get(), 5, 20), kClear);

  TRender huge({{0}}, 0, 0, false, false, kInk & 0xFFFFFF, {}, 1.0e6f);
  EXPECT_LE(huge.bitmap->Width, MaxTextBitmapSide);
  // Both limits must hold: the longest side and the total number of pixels. The product is taken
  // in 64 bits so that it cannot wrap and pass by accident.
  EXPECT_LE(int64_t(huge.bitmap->Width) * huge.bitmap->Height, MaxTextBitmapPixels);
  TRender nan({{0}}, 0, 0, false, false, kInk & 0xFFFFFF, {}, std::numeric_limits<float>::quiet_NaN());
  // A scale that is not a number gives the size of scale 1: 10 for the glyph plus 2 for the
  // margins.
  EXPECT_EQ(nan.bitmap->Width, 12);
}

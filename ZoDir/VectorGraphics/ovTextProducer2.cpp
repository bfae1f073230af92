/*
 * Reduces lines of glyphs to metrics, scales those into a layout, and draws the layout into a
 * bitmap. LayoutVectorText is the shared step: the size and bounds queries and the renderer all
 * take line origins, boxes and overhangs from it. TTextProducer then shifts each line for
 * alignment and offset and hands outlines to its raster helper, whose point callback reads Scale,
 * OffsetX and OffsetY from the producer, so these must be set before each path is drawn.
 * TSimpleVectorText supplies the glyphs from a vectorizer made by CreateVectorizerHook, which must
 * therefore be set before one is constructed.
 */
#include "ZoDir/VectorGraphics/ovTextProducer2.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/ovPixelFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
}  // namespace

int32_t FloorInt(double v) {
  // Only not-a-number differs from itself; it is caught first because converting it to an integer
  // is undefined.
  if (v != v) return 0;
  v = std::floor(v);
  // The range is tested while the value is still a double, since casting one outside 32 bits is
  // undefined: 3e9 gives INT32_MAX, while -0.5 has become -1 and is cast.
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
    // With a positive scale this makes -left hugely negative, so an empty line never raises the
    // left overhang in LayoutVectorText; a trail of 0 does the same for the right one.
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
    // A and C may be negative, so the four positions need not ascend and all are compared. With x
    // = 10, A = -2, B = 8, C = -1 they are 10, 8, 16, 15: left 8, right 16, advance 15, trail -1.
    // The sums are 64-bit so that they cannot wrap.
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
  // Taken from the clamped values. Since right also covers every advance position, the result is 0
  // or negative here, and a negative trail means ink past the advance.
  m.trail = Clamp32(int64_t(m.advance) - m.right);
  m.ascent = ascent;
  m.descent = descent;
  return m;
}

// Stacks lines of equal height, ascent plus descent of the font, whatever the glyphs measure.
// Origins hold the top of each line, while boxes are relative to the baseline. With ascent 80,
// descent 20, scale 0.5 and spacing 100, each box runs from -40 to 10, two origins lie at 0 and
// 75, and the height is 125.
TVectorTextLayout LayoutVectorText(TVectorText* text, float scale, float spacing, std::vector<TFloatPoint>& origins,
                                   std::vector<RECT>& boxes) {
  const size_t lines = size_t(std::max(text->LineCount, 0));
  // The loop indexes both vectors by line without further checks, so callers must size them to
  // LineCount beforehand.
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
    // Width comes from the advances alone; ink outside them is reported separately through L and
    // R.
    width = std::max(width, double(int64_t(box.right) - box.left));
    // Spacing counts in two-hundredths of a line height and is added only between lines: 100 adds
    // half a line, 200 a whole one.
    if (i > 0) y += (a + d) * s * double(spacing) / 200.0;
    origins[i] = TFloatPoint{0.0f, float(y)};
    y += (a + d) * s;
    A = std::max(A, m.ascent * s);
    D = std::max(D, m.descent * s);
    // Ink starting before the line origin has a negative left: -3 at scale 2 gives an overhang of
    // 6. Starting from 0 keeps ink that begins further right from producing a negative overhang.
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
// For callers that need only the totals; the per-line arrays are sized to satisfy the checks in
// LayoutVectorText and then dropped.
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
  // Swaps one nominal line height for the real extremes. For a single line of height 100 from
  // ascent 80 and descent 20, with glyphs reaching 90 and 25, the result is 100 - 100 + 90 + 25 =
  // 115.
  const double h = double(l.height) - (a + d) * scale + l.A + l.D;
  return TFloatPoint{std::max(l.width, 1.0f), float(std::max(h, 1.0))};
}

TFloatRect GetVectorTextBounds(TVectorText* text, float spacing, float scale) {
  const TVectorTextLayout l = Layout(text, scale, spacing);
  const float w = std::max(l.width, 1.0f), h = std::max(l.height, 1.0f);
  // The top moves by how far the tallest line exceeds the font's ascent: 90 against 80 gives 10,
  // and shorter glyphs give a negative top.
  const float t = float(CeilInt(double(l.A) - double(text->FontMetrics.ascent) * scale));
  return TFloatRect{l.L, t, l.L + w, t + h};
}

float GetVectorTextLineHeight(TVectorText* text, float scale) {
  return float((double(text->FontMetrics.ascent) + text->FontMetrics.descent) * scale);
}

// ---- TTextProducer ---------------------------------------------------------------------------

namespace {
int32_t RoundEven32(double v) {
  if (v != v) return 0;
  // Under the default rounding mode ties go to the even neighbour, so 2.5 becomes 2 and 3.5
  // becomes 4.
  v = std::nearbyint(v);
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}
}  // namespace

void TTextProducer::Dispose() {
  // Frees an owned text while the producer is still intact, before the base class is disposed.
  SetText(nullptr, false);
  FHelper.reset();
  TCommonObject::Dispose();
}

bool TTextProducer::SetText(TVectorText* text, bool owns) {
  // Passing the current text again must not free it; such a call only changes the ownership flag.
  if (FOwnsText && FText != text) FreeObject(FText);
  FText = text;
  FOwnsText = owns && text != nullptr;
  return FOwnsText;
}

bool TTextProducer::Aborted() {
  bool abort = false;
  if (OnAbort) OnAbort(this, abort);
  return abort;
}

// Static because the helper takes a plain function; data is the producer stored in the helper's
// transform by RenderTextBitmap. Reading the fields at call time lets one transform serve glyphs
// at different offsets.
void TTextProducer::TransformPoint(void* data, TRasterHelper*, const TFloatPoint& s, TFloatPoint& out) {
  const auto* p = static_cast<const TTextProducer*>(data);
  out = TFloatPoint{s.x * p->Scale + p->OffsetX, s.y * p->Scale + p->OffsetY};
}

void TTextProducer::DrawBar(const TVectorLineMetrics& m, float position, float thickness) {
  // Positions count upwards from the baseline but path y runs down, hence the negation. Position
  // -10 with thickness 5 gives a bar from 10 to 15. Rounding happens in font pixels, before
  // TransformPoint scales the bar.
  const float top = float(RoundEven32(-double(position)));
  const float bottom = float(RoundEven32(-double(position) + double(thickness)));
  const float right = float(m.advance);
  TPath bar;
  AddPathElement(bar, 0, top, pcMoveTo);
  AddPathElement(bar, right, top, pcLineTo);
  AddPathElement(bar, right, bottom, pcLineTo);
  AddPathElement(bar, 0, bottom, pcLineTo);
  FHelper->DrawPath(bar, false);
}

// Lays the text out, sizes the bitmap, draws line by line and finally puts the background under
// the glyphs. A text must be set. The helper is created on first use and kept for later renders.
TDirectBitmap* TTextProducer::RenderTextBitmap(TColor32 color, TColor32 background, float scale, bool underline,
                                               bool strikeout, const TFloatPoint& offset) {
  LVX_ASSERT(FText != nullptr, "Assertion failure");
  // A scale that is not a finite number draws at scale 1.
  const float s = std::isfinite(scale) ? scale : 1.0f;
  const int32_t lines = std::max(FText->LineCount, 0);
  std::vector<TFloatPoint> origins(static_cast<size_t>(lines));
  std::vector<RECT> boxes(static_cast<size_t>(lines));
  const TVectorTextLayout l = LayoutVectorText(FText, s, LineSpacing, origins, boxes);
  const double a = FText->FontMetrics.ascent, d = FText->FontMetrics.descent;
  const int32_t W = RoundEven32(l.width), H = RoundEven32(l.height);

  if (!FHelper) FHelper = MakeOwned<TRasterHelper>();
  FHelper->Color = color;
  FHelper->Transform = TRasterTransform{&TTextProducer::TransformPoint, this};
  Rects.count = 0;

  // The two extra pixels leave a margin of one on each side, matching the 1 added to each origin
  // below. With L = 3.2, W = 100 and R = 0 the width is 4 + 100 + 0 + 2 = 106.
  int64_t bw = int64_t(CeilInt(l.L)) + W + CeilInt(l.R) + 2;
  int64_t bh = int64_t(CeilInt(double(l.A) - a * s)) + H + CeilInt(double(l.D) - d * s) + 2;
  bw = std::clamp<int64_t>(bw, 1, MaxTextBitmapSide);
  bh = std::clamp<int64_t>(bh, 1, MaxTextBitmapSide);
  // Both sides may pass their own limit and still be too many pixels together: 16384 by 16384 is
  // 2^28, so the height drops to 2^26 / 16384 = 4096. Width is kept and the lower part is cut.
  if (bw * bh > MaxTextBitmapPixels) bh = std::max<int64_t>(1, MaxTextBitmapPixels / bw);
  FHelper->BeginPaint(int32_t(bw), int32_t(bh));

  TPath path;
  for (int32_t i = 0; i < lines; ++i) {
    TFloatPoint& o = origins[size_t(i)];
    RECT& box = boxes[size_t(i)];
    o.x += offset.x + 1;
    o.y += offset.y + 1;
    // Shifts are measured against the widest line. With W = 100 and a box 60 wide, centring moves
    // the line by 50 - 30 = 20 and right alignment by 40.
    if (Alignment == 1)
      o.x += float(double(W) / 2 - (double(box.left) + box.right) / 2);
    else if (Alignment == 2)
      o.x += float(W - box.right);
    // The box top is at minus the scaled ascent, so adding that ascent brings it to the line's
    // origin before it is recorded.
    OffsetRect(box, RoundEven32(o.x), RoundEven32(a * s + o.y));
    AddRect(Rects, box);

    Scale = s;
    const int32_t glyphs = FText->GetGlyphCount(i);
    for (int32_t j = 0; j < glyphs; ++j) {
      int32_t A, B, C, adv, asc, desc, h, x;
      FText->GetLineGlyphMetrics(i, j, A, B, C, adv, asc, desc, h, x);
      FText->GetLineGlyphPath(i, j, path);
      // The glyph's x is in unscaled font pixels and needs the scale, whereas the origin and L are
      // already scaled. Adding L shifts every line right so that the largest left overhang still
      // fits.
      OffsetX = float(double(o.x) + l.L + double(x) * s);
      OffsetY = o.y + l.A;
      FHelper->DrawPath(path, false);
    }
    if (underline || strikeout) {
      TVectorLineMetrics m;
      FText->GetLineMetrics(i, m);
      // The last glyph left its own offset behind; bars start at the line's origin, so both
      // offsets are set again.
      OffsetX = o.x + l.L;
      OffsetY = o.y + l.A;
      if (underline) DrawBar(m, FText->FontMetrics.underlinePosition, FText->FontMetrics.underlineThickness);
      if (strikeout) DrawBar(m, FText->FontMetrics.strikeoutPosition, FText->FontMetrics.strikeoutThickness);
    }
    // Stopping only ends the loop: EndPaint still runs and the caller receives the lines drawn so
    // far.
    if (Aborted()) break;
  }
  TDirectBitmap* bitmap = FHelper->EndPaint();

  // Skipped for a background equal to the colour with alpha 0, such as 0x00112233 under
  // 0xFF112233.
  if (background != (color & 0xFFFFFFu)) {
    for (int32_t y = 0; y < bitmap->Height; ++y) {
      TFColorA* row = reinterpret_cast<TFColorA*>(bitmap->Row(y));
      const TFColorA b{uint8_t(background), uint8_t(background >> 8), uint8_t(background >> 16),
                       uint8_t(background >> 24)};
      for (int32_t x = 0; x < bitmap->Width; ++x) {
        TFColorA& p = row[x];
        if (p.a == 255) continue;
        // Empty pixels take the background unchanged, its alpha included; partly covered ones are
        // blended over a copy of it, and opaque ones need no work.
        if (p.a == 0) {
          p = b;
        } else {
          TFColorA under = b;
          BlendPixel(under, PackARGB(p.r, p.g, p.b, p.a));
          p = under;
        }
      }
      if (Aborted()) break;
    }
  }
  return bitmap;
}

TImage* TTextProducer::RenderText(TColor32 color, TColor32 background, float scale, bool underline, bool strikeout,
                                  const TFloatPoint& offset, const WideString& name) {
  TDirectBitmap* bitmap = RenderTextBitmap(color, background, scale, underline, strikeout, offset);
  // Without a hook nothing can take the bitmap over, so it is freed here and callers get null.
  if (!WrapBitmapHook) {
    FreeObject(bitmap);
    return nullptr;
  }
  return WrapBitmapHook(bitmap, true, name);
}

TImage* TTextProducer::Render(TColor32 color, TColor32 background, float scale) {
  return RenderText(color, background, scale, false, false, TFloatPoint{}, WideString());
}

// ---- TSimpleVectorText -------------------------------------------------------------------------

const TFontParams& DefaultFontParams() {
  // Built once on the first call and shared by all later callers.
  static const TFontParams f = [] {
    TFontParams p;
    p.Face = u"Arial";
    p.Size = 72.0f;
    p.FirstValue = 0x000000;
    p.SecondValue = 0xFFFFFF;
    return p;
  }();
  return f;
}

TSimpleVectorText::TSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines) {
  FVectorizer.reset(CreateVectorizerHook ? CreateVectorizerHook() : nullptr);
  LVX_ASSERT(FVectorizer != nullptr, "No vectorizer");
  LineCount = int32_t(lines.size());
  // Elements are created in line order, so a line number is also its index in FElements, and
  // LineCount equals their number. A missing vectorizer or element fails an assertion.
  FVectorizer->GetOutlineMetrics(font, FontMetrics);
  for (const WideString& l : lines) {
    FElements.emplace_back(FVectorizer->CreateTextElement(font, l, int32_t(l.size()), 1));
    LVX_ASSERT(FElements.back() != nullptr, "No text element");
  }
}

void TSimpleVectorText::Dispose() {
  // The elements go before the vectorizer that made them.
  FElements.clear();
  FVectorizer.reset();
  TVectorText::Dispose();
}

TTextElementEx* TSimpleVectorText::Element(int32_t line) const {
  // Every per-line query passes through here, so a bad line number fails before indexing; the sign
  // is tested before the unsigned cast.
  LVX_ASSERT(line >= 0 && size_t(line) < FElements.size(), "List index out of bounds");
  return FElements[size_t(line)].get();
}

int32_t TSimpleVectorText::GetGlyphCount(int32_t line) { return Element(line)->GlyphCount(); }

void TSimpleVectorText::GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C,
                                            int32_t& advance, int32_t& ascent, int32_t& descent, int32_t& height,
                                            int32_t& x) {
  TGlyphInfo g;
  Element(line)->GetGlyph(glyph, g);
  A = g.A; B = g.B; C = g.C; advance = g.advance; ascent = g.ascent; descent = g.descent; height = g.height; x = g.x;
}

void TSimpleVectorText::GetLineGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  TGlyphInfo g;
  Element(line)->GetGlyph(glyph, g);
  // Outlines are found by glyph id, not by position: the element names the glyph and the
  // vectorizer supplies its shape.
  FVectorizer->GetGlyphPath(g.id, path);
}

// Rebuilt from the glyphs on each call, nothing is cached. A line without glyphs falls back to the
// font's ascent and descent.
void TSimpleVectorText::GetLineMetrics(int32_t line, TVectorLineMetrics& metrics) {
  TTextElementEx* e = Element(line);
  std::vector<TLineGlyphBox> boxes;
  for (int32_t i = 0, n = e->GlyphCount(); i < n; ++i) {
    TGlyphInfo g;
    e->GetGlyph(i, g);
    boxes.push_back(TLineGlyphBox{g.x, g.A, g.B, g.C, g.ascent, g.descent});
  }
  metrics = ComputeLineMetrics(boxes, FontMetrics);
}

TSimpleVectorText* CreateSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines) {
  return new TSimpleVectorText(font, lines);
}

/*
 * Converts font style bits to key text and back, and holds the measuring logic that text elements
 * share. Derived classes supply the raw extents, metrics and range measurements; RangeWidth keeps
 * prefix and suffix widths from them, and FitCount shortens a count against those widths until it
 * fits. Character positions within an element are 1-based.
 */
#include "ZoDir/TextOut/ovTextElement.h"

namespace {
// The words of the style bits 1, 2, 4 and 8.
const char16_t* const kStyleWords[4] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
}  // namespace

WideString FontKeyStyleText(uint8_t style) {
  WideString text;
  for (int bit = 0; bit < 4; ++bit) {
    if ((style & (1u << bit)) == 0) continue;
    if (!text.empty()) text += u',';
    text += kStyleWords[bit];
  }
  return text;
}

// At most four words are read and an unknown word adds no bit, so "Bold, Italic" gives 1 | 2 = 3.
// Blanks after a word stay part of it and prevent a match.
uint8_t TextToFontStyle(const WideString& text) {
  uint8_t style = 0;
  size_t pos = 0;
  for (int word = 0; word < 4 && pos <= text.size(); ++word) {
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    size_t end = text.find(u',', pos);
    if (end == WideString::npos) end = text.size();
    const WideString w = text.substr(pos, end - pos);
    for (int k = 0; k < 4; ++k)
      if (w == kStyleWords[k]) style |= uint8_t(1u << k);
    // Without a further comma, end is the text size, so pos moves past it and the loop stops.
    pos = end + 1;
  }
  return style;
}

WideString MakeFontKey(const WideString& face, uint8_t style) { return face + u':' + FontKeyStyleText(style); }

#include <algorithm>

TTextElement::TTextElement(const TFontParams& font) : Font(font) {}

void TTextElement::Dispose() {
  FPrefixWidths.clear();
  FSuffixWidths.clear();
  TCommonObject::Dispose();
}

int32_t TTextElement::TotalWidth() {
  int32_t inkLeft = 0, inkWidth = 0, rightValue = 0, advance = 0;
  GetExtents(inkLeft, inkWidth, rightValue, advance);
  return advance;
}

// Stored widths below 1 count as not measured, so a range of zero width is measured again on each
// call.
int32_t TTextElement::RangeWidth(int32_t start, int32_t count) {
  if (start <= 1 && count == Length) return TotalWidth();
  const bool prefix = start == 1;
  // With Length 10, start 8 and count 3 both sides are 11: the range ends at the last character,
  // and count alone identifies it. The 64-bit sum cannot overflow.
  const bool suffix = int64_t(start) + count == int64_t(Length) + 1;
  const bool cacheable = count >= 0 && count <= Length;
  if (cacheable) {
    if (prefix && size_t(count) < FPrefixWidths.size() && FPrefixWidths[size_t(count)] >= 1)
      return FPrefixWidths[size_t(count)];
    if (suffix && size_t(count) < FSuffixWidths.size() && FSuffixWidths[size_t(count)] >= 1)
      return FSuffixWidths[size_t(count)];
  }
  const int32_t w = MeasureRange(start, count);
  if (cacheable && (prefix || suffix)) {
    std::vector<int32_t>& cache = prefix ? FPrefixWidths : FSuffixWidths;
    if (cache.size() < size_t(Length) + 1) cache.resize(size_t(Length) + 1, -1);
    cache[size_t(count)] = w;
  }
  return w;
}

// Start is clamped into the element, so an empty element returns 0. With Length 10 and start 4 the
// search begins at 7 characters and shortens until the width fits.
int32_t TTextElement::FitCount(int32_t start, int32_t maxWidth, const TFitStepFunction& step) {
  start = std::min(std::max(start, 1), std::max(Length, 1));
  int32_t n = Length - start + 1;
  if (n <= 0) return n;
  if (start == 1 && TotalWidth() <= maxWidth) return n;
  while (n > 0 && RangeWidth(start, n) > maxWidth) {
    const int32_t next = step ? step(this, n) : n - 1;
    // A step that does not shorten would never end.
    n = next < n ? next : n - 1;
  }
  return n;
}

void TTextElement::GetAdvanceRect(const RECT& r, RECT& out) {
  int32_t ascent = 0, descent = 0, height = 0;
  GetMetrics(ascent, descent, height);
  out = RECT{r.left, r.top, r.left + TotalWidth(), r.top + height};
}

void TTextElement::GetBounds(int32_t x, int32_t y, RECT& b) {
  int32_t ascent = 0, descent = 0, height = 0;
  GetMetrics(ascent, descent, height);
  int32_t inkLeft = 0, inkWidth = 0, rightValue = 0, advance = 0;
  GetExtents(inkLeft, inkWidth, rightValue, advance);
  const bool lines = (Font.Style & (FONT_STYLE_UNDERLINE | FONT_STYLE_STRIKEOUT)) != 0;
  b.top = y;
  b.bottom = y + height;
  if (Font.TightBounds != 0 && !lines) {
    b.left = x + inkLeft;
    b.right = b.left + inkWidth;
  } else {
    // The box covers the pen origin and the ink, and a negative rightValue cannot cut the ink.
    // With x 100, inkLeft -2, inkWidth 50 and rightValue 3 it spans 98 to 151, and then gains one
    // pixel on the right.
    b.left = std::min(x, x + inkLeft);
    b.right = std::max(x + inkLeft + inkWidth, x + inkLeft + inkWidth + rightValue);
  }
  b.right += 1;
  // The position is subtracted from the baseline, so a negative one lies below it: ascent 12,
  // position -2 and thickness 1 need a bottom of at least y + 15.
  if (Font.Style & FONT_STYLE_UNDERLINE)
    b.bottom = std::max<LONG>(b.bottom, y + ascent - GetUnderlinePosition() + GetUnderlineThickness());
}

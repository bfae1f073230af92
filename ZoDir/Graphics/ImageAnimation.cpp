/*
 * Turns a comma-separated text into a list with one duration per frame, compares parameter sets
 * and finds a frame's place in its sheet. ParseFrameDurations sizes the list first, lets
 * ParseIntegerList fill it and then goes by the sign of the result, so Columns, Rows and
 * FrameCount must be set before it is called.
 */
#include "ZoDir/Graphics/ImageAnimation.h"

#include <algorithm>

const TImageAnimationParams DefaultImageAnimationParams{};

namespace {
// A decimal integer (optional sign) filling the whole piece; no trailing blanks.
bool ReadDecimal(const WideString& piece, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+')) negative = piece[i++] == u'-';
  if (i == piece.size()) return false;
  int64_t v = 0;
  for (; i < piece.size(); ++i) {
    if (piece[i] < u'0' || piece[i] > u'9') return false;
    v = v * 10 + (piece[i] - u'0');
    // 2147483648 passes here so that "-2147483648" still reads; the positive form is refused after
    // the loop. Stopping early also keeps v from overflowing on a long run of digits.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}
}  // namespace

int32_t ParseIntegerList(const WideString& text, std::vector<int32_t>& values, int32_t highIndex) {
  // The added comma ends the last piece like the others. An empty text is therefore one empty
  // piece and gives -1, and "10,20," fails at its third piece with -3.
  const WideString t = text + u",";
  int32_t index = 0;
  size_t start = 0;
  while (start < t.size()) {
    const size_t comma = t.find(u',', start);
    size_t s = start;
    while (s < comma && (t[s] == u' ' || t[s] == u'\t')) ++s;
    int32_t v = 0;
    if (!ReadDecimal(t.substr(s, comma - s), v)) return -(index + 1);
    if (index <= highIndex && size_t(index) < values.size()) values[size_t(index)] = v;
    ++index;
    start = comma + 1;
  }
  return index;
}

void ParseFrameDurations(const WideString& text, TImageAnimationParams& params) {
  const int64_t grid = int64_t(std::max(params.Columns, 1)) * int64_t(std::max(params.Rows, 1));
  const int64_t count = std::clamp<int64_t>(params.FrameCount, 0, std::min<int64_t>(grid, MaxAnimationFrames));
  params.Durations.assign(size_t(count), 0);
  const int32_t n = ParseIntegerList(text, params.Durations, int32_t(count) - 1);
  if (n > 0) {
    // With 4 frames, "50,80" becomes 50, 80, 80, 80; a list longer than the frame count skips this
    // loop.
    for (int64_t i = n; i < count; ++i) params.Durations[size_t(i)] = params.Durations[size_t(n - 1)];
  } else {
    // A bad list may already have stored its leading pieces, so these are overwritten too.
    std::fill(params.Durations.begin(), params.Durations.end(), 100);
  }
}

bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b) {
  return a.Columns == b.Columns && a.Rows == b.Rows && a.FrameCount == b.FrameCount &&
         a.StartOffset == b.StartOffset && a.RepeatCount == b.RepeatCount && a.Durations == b.Durations;
}

RECT GetAnimationFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column,
                           int32_t row) {
  // Whole pixels only: a width of 100 in 3 columns gives frames 33 wide, column 2 spans 66 to 99,
  // and the last pixel column belongs to no frame.
  const int64_t fw = width / std::max(columns, 1), fh = height / std::max(rows, 1);
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return RECT{fit(column * fw), fit(row * fh), fit((int64_t(column) + 1) * fw), fit((int64_t(row) + 1) * fh)};
}

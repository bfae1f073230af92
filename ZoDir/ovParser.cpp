/*
 * Scans a 1-based inclusive range of a line, forwards or backwards, for the first character that
 * fails or meets a test, after cutting the range to the text.
 */
#include "ZoDir/ovParser.h"

namespace {

// Cuts a 1-based inclusive range to the text.
inline void Cut(const WideString& text, int32_t& from, int32_t& to) {
  if (from < 1) from = 1;
  if (to > int32_t(text.size())) to = int32_t(text.size());
}

}  // namespace

int32_t SkipWhile(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate) {
  Cut(text, from, to);
  int32_t i = from;
  while (i <= to && predicate(text[size_t(i - 1)])) ++i;
  // A start beyond the text leaves i above the cut end, and the answer is still end + 1: "ab"
  // scanned from 5 to 9 gives 3.
  return i <= to ? i : to + 1;
}

int32_t SkipUntil(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate) {
  Cut(text, from, to);
  int32_t i = from;
  while (i <= to && !predicate(text[size_t(i - 1)])) ++i;
  return i <= to ? i : to + 1;
}

// With a blank test, "ab  " over 1..4 gives 2, the last non-blank; a text of blanks alone gives 0.
int32_t SkipWhileBack(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate) {
  Cut(text, from, to);
  int32_t i = to;
  while (i >= from && predicate(text[size_t(i - 1)])) --i;
  return i >= from ? i : from - 1;
}

void TStringParser::SetLine(const WideString& line) {
  FLine = line;
  FLength = int32_t(line.size());
  FIndex = 1;
}

int32_t TStringParser::FindAnyOf(int32_t from, int32_t to, const WideString& chars) const {
  Cut(FLine, from, to);
  if (chars.empty()) return to + 1;
  for (int32_t i = from; i <= to; ++i) {
    if (chars.find(FLine[size_t(i - 1)]) != WideString::npos) return i;
  }
  return to + 1;
}

int32_t TStringParser::FindAnyOfBack(int32_t from, int32_t to, const WideString& chars) const {
  Cut(FLine, from, to);
  if (chars.empty()) return from - 1;
  for (int32_t i = to; i >= from; --i) {
    if (chars.find(FLine[size_t(i - 1)]) != WideString::npos) return i;
  }
  return from - 1;
}

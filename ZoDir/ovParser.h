// Character scanning on a line of UTF-16 text. Indexes are 1-based and ranges inclusive:
//   int32_t p = SkipWhile(line, 1, int32_t(line.size()), TStringParser::IsBlank);
//   // p is the first non-blank, or length + 1 when there is none
// Ranges are cut to the text; a scan that finds nothing answers To + 1 (forwards) or
// From - 1 (backwards) of the cut range.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

using TCharPredicate = bool (*)(char16_t c);

int32_t SkipWhile(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate);
int32_t SkipUntil(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate);
int32_t SkipWhileBack(const WideString& text, int32_t from, int32_t to, TCharPredicate predicate);

// The current line of a scanner with its length and a scan index.
class TStringParser : public TCommonObject {
  LVX_CLASS(TStringParser)
public:
  static bool IsBlank(char16_t c) { return c == 9 || c == 32; }

  const WideString& Line() const { return FLine; }
  int32_t LineLength() const { return FLength; }
  // Replaces the current line (the scan index goes back to 1).
  void SetLine(const WideString& line);

  int32_t SkipWhile(int32_t from, int32_t to, TCharPredicate predicate) const {
    return ::SkipWhile(FLine, from, to, predicate);
  }
  int32_t SkipUntil(int32_t from, int32_t to, TCharPredicate predicate) const {
    return ::SkipUntil(FLine, from, to, predicate);
  }
  int32_t SkipWhileBack(int32_t from, int32_t to, TCharPredicate predicate) const {
    return ::SkipWhileBack(FLine, from, to, predicate);
  }
  int32_t FindAnyOf(int32_t from, int32_t to, const WideString& chars) const;
  int32_t FindAnyOfBack(int32_t from, int32_t to, const WideString& chars) const;

  int32_t FIndex = 1;

protected:
  WideString FLine;
  int32_t FLength = 0;
};

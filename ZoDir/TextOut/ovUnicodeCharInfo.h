// The process-wide character table: one entry per UTF-16 code unit, built at start-up from the
// compact constant tables of ovUnicodeInfoConst, and the decomposition built on it. Font
// substitution reads the marks and the normalized face names.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

struct TMapInfo {
  uint16_t First = 0;     // first element of the decomposition
  uint16_t Composed = 0;  // the code unit it composes to
};

// Character classes.
enum : uint8_t {
  uccUnassigned = 0,
  uccLetter = 1,
  uccMark = 2,
  uccNumber = 3,
  uccSeparator = 4,
  uccOther = 5,  // control, format, surrogate, private use
  uccPunctuation = 6,
  uccSymbol = 7
};

struct TWideCharInfo {
  uint16_t Upper = 0;  // simple upper-case mapping (the code unit itself when none)
  uint16_t Lower = 0;  // simple lower-case mapping (the code unit itself when none)
  uint8_t Class = 0;
  uint8_t Spare = 0;
  uint8_t Composes = 0;  // second element of some canonical decomposition
  uint8_t IsUpper = 0;
  uint8_t IsTitle = 0;
  uint8_t CasePair = 0;
  uint8_t Defined = 0;
  uint8_t CombiningClass = 0;
  std::vector<uint16_t> Decomposition;  // two code units, or empty
  std::vector<uint16_t> Title;          // one code unit, or empty
  std::vector<TMapInfo> Compositions;   // for a composing code unit
};

// The table (65,536 entries); null before start-up and after shut-down.
extern const TWideCharInfo* WideCharInfo;
// Builds a table in thirteen passes over the constant tables (start-up calls it once).
std::vector<TWideCharInfo> BuildWideCharInfo();

inline const TWideCharInfo& CharInfo(char16_t c) { return WideCharInfo[c]; }

// True for marks whose combining class is 0, 9 or 27..34: they never move and stop others.
bool IsBlockingMark(char16_t c);
bool IsMark(char16_t c);
// Canonical decomposition of count code units from the 1-based start (clamped to the text):
// marks in canonical order after their bases.
WideString Decompose(const WideString& text, int32_t start, int32_t count);
// Appends the marks c contributes to result in canonical order.
void AddMarks(char16_t c, WideString& result);
// Decomposed and lower-cased: faces match whatever their case and composition.
WideString NormalizeFaceName(const WideString& text);

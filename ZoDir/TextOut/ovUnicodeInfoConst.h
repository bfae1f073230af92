// The compact constant tables the Unicode character table is built from, all in code point
// order. They are generated at build time from the Unicode Character Database (Basic
// Multilingual Plane) by tools/unicode_tables.
#pragma once

#include <cstdint>

// Upper-case letters that have a lower-case mapping: a start and a byte with the count in bits
// 0-6 and step 2 in bit 7 (else step 1).
struct TUnicodeCasedRange {
  uint16_t Start;
  uint8_t CountStep;
};
// A run of cased letters sharing one lower = upper + delta: the delta's number in the delta
// list, and how many letters.
struct TUnicodeDeltaRun {
  uint16_t Delta;
  uint16_t Count;
};
// A title-case letter: code unit, upper, lower, decomposition first and second (0 = none).
struct TUnicodeTitleCase {
  uint16_t Code, Upper, Lower, First, Second;
};
// A lower-case letter whose upper mapping does not lead back to it.
struct TUnicodeLowerSpecial {
  uint16_t Lower, Upper;
};
struct TUnicodeRange {
  uint16_t Start;
  uint16_t Count;
};
// A run of marks sharing one canonical combining class.
struct TUnicodeCombiningRun {
  uint8_t Class;
  uint16_t Count;
};

// The groups of class ranges, in this order.
enum TUnicodeClassGroup {
  ucgLetter,        // letters that are not upper case (is upper cleared)
  ucgUpperLetter,   // upper-case letters without lower-case mapping (is upper set)
  ucgMark,
  ucgNumber,
  ucgSeparator,
  ucgOther,
  ucgPunctuation,
  ucgSymbol,
  ucgCount
};

extern const TUnicodeCasedRange UnicodeCasedRanges[];
extern const int32_t UnicodeCasedRangeCount;
extern const int32_t UnicodeCaseDeltas[];
extern const int32_t UnicodeCaseDeltaCount;
extern const TUnicodeDeltaRun UnicodeCaseDeltaRuns[];
extern const int32_t UnicodeCaseDeltaRunCount;
// Repeated: a count of cased code units to skip, a count of pairs, then the pairs (first,
// second) given to the next cased code units in turn.
extern const uint16_t UnicodeDecompositions[];
extern const int32_t UnicodeDecompositionCount;
extern const TUnicodeTitleCase UnicodeTitleCases[];
extern const int32_t UnicodeTitleCaseCount;
extern const TUnicodeLowerSpecial UnicodeLowerSpecials[];
extern const int32_t UnicodeLowerSpecialCount;
extern const TUnicodeRange UnicodeClassRanges[];
extern const int32_t UnicodeClassRangeCounts[ucgCount];
extern const int32_t UnicodeClassRangeTotal;  // the sum of the counts
extern const TUnicodeCombiningRun UnicodeCombiningRuns[];
extern const int32_t UnicodeCombiningRunCount;

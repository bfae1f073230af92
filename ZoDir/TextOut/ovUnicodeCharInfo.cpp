/*
 * Expands compact range and run tables into one entry per UTF-16 code unit, and uses those entries
 * to decompose text and normalize face names. The unit's start function builds the table first and
 * then derives the blocking marks from it; its stop function drops both. The build passes depend
 * on their order, because later ones read fields that earlier ones filled or left at zero.
 * Decompose emits a base and lets AddMarks sort the marks in behind it.
 */
#include "ZoDir/TextOut/ovUnicodeCharInfo.h"

#include "ZoDir/TextOut/ovUnicodeInfoConst.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>

const TWideCharInfo* WideCharInfo = nullptr;

namespace {

// Owns the entries that WideCharInfo points into, so the vector must not be resized while the
// pointer is set.
std::vector<TWideCharInfo>* gTable = nullptr;
std::vector<bool>* gBlocking = nullptr;

// The cased code units in order, from the cased ranges.
std::vector<uint16_t> CasedUnits() {
  // A start of 0x0100 with CountStep 0x83 yields 0x0100, 0x0102 and 0x0104: three units, two
  // apart.
  std::vector<uint16_t> out;
  for (int32_t i = 0; i < UnicodeCasedRangeCount; ++i) {
    const auto& r = UnicodeCasedRanges[i];
    const int step = (r.CountStep & 0x80) ? 2 : 1;
    const int count = r.CountStep & 0x7F;
    for (int k = 0; k < count; ++k) out.push_back(uint16_t(r.Start + k * step));
  }
  return out;
}

}  // namespace

std::vector<TWideCharInfo> BuildWideCharInfo() {
  // 1. every entry clear
  std::vector<TWideCharInfo> t(0x10000);
  auto lowerOf = [&](uint16_t u) { return t[u].Lower; };

  // 2. cased letters: upper = itself, lower = upper + delta
  const std::vector<uint16_t> cased = CasedUnits();
  for (uint16_t u : cased) t[u].Upper = u;
  {
    size_t at = 0;
    for (int32_t r = 0; r < UnicodeCaseDeltaRunCount && at < cased.size(); ++r) {
      const auto& run = UnicodeCaseDeltaRuns[r];
      // The delta runs follow the order of the cased units across range borders. U+0041 with delta
      // 32 gets Lower U+0061; a delta number outside the list counts as 0.
      const int32_t delta = run.Delta < UnicodeCaseDeltaCount ? UnicodeCaseDeltas[run.Delta] : 0;
      for (uint16_t k = 0; k < run.Count && at < cased.size(); ++k, ++at) {
        TWideCharInfo& e = t[cased[at]];
        e.Lower = uint16_t(e.Upper + delta);
        e.IsUpper = 1;
        e.Class = uccLetter;
      }
    }
  }
  // 3. decompositions over the code units whose upper is set, in order
  {
    // So far just the cased units of pass 2 have Upper set. The skip counts refer to that list, so
    // this must run before later passes fill more Upper fields.
    std::vector<uint16_t> withUpper;
    for (uint32_t u = 0; u < 0x10000; ++u)
      if (t[u].Upper) withUpper.push_back(uint16_t(u));
    size_t at = 0;
    int32_t i = 0;
    while (i + 1 < UnicodeDecompositionCount) {
      // A skip of 3 and a pair count of 1 give the next two values to the fourth unit of the list;
      // the following skip then counts from the fifth.
      at += UnicodeDecompositions[i];
      const int32_t pairs = UnicodeDecompositions[i + 1];
      i += 2;
      for (int32_t p = 0; p < pairs && i + 1 < UnicodeDecompositionCount; ++p, i += 2, ++at)
        if (at < withUpper.size())
          t[withUpper[at]].Decomposition = {UnicodeDecompositions[i], UnicodeDecompositions[i + 1]};
    }
  }
  // 4. title-case letters
  for (int32_t i = 0; i < UnicodeTitleCaseCount; ++i) {
    const auto& r = UnicodeTitleCases[i];
    TWideCharInfo& e = t[r.Code];
    e.IsTitle = 1;
    e.IsUpper = 0;
    e.Class = uccLetter;
    e.Upper = r.Upper;
    e.Lower = r.Lower;
    e.Decomposition.clear();
    if (r.First) e.Decomposition = {r.First, r.Second};
    for (uint16_t form : {r.Upper, r.Lower})
      if (form != r.Code) {
        t[form].Title = {r.Code};
        t[form].Class = uccLetter;
      }
  }
  // 5. lower-case letters whose upper mapping does not lead back to them
  for (int32_t i = 0; i < UnicodeLowerSpecialCount; ++i) {
    // Final sigma U+03C2 is the typical case: it upper-cases to U+03A3, whose lower form is
    // U+03C3.
    const auto& r = UnicodeLowerSpecials[i];
    TWideCharInfo& e = t[r.Lower];
    e.Lower = r.Lower;
    e.Upper = r.Upper;
    e.IsUpper = 0;
    e.Class = uccLetter;
  }
  // 6. lower forms take the entry of their upper or title form
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const TWideCharInfo& e = t[u];
    if (!(e.IsUpper || e.IsTitle)) continue;
    const uint16_t lower = e.Lower;
    // A set Upper means the lower form already has an entry of its own, for instance from pass 5,
    // which must not be overwritten.
    if (lower == u || t[lower].Upper) continue;
    // The copy brings the decomposition of the upper form along. U+00E0 first receives {0041,
    // 0300} from U+00C0, and pass 10 turns it into {0061, 0300}.
    TWideCharInfo copy = e;
    copy.Class = uccLetter;
    copy.IsUpper = 0;
    copy.IsTitle = 0;
    t[lower] = std::move(copy);
  }
  // 7. classes from the class ranges
  {
    // Runs on through all groups, since their ranges lie one after another in a single array.
    int32_t at = 0;
    static const uint8_t kClassOfGroup[ucgCount] = {uccLetter, uccLetter, uccMark, uccNumber,
                                                    uccSeparator, uccOther, uccPunctuation, uccSymbol};
    for (int g = 0; g < ucgCount; ++g)
      for (int32_t r = 0; r < UnicodeClassRangeCounts[g]; ++r, ++at) {
        const auto& range = UnicodeClassRanges[at];
        for (uint32_t k = 0; k < range.Count && range.Start + k < 0x10000; ++k) {
          TWideCharInfo& e = t[range.Start + k];
          e.Class = kClassOfGroup[g];
          if (g == ucgLetter) e.IsUpper = 0;
          if (g == ucgUpperLetter) e.IsUpper = 1;
        }
      }
  }
  // 8. defined; defined code units without upper map to themselves
  for (uint32_t u = 0; u < 0x10000; ++u) {
    TWideCharInfo& e = t[u];
    e.Defined = e.Class != uccUnassigned;
    // Pass 6 reads a zero Upper as a free entry, so this filling has to wait until after it. Pass
    // 10 in turn needs Lower set, or a caseless first element would become 0.
    if (e.Defined && !e.Upper) e.Upper = e.Lower = uint16_t(u);
  }
  // 9. combining classes over the defined marks
  {
    // The position carries over from run to run, so a run {230, 21} at the start covers the first
    // 21 marks in code order. Classes must be final by now, as one mark too many or too few would
    // shift all later runs.
    uint32_t u = 0;
    for (int32_t r = 0; r < UnicodeCombiningRunCount; ++r) {
      for (uint16_t k = 0; k < UnicodeCombiningRuns[r].Count; ++k) {
        while (u < 0x10000 && !(t[u].Defined && t[u].Class == uccMark)) ++u;
        if (u >= 0x10000) break;
        t[u++].CombiningClass = UnicodeCombiningRuns[r].Class;
      }
    }
  }
  // 10. decompositions are stored for the upper form: lower forms lower their first element
  for (uint32_t u = 0; u < 0x10000; ++u) {
    TWideCharInfo& e = t[u];
    if (!e.IsUpper && !e.IsTitle && !e.Decomposition.empty())
      e.Decomposition[0] = lowerOf(e.Decomposition[0]);
  }
  // 11. compositions
  for (uint32_t u = 0; u < 0x10000; ++u) {
    // Works on the lowered first elements of pass 10, so U+0300 lists {0061, 00E0} beside {0041,
    // 00C0}.
    const TWideCharInfo& e = t[u];
    if (e.Decomposition.size() != 2) continue;
    TWideCharInfo& second = t[e.Decomposition[1]];
    second.Composes = 1;
    second.Compositions.push_back({e.Decomposition[0], uint16_t(u)});
  }
  // 12. case pairs
  for (uint32_t u = 0; u < 0x10000; ++u) {
    TWideCharInfo& e = t[u];
    if (e.Class != uccLetter) {
      e.IsUpper = 0;
      e.CasePair = 0;
      continue;
    }
    if (e.Upper == e.Lower || e.IsTitle) continue;
    // Both directions must agree. U+03C2 has Upper U+03A3, but that one's Lower is U+03C3, so
    // U+03C2 gets 0.
    e.CasePair = (t[e.Lower].Upper == e.Upper && t[e.Upper].Lower == e.Lower) ? 1 : 0;
  }
  // 13. undefined and composing code units map to themselves
  for (uint32_t u = 0; u < 0x10000; ++u) {
    TWideCharInfo& e = t[u];
    // CasePair keeps its value from pass 12, which saw the mappings before this reset.
    if (!e.Defined || e.Composes) e.Upper = e.Lower = uint16_t(u);
  }
  return t;
}

bool IsBlockingMark(char16_t c) { return gBlocking && (*gBlocking)[c]; }

bool IsMark(char16_t c) { return WideCharInfo && WideCharInfo[c].Class == uccMark; }

namespace {

// One step of an insertion sort over the trailing marks, by combining class and then by code unit.
// Adding U+0323 (class 220) after "a", U+0301 (class 230) moves it before U+0301. A base has class
// 0 and so stops the move. The table must be present.
void InsertCanonical(char16_t m, WideString& result) {
  result.push_back(m);
  if (IsBlockingMark(m)) return;
  const uint8_t cc = WideCharInfo[m].CombiningClass;
  size_t i = result.size() - 1;
  while (i > 0) {
    const char16_t b = result[i - 1];
    if (IsBlockingMark(b)) break;
    const uint8_t bc = WideCharInfo[b].CombiningClass;
    if (bc > cc || (bc == cc && b > m)) {
      result[i] = b;
      --i;
    } else {
      break;
    }
  }
  result[i] = m;
}

}  // namespace

// A mark without a decomposition is inserted itself, and one that has a decomposition is replaced
// by its mark parts. Bases are not appended; the caller does that first.
void AddMarks(char16_t c, WideString& result) {
  if (!WideCharInfo) return;
  const TWideCharInfo& e = WideCharInfo[c];
  if (e.Decomposition.empty()) {
    if (e.Class == uccMark) InsertCanonical(c, result);
    return;
  }
  for (uint16_t part : e.Decomposition)
    if (WideCharInfo[part].Class == uccMark) AddMarks(part, result);
}

WideString Decompose(const WideString& text, int32_t start, int32_t count) {
  WideString result;
  if (!WideCharInfo) return text;
  const int64_t from = std::max<int64_t>(1, start);
  // The end is computed from the unclamped start, in 64 bits so that it cannot overflow: start 0
  // with count 3 covers characters 1 and 2.
  const int64_t to = std::min<int64_t>(int64_t(text.size()), int64_t(start) + count - 1);
  result.reserve(4);
  for (int64_t i = from; i <= to; ++i) {
    const char16_t c = text[size_t(i - 1)];
    const TWideCharInfo& e = WideCharInfo[c];
    if (e.Class == uccMark) {
      AddMarks(c, result);
    } else if (!e.Decomposition.empty()) {
      char16_t base = c;
      // follow first elements to a code unit without decomposition (bounded: the data has no
      // cycles, a damaged table must not hang)
      for (int guard = 0; guard < 16 && !WideCharInfo[base].Decomposition.empty(); ++guard)
        base = WideCharInfo[base].Decomposition[0];
      result.push_back(base);
      AddMarks(c, result);
    } else {
      result.push_back(c);
    }
  }
  return result;
}

// Lower-casing follows the decomposition, so U+00C4 and U+00E4 both end as U+0061, U+0308.
WideString NormalizeFaceName(const WideString& text) {
  WideString s = Decompose(text, 1, int32_t(text.size()));
  if (WideCharInfo)
    for (auto& c : s) c = WideCharInfo[c].Lower;
  return s;
}

namespace {
TUnitRegistration gOvUnicodeCharInfoUnit(
    2010, "ovUnicodeCharInfo",
    [] {
      gTable = new std::vector<TWideCharInfo>(BuildWideCharInfo());
      WideCharInfo = gTable->data();
      gBlocking = new std::vector<bool>(0x10000, false);
      for (uint32_t u = 0; u < 0x10000; ++u) {
        const TWideCharInfo& e = WideCharInfo[u];
        const uint8_t cc = e.CombiningClass;
        if (e.Class == uccMark && (cc == 0 || cc == 9 || (cc >= 27 && cc <= 34))) (*gBlocking)[u] = true;
      }
    },
    [] {
      // The pointer is cleared before the table goes, so functions that test it see null and not
      // freed memory.
      WideCharInfo = nullptr;
      delete gTable;
      gTable = nullptr;
      delete gBlocking;
      gBlocking = nullptr;
    });
}  // namespace

/*
 * Changes the case of strings or slices of them and compares text by the rules of the user's
 * locale. The case functions all go through MapCase, which handles leading ASCII by table and
 * leaves the rest to the system. Positions are 1-based, and out-of-range slices are clamped rather
 * than rejected. The comparisons return -1, 0 or 1 and raise the system error when the wide call,
 * or the call in CompareTextA, fails.
 */
#include "ZoDir/Win32/oxStringUtils.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxSysInfo.h"

namespace {

// ASCII tables: the common case never leaves them.
struct TCaseTables {
  char16_t Upper[128];
  char16_t Lower[128];
  TCaseTables() {
    for (int i = 0; i < 128; ++i) {
      Upper[i] = char16_t(i >= 'a' && i <= 'z' ? i - 32 : i);
      Lower[i] = char16_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
  }
};
const TCaseTables kTables;

WideString MapCase(const WideString& text, int64_t index, int64_t count, bool upper) {
  // An index below 1 is moved to 1 without shortening the count. The count is then cut to what is
  // left: for abcdef, index 3 and count 10 it becomes 4, which covers cdef.
  if (index < 1) index = 1;
  if (index > int64_t(text.size()) || count <= 0) return WideString();
  count = std::min<int64_t>(count, int64_t(text.size()) - (index - 1));
  const char16_t* table = upper ? kTables.Upper : kTables.Lower;
  WideString r;
  r.reserve(size_t(count));
  size_t i = size_t(index - 1);
  const size_t end = i + size_t(count);
  while (i < end && text[i] < 128) r += table[text[i++]];
  if (i < end) {
    // The rest goes to the system in one piece.
    WideString piece = text.substr(i, end - i);
    if (IsWin9xFamily()) {
      // The 9x family gets the ANSI calls on a converted copy. Its length can differ from the wide
      // text, so the count passed and the resize use the converted string.
      AnsiString a = WideToAnsi(piece);
      const DWORD n = upper ? CharUpperBuffA(a.data(), DWORD(a.size())) : CharLowerBuffA(a.data(), DWORD(a.size()));
      a.resize(n);
      piece = AnsiToWide(a);
    } else {
      const DWORD n = upper ? CharUpperBuffW(piece.data(), DWORD(piece.size()))
                            : CharLowerBuffW(piece.data(), DWORD(piece.size()));
      piece.resize(n);
    }
    r += piece;
  }
  return r;
}

}  // namespace

WideString UpperCase(const WideString& text) { return MapCase(text, 1, int64_t(text.size()), true); }
// Returns just the mapped part and not the remainder: abc with count 2 gives AB.
WideString UpperCaseLeft(const WideString& text, int32_t count) { return MapCase(text, 1, count, true); }
WideString UpperCaseCopy(const WideString& text, int32_t index, int32_t count) {
  return MapCase(text, index, count, true);
}
WideString LowerCase(const WideString& text) { return MapCase(text, 1, int64_t(text.size()), false); }
WideString LowerCaseCopy(const WideString& text, int32_t index, int32_t count) {
  return MapCase(text, index, count, false);
}

int32_t CompareText(const WideString& a, int32_t startA, int32_t countA, const WideString& b,
                    int32_t startB, int32_t countB, bool ignoreCase) {
  // A start beyond the end leaves nothing, so the count becomes 0. The pointer arithmetic further
  // down is reached only when both slices are non-empty and their starts lie inside the strings.
  auto clamp = [](const WideString& s, int32_t& start, int32_t& count) {
    if (start < 1) start = 1;
    const int64_t left = int64_t(s.size()) - (start - 1);
    if (left <= 0 || count <= 0) count = 0;
    else if (count > left) count = int32_t(left);
  };
  clamp(a, startA, countA);
  clamp(b, startB, countB);
  // An empty slice sorts before a non-empty one, and two empty ones are equal, without asking the
  // system.
  if (countA == 0 || countB == 0) {
    if (countA < countB) return -1;
    if (countA == countB) return 0;
    return 1;
  }
  // String sort treats hyphens and apostrophes like other symbols, where the default word sort
  // gives them less weight. The order follows the user's locale, so it can differ between
  // machines.
  const DWORD flags = SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0);
  // The error code is examined even when a result came back, so a value left over from an earlier
  // call has to be cleared.
  SetLastError(0);
  const int r = CompareStringW(LOCALE_USER_DEFAULT, flags, a.data() + (startA - 1), countA,
                               b.data() + (startB - 1), countB);
  const DWORD err = GetLastError();
  if (r == 0 || err != 0) {
    if (err == ERROR_CALL_NOT_IMPLEMENTED) {
      const AnsiString sa = WideToAnsi(a.substr(size_t(startA - 1), size_t(countA)));
      const AnsiString sb = WideToAnsi(b.substr(size_t(startB - 1), size_t(countB)));
      return CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, sa.data(),
                            int(sa.size()), sb.data(), int(sb.size())) - 2;
    }
    RaiseLastOSError();
  }
  // The system returns 1, 2 or 3 for less, equal and greater; subtracting 2 gives -1, 0 or 1.
  return r - 2;
}

int32_t CompareText(const WideString& a, const WideString& b, bool ignoreCase) {
  return CompareText(a, 1, int32_t(a.size()), b, 1, int32_t(b.size()), ignoreCase);
}

// Uses the default word sort, unlike the wide CompareText, so the two can order strings with
// hyphens or apostrophes differently. Here a result of 0 alone signals failure.
int32_t CompareTextA(const AnsiString& a, const AnsiString& b, bool ignoreCase) {
  SetLastError(0);
  const int r = CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, a.data(),
                               int(a.size()), b.data(), int(b.size()));
  if (r == 0) RaiseLastOSError();
  return r - 2;
}

/*
 * Converts text between code pages and UTF-16, maps case and compares strings; ICU does the case
 * and collation work, and iconv supplies tables for the legacy pages. The ANSI forms of the case
 * and comparison calls widen their input, run the UTF-16 path and, for case mapping, narrow the
 * result again. Conversions resolve CP_ACP and CP_OEMCP to the shared ANSI page, then take a
 * UTF-8, built-in single-byte or table branch. Tables are built once under a lock and read without
 * it afterwards, while collators are kept per thread.
 */
#include "Platform/Win32/Win32Text.h"

#include "Platform/Win32/Win32Kernel.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <iconv.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// The first variable that is set and not empty decides. With LC_ALL empty, LC_CTYPE unset and LANG
// at ja_JP.UTF-8 the result is 932.
UINT StartCodePage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(name);
    if (v && *v) return CodePageOfLocale(v);
  }
  return 1252;
}

std::atomic<UINT> gAnsiCodePage{StartCodePage()};

// Windows-1252 bytes 0x80..0x9F; the five bytes Windows leaves undefined map to the C1
// controls of the same value.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Decode1252(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? k1252High[b - 0x80] : char16_t(b);
}

// U+0080 to U+009F must go through the table, because a byte in that range often stands for
// another character: U+20AC is entry 0 and gives 0x80, U+0081 is entry 1 and gives 0x81, but
// U+0085 has no entry and fails. On failure out is not written.
bool Encode1252(char16_t c, char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = char(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == c) {
      out = char(0x80 + i);
      return true;
    }
  }
  return false;
}

// A code page converted through tables that iconv filled once: the character of each single
// byte and, for the double-byte pages, one table of 256 characters per lead byte. U+0000 in a
// pair table marks a pair the page does not map (no pair maps to U+0000).
struct TCodeTable {
  UINT CodePage = 0;
  // Meaningful only where SingleMapped is true: byte 0 maps to U+0000, so a zero here cannot mark
  // a missing character.
  std::array<char16_t, 256> Single{};
  std::array<bool, 256> SingleMapped{};
  std::array<BYTE, MAX_LEADBYTES> LeadByte{};
  std::array<std::unique_ptr<std::array<char16_t, 256>>, 256> Pairs;
  std::unordered_map<char16_t, uint16_t> Reverse;  // character -> byte or lead << 8 | trail
  bool IsLead(unsigned char b) const { return Pairs[b] != nullptr; }
};

// One character from a whole byte sequence, or false when the page does not map it to exactly
// one UTF-16 unit.
bool IconvOne(iconv_t cd, const char* bytes, size_t count, char16_t& out) {
  // Resets the descriptor to its initial state, so a sequence that failed in the previous call
  // cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2];
  memcpy(in, bytes, count);
  char* inp = in;
  size_t inLeft = count;
  unsigned char res[8];
  char* outp = reinterpret_cast<char*>(res);
  size_t outLeft = sizeof res;
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0) return false;
  // Two bytes are one UTF-16 unit. A surrogate pair takes four and is refused, since the tables
  // hold a single char16_t per entry.
  if (sizeof res - outLeft != 2) return false;
  out = char16_t(res[0] | (res[1] << 8));
  return true;
}

void LeadRanges(UINT cp, std::array<BYTE, MAX_LEADBYTES>& lead) {
  lead.fill(0);
  if (cp == 932) {
    lead[0] = 0x81, lead[1] = 0x9F, lead[2] = 0xE0, lead[3] = 0xFC;
  } else if (cp == 936 || cp == 949 || cp == 950) {
    lead[0] = 0x81, lead[1] = 0xFE;
  }
}

std::unique_ptr<TCodeTable> BuildTable(UINT cp) {
  const std::string name = "CP" + std::to_string(cp);
  // UTF-16LE is named with its byte order so that iconv writes no byte order mark, which would
  // break the two-byte test in IconvOne.
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == iconv_t(-1)) return nullptr;
  auto t = std::make_unique<TCodeTable>();
  t->CodePage = cp;
  LeadRanges(cp, t->LeadByte);
  // Pair tables must exist before the next loop, which asks IsLead about each byte. make_unique
  // zeroes them, and zero means unmapped.
  for (int r = 0; r + 1 < MAX_LEADBYTES && t->LeadByte[r]; r += 2) {
    for (int b = t->LeadByte[r]; b <= t->LeadByte[r + 1]; ++b) {
      t->Pairs[b] = std::make_unique<std::array<char16_t, 256>>();
    }
  }
  for (int b = 0; b < 256; ++b) {
    const char byte = char(b);
    if (t->IsLead(uint8_t(b))) {
      auto& pairs = *t->Pairs[b];
      for (int j = 0; j < 256; ++j) {
        const char two[2] = {char(b), char(j)};
        char16_t c = 0;
        if (IconvOne(cd, two, 2, c) && c != 0) {
          pairs[j] = c;
          // emplace keeps the first entry for a character. Bytes are visited in ascending order,
          // so a character reachable as both 0x8754 and 0xFA4A would be written back as 0x8754.
          t->Reverse.emplace(c, uint16_t(b << 8 | j));
        }
      }
    } else if (IconvOne(cd, &byte, 1, t->Single[b])) {
      t->SingleMapped[b] = true;
      t->Reverse.emplace(t->Single[b], uint16_t(b));
    }
  }
  iconv_close(cd);
  return t;
}

// The table of a code page, built on first use; null when iconv does not know the page.
const TCodeTable* CodeTable(UINT cp) {
  static std::mutex lock;
  static std::map<UINT, std::unique_ptr<TCodeTable>> tables;
  std::lock_guard<std::mutex> g(lock);
  auto it = tables.find(cp);
  // A null from BuildTable is stored as well, so an unknown page is looked up in iconv only once.
  if (it == tables.end()) it = tables.emplace(cp, BuildTable(cp)).first;
  // The pointer stays usable after the lock is released, because entries are never erased or
  // replaced and the table is const to callers.
  return it->second.get();
}

UINT Resolve(UINT cp) { return (cp == CP_ACP || cp == CP_OEMCP) ? gAnsiCodePage.load() : cp; }

struct TCollatorDeleter {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread and strength: ICU collators are not shared across threads here.
UCollator* ThreadCollator(bool ignoreCase) {
  thread_local std::unique_ptr<UCollator, TCollatorDeleter> collators[2];
  auto& slot = collators[ignoreCase ? 1 : 0];
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    // The POSIX locale's tailoring orders by code point; users of the C locale get the root
    // collation, as an English system would compare.
    const char* locale = uloc_getDefault();
    if (!locale || strncmp(locale, "en_US_POSIX", 11) == 0 || strcmp(locale, "c") == 0) locale = "";
    UCollator* c = ucol_open(locale, &err);
    if (U_FAILURE(err) || !c) {
      err = U_ZERO_ERROR;
      c = ucol_open("", &err);
    }
    if (!c) return nullptr;
    // Secondary strength ignores case but still tells accents apart: a equals A, yet differs from
    // á. Tertiary adds the case difference.
    ucol_setStrength(c, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
    slot.reset(c);
  }
  return slot.get();
}

}  // namespace

DWORD CharUpperBuffW(char16_t* text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar32 m = u_toupper(c);
    // u_toupper maps one code point to one code point, so the text never changes length; ß, whose
    // full upper case is SS, stays as it is.
    if (m <= 0xFFFF) text[i] = char16_t(m);
  }
  return length;
}

DWORD CharLowerBuffW(char16_t* text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar32 m = u_tolower(c);
    if (m <= 0xFFFF) text[i] = char16_t(m);
  }
  return length;
}

// Maps case by way of UTF-16 in the ANSI code page: under 1252, byte 0xE9 becomes U+00E9, then
// U+00C9, then 0xC9.
static DWORD MapAnsiCase(char* text, DWORD length, bool upper) {
  if (!text) return 0;
  std::u16string w = AnsiToWide(std::string(text, length));
  if (upper) CharUpperBuffW(w.data(), DWORD(w.size()));
  else CharLowerBuffW(w.data(), DWORD(w.size()));
  const std::string back = WideToAnsi(w);
  // The caller's buffer has a fixed size, so the result is used only if its byte count is
  // unchanged. Under UTF-8, a text holding just a dotless ı (two bytes) would become a one-byte I,
  // so it is left as it was.
  if (back.size() == length) memcpy(text, back.data(), length);
  return length;
}

DWORD CharUpperBuffA(char* text, DWORD length) { return MapAnsiCase(text, length, true); }
DWORD CharLowerBuffA(char* text, DWORD length) { return MapAnsiCase(text, length, false); }

int CompareStringW(LCID, DWORD flags, const char16_t* a, int lengthA, const char16_t* b,
                   int lengthB) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // NORM_IGNORECASE is the only flag that is read, and the locale argument is unused: the collator
  // comes from ICU's default locale.
  UCollator* c = ThreadCollator((flags & NORM_IGNORECASE) != 0);
  if (!c) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  const UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a), lengthA,
                                          reinterpret_cast<const UChar*>(b), lengthB);
  return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

int CompareStringA(LCID locale, DWORD flags, const char* a, int lengthA, const char* b,
                   int lengthB) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string wa = AnsiToWide(lengthA < 0 ? std::string(a) : std::string(a, size_t(lengthA)));
  const std::u16string wb = AnsiToWide(lengthB < 0 ? std::string(b) : std::string(b, size_t(lengthB)));
  return CompareStringW(locale, flags, wa.data(), int(wa.size()), wb.data(), int(wb.size()));
}

UINT GetACP() { return gAnsiCodePage.load(); }
void SetACP(UINT codePage) { gAnsiCodePage.store(codePage); }

UINT CodePageOfLocale(const char* locale) {
  if (!locale) return 1252;
  const std::string l(locale);
  auto starts = [&](const char* p) { return l.rfind(p, 0) == 0; };
  if (starts("ja")) return 932;
  // The regional prefixes have to be tested before the plain zh, which would match them too: zh_TW
  // gives 950, zh_CN gives 936.
  if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return 950;
  if (starts("zh")) return 936;
  if (starts("ko")) return 949;
  if (starts("ru")) return 1251;
  return 1252;
}

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT cp = Resolve(codePage);
  memset(info, 0, sizeof *info);
  info->DefaultChar[0] = '?';
  if (cp == CP_UTF8) {
    info->MaxCharSize = 4;
    return 1;
  }
  if (cp == 1252 || cp == 28591) {
    info->MaxCharSize = 1;
    return 1;
  }
  const TCodeTable* t = CodeTable(cp);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  memcpy(info->LeadByte, t->LeadByte.data(), MAX_LEADBYTES);
  info->MaxCharSize = t->LeadByte[0] ? 2 : 1;
  return 1;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, char16_t* dst,
                        int dstSize) {
  if (!src || srcLength < -1 || dstSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = srcLength < 0 ? strlen(src) + 1 : size_t(srcLength);
  std::u16string w;
  const UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) {
    w = Utf8ToUtf16(std::string(src, n));
  } else if (cp == 1252 || cp == 28591) {
    w.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(src[i]);
      w[i] = cp == 1252 ? Decode1252(b) : char16_t(b);
    }
  } else if (const TCodeTable* t = CodeTable(cp)) {
    w.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(src[i]);
      char16_t c = 0;
      bool mapped = false;
      if (t->IsLead(b)) {
        // A lead byte at the very end has no trail byte and counts as unmapped. Otherwise the
        // trail byte is consumed even when the pair is unmapped, so a bad pair yields one U+FFFD,
        // not two. In page 932 the bytes 82 A0 41 become U+3042 and A, two units.
        if (i + 1 < n) {
          c = (*t->Pairs[b])[static_cast<unsigned char>(src[++i])];
          mapped = c != 0;
        }
      } else {
        c = t->Single[b];
        mapped = t->SingleMapped[b];
      }
      if (!mapped) {
        if (flags & MB_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        c = 0xFFFD;
      }
      w += c;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Conversion is finished before dst is considered, so a size query reports the exact need and a
  // buffer that is too small is not partly filled.
  if (dstSize == 0) return int(w.size());
  if (w.size() > size_t(dstSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, w.data(), w.size() * sizeof(char16_t));
  return int(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* src, int srcLength, char* dst,
                        int dstSize, const char* defaultChar, BOOL* usedDefault) {
  if (!src || srcLength < -1 || dstSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (srcLength < 0) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = size_t(srcLength);
  }
  std::string out;
  const UINT cp = Resolve(codePage);
  if (usedDefault) *usedDefault = 0;
  if (cp == CP_UTF8) {
    out = Utf16ToUtf8(std::u16string(src, n));
  } else if (cp == 1252 || cp == 28591) {
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      char b;
      const bool ok = cp == 1252 ? Encode1252(src[i], b) : (src[i] <= 0xFF && (b = char(src[i]), true));
      if (!ok) {
        b = defaultChar ? *defaultChar : '?';
        if (usedDefault) *usedDefault = 1;
      }
      out[i] = b;
    }
  } else if (const TCodeTable* t = CodeTable(cp)) {
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const auto it = t->Reverse.find(src[i]);
      if (it == t->Reverse.end()) {
        out += defaultChar ? *defaultChar : '?';
        if (usedDefault) *usedDefault = 1;
      } else if (it->second > 0xFF) {
        // Values above 0xFF are pairs, split lead byte first: 0x82A0 is written as 82 A0. The two
        // forms cannot clash, because lead bytes start at 0x81.
        out += char(it->second >> 8);
        out += char(it->second & 0xFF);
      } else {
        out += char(it->second);
      }
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dstSize == 0) return int(out.size());
  if (out.size() > size_t(dstSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, out.data(), out.size());
  return int(out.size());
}

std::u16string AnsiToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::u16string();
  // Converts twice: size 0 asks for the unit count, then a string of that size is filled. The
  // explicit length adds no terminator to the result. A failed conversion gives an empty string.
  const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string w(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), w.data(), n);
  return w;
}

std::string WideToAnsi(const std::u16string& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), s.data(), n, nullptr, nullptr);
  return s;
}

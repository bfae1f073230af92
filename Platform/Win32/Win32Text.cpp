#include "Platform/Win32/Win32Text.h"

#include "Platform/Win32/Win32Kernel.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

std::atomic<UINT> gAnsiCodePage{1252};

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

static DWORD MapAnsiCase(char* text, DWORD length, bool upper) {
  if (!text) return 0;
  std::u16string w = AnsiToWide(std::string(text, length));
  if (upper) CharUpperBuffW(w.data(), DWORD(w.size()));
  else CharLowerBuffW(w.data(), DWORD(w.size()));
  const std::string back = WideToAnsi(w);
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

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLength, char16_t* dst,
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
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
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

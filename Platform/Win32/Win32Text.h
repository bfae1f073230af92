// Text services of the platform layer: case mapping, locale comparison and code-page
// conversion with the Win32 call shapes the callers expect.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <string>

// Case mapping of each UTF-16 unit through ICU (u_toupper / u_tolower); surrogate units stay
// as they are. Returns the number of units processed.
DWORD CharUpperBuffW(char16_t* text, DWORD length);
DWORD CharLowerBuffW(char16_t* text, DWORD length);
DWORD CharUpperBuffA(char* text, DWORD length);
DWORD CharLowerBuffA(char* text, DWORD length);

// Locale comparison with a collator of the user's locale. Lengths of -1 mean zero-terminated.
// Result CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with the last error on failure.
int CompareStringW(LCID locale, DWORD flags, const char16_t* a, int lengthA, const char16_t* b,
                   int lengthB);
int CompareStringA(LCID locale, DWORD flags, const char* a, int lengthA, const char* b, int lengthB);

// The process's ANSI code page. Its start value comes from the locale (LC_ALL, LC_CTYPE, LANG):
// Japanese 932, simplified Chinese 936, Korean 949, traditional Chinese 950, Russian 1251;
// 1252 otherwise.
UINT GetACP();
void SetACP(UINT codePage);
// The code page a locale name ("ja_JP.UTF-8") stands for, by the rule above.
UINT CodePageOfLocale(const char* locale);

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr int MAX_LEADBYTES = 12;
inline constexpr int MAX_DEFAULTCHAR = 2;
struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  // Pairs of first and last lead byte, ended by a pair of zeros.
  BYTE LeadByte[MAX_LEADBYTES];
};
// Facts of a code page: 1252 and 28591 (single-byte, built in), 65001, the double-byte pages
// 932, 936, 949 and 950 with their lead-byte ranges, and the single-byte pages iconv knows as
// CP<n>. 0 with ERROR_INVALID_PARAMETER for any other.
BOOL GetCPInfo(UINT codePage, CPINFO* info);

// Code-page conversions in the Win32 call shape (length -1: zero-terminated, the terminator
// counted). Returns the number of units written, or needed when the output size is 0.
// Pages other than UTF-8, 1252 and 28591 convert through tables built once from iconv. A byte
// sequence the page does not map fails the call (ERROR_NO_UNICODE_TRANSLATION) under
// MB_ERR_INVALID_CHARS and becomes U+FFFD otherwise.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, char16_t* dst,
                        int dstSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLength, char* dst,
                        int dstSize, const char* defaultChar, BOOL* usedDefault);

// Whole-text forms of the two conversions.
std::u16string AnsiToWide(const std::string& text, UINT codePage = CP_ACP);
std::string WideToAnsi(const std::u16string& text, UINT codePage = CP_ACP);

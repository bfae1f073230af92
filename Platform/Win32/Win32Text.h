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

// The process's ANSI code page (default 1252).
UINT GetACP();
void SetACP(UINT codePage);

// Code-page conversions in the Win32 call shape (length -1: zero-terminated, the terminator
// counted). Returns the number of units written, or needed when the output size is 0.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, char16_t* dst,
                        int dstSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLength, char* dst,
                        int dstSize, const char* defaultChar, BOOL* usedDefault);

// Whole-text forms of the two conversions.
std::u16string AnsiToWide(const std::string& text, UINT codePage = CP_ACP);
std::string WideToAnsi(const std::u16string& text, UINT codePage = CP_ACP);

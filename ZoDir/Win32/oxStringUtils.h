// Case mapping and locale comparison: every lookup by name goes through these.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

WideString UpperCase(const WideString& text);
WideString UpperCaseLeft(const WideString& text, int32_t count);
WideString UpperCaseCopy(const WideString& text, int32_t index, int32_t count);
WideString LowerCase(const WideString& text);
WideString LowerCaseCopy(const WideString& text, int32_t index, int32_t count);

// Locale comparison: -1, 0 or 1.
int32_t CompareText(const WideString& a, const WideString& b, bool ignoreCase);
// Over sub-ranges (1-based starts, counts clamped to the texts).
int32_t CompareText(const WideString& a, int32_t startA, int32_t countA, const WideString& b,
                    int32_t startB, int32_t countB, bool ignoreCase);
int32_t CompareTextA(const AnsiString& a, const AnsiString& b, bool ignoreCase);

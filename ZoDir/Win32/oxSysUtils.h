// Trimming and text-to-number conversion (locale-independent: the decimal point is always ".").
//   int32_t n = StrToInt(u"  $1F");          // 31; EConvertError for "12 " or ""
//   int32_t d = StrToIntDef(text, -1);
//   double f = StrToFloat(u"-1.5e3");
//   int32_t v; if (TryStrToInt(u"123", v) == 0) ...   // else the 1-based error position
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// Message: "\"<text>\" is not a valid integer value" (also for floating-point texts).
LVX_COMMON_EXCEPTION(EConvertError, TCommonException);

// Leading and trailing blanks (character 32 only).
WideString Trim(const WideString& text);
// Trailing characters up to 32 (blanks and control characters).
WideString TrimRight(const WideString& text);

// Leading blanks, an optional sign, then decimal digits or a hexadecimal number after "$",
// "x", "X", "0x" or "0X" (at most 8 digits); nothing may follow.
int32_t StrToInt(const WideString& text);
int32_t StrToIntA(const AnsiString& text);
int32_t StrToIntDef(const WideString& text, int32_t defaultValue);
// Leading blanks, optional sign, digits with an optional "." and fraction, an optional
// exponent; nothing may follow.
double StrToFloat(const WideString& text);
double StrToFloatA(const AnsiString& text);
// 0 on success, else the 1-based position of the first character that does not fit (length
// + 1 when the text ends too early). The value is set only on success.
int32_t TryStrToFloat(const WideString& text, double& value);
// Decimal only: an optional "-" directly before a digit, then digits; trailing characters
// below 32 are ignored. 0 on success; the position of the first non-digit; length + 1 when
// the value does not fit 32 bits; an empty text gives 0 with the result 1.
int32_t TryStrToInt(const WideString& text, int32_t& value);

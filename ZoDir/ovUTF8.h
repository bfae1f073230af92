// Conversions between UTF-16 and UTF-8.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// Each UTF-16 unit on its own: a surrogate pair becomes two three-byte sequences. No BOM.
AnsiString WideToUtf8(const WideString& text);
// Decodes one- to four-byte sequences; a value above 0xFFFF becomes a surrogate pair.
// Malformed input is the assertion failure "Invalid UTF8 Char" (values beyond U+10FFFF:
// "Illegal char range for surrogates"). Overlong forms and encoded surrogates are accepted.
WideString Utf8ToWide(const AnsiString& text);
WideString Utf8BytesToWide(const uint8_t* bytes, size_t offset, size_t count);

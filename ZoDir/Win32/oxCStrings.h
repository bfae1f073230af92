// Null-terminated 8-bit strings, for the printer layer.
#pragma once

#include <cstddef>

// Its length; 0 for a null pointer.
size_t StrLen(const char* s);
// Copies with the terminator; returns dest.
char* StrCopy(char* dest, const char* source);
// Copies with the terminator; returns the position of the terminator in dest.
char* StrECopy(char* dest, const char* source);

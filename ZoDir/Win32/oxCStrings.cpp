/*
 * Copies null-terminated strings: a null source counts as empty, and memmove lets source and dest
 * overlap.
 */
#include "ZoDir/Win32/oxCStrings.h"

#include <cstring>

size_t StrLen(const char* s) { return s ? strlen(s) : 0; }

char* StrCopy(char* dest, const char* source) {
  StrECopy(dest, source);
  return dest;
}

char* StrECopy(char* dest, const char* source) {
  const size_t n = StrLen(source);
  if (n) memmove(dest, source, n);
  dest[n] = 0;
  return dest + n;
}

// The string hash of the hash lists and INI documents (ELF/PJW form, result below 2^28).
//   uint32_t h = HashOf(u"Key");          // low byte of each UTF-16 unit
//   uint32_t b = HashOf(u"Key", 251);     // the same modulo a bucket count
//   uint32_t a = HashOfA("key");          // every byte of a single-byte text
// HashOfUnits / HashOfBytes hash a buffer without making a text.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstddef>
#include <cstdint>

inline uint32_t HashOfUnits(const char16_t* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    h = (h << 4) + uint8_t(text[i]);
    if (h >= 0x10000000u) h = (h ^ ((h >> 28) << 4)) & 0x0FFFFFFFu;
  }
  return h;
}
inline uint32_t HashOfBytes(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    h = (h << 4) + uint8_t(text[i]);
    if (h >= 0x10000000u) h = (h ^ ((h >> 28) << 4)) & 0x0FFFFFFFu;
  }
  return h;
}
inline uint32_t HashOf(const WideString& text) { return HashOfUnits(text.data(), text.size()); }
inline uint32_t HashOfA(const AnsiString& text) { return HashOfBytes(text.data(), text.size()); }
// The wide hash modulo a number (which must be above 0).
uint32_t HashOf(const WideString& text, uint32_t modulo);

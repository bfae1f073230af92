/*
 * Converts between UTF-16 and UTF-8 by bit arithmetic, keeping no state. Encoding takes one unit
 * at a time. Decoding walks the bytes twice: the first pass checks lead bytes and lengths and
 * counts units, the second checks continuation bytes and builds the values.
 */
#include "ZoDir/ovUTF8.h"

AnsiString WideToUtf8(const WideString& text) {
  AnsiString r;
  // Three bytes is the most a single unit yields, so the appends below never outgrow this.
  r.reserve(text.size() * 3);
  for (const char16_t u : text) {
    if (u < 0x80) {
      r += char(u);
    } else if (u < 0x800) {
      r += char(0xC0 | (u >> 6));
      r += char(0x80 | (u & 0x3F));
    } else {
      r += char(0xE0 | (u >> 12));
      r += char(0x80 | ((u >> 6) & 0x3F));
      r += char(0x80 | (u & 0x3F));
    }
  }
  return r;
}

WideString Utf8BytesToWide(const uint8_t* p, size_t offset, size_t count) {
  p += offset;
  // First pass: check the lead bytes and the lengths.
  size_t units = 0;
  for (size_t i = 0; i < count;) {
    const uint8_t b = p[i];
    size_t len;
    if (b < 0x80) len = 1;
    else if (b >= 0xC0 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) len = 3;
    else if (b >= 0xF0 && b <= 0xF7) len = 4;
    else LVX_ASSERT_FAIL("Invalid UTF8 Char");
    // The second pass reads p[i + k] without a bounds check and relies on this one.
    if (i + len > count) LVX_ASSERT_FAIL("Invalid UTF8 Char");
    units += len == 4 ? 2 : 1;
    i += len;
  }
  // Second pass: decode. The result is sized by what is written: a four-byte sequence whose
  // value stays within the BMP is one unit.
  WideString r;
  r.reserve(units);
  for (size_t i = 0; i < count;) {
    const uint8_t b = p[i];
    size_t len;
    uint32_t v;
    if (b < 0x80) { len = 1; v = b; }
    else if (b <= 0xDF) { len = 2; v = b & ~0xC0u; }
    else if (b <= 0xEF) { len = 3; v = b & ~0xE0u; }
    else { len = 4; v = b & ~0xF0u; }
    // E2 82 AC: v starts as 2, becomes 0x82, then 0x20AC, which is one unit.
    for (size_t k = 1; k < len; ++k) {
      const uint8_t c = p[i + k];
      if (c < 0x80 || c > 0xBF) LVX_ASSERT_FAIL("Invalid UTF8 Char");
      v = (v << 6) | (c & 0x3Fu);
    }
    if (v > 0xFFFF) {
      if (v > 0x10FFFF) LVX_ASSERT_FAIL("Illegal char range for surrogates");
      // U+1F600: 0xF600 >> 10 is 0x3D, giving D83D; the low ten bits, 0x200, give DE00.
      // Subtracting 0x10000 leaves those ten bits unchanged.
      r += char16_t(0xD800 + ((v - 0x10000) >> 10));
      r += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      r += char16_t(v);
    }
    i += len;
  }
  return r;
}

WideString Utf8ToWide(const AnsiString& text) {
  return Utf8BytesToWide(reinterpret_cast<const uint8_t*>(text.data()), 0, text.size());
}

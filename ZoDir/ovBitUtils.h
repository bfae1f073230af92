// Bit utilities: the resizable bit set (used for sets of Unicode characters).
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

// Bit i is bit (i mod 8), least significant first, of byte i div 8. Bits at or beyond the size
// are always 0.
class TBitSet : public TCommonObject {
  LVX_CLASS(TBitSet)
public:
  int32_t Size() const { return FSize; }
  // Nothing for a negative N or the current size. Shrinking clears the bits from N up (the
  // bytes stay); growing makes (N - 1) div 8 + 1 bytes, new ones 0.
  void SetSize(int32_t n);
  bool GetBit(int32_t i) const {
    return i >= 0 && i < FSize && (FBytes[size_t(i) >> 3] >> (i & 7) & 1) != 0;
  }
  void SetBit(int32_t i, bool value) {
    if (i < 0 || i >= FSize) return;
    const uint8_t mask = uint8_t(1u << (i & 7));
    if (value)
      FBytes[size_t(i) >> 3] |= mask;
    else
      FBytes[size_t(i) >> 3] &= uint8_t(~mask);
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
  int32_t FSize = 0;
  std::vector<uint8_t> FBytes;
};

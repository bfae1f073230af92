// Bit counts, parity, and a resizable set of bits (sets of Unicode characters).
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <vector>

// Number of set bits (parallel bit count).
int32_t Popcount32(uint32_t value);
// 1 when the number of set bits is odd.
int32_t Parity32(uint32_t value);

// Bit i is bit (i mod 8), least significant first, of byte i div 8. Bits at or beyond the
// size are always 0; outside 0 .. size - 1 reads answer false and writes are ignored.
class TBitSet : public TCommonObject {
  LVX_CLASS(TBitSet)
public:
  int32_t Size() const { return FSize; }
  // Nothing for a negative or unchanged size. Shrinking clears the dropped bits (the bytes
  // stay); growing makes (N - 1) div 8 + 1 bytes, new ones 0.
  void SetSize(int32_t n);
  bool GetBit(int32_t i) const;
  void SetBit(int32_t i, bool value);
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
private:
  int32_t FSize = 0;
  std::vector<uint8_t> FBytes;
};

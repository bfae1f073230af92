/*
 * Counts bits arithmetically, answers parity from a table filled with those counts, and keeps a
 * resizable bit set packed in bytes.
 */
#include "ZoDir/ovBitUtils.h"

#include <array>

namespace {

// Entry v: the number of set bits of the 16-bit value v.
struct TPopTable {
  std::array<uint8_t, 65536> Bits{};
  TPopTable() {
    for (uint32_t v = 0; v < 65536; ++v) Bits[v] = uint8_t(Popcount32(v));
  }
};
const TPopTable gPopTable;

}  // namespace

// Sums bits by pairs, nibbles and bytes; the multiplication then adds the four byte sums into the
// top byte. For 0xFF the sum 8 becomes 0x08080808, which shifts down to 8.
int32_t Popcount32(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0Fu;
  return int32_t((v * 0x01010101u) >> 24);
}

int32_t Parity32(uint32_t v) { return (gPopTable.Bits[v & 0xFFFF] + gPopTable.Bits[v >> 16]) & 1; }

void TBitSet::SetSize(int32_t n) {
  if (n < 0 || n == FSize) return;
  if (n < FSize) {
    // Without this, growing the set again would bring the old bits back.
    for (int32_t i = n; i < FSize; ++i) FBytes[size_t(i) >> 3] &= uint8_t(~(1u << (i & 7)));
  } else {
    FBytes.resize(size_t(n - 1) / 8 + 1, 0);
  }
  FSize = n;
}

bool TBitSet::GetBit(int32_t i) const {
  if (i < 0 || i >= FSize) return false;
  return (FBytes[size_t(i) >> 3] >> (i & 7)) & 1;
}

void TBitSet::SetBit(int32_t i, bool value) {
  if (i < 0 || i >= FSize) return;
  const uint8_t mask = uint8_t(1u << (i & 7));
  if (value) FBytes[size_t(i) >> 3] |= mask;
  else FBytes[size_t(i) >> 3] &= uint8_t(~mask);
}

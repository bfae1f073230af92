#include "ZoDir/ovBitUtils.h"

void TBitSet::SetSize(int32_t n) {
  if (n < 0 || n == FSize) return;
  if (n < FSize) {
    for (int32_t i = n; i < FSize; ++i) SetBit(i, false);
  } else {
    const size_t bytes = size_t((n - 1) / 8 + 1);
    if (FBytes.size() < bytes) FBytes.resize(bytes, 0);
  }
  FSize = n;
}

/*
 * Reduces the hash of a wide string to a bucket number below a modulo.
 */
#include "ZoDir/ovHashUtils.h"

uint32_t HashOf(const WideString& text, uint32_t modulo) {
  LVX_ASSERT(modulo > 0, "Assertion failure");
  return HashOf(text) % modulo;
}

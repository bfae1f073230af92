/*
 * Each handle is a pointer to a heap block whose magic number is checked before its data is used.
 */
#include "Platform/Win32/Win32Global.h"

#include "Platform/Win32/Win32Kernel.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kGlobalMagic = 0x424C4F47u;

struct TGlobalBlock {
  uint32_t Magic = kGlobalMagic;
  std::vector<uint8_t> Data;
};

TGlobalBlock* BlockOf(HGLOBAL h) {
  auto* b = static_cast<TGlobalBlock*>(h);
  if (!b || b->Magic != kGlobalMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return b;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
  try {
    auto* b = new TGlobalBlock;
    b->Data.assign(bytes ? bytes : 1, 0);
    b->Data.resize(bytes);
    return b;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void* GlobalLock(HGLOBAL h) {
  TGlobalBlock* b = BlockOf(h);
  if (!b) return nullptr;
  // A zero-byte block still needs a non-null answer, as null means failure; the block's own
  // address stands in and must not be written through.
  return b->Data.empty() ? static_cast<void*>(b) : b->Data.data();
}

// No lock count is kept: the data never moves after allocation, so locking only looks up the
// address.
BOOL GlobalUnlock(HGLOBAL h) { return BlockOf(h) ? 1 : 0; }

size_t GlobalSize(HGLOBAL h) {
  TGlobalBlock* b = BlockOf(h);
  return b ? b->Data.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  TGlobalBlock* b = BlockOf(h);
  if (!b) return h;
  b->Magic = 0;
  delete b;
  return nullptr;
}

/*
 * Keeps unread bytes at the front of one heap block and free space behind them. Grow enlarges the
 * block, reads and Append fill the tail, and Consume moves the rest to the front.
 */
#include "ZoDir/Music/LocalBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

TLocalBuffer::TLocalBuffer() { memset(&Format, 0, sizeof Format); }

void TLocalBuffer::Dispose() {
  free(Memory);
  Memory = nullptr;
  Capacity = Count = 0;
  TCommonObject::Dispose();
}

void TLocalBuffer::Grow(uint32_t n) {
  if (n == 0) return;
  void* p = realloc(Memory, size_t(Capacity) + n);
  // A failed realloc leaves the old block valid, so Memory and Capacity still match when this
  // throws.
  if (!p) throw std::bad_alloc();
  Memory = static_cast<uint8_t*>(p);
  Capacity += n;
}

void TLocalBuffer::Reserve(uint32_t n) {
  if (FreeSpace() < n) Grow(n - FreeSpace());
}

bool TLocalBuffer::ReadFromStream(TStream* stream, int64_t endPosition) {
  int64_t a = endPosition - StreamWrapper->Tell(stream);
  if (a < 0) return false;
  // With 500 bytes to the end and 200 free, 200 are read; a full buffer returns false, just as the
  // end does.
  a = std::min<int64_t>(a, FreeSpace());
  if (a == 0) return false;
  const int64_t got = StreamWrapper->Read(stream, Tail(), a);
  if (got <= 0) return false;
  Count += uint32_t(got);
  return true;
}

bool TLocalBuffer::Append(TLocalBuffer* other) {
  if (other->Count > FreeSpace()) AssertFailed("Buffer overrun", ModulePathOf(__FILE__), 115);
  const uint32_t n = other->Count;
  if (n) memcpy(Tail(), other->Start(), n);
  Count += n;
  other->Consume(n);
  return n > 0;
}

void TLocalBuffer::Consume(uint32_t n) {
  // Asking for more than is held empties the buffer; Capacity stays.
  n = std::min(n, Count);
  if (n == 0) return;
  Count -= n;
  if (Count) memmove(Memory, Memory + n, Count);
}

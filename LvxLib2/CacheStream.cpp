/*
 * Keeps a growing copy of a source stream's beginning in memory. Both SetPosition and Read go
 * through FetchTo, which extends the copy in whole steps before the inherited memory stream does
 * the work.
 */
#include "LvxLib2/CacheStream.h"

#include <algorithm>
#include <cstring>

TCacheStream::TCacheStream(TStream* source) : FSource(source), FSourceSize(source ? source->GetSize() : 0) {
  LVX_ASSERT(source != nullptr, "Source stream is not assigned");
  if (FSourceSize < 0) FSourceSize = 0;  // a source of unknown size offers nothing to cache
}

void TCacheStream::FetchTo(int64_t needed) {
  if (needed > FSourceSize) throw EAbort();
  while (FFetched < needed) {
    const int64_t start = FFetched;
    if (!Grow(start + FetchStep)) throw EAbort();
    FFetched = start + FetchStep;
    // The source is positioned for every step: it need not start at 0, and others may read it.
    FSource->SetPosition(start);
    int32_t got = 0;
    // The last step is usually short: a source of 4,990 bytes gives 4,096, then 894.
    const int32_t want = int32_t(std::min<int64_t>(FetchStep, FSourceSize - start));
    while (got < want) {
      const int32_t n = FSource->Read(FData, size_t(FCapacity), want - got, int32_t(start) + got);
      if (n <= 0) break;
      got += n;
    }
    // Zeroes whatever the source did not deliver, so grown memory never shows stale bytes.
    memset(FData + start + got, 0, size_t(FetchStep - got));
  }
}

void TCacheStream::SetPosition(int64_t position) {
  FetchTo(position);
  TMemoryStream::SetPosition(position);
}

int32_t TCacheStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  LVX_ASSERT(offset == 0, "Offset is not supported");
  // Cutting the count first keeps FetchTo from aborting on reads that cross the end.
  count = int32_t(std::min<int64_t>(count, FSourceSize - FPosition));
  if (count <= 0) return 0;
  FetchTo(int64_t(FPosition) + count);
  return TMemoryStream::Read(buffer, length, count, offset);
}

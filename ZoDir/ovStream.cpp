/*
 * Moves bytes between buffers, texts and streams through each stream's Read and Write, which
 * report a count; the exact and typed transfers turn a short count into an exception. The memory
 * and string streams keep 0 <= FPosition <= FSize <= capacity. Their Grow raises FSize before the
 * bytes arrive, so the caller must fill the new part or, as the CopyFrom methods do, cut the size
 * back when the source falls short.
 */
#include "ZoDir/ovStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

static_assert(std::endian::native == std::endian::little, "stream values are stored as in memory");

namespace {

constexpr int32_t kCopyBufferSize = 32768;

// The capacity step of the memory streams.
int64_t NextCapacity(int64_t capacity, int64_t needed) {
  // The steps start from the present capacity, which SetSize can leave at an odd value: from 100,
  // a need for 200 goes through 164 to 228.
  while (capacity < needed) {
    if (capacity > 256) capacity *= 2;
    else if (capacity > 32) capacity += 64;
    else capacity += 16;
  }
  return capacity;
}

}  // namespace

// ---- TStream -----------------------------------------------------------------------------

void TStream::ReadExact(void* buffer, int32_t count) {
  // Bytes that arrived before a short read stay consumed; the position is not moved back before
  // the throw.
  if (ReadData(buffer, count) != count) throw EStreamReadError();
}
void TStream::WriteExact(const void* buffer, int32_t count) {
  if (WriteData(buffer, count) != count) throw EStreamWriteError();
}

void TStream::WriteAnsiString(const AnsiString& text) {
  for (size_t done = 0; done < text.size();) {
    const int32_t n = int32_t(std::min<size_t>(1024, text.size() - done));
    WriteExact(text.data() + done, n);
    done += size_t(n);
  }
}

void TStream::WriteWideString(const WideString& text) {
  WriteWideChars(text, 1, int32_t(std::min<size_t>(text.size(), size_t(std::numeric_limits<int32_t>::max()))));
}

void TStream::WriteWideChars(const WideString& text, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  // An index behind the text makes room zero or negative and the loop never starts. With 5 units,
  // index 4 and count 10, room is 2 and two units are written.
  const int64_t room = int64_t(text.size()) - (index - 1);
  int64_t left = std::min<int64_t>(count, room);
  const char16_t* p = text.data() + (index - 1);
  while (left > 0) {
    const int32_t units = int32_t(std::min<int64_t>(left, 512));
    WriteExact(p, units * 2);  // UTF-16LE is the memory form
    p += units;
    left -= units;
  }
}

int32_t TStream::ReadWideChars(WideString& text, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  const int64_t room = int64_t(text.size()) - (index - 1);
  int64_t left = std::min<int64_t>(count, room);
  int32_t stored = 0;
  uint8_t buffer[1024];
  while (left > 0) {
    const int32_t want = int32_t(std::min<int64_t>(left * 2, 1024));
    const int32_t got = ReadData(buffer, want);
    // Only whole units are stored: 5 bytes received give 2 units, and the fifth byte is consumed
    // and dropped. An odd count is also a short read, so the loop ends there.
    const int32_t units = got > 0 ? got / 2 : 0;
    memcpy(&text[size_t(index - 1 + stored)], buffer, size_t(units) * 2);
    stored += units;
    left -= units;
    if (got < want) break;
  }
  return stored;
}

int32_t TStream::ReadAnsiChars(AnsiString& text, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  const int64_t room = int64_t(text.size()) - (index - 1);
  int64_t left = std::min<int64_t>(count, room);
  int32_t total = 0;
  while (left > 0) {
    const int32_t want = int32_t(std::min<int64_t>(left, 2048));
    // Reads straight into the text's own storage, with the whole text as the buffer. The text must
    // have its length beforehand, since nothing here extends it.
    const int32_t got = Read(reinterpret_cast<uint8_t*>(text.data()), text.size(), want, index - 1 + total);
    if (got > 0) {
      total += got;
      left -= got;
    }
    if (got < want) break;
  }
  return total;
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  int64_t result = 0;
  if (count <= 0) return 0;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBufferSize]);
  while (count > 0) {
    const int32_t want = int32_t(std::min<int64_t>(count, kCopyBufferSize));
    const int32_t got = source->ReadData(buffer.get(), want);
    // A source that ends early stops the copy without an error, so a caller that needs every byte
    // must compare the result with count, as LoadFrom does.
    if (got <= 0) break;
    const int32_t written = WriteData(buffer.get(), got);
    if (written > 0) result += written;
    count -= got;
    if (written < got) throw EStreamWriteError();
  }
  return result;
}

void TStream::LoadFrom(TStream* source) {
  // The old content goes before the source is touched, so it is lost even when the copy fails
  // later.
  Clear();
  const int64_t sourcePosition = source->GetPosition();
  auto restore = [&] {
    source->SetPosition(sourcePosition);
    SetPosition(0);
  };
  try {
    source->SetPosition(0);
    const int64_t size = source->GetSize();
    // Without a known size the copy runs until a read gives nothing; with one, a shorter copy is
    // an error.
    if (size == -1) {
      CopyFrom(source, std::numeric_limits<int64_t>::max());
    } else {
      // Sizing first lets a memory stream allocate its block once, at the exact size, instead of
      // growing in steps.
      SetSize(size);
      if (CopyFrom(source, size) != size) throw EStreamError();
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // the first error is the one to report
    }
    throw;
  }
  restore();
}

void TStream::Clear() {
  // The position goes back first, so it does not stand behind the end once the size is 0.
  SetPosition(0);
  SetSize(0);
}

// ---- TMemoryStream -----------------------------------------------------------------------

void TMemoryStream::Dispose() {
  free(FData);
  FData = nullptr;
  FCapacity = FSize = FPosition = 0;
  TStream::Dispose();
}

bool TMemoryStream::Grow(int64_t needed) {
  if (needed > MaxSize) return false;
  if (FCapacity < needed) {
    const int64_t capacity = NextCapacity(FCapacity, needed);
    auto* data = static_cast<uint8_t*>(realloc(FData, size_t(capacity)));
    // A failed realloc leaves the old block valid, so FData is replaced only after this check and
    // the stream stays as it was.
    if (!data) return false;
    FData = data;
    FCapacity = int32_t(capacity);
  }
  // No uninitialized gap appears, because writers start at FPosition, which is at most the old
  // size, and fill up to needed.
  if (needed > FSize) FSize = int32_t(needed);
  return true;
}

// Out-of-range positions are clamped, not refused, and never grow the stream: with size 10, 15
// becomes 10 and -3 becomes 0.
void TMemoryStream::SetPosition(int64_t position) { FPosition = int32_t(std::clamp<int64_t>(position, 0, FSize)); }

void TMemoryStream::SetSize(int64_t size) {
  if (size <= 0) {
    Clear();
    return;
  }
  if (size > MaxSize) return;  // a memory stream cannot hold it: the content stays
  if (size > FSize) {
    // Growing sets the capacity to exactly size, even when more was reserved: size 10 with
    // capacity 112 set to 50 leaves capacity 50.
    if (size != FCapacity) {
      auto* data = static_cast<uint8_t*>(realloc(FData, size_t(size)));
      if (!data) return;
      FData = data;
      FCapacity = int32_t(size);
    }
    memset(FData + FSize, 0, size_t(size - FSize));  // no stale bytes behind the old end
  }
  // Shrinking keeps the block, so only the size and, if needed, the position move.
  FSize = int32_t(size);
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  free(FData);
  FData = nullptr;
  FCapacity = FSize = FPosition = 0;
}

int32_t TMemoryStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (offset < 0 || size_t(offset) > length) return 0;
  int64_t n = std::min<int64_t>(count, int64_t(length - size_t(offset)));
  // The smallest of three limits decides: count 100, buffer room 64 and 30 bytes left in the
  // stream transfer 30.
  n = std::min<int64_t>(n, int64_t(FSize) - FPosition);
  if (n <= 0) return 0;
  memcpy(buffer + offset, FData + FPosition, size_t(n));
  FPosition += int32_t(n);
  return int32_t(n);
}

int32_t TMemoryStream::Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (count <= 0 || offset < 0 || size_t(offset) > length) return 0;
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  const int64_t end = int64_t(FPosition) + count;
  // Overwriting inside the present size needs no growth. A refused growth returns before size or
  // position change.
  if (end > FSize && !Grow(end)) return 0;
  memcpy(FData + FPosition, buffer + offset, size_t(count));
  FPosition = int32_t(end);
  if (FPosition > FSize) FSize = FPosition;
  return count;
}

int64_t TMemoryStream::CopyFrom(TStream* source, int64_t count) {
  const int64_t sourceSize = source->GetSize();
  if (sourceSize == -1) return TStream::CopyFrom(source, count);
  count = std::min<int64_t>(count, sourceSize - source->GetPosition());
  if (count <= 0) return 0;
  const int32_t oldSize = FSize;
  if (!Grow(int64_t(FPosition) + count)) throw EStreamWriteError();
  // The source writes directly into this block at FPosition, with no buffer between, so Grow has
  // to come before this call and FData must be read after it.
  const int32_t got = source->Read(FData, size_t(FCapacity), int32_t(count), FPosition);
  if (got > 0) FPosition += got;
  // Takes back the size Grow claimed. From size 100 and position 90, a count of 50 raises the size
  // to 140; if 20 bytes arrive the size becomes 110, if only 5 arrive it returns to 100.
  if (got < count) {
    FSize = std::max(oldSize, FPosition);  // only what arrived counts
    throw EStreamReadError();
  }
  return got;
}

// ---- TStringStream -----------------------------------------------------------------------

bool TStringStream::Grow(int64_t needed) {
  if (needed > TMemoryStream::MaxSize) return false;
  if (int64_t(FText.size()) < needed) {
    try {
      // The text's length serves as capacity, so it may exceed FSize; the bytes behind FSize are
      // not content.
      FText.resize(size_t(NextCapacity(int64_t(FText.size()), needed)));
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  if (needed > FSize) FSize = int32_t(needed);
  return true;
}

void TStringStream::SetPosition(int64_t position) { FPosition = int32_t(std::clamp<int64_t>(position, 0, FSize)); }

void TStringStream::SetSize(int64_t size) {
  if (size <= 0) {
    Clear();
    return;
  }
  if (size > TMemoryStream::MaxSize) return;
  if (size > FSize) {
    try {
      // Cutting to FSize first makes the second resize fill everything behind it with zeros.
      FText.resize(size_t(FSize));  // no stale bytes behind the old end
      FText.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  FSize = int32_t(size);
  if (FPosition > FSize) FPosition = FSize;
}

void TStringStream::Clear() {
  // Swapping with an empty temporary gives the storage back, where a plain clear could keep it
  // reserved.
  AnsiString().swap(FText);
  FSize = FPosition = 0;
}

int32_t TStringStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (offset < 0 || size_t(offset) > length) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(FSize) - FPosition);
  if (n <= 0) return 0;
  // The text index counts from 1 and the buffer offset from 0, hence FPosition + 1.
  const int32_t got = CopyAnsiToBytes(FText, buffer, length, FPosition + 1, offset, int32_t(n));
  FPosition += got;
  return got;
}

int32_t TStringStream::Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (count <= 0 || offset < 0 || size_t(offset) > length) return 0;
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  const int64_t end = int64_t(FPosition) + count;
  if (end > FSize && !Grow(end)) return 0;
  const int32_t n = CopyBytesToAnsi(buffer, length, FText, offset, FPosition + 1, count);
  FPosition += n;
  if (FPosition > FSize) FSize = FPosition;
  return n;
}

int64_t TStringStream::CopyFrom(TStream* source, int64_t count) {
  const int64_t sourceSize = source->GetSize();
  if (sourceSize == -1) return TStream::CopyFrom(source, count);
  count = std::min<int64_t>(count, sourceSize - source->GetPosition());
  if (count <= 0) return 0;
  const int32_t oldSize = FSize;
  if (!Grow(int64_t(FPosition) + count)) throw EStreamWriteError();
  // Grow must have run: ReadAnsiChars fills only the length the text already has.
  const int32_t got = source->ReadAnsiChars(FText, FPosition + 1, int32_t(count));
  FPosition += got;
  if (got < count) {
    FSize = std::max(oldSize, FPosition);
    throw EStreamReadError();
  }
  return got;
}

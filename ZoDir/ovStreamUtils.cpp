/*
 * Layers streams on other streams: the partial stream shifts positions by a fixed offset and
 * passes transfers to its parent in pieces, while the crypt stream XORs the bytes on their way
 * through. Neither stores a position of its own; both ask the stream below, so moving that stream
 * moves them too. The lower stream is freed in Dispose only when it is owned.
 */
#include "ZoDir/ovStreamUtils.h"

#include <algorithm>
#include <limits>

// ---- TPartialStream ----------------------------------------------------------------------

TPartialStream::TPartialStream(TStream* parent, int64_t offset, int64_t size, bool ownsParent)
    : FParent(parent), FOffset(offset), FSize(size) {
  // Checked before anything else: a failed window leaves the parent to its caller.
  const int64_t parentSize = parent ? parent->GetSize() : -1;
  // Comparing size with the remainder avoids overflow in offset + size. With a parent of 1000 and
  // offset 900, size 101 fails against 100. A null parent or an unknown size counts as -1, so even
  // an empty window at 0 is refused.
  if (offset < 0 || size < 0 || offset > parentSize || size > parentSize - offset)
    throw EStreamError("Insufficient Source Size");
  FOwnsParent = ownsParent;
  SetProgress(DefaultPieceSize, nullptr, nullptr);
  FParent->SetPosition(FOffset);
}

void TPartialStream::Dispose() {
  if (FOwnsParent) FreeAndNil(FParent);
  FParent = nullptr;
  FBuffer.clear();
  TStream::Dispose();
}

void TPartialStream::SetProgress(int32_t pieceSize, TStreamProgressProc callback, void* data) {
  FCallback = callback;
  FCallbackData = callback ? data : nullptr;
  // With a callback, a request of 0 becomes 1 and 1000 becomes 256.
  FPieceSize = callback ? std::clamp(pieceSize, 1, CallbackPieceSize) : DefaultPieceSize;
  // CopyFrom reads up to one piece into this buffer, so its length must follow FPieceSize.
  FBuffer.assign(size_t(FPieceSize), 0);
}

// Negative or beyond FSize when the parent was moved from outside; the transfers check for both.
int64_t TPartialStream::GetPosition() { return FParent->GetPosition() - FOffset; }

void TPartialStream::SetPosition(int64_t position) {
  // FSize itself is allowed as the end position, where reads give 0.
  if (position < 0 || position > FSize) throw EStreamError("Incorrect Position");
  FParent->SetPosition(FOffset + position);
}

void TPartialStream::SetSize(int64_t) { throw EStreamError("Stream Cannot be resized"); }

int32_t TPartialStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (count <= 0 || offset < 0 || size_t(offset) > length) return 0;
  int64_t p = GetPosition();
  if (p < 0) return 0;  // the parent stands before the window: nothing of it is ours
  int32_t done = 0;
  while (done < count && p < FSize) {
    // At position 900 of a 1000-byte window, a count of 500 with pieces of 256 asks for 100.
    const int32_t want = int32_t(std::min<int64_t>({count - done, FSize - p, FPieceSize}));
    const int32_t got = FParent->Read(buffer, length, want, offset + done);
    // Runs even after a read that gave nothing. The callback must not move the parent, because p
    // is advanced locally and would no longer match.
    Progress();
    if (got <= 0) break;
    done += got;
    p += got;
  }
  return done;
}

int32_t TPartialStream::Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (count <= 0 || offset < 0 || size_t(offset) > length) return 0;
  int64_t p = GetPosition();
  if (p < 0) return 0;
  int32_t done = 0;
  while (done < count && p < FSize) {
    const int32_t want = int32_t(std::min<int64_t>({count - done, FSize - p, FPieceSize}));
    const int32_t put = FParent->Write(buffer, length, want, offset + done);
    Progress();
    if (put <= 0) break;
    done += put;
    p += put;
  }
  return done;
}

int64_t TPartialStream::CopyFrom(TStream* source, int64_t count) {
  int64_t copied = 0;
  int64_t p = GetPosition();
  if (p < 0) return 0;
  while (copied < count && p < FSize) {
    const int32_t want = int32_t(std::min<int64_t>({count - copied, FSize - p, FPieceSize}));
    const int32_t got = source->Read(FBuffer.data(), FBuffer.size(), want, 0);
    // A source that runs dry ends the copy quietly, whereas a short write to the parent throws.
    if (got <= 0) break;
    Progress();
    const int32_t put = FParent->Write(FBuffer.data(), FBuffer.size(), got, 0);
    if (put != got) throw EStreamWriteError();
    // Each full piece reports twice, once after the read and once after the write.
    Progress();
    copied += got;
    p += got;
  }
  return copied;
}

// ---- TCryptStream ------------------------------------------------------------------------

TCryptStream::TCryptStream(TStream* inner, const AnsiString& key, bool ownsInner)
    : FInner(inner), FOwnsInner(false), FKey(key) {
  LVX_ASSERT(inner != nullptr, "Inner stream is not assigned");
  LVX_ASSERT(!key.empty(), "Key is empty");
  // Ownership is taken last, so a failed check above does not take over inner.
  FOwnsInner = ownsInner;
}

void TCryptStream::Dispose() {
  if (FOwnsInner) FreeAndNil(FInner);
  FInner = nullptr;
  TStream::Dispose();
}

// XOR undoes itself, so reading and writing share this routine. With a key of 3 bytes, position 7
// starts at phase 1 and uses key bytes 1, 2, 0, 1 and so on.
void TCryptStream::Apply(const AnsiString& key, int64_t position, uint8_t* bytes, size_t count) {
  const size_t keyLength = key.size();
  if (keyLength == 0 || count == 0) return;
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  // Positions are never negative for a stream; the phase of a negative one is still defined.
  int64_t phase = position % int64_t(keyLength);
  if (phase < 0) phase += int64_t(keyLength);
  size_t i = size_t(phase);
  for (size_t j = 0; j < count; ++j) {
    bytes[j] ^= k[i];
    if (++i == keyLength) i = 0;
  }
}

int32_t TCryptStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  LVX_ASSERT(offset >= 0 && size_t(offset) <= length, "Offset out of buffer");
  // Taken before the read, which moves the position; the key phase belongs to the first byte read.
  const int64_t start = FInner->GetPosition();
  const int32_t got = FInner->Read(buffer, length, count, offset);
  if (got > 0) Apply(FKey, start, buffer + offset, size_t(got));
  return got;
}

int32_t TCryptStream::Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  LVX_ASSERT(offset >= 0 && size_t(offset) <= length, "Offset out of buffer");
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  // The caller's buffer is const, so the XOR works on a copy.
  std::vector<uint8_t> temp(buffer + offset, buffer + offset + count);
  Apply(FKey, FInner->GetPosition(), temp.data(), temp.size());
  return FInner->Write(temp.data(), temp.size(), count, 0);
}

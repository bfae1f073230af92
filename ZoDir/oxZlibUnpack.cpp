/*
 * Undoes deflate in two ways. The streams work on demand: Read refills the input buffer from the
 * source and inflates straight into the caller's memory, and Seek is built from reading and
 * restarting. The inflator runs a whole stream through zlib's callback interface, InFunc supplying
 * input and OutFunc passing output on. Between reads the streams carry over the unread input, the
 * source position and the last result, so a restart has to reset them together.
 */
#include "ZoDir/oxZlibUnpack.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
const char* const kInvalidOperation = "Invalid ZStream operation!";
}

// ---- TZDecompressionStream ---------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream* source) : TCustomZStream(source) { InitInflate(); }

// Leaves zlib unprepared: a virtual call from this constructor would reach this class's
// InitInflate, not the derived one, so the derived constructor makes the call itself.
TZDecompressionStream::TZDecompressionStream(TStream* source, TDeferInit) : TCustomZStream(source) {}

void TZDecompressionStream::InitInflate() {
  FZRec = z_stream{};
  FZRec.next_in = FBuffer.get();
  FZRec.avail_in = 0;
  ZDecompressCheck(inflateInit(&FZRec));
  // Set only after success, so Dispose never ends a record that zlib did not initialise.
  FInitialized = true;
}

void TZDecompressionStream::Dispose() {
  if (FInitialized) inflateEnd(&FZRec);
  FInitialized = false;
  TCustomZStream::Dispose();
}

int32_t TZDecompressionStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (count <= 0 || offset < 0 || size_t(offset) > length) return 0;
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  FZRec.next_out = buffer + offset;
  FZRec.avail_out = uInt(count);
  if (FSource->GetPosition() != FSourcePosition) FSource->SetPosition(FSourcePosition);
  // FLastResult outlives the call, so reads after the end of the data return 0 without calling
  // inflate again.
  while (FZRec.avail_out > 0 && FLastResult != Z_STREAM_END) {
    if (FZRec.avail_in == 0) {
      const int32_t got = FSource->Read(FBuffer.get(), InputBufferSize, InputBufferSize, 0);
      if (got <= 0) {
        // A source with no data at all reads as empty; data that stops before its final
        // block is damaged.
        if (FZRec.total_in == 0) break;
        throw EZDecompressionError(ZLibResultText(Z_BUF_ERROR));
      }
      FZRec.next_in = FBuffer.get();
      FZRec.avail_in = uInt(got);
      FSourcePosition = FSource->GetPosition();
      Progress();
    }
    FLastResult = ZDecompressCheck(inflate(&FZRec, Z_NO_FLUSH));
    // Without the dictionary it asks for, zlib would answer the same for ever.
    if (FLastResult == Z_NEED_DICT) throw EZDecompressionError(ZLibResultText(Z_NEED_DICT));
  }
  if (FLastResult == Z_STREAM_END && FZRec.avail_in > 0) {
    // What follows the deflate data is not ours: drop it.
    FSourcePosition = FSource->GetPosition();
    FZRec.avail_in = 0;
  }
  // A request for 100 bytes that meets the end after 60 leaves avail_out at 40 and returns 60.
  return count - int32_t(FZRec.avail_out);
}

int32_t TZDecompressionStream::Write(const uint8_t*, size_t, int32_t, int32_t) {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZDecompressionStream::Seek(int64_t offset, int32_t origin) {
  const int64_t delivered = int64_t(FZRec.total_out);
  if (origin == soFromBeginning && offset == 0) {
    // The reset keeps the format chosen at initialisation, so it serves wrapped and raw data
    // alike, and it sets total_out back to 0.
    ZDecompressCheck(inflateReset(&FZRec));
    FZRec.next_in = FBuffer.get();
    FZRec.avail_in = 0;
    FSourcePosition = FStartPosition;
    FLastResult = Z_OK;
  } else if ((origin == soFromCurrent && offset >= 0) || (origin == soFromBeginning && offset >= delivered)) {
    // With 1000 bytes delivered, offset 20000 from the beginning skips 19000, in pieces of 8192,
    // 8192 and 2616.
    int64_t skip = origin == soFromCurrent ? offset : offset - delivered;
    uint8_t piece[SkipPieceSize];
    while (skip > 0) {
      const int32_t n = int32_t(std::min<int64_t>(skip, SkipPieceSize));
      ReadExact(piece, n);
      skip -= n;
    }
  } else if (origin == soFromEnd && offset == 0) {
    uint8_t piece[SkipPieceSize];
    // Once this loop ends, total_out is the full decompressed size.
    while (ReadData(piece, SkipPieceSize) > 0) {
    }
  } else {
    // A step back to a point other than 0 ends here too, since delivered output is not kept.
    throw EZDecompressionError(kInvalidOperation);
  }
  return int64_t(FZRec.total_out);
}

// ---- TInflateStream ----------------------------------------------------------------------

TInflateStream::TInflateStream(TStream* source, int64_t size)
    : TZDecompressionStream(source, TDeferInit{}), FDeclaredSize(size) {
  InitInflate();
}

void TInflateStream::InitInflate() {
  FZRec = z_stream{};
  FZRec.next_in = FBuffer.get();
  FZRec.avail_in = 0;
  // Negative window bits select raw deflate, with no header or checksum expected.
  ZDecompressCheck(inflateInit2(&FZRec, -MAX_WBITS));
  FInitialized = true;
}

void TInflateStream::SetPosition(int64_t position) {
  if (position == FRememberedPosition) return;
  Seek(position, soFromBeginning);
  // Stored after the seek, so one that raises leaves the old value in place.
  FRememberedPosition = position;
}

void TInflateStream::SetSize(int64_t) { throw EZDecompressionError(kInvalidOperation); }

// ---- TInflator ---------------------------------------------------------------------------

unsigned TInflator::InFunc(void* self, unsigned char** buffer) {
  auto* me = static_cast<TInflator*>(self);
  *buffer = me->FInput.data();
  // An exception must not unwind through zlib's C frames, so it is stored and zlib is told that
  // there is no input.
  try {
    const int32_t got = me->FSource->Read(me->FInput.data(), me->FInput.size(), BufferSize, 0);
    me->Progress();
    return got > 0 ? unsigned(got) : 0;
  } catch (...) {
    me->FError = std::current_exception();  // raised again once zlib has stopped
    return 0;
  }
}

int TInflator::OutFunc(void* self, unsigned char* data, unsigned count) {
  auto* me = static_cast<TInflator*>(self);
  try {
    // Subtracting avoids the overflow that FWritten + count could cause near the INT64_MAX
    // default. A block that would pass the limit is refused whole: with 100 left, a 32768-byte
    // block writes nothing.
    if (int64_t(count) > me->OutputLimit - me->FWritten) return 1;
    const int32_t put = me->FDestination->Write(data, count, int32_t(count), 0);
    if (put > 0) me->FWritten += put;
    me->Progress();
    // A non-zero answer makes inflateBack stop with Z_BUF_ERROR, the source of the "buffer error"
    // text.
    return put == int32_t(count) ? 0 : 1;
  } catch (...) {
    me->FError = std::current_exception();
    return 1;
  }
}

void TInflator::InflateToStream(TStream* source, TStream* destination) {
  FSource = source;
  FDestination = destination;
  FWritten = 0;
  FError = nullptr;
  FInput.assign(BufferSize, 0);
  // zlib needs a window of 1 << MAX_WBITS bytes, which is 32768, and uses it until inflateBack
  // returns.
  FWindow.assign(BufferSize, 0);
  auto release = [this] {
    FInput = std::vector<uint8_t>();
    FWindow = std::vector<uint8_t>();
  };
  FZRec = z_stream{};
  // The bits are positive here because inflateBack handles raw deflate only.
  int result = inflateBackInit(&FZRec, MAX_WBITS, FWindow.data());
  if (result != Z_OK) {
    release();
    ZDecompressCheck(result);
  }
  result = inflateBack(&FZRec, &InFunc, this, &OutFunc, this);
  inflateBackEnd(&FZRec);
  release();
  // Comes before the result check, so the caller gets the callback's own exception and not the
  // buffer error zlib made of it.
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  if (result != Z_OK && result != Z_STREAM_END) ZDecompressCheck(result);
}

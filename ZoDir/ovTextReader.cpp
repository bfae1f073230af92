/*
 * Turns a byte stream into lines in two stages. CreateTextReader runs the mark tests of the
 * registered classes and builds the first reader that accepts the stream; its Read then alternates
 * between Decode, which consumes buffered bytes, and Refill, which fetches more. TTextParser takes
 * the resulting UTF-16 units in blocks and cuts them at LF and CR. First has to precede Next,
 * because it rewinds the reader to the saved start and resets the line state. Saved positions pair
 * a unit count with a byte offset, so they stay exact although the reader has buffered ahead.
 */
#include "ZoDir/ovTextReader.h"

#include "ZoDir/Win32/oxUnits.h"

#include <cstring>
#include <vector>

namespace {

TReaderInfo* gNewestReader = nullptr;

// The stream holds at least count more bytes equal to mark; reading stops at the first
// byte that differs.
bool TestMark(TStream* stream, const uint8_t* mark, int32_t count) {
  const int64_t size = stream->GetSize();
  // A negative size skips this early test, and the reads below decide alone.
  if (size >= 0 && size - stream->GetPosition() < count) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b;
    if (stream->ReadData(&b, 1) != 1 || b != mark[i]) return false;
  }
  return true;
}

template <class T>
TTextReader* CreateReader(TStream* stream) {
  return new T(stream);
}

}  // namespace

// ---- TTextReader ------------------------------------------------------------------------------

int32_t TTextReader::Skip(int32_t count) {
  if (count < 1) return 0;
  constexpr int32_t piece = 2048;
  WideString scratch(size_t(piece), u'\0');
  int32_t skipped = 0;
  while (skipped < count) {
    const int32_t want = std::min(piece, count - skipped);
    // Going through Read keeps FCharIndex and the decoder state right. A count of 5000 is taken as
    // 2048, 2048 and 904.
    const int32_t n = Read(scratch, 1, want);
    skipped += n;
    if (n < want) break;
  }
  return skipped;
}

// ---- TUnicodeReader ---------------------------------------------------------------------------

const TTextReaderClass TUnicodeReader::Class{"TUnicodeReader", &TUnicodeReader::CanRead,
                                             &CreateReader<TUnicodeReader>};
const TTextReaderClass TUnicodeBEReader::Class{"TUnicodeBEReader", &TUnicodeBEReader::CanRead,
                                               &CreateReader<TUnicodeBEReader>};
const TTextReaderClass TUTF8Reader::Class{"TUTF8Reader", &TUTF8Reader::CanRead,
                                          &CreateReader<TUTF8Reader>};

bool TUnicodeReader::CanRead(TStream* stream) {
  static const uint8_t mark[2] = {0xFF, 0xFE};
  return TestMark(stream, mark, 2);
}

bool TUnicodeBEReader::CanRead(TStream* stream) {
  static const uint8_t mark[2] = {0xFE, 0xFF};
  return TestMark(stream, mark, 2);
}

bool TUTF8Reader::CanRead(TStream* stream) {
  static const uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
  return TestMark(stream, mark, 3);
}

// The offset starts where the stream stands now, which after a successful CanRead is just behind
// the mark; byte offsets therefore count from the stream's start, not from the text's.
TUnicodeReader::TUnicodeReader(TStream* stream)
    : TTextReader(stream), FBuffer(new uint8_t[BufferSize]), FStreamOffset(stream->GetPosition()) {}

// Moves the unconsumed bytes to the front and reads behind them, so a sequence cut by the block
// end becomes whole: with E2 82 left over, both move to 0 and 1 and the next byte lands at 2.
// NextByteOffset is the same before and after, as the stream offset and the valid count grow
// together.
int32_t TUnicodeReader::Refill() {
  const int32_t rest = FCount - FCursor;
  if (rest > 0 && FCursor > 0) memmove(FBuffer.get(), FBuffer.get() + FCursor, size_t(rest));
  FCount = rest;
  FCursor = 0;
  const int32_t n = FStream->Read(FBuffer.get(), BufferSize, BufferSize - rest, rest);
  if (n > 0) {
    FCount += n;
    FStreamOffset += n;
  }
  return n > 0 ? n : 0;
}

int32_t TUnicodeReader::Read(WideString& text, int32_t index, int32_t count) {
  LVX_ASSERT(index >= 1 && index <= int32_t(text.size()), "Index out of text bounds");
  // The text is never enlarged; callers size it first. With 10 units and index 8, at most 3 are
  // stored.
  count = std::min(count, int32_t(text.size()) - index + 1);
  if (count <= 0) return 0;
  char16_t* out = text.data() + (index - 1);
  int32_t stored = 0;
  for (;;) {
    stored += Decode(out + stored, count - stored);
    // Decode also stops short at an unfinished sequence, so it is tried again after each
    // successful Refill. Only a Refill that brings nothing ends the text early.
    if (stored >= count || Refill() == 0) break;
  }
  FCharIndex += stored;
  return stored;
}

int32_t TUnicodeReader::Decode(char16_t* out, int32_t count) {
  const uint8_t* b = FBuffer.get();
  int32_t stored = 0;
  while (stored < count && FCount - FCursor >= 2) {
    out[stored++] = char16_t(b[FCursor] | (b[FCursor + 1] << 8));
    FCursor += 2;
  }
  return stored;
}

TOwned<TTextPosition> TUnicodeReader::GetPosition() {
  auto p = MakeOwned<TUnicodeTextPosition>();
  p->Reader = this;
  p->CharIndex = FCharIndex;
  p->ByteOffset = NextByteOffset();
  return TOwned<TTextPosition>(p.release());
}

void TUnicodeReader::SetPosition(TTextPosition* position) {
  auto* p = dynamic_cast<TUnicodeTextPosition*>(position);
  if (!p || p->Reader != this) throw EIncorrectPositionValue();
  // The same index means the same place, so nothing is sought and the buffer stays valid. The
  // first First after Open therefore needs no seek.
  if (p->CharIndex == FCharIndex) return;
  FStream->SetPosition(p->ByteOffset);
  // The buffered bytes belong to the old place and must go, or Decode would deliver them before
  // the new ones.
  FCursor = FCount = 0;
  if (FStream->GetPosition() != p->ByteOffset) throw EStreamSeekError();
  FStreamOffset = p->ByteOffset;
  // The characters skipped count towards the position's index.
  FCharIndex = p->CharIndex - p->SkipCount;
  // With CharIndex 101 and SkipCount 1 the count restarts at 100, and Skip brings it back to 101
  // by decoding one unit.
  if (p->SkipCount > 0 && Skip(p->SkipCount) < p->SkipCount) throw EStreamSeekError();
}

// ---- TUnicodeBEReader -------------------------------------------------------------------------

int32_t TUnicodeBEReader::Decode(char16_t* out, int32_t count) {
  const uint8_t* b = FBuffer.get();
  int32_t stored = 0;
  while (stored < count && FCount - FCursor >= 2) {
    out[stored++] = char16_t((b[FCursor] << 8) | b[FCursor + 1]);
    FCursor += 2;
  }
  return stored;
}

// ---- TUTF8Reader ------------------------------------------------------------------------------

int32_t TUTF8Reader::Decode(char16_t* out, int32_t count) {
  // The flag describes only the state after the latest Decode. It is set only when the output is
  // full, so Read stops there and the flag lasts until the next Read.
  FPending = false;
  uint8_t* b = FBuffer.get();
  int32_t stored = 0;
  while (stored < count && FCursor < FCount) {
    // Runs of ASCII, eight bytes at a time while they last.
    while (count - stored >= 8 && FCount - FCursor >= 8) {
      uint64_t eight;
      memcpy(&eight, b + FCursor, 8);
      // One high bit per byte: if any is set, a non-ASCII byte is among the eight and the
      // single-byte path takes over. The test does not depend on byte order.
      if (eight & 0x8080808080808080ull) break;
      for (int32_t k = 0; k < 8; ++k) out[stored + k] = b[FCursor + k];
      stored += 8;
      FCursor += 8;
    }
    if (stored >= count || FCursor >= FCount) break;
    const uint8_t lead = b[FCursor];
    if (lead < 0x80) {
      out[stored++] = lead;
      ++FCursor;
      continue;
    }
    int32_t need;
    uint32_t value;
    // The lead gives the number of bytes to follow, and the XOR strips its length bits: E2 gives
    // need 2 and value 2. A continuation byte in lead position, FE and FF end in the exception.
    if (lead >= 0xC0 && lead <= 0xDF) {
      need = 1, value = lead ^ 0xC0u;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, value = lead ^ 0xE0u;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      need = 3, value = lead ^ 0xF0u;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
      need = 4, value = lead ^ 0xF8u;
    } else if (lead == 0xFC || lead == 0xFD) {
      need = 5, value = lead ^ 0xFCu;
    } else {
      throw EInvalidChar();
    }
    if (FCount - FCursor <= need) break;  // the rest of the sequence comes with the next block
    for (int32_t k = 1; k <= need; ++k) {
      const uint8_t c = b[FCursor + k];
      if ((c & 0xC0) != 0x80) throw EInvalidChar();
      // Each following byte adds six bits. E2 82 AC runs 2, then 2 * 64 + 2 = 130, then 130 * 64 +
      // 44 = 8364, which is U+20AC.
      value = value * 64 + (c & 0x3Fu);
    }
    const int32_t end = FCursor + need + 1;
    // Surrogate values are let through as single units. The pending low surrogate stored further
    // down depends on this, since it comes back as a three-byte sequence.
    if (value <= 0xFFFF) {
      out[stored++] = char16_t(value);
      FCursor = end;
      continue;
    }
    // Beyond the last plane there is no UTF-16 form: the text is malformed.
    if (value > 0x10FFFF) throw EInvalidChar();
    // For U+1F600 the reduced value is F600: its upper bits 3D give D83D, its lower ten bits 200
    // give DE00.
    const char16_t high = char16_t(0xD800 + ((value - 0x10000) >> 10));
    const char16_t low = char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
    out[stored++] = high;
    if (stored < count) {
      out[stored++] = low;
      FCursor = end;
    } else {
      // The low surrogate stays in the buffer as a sequence of its own.
      FPending = true;
      // Taken before FCursor moves, so it names the lead byte in the stream. The rewritten bytes
      // exist only in the buffer; F0 9F 98 80 becomes F0 ED B8 80 there, and seeking to the second
      // byte would meet the original 9F and raise EInvalidChar.
      FPendingOffset = NextByteOffset();
      b[end - 3] = 0xED;
      b[end - 2] = uint8_t(0x80 | ((low >> 6) & 0x3F));
      b[end - 1] = uint8_t(0x80 | (low & 0x3F));
      FCursor = end - 3;
    }
  }
  return stored;
}

TOwned<TTextPosition> TUTF8Reader::GetPosition() {
  TOwned<TTextPosition> p = TUnicodeReader::GetPosition();
  if (FPending) {
    auto* u = static_cast<TUnicodeTextPosition*>(p.get());
    // The high surrogate is already counted in CharIndex but can only be reached from the lead
    // byte. Returning here decodes the whole character again and skips that one unit.
    u->ByteOffset = FPendingOffset;
    u->SkipCount = 1;
  }
  return p;
}

void TUTF8Reader::SetPosition(TTextPosition* position) {
  // A move empties the buffer; skipping after the seek may make a surrogate pending again.
  auto* p = dynamic_cast<TUnicodeTextPosition*>(position);
  // Cleared only when the base method will really move. For an unchanged index it returns early,
  // and the low surrogate is still waiting in the buffer.
  if (p && p->Reader == this && p->CharIndex != FCharIndex) FPending = false;
  TUnicodeReader::SetPosition(position);
}

// ---- detection chain --------------------------------------------------------------------------

void TReaderInfo::Dispose() {
  // Each node frees its predecessor, so freeing gNewestReader takes down the whole chain.
  FreeAndNil(Older);
  TCommonObject::Dispose();
}

void RegisterTextReader(const TTextReaderClass* readerClass) {
  gNewestReader = new TReaderInfo(readerClass, gNewestReader);
}

TOwned<TTextReader> CreateTextReader(TStream* stream) {
  if (!stream) return nullptr;
  std::vector<const TTextReaderClass*> classes;
  for (TReaderInfo* i = gNewestReader; i; i = i->Older) classes.push_back(i->ReaderClass);
  // The chain links newest to oldest; walking the collected list backwards tests the classes in
  // the order of their registration.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    const int64_t at = stream->GetPosition();
    if ((*it)->CanRead(stream)) return TOwned<TTextReader>((*it)->Create(stream));
    // A failed test may have consumed bytes: on EF BB BF the first test reads EF before it gives
    // up. The next class must see the stream from the same place.
    if (stream->GetPosition() != at) stream->SetPosition(at);
  }
  return nullptr;
}

// ---- TTextParser ------------------------------------------------------------------------------

TTextParser::TTextParser() : FBuffer(size_t(BufferSize), u'\0') {}

TTextParser::TTextParser(TStream* stream) : TTextParser() { Open(stream, false); }

void TTextParser::Dispose() {
  Close();
  TStringParser::Dispose();
}

void TTextParser::Close() {
  // The reader goes before the stream it reads from.
  if (FOwnsReader) FreeObject(FReader);
  FReader = nullptr;
  if (FOwnsStream) FreeObject(FStream);
  FStream = nullptr;
  FOwnsReader = FOwnsStream = false;
  FStartPosition.reset();
}

void TTextParser::Open(TStream* stream, bool ownsStream) {
  Close();
  FStream = stream;
  FOwnsStream = ownsStream;
  // Null when no class accepts the stream; First then reports an empty text.
  FReader = CreateTextReader(stream).release();
  FOwnsReader = true;
  if (FReader) FStartPosition = FReader->GetPosition();
}

void TTextParser::OpenReader(TTextReader* reader, bool ownsReader, bool ownsStream) {
  Close();
  FReader = reader;
  FOwnsReader = ownsReader;
  FStream = reader ? reader->Stream() : nullptr;
  FOwnsStream = ownsStream;
  if (FReader) FStartPosition = FReader->GetPosition();
}

// The caller takes over the stream, but the reader keeps its own pointer to it, so the stream has
// to outlive any further reading here.
TStream* TTextParser::DetachStream() {
  TStream* s = FStream;
  FStream = nullptr;
  FOwnsStream = false;
  return s;
}

TTextReader* TTextParser::DetachReader() {
  TTextReader* r = FReader;
  FReader = nullptr;
  FOwnsReader = false;
  FStartPosition.reset();
  return r;
}

bool TTextParser::Refill() {
  // Advances by the size of the block being replaced, so FBufferOffset is the unit index of the
  // new block's first unit. First sets FFill to 0 beforehand for this reason.
  FBufferOffset += FFill;
  FFill = FReader ? FReader->Read(FBuffer, 1, BufferSize) : 0;
  FCursor = 1;
  return FFill > 0;
}

bool TTextParser::First() {
  FLineNumber = -1;
  FLineEnd = leNone;
  FLine.clear();
  FLength = 0;
  if (!FReader || !FStartPosition) {
    FEndOfText = true;
    return false;
  }
  FReader->SetPosition(FStartPosition.get());
  FBufferOffset = FStartPosition->CharIndex;
  FEndOfText = false;
  FFill = 0;
  Refill();
  const bool r = Next();
  if (!r) FEndOfText = true;
  return r;
}

bool TTextParser::Next() {
  // FCursor is 1-based, hence the minus one: cursor 1 is the block's first unit.
  FLineStart = FBufferOffset + FCursor - 1;
  FLine.clear();
  FLength = 0;
  if (FEndOfText) return false;
  if (FCursor > FFill) {
    // A pair of line-end characters may have taken the cursor just past the buffer.
    if (!Refill()) {
      FEndOfText = true;
      return false;
    }
    FLineStart = FBufferOffset;
  }
  for (;;) {
    const char16_t* b = FBuffer.data();
    int32_t i = FCursor;
    // Four units at a time while none of them is LF or CR (below 14: checked one by one).
    while (i + 3 <= FFill) {
      uint64_t four;
      memcpy(&four, b + (i - 1), 8);
      // Subtracting 14 sets a lane's top bit when the unit is below 14: 13 gives FFFF, while 0x41
      // gives 0x33. Units from 0x8000 up are masked out by ~four. A borrow can flag the
      // neighbouring lane too, which only costs the slower scan.
      const uint64_t below14 = (four - 0x000E000E000E000Eull) & ~four & 0x8000800080008000ull;
      if (below14) break;
      i += 4;
    }
    while (i <= FFill && b[i - 1] != 10 && b[i - 1] != 13) ++i;
    FLine.append(b + (FCursor - 1), size_t(i - FCursor));
    FCursor = i;
    if (i > FFill) {
      // The block ended inside the line: the part so far is already in FLine, and the loop goes on
      // with the next block. At the end of the text this part is the last line, without a line
      // end.
      if (!Refill()) {
        FLineEnd = leNone;
        FEndOfText = true;
        break;
      }
      continue;
    }
    const char16_t c = b[i - 1];
    ++FCursor;
    // The partner of a line-end pair may open the next block, so it is fetched before deciding; c
    // was copied because Refill overwrites the buffer. If nothing follows, the line is complete
    // and no empty line comes after it.
    if (FCursor > FFill && !Refill()) {
      FEndOfText = true;
      FLineEnd = c == 10 ? leLF : leCR;
      break;
    }
    const char16_t n = FBuffer[size_t(FCursor - 1)];
    // Only two different characters form a pair. CR LF CR LF is thus two line ends with an empty
    // line between, and LF LF likewise.
    if (c == 10 && n == 13) {
      FLineEnd = leLFCR;
      ++FCursor;
    } else if (c == 13 && n == 10) {
      FLineEnd = leCRLF;
      ++FCursor;
    } else {
      FLineEnd = c == 10 ? leLF : leCR;
    }
    break;
  }
  // First starts from -1, so the first line has number 0.
  ++FLineNumber;
  FLength = int32_t(FLine.size());
  return true;
}

namespace {

TUnitRegistration gOvTextReaderUnit(
    1120, "ovTextReader",
    [] {
      // Starting from an empty chain keeps a repeated initialization from registering the classes
      // twice.
      FreeAndNil(gNewestReader);
      RegisterTextReader(&TUnicodeReader::Class);
      RegisterTextReader(&TUnicodeBEReader::Class);
      RegisterTextReader(&TUTF8Reader::Class);
    },
    [] { FreeAndNil(gNewestReader); });

}  // namespace

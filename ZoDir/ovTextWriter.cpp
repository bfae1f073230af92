/*
 * Encodes UTF-16 text as UTF-16 LE or UTF-8 into a byte buffer that goes to the stream when it
 * runs full. The constructors put the byte-order mark in first, Write adds text and a line end,
 * and Close flushes the rest and lets go of the stream without freeing it. Bytes still buffered
 * reach the stream only through Flush, so a caller that must know of a failure calls Close before
 * disposal.
 */
#include "ZoDir/ovTextWriter.h"

void TTextWriter::Dispose() {
  // Callers that need to know whether the last bytes arrived close the writer themselves;
  // here a failing flush is dropped, since disposal cannot report it.
  try {
    Close();
  } catch (const Exception&) {
  }
  TCommonObject::Dispose();
}

void TTextWriter::Close() { FStream = nullptr; }

// ---- TUnicodeWriter ---------------------------------------------------------------------------

TUnicodeWriter::TUnicodeWriter(TStream* stream, TNoMark) : TTextWriter(stream), FBuffer(new uint8_t[BufferSize]) {}

TUnicodeWriter::TUnicodeWriter(TStream* stream) : TUnicodeWriter(stream, TNoMark{}) {
  // The UTF-8 writer builds on the TNoMark constructor instead, so its output does not begin with
  // FF FE.
  if (stream) WriteBOM();
}

void TUnicodeWriter::WriteBOM() {
  PutByte(0xFF);
  PutByte(0xFE);
}

void TUnicodeWriter::Flush() {
  if (!FStream) throw EStreamWriteError();
  if (FFill == 0) return;
  // A short write counts as a failure; FFill then keeps its value.
  if (FStream->Write(FBuffer.get(), BufferSize, FFill, 0) != FFill) throw EStreamWriteError();
  FFill = 0;
}

void TUnicodeWriter::Close() {
  if (!FStream) return;
  try {
    Flush();
  } catch (...) {
    // The stream is dropped even when flushing fails, so a later Close, such as the one in
    // Dispose, returns at once instead of trying again.
    TTextWriter::Close();
    throw;
  }
  TTextWriter::Close();
}

void TUnicodeWriter::Write(const WideString& text, TLineEnd lineEnd) {
  for (char16_t c : text) {
    // A unit needs two free bytes; at BufferSize - 1 only one is left.
    if (FFill >= BufferSize - 1) Flush();
    FBuffer[size_t(FFill)] = uint8_t(c);
    FBuffer[size_t(FFill + 1)] = uint8_t(c >> 8);
    FFill += 2;
  }
  WriteLineEnd(lineEnd);
}

void TUnicodeWriter::WriteLineEnd(TLineEnd kind) {
  auto unit = [this](uint8_t c) {
    PutByte(c);
    PutByte(0);
  };
  switch (kind) {
    case leLF: unit(10); break;
    case leCR: unit(13); break;
    case leLFCR: unit(10), unit(13); break;
    case leCRLF: unit(13), unit(10); break;
    default: break;
  }
}

// ---- TUTF8Writer ------------------------------------------------------------------------------

TUTF8Writer::TUTF8Writer(TStream* stream) : TUnicodeWriter(stream, TNoMark{}) {
  if (stream) WriteBOM();
}

void TUTF8Writer::WriteBOM() {
  PutByte(0xEF);
  PutByte(0xBB);
  PutByte(0xBF);
}

void TUTF8Writer::Write(const WideString& text, TLineEnd lineEnd) {
  const size_t n = text.size();
  uint8_t* b = FBuffer.get();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    // A high surrogate must be followed by a low one, except as the last unit of the text: there
    // it is encoded alone in three bytes, as is a low one without a partner.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) throw EInvalidChar();
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 (hexadecimal).
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    // Past this test at least six bytes are free, enough for the longest sequence of four, so the
    // stores below need no checks.
    if (FFill >= BufferSize - 5) Flush();
    if (c < 0x80) {
      b[FFill++] = uint8_t(c);
    } else if (c < 0x800) {
      b[FFill++] = uint8_t(0xC0 | (c >> 6));
      b[FFill++] = uint8_t(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
      // 20AC splits into 2, 2 and 2C and is written as E2 82 AC.
      b[FFill++] = uint8_t(0xE0 | (c >> 12));
      b[FFill++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
      b[FFill++] = uint8_t(0x80 | (c & 0x3F));
    } else {
      b[FFill++] = uint8_t(0xF0 | (c >> 18));
      b[FFill++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
      b[FFill++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
      b[FFill++] = uint8_t(0x80 | (c & 0x3F));
    }
  }
  WriteLineEnd(lineEnd);
}

void TUTF8Writer::WriteLineEnd(TLineEnd kind) {
  switch (kind) {
    case leLF: PutByte(10); break;
    case leCR: PutByte(13); break;
    case leLFCR: PutByte(10), PutByte(13); break;
    case leCRLF: PutByte(13), PutByte(10); break;
    // leNone writes nothing, so the next text continues the same line.
    default: break;
  }
}

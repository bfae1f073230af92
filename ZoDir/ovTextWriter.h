// Buffered text writers that put their byte-order mark first:
//   TOwned<TUTF8Writer> w = MakeOwned<TUTF8Writer>(stream);   // EF BB BF at once
//   w->WriteLine(u"text");                                    // the text, then CR LF
//   w->Close();                                               // flushes; may raise
// Freeing an open writer closes it and drops a failing flush.
// A writer never owns its stream. Flush raises EStreamWriteError when there is no stream or
// the stream takes fewer bytes than buffered (the buffer keeps its bytes).
#pragma once

#include "ZoDir/ovTextReader.h"

#include <memory>

class TTextWriter : public TCommonObject {
  LVX_CLASS(TTextWriter)
public:
  void Dispose() override;
  virtual void WriteBOM() = 0;
  // Flushes and forgets the stream. The stream is forgotten also when the flush raises.
  virtual void Close();
  virtual void WriteLine(const WideString& text) { Write(text, leCRLF); }
  // The text, then the line end of that kind (nothing for leNone).
  virtual void Write(const WideString& text, TLineEnd lineEnd) = 0;
  virtual void NewLine() { WriteLineEnd(leCRLF); }
  virtual void WriteLineEnd(TLineEnd kind) = 0;

  TStream* Stream() const { return FStream; }

protected:
  explicit TTextWriter(TStream* stream) : FStream(stream) {}
  TStream* FStream;
};

// UTF-16 little-endian.
class TUnicodeWriter : public TTextWriter {
  LVX_CLASS(TUnicodeWriter)
public:
  static constexpr int32_t BufferSize = 32768;
  // Writes the mark at once when the stream is given.
  explicit TUnicodeWriter(TStream* stream);
  void WriteBOM() override;
  void Close() override;
  void Write(const WideString& text, TLineEnd lineEnd) override;
  void WriteLineEnd(TLineEnd kind) override;
  virtual void Flush();

  int32_t Buffered() const { return FFill; }

protected:
  struct TNoMark {};
  TUnicodeWriter(TStream* stream, TNoMark);
  // One byte of a mark or line end; flushes when the buffer is full. A buffer still full
  // after a failed flush is flushed again first, so the byte never lands past its end.
  void PutByte(uint8_t b) {
    if (FFill >= BufferSize) Flush();
    FBuffer[size_t(FFill++)] = b;
    if (FFill >= BufferSize) Flush();
  }
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FFill = 0;
};

// UTF-8: surrogate pairs become one four-byte sequence.
class TUTF8Writer : public TUnicodeWriter {
  LVX_CLASS(TUTF8Writer)
public:
  explicit TUTF8Writer(TStream* stream);
  void WriteBOM() override;
  // A high surrogate followed by anything but a low one raises EInvalidChar.
  void Write(const WideString& text, TLineEnd lineEnd) override;
  void WriteLineEnd(TLineEnd kind) override;
};

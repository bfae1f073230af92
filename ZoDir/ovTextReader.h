// Text readers: a detection chain picks the decoder of a byte stream by its byte-order mark
// (UTF-16 LE, UTF-16 BE, UTF-8; else the ANSI code page), and TTextParser splits the decoded
// UTF-16 text into lines:
//   TOwned<TTextParser> p = MakeOwned<TTextParser>(stream);   // the stream is not owned
//   for (bool ok = p->First(); ok; ok = p->Next()) Use(p->Line(), p->LineEnd());
// Decoding errors raise EInvalidChar; rewinding to a foreign position raises
// EIncorrectPositionValue.
#pragma once

#include "ZoDir/ovParser.h"
#include "ZoDir/ovStream.h"

#include <memory>

LVX_COMMON_EXCEPTION(EInvalidChar, TCommonException);
LVX_COMMON_EXCEPTION(EIncorrectPositionValue, TCommonException);

// How a line ended.
using TLineEnd = uint8_t;
inline constexpr TLineEnd leLF = 0;
inline constexpr TLineEnd leCR = 1;
inline constexpr TLineEnd leLFCR = 2;
inline constexpr TLineEnd leCRLF = 3;
inline constexpr TLineEnd leNone = 4;

class TTextReader;

// A saved reading position: the number of UTF-16 units delivered before it.
class TTextPosition : public TCommonObject {
  LVX_CLASS(TTextPosition)
public:
  int64_t CharIndex = 0;
};

class TUnicodeTextPosition : public TTextPosition {
  LVX_CLASS(TUnicodeTextPosition)
public:
  TTextReader* Reader = nullptr;
  int64_t ByteOffset = 0;  // in the stream
  int32_t SkipCount = 0;   // characters to skip after seeking there
};

// A reader class of the detection chain: the byte-order-mark test and the constructor.
struct TTextReaderClass {
  const char* Name;
  bool (*CanRead)(TStream* stream);
  TTextReader* (*Create)(TStream* stream);
};

// Decodes a stream (not owned) into UTF-16 units.
class TTextReader : public TCommonObject {
  LVX_CLASS(TTextReader)
public:
  explicit TTextReader(TStream* stream) : FStream(stream) {}

  // Decodes up to count units into text from the 1-based index on; the units stored (fewer
  // only at the end of the text).
  virtual int32_t Read(WideString& text, int32_t index, int32_t count) = 0;
  // Reads and discards up to count units; the number skipped.
  virtual int32_t Skip(int32_t count);
  virtual TOwned<TTextPosition> GetPosition() = 0;
  virtual void SetPosition(TTextPosition* position) = 0;

  TStream* Stream() const { return FStream; }
  int64_t CharIndex() const { return FCharIndex; }

protected:
  TStream* FStream;
  int64_t FCharIndex = 0;
};

// UTF-16 little-endian.
class TUnicodeReader : public TTextReader {
  LVX_CLASS(TUnicodeReader)
public:
  static constexpr int32_t BufferSize = 32768;
  static const TTextReaderClass Class;
  static bool CanRead(TStream* stream);

  explicit TUnicodeReader(TStream* stream);
  int32_t Read(WideString& text, int32_t index, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  void SetPosition(TTextPosition* position) override;
  // Decodes from the buffer only; the units stored.
  virtual int32_t Decode(char16_t* out, int32_t count);

protected:
  // Keeps the unconsumed bytes, fills the rest of the buffer; the bytes read.
  int32_t Refill();
  int64_t NextByteOffset() const { return FStreamOffset - (FCount - FCursor); }

  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FCursor = 0;  // bytes consumed
  int32_t FCount = 0;   // valid bytes
  int64_t FStreamOffset;  // just after the last block read
};

// UTF-16 big-endian.
class TUnicodeBEReader : public TUnicodeReader {
  LVX_CLASS(TUnicodeBEReader)
public:
  static const TTextReaderClass Class;
  static bool CanRead(TStream* stream);
  using TUnicodeReader::TUnicodeReader;
  int32_t Decode(char16_t* out, int32_t count) override;
};

// UTF-8. A character beyond U+FFFF whose pair does not fit delivers its high surrogate now
// and its low one on the next read.
class TUTF8Reader : public TUnicodeReader {
  LVX_CLASS(TUTF8Reader)
public:
  static const TTextReaderClass Class;
  static bool CanRead(TStream* stream);
  using TUnicodeReader::TUnicodeReader;
  int32_t Decode(char16_t* out, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  void SetPosition(TTextPosition* position) override;

private:
  bool FPending = false;
  int64_t FPendingOffset = 0;  // stream offset of the pending sequence's lead byte
};

// A node of the detection chain; owns the node registered before it.
class TReaderInfo : public TCommonObject {
  LVX_CLASS(TReaderInfo)
public:
  TReaderInfo(const TTextReaderClass* readerClass, TReaderInfo* older)
      : ReaderClass(readerClass), Older(older) {}
  void Dispose() override;
  const TTextReaderClass* ReaderClass;
  TReaderInfo* Older;
};

void RegisterTextReader(const TTextReaderClass* readerClass);
// The reader for a stream (null when no class accepts it), left just after its mark.
TOwned<TTextReader> CreateTextReader(TStream* stream);

// Splits the text of a reader into lines.
class TTextParser : public TStringParser {
  LVX_CLASS(TTextParser)
public:
  static constexpr int32_t BufferSize = 4096;

  TTextParser();
  // Opened on a stream it does not own.
  explicit TTextParser(TStream* stream);
  void Dispose() override;

  virtual void Close();
  virtual void Open(TStream* stream, bool ownsStream);
  virtual void OpenReader(TTextReader* reader, bool ownsReader, bool ownsStream);
  virtual TStream* DetachStream();
  virtual TTextReader* DetachReader();
  // The first line of the text; false when there is none.
  virtual bool First();
  virtual bool Next();

  int32_t LineNumber() const { return FLineNumber; }
  TLineEnd LineEnd() const { return FLineEnd; }
  int64_t LineStart() const { return FLineStart; }
  bool EndOfText() const { return FEndOfText; }
  TTextReader* Reader() const { return FReader; }

private:
  bool Refill();

  TStream* FStream = nullptr;
  TTextReader* FReader = nullptr;
  bool FOwnsStream = false;
  bool FOwnsReader = false;
  TOwned<TTextPosition> FStartPosition;
  int64_t FBufferOffset = 0;
  int64_t FLineStart = 0;
  WideString FBuffer;
  int32_t FFill = 0;
  int32_t FCursor = 1;
  bool FEndOfText = true;
  TLineEnd FLineEnd = leNone;
  int32_t FLineNumber = -1;
};

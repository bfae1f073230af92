// The reader of text without a byte-order mark: bytes in the process's ANSI code page,
// converted in blocks of 4,096 bytes; a double-byte character split across two blocks
// decodes whole. Registered last in the detection chain, it accepts every stream.
#pragma once

#include "ZoDir/oxCharConvert.h"
#include "ZoDir/ovTextReader.h"

// The reader's position: the character index is 0; the stream offset of the next byte not
// yet converted lets the reader rewind to it.
class TAnsiPosition : public TTextPosition {
  LVX_CLASS(TAnsiPosition)
public:
  int64_t StreamOffset = -1;
};

class TAnsiReader : public TTextReader {
  LVX_CLASS(TAnsiReader)
public:
  static constexpr int32_t BlockSize = 4096;
  static const TTextReaderClass Class;
  static bool CanRead(TStream*) { return true; }

  explicit TAnsiReader(TStream* stream);
  void Dispose() override;
  // A lead byte that ends the text yields nothing.
  int32_t Read(WideString& text, int32_t index, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  // Empties the block and moves the stream back to the position's offset; a position of
  // another class is ignored.
  void SetPosition(TTextPosition* position) override;

private:
  TAnsiConverter* FConverter;
  int32_t FValid = 0;
};

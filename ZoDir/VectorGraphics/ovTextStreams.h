// Little-endian reading and writing of the stored text formats over a block of bytes. Every
// read is checked against the bytes left, and counts that decide an allocation are checked
// before it is made, so stored data cannot make the reader run past its block or allocate more
// than the block could describe.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

LVX_COMMON_EXCEPTION(ETextStreamReadError, TCommonException);

class TTextStreamReader {
public:
  TTextStreamReader(const uint8_t* data, size_t size) : FData(data), FSize(data ? size : 0) {}
  size_t Position() const { return FPos; }
  size_t Remaining() const { return FSize - FPos; }

  int32_t ReadInteger();
  uint16_t ReadWord();
  float ReadSingle();
  // count UTF-16LE units; a negative count reads none.
  WideString ReadUnits(int32_t count);
  // Raises the read error unless count items of itemSize bytes each can still be read.
  void CheckCount(int64_t count, size_t itemSize) const;

private:
  void Need(size_t n) const;
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

class TTextStreamWriter {
public:
  explicit TTextStreamWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void WriteInteger(int32_t v);
  void WriteWord(uint16_t v);
  void WriteSingle(float v);
  void WriteUnits(const WideString& text);
private:
  std::vector<uint8_t>& FOut;
};

/*
 * Reads check the bytes left first, then decode at FPos and advance it last, so a failed read
 * throws with the position unchanged. Writes append the lowest byte first, and singles travel as
 * their bit pattern through WriteInteger.
 */
#include "ZoDir/VectorGraphics/ovTextStreams.h"

#include <cstring>

void TTextStreamReader::Need(size_t n) const {
  // FPos never passes FSize, so the difference cannot wrap, as a sum of FPos and n could.
  if (n > FSize - FPos) throw ETextStreamReadError("Stream read error");
}

void TTextStreamReader::CheckCount(int64_t count, size_t itemSize) const {
  // Dividing avoids an overflowing product: 5 bytes left hold 2 items of 2 bytes. Counts of 0 or
  // less pass.
  if (count > 0 && uint64_t(count) > (FSize - FPos) / (itemSize ? itemSize : 1))
    throw ETextStreamReadError("Stream read error");
}

int32_t TTextStreamReader::ReadInteger() {
  Need(4);
  const int32_t v = ReadInt32(FData + FPos);
  FPos += 4;
  return v;
}

uint16_t TTextStreamReader::ReadWord() {
  Need(2);
  const uint16_t v = uint16_t(FData[FPos] | (FData[FPos + 1] << 8));
  FPos += 2;
  return v;
}

float TTextStreamReader::ReadSingle() {
  Need(4);
  const float v = ReadFloat32(FData + FPos);
  FPos += 4;
  return v;
}

WideString TTextStreamReader::ReadUnits(int32_t count) {
  if (count <= 0) return WideString();
  CheckCount(count, 2);
  WideString s(size_t(count), u'\0');
  for (size_t i = 0; i < size_t(count); ++i) s[i] = char16_t(FData[FPos + 2 * i] | (FData[FPos + 2 * i + 1] << 8));
  FPos += 2 * size_t(count);
  return s;
}

void TTextStreamWriter::WriteInteger(int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) FOut.push_back(uint8_t(u >> (8 * i)));
}

void TTextStreamWriter::WriteWord(uint16_t v) {
  FOut.push_back(uint8_t(v));
  FOut.push_back(uint8_t(v >> 8));
}

void TTextStreamWriter::WriteSingle(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  WriteInteger(int32_t(u));
}

void TTextStreamWriter::WriteUnits(const WideString& text) {
  for (char16_t c : text) WriteWord(uint16_t(c));
}

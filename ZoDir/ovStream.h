// Streams: the abstract TStream with 64-bit positions and buffer-plus-offset transfers, the
// typed little-endian reads and writes, copying and loading, TMemoryStream and TStringStream.
//   TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
//   m->WriteInteger(42);  m->WriteWideString(u"text");
//   m->SetPosition(0);
//   int32_t v = m->ReadInteger();          // EStreamReadError when fewer than 4 bytes remain
//   uint8_t buf[256];
//   int32_t n = m->ReadData(buf, sizeof buf);   // counts only, never raises
// Read and Write transfer at most count bytes at an offset of a buffer of the given length.
// Typed transfers raise the stream errors on a short transfer.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <type_traits>

LVX_COMMON_EXCEPTION(EStreamError, TCommonException);
LVX_COMMON_EXCEPTION(EStreamReadError, EStreamError);
LVX_COMMON_EXCEPTION(EStreamWriteError, EStreamError);
LVX_COMMON_EXCEPTION(EStreamSeekError, EStreamError);

class TStream : public TCommonObject {
  LVX_CLASS(TStream)
public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t position) = 0;
  // -1 when the size cannot be known.
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t size) = 0;
  // Replaces the content with the whole source; the source keeps its position, this stream
  // ends at position 0 (also after an error).
  virtual void LoadFrom(TStream* source);
  virtual void Clear();
  // Copies up to count bytes from the source's position; returns the bytes written.
  virtual int64_t CopyFrom(TStream* source, int64_t count);
  virtual int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) = 0;
  virtual int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) = 0;

  int32_t ReadData(void* buffer, int32_t count) {
    return count > 0 ? Read(static_cast<uint8_t*>(buffer), size_t(count), count, 0) : 0;
  }
  int32_t WriteData(const void* buffer, int32_t count) {
    return count > 0 ? Write(static_cast<const uint8_t*>(buffer), size_t(count), count, 0) : 0;
  }

  // Fixed-size values in the machine's (little-endian) order; EStreamReadError or
  // EStreamWriteError when the stream takes or gives fewer bytes.
  uint8_t ReadByte() { return ReadValue<uint8_t>(); }
  uint16_t ReadWord() { return ReadValue<uint16_t>(); }
  int32_t ReadInteger() { return ReadValue<int32_t>(); }
  uint32_t ReadCardinal() { return ReadValue<uint32_t>(); }
  int64_t ReadInt64() { return ReadValue<int64_t>(); }
  float ReadSingle() { return ReadValue<float>(); }
  void WriteByte(uint8_t value) { WriteValue(value); }
  void WriteWord(uint16_t value) { WriteValue(value); }
  void WriteInteger(int32_t value) { WriteValue(value); }
  void WriteCardinal(uint32_t value) { WriteValue(value); }
  // The bytes of the text, in writes of at most 1024 bytes.
  void WriteAnsiString(const AnsiString& text);
  // The whole text as UTF-16LE.
  void WriteWideString(const WideString& text);
  // count units from the 1-based index (cut to the text), in writes of at most 512 units.
  void WriteWideChars(const WideString& text, int32_t index, int32_t count);
  // Up to count UTF-16LE units into the existing text from the 1-based index (cut to its
  // room); stops after a short read; returns the units stored.
  int32_t ReadWideChars(WideString& text, int32_t index, int32_t count);
  // The same for bytes into a single-byte text; returns the bytes read.
  int32_t ReadAnsiChars(AnsiString& text, int32_t index, int32_t count);

protected:
  void ReadExact(void* buffer, int32_t count);
  void WriteExact(const void* buffer, int32_t count);
  template <class T>
  T ReadValue() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    ReadExact(&v, int32_t(sizeof v));
    return v;
  }
  template <class T>
  void WriteValue(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteExact(&value, int32_t(sizeof value));
  }
};

// A stream over a growable block of memory (at most MaxSize bytes). Capacity grows by 16 up to
// 32, by 64 up to 256, then doubles (16, 32, 48, 112, 176, 240, 304, 608, ...). A write that
// cannot grow the block writes nothing and returns 0.
class TMemoryStream : public TStream {
  LVX_CLASS(TMemoryStream)
public:
  static constexpr int32_t MaxSize = 536870910;

  void Dispose() override;
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t size) override;
  void Clear() override;
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  uint8_t* Data() const { return FData; }
  int32_t Capacity() const { return FCapacity; }

protected:
  // Makes room for needed bytes (the size becomes needed when larger); false when it cannot.
  bool Grow(int64_t needed);
  uint8_t* FData = nullptr;
  int32_t FCapacity = 0;
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

// The memory stream's behaviour over a single-byte text (the text's length is the capacity).
class TStringStream : public TStream {
  LVX_CLASS(TStringStream)
public:
  TStringStream() = default;
  explicit TStringStream(const AnsiString& text) : FText(text), FSize(int32_t(text.size())) {}

  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t size) override;
  void Clear() override;
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  // The content (the first Size bytes of the storage).
  AnsiString DataString() const { return FText.substr(0, size_t(FSize)); }
  int32_t Capacity() const { return int32_t(FText.size()); }

protected:
  bool Grow(int64_t needed);
  AnsiString FText;
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

// Raw deflate (RFC 1951) undone over streams.
//   TInflateStream: decompresses while it is read; the source is borrowed and repositioned
//   before every refill, so others may move it in between.
//     TOwned<TInflateStream> z = MakeOwned<TInflateStream>(window, -1);
//     memory->LoadFrom(z.get());
//   TInflator: copies a whole deflated stream into a destination, straight from zlib's window.
//     TInflator().InflateToStream(payload, memory);
// Failures raise EZDecompressionError with zlib's generic text ("data error", "buffer error");
// deflate data that ends before its final block is damage ("buffer error").
#pragma once

#include "ZoDir/oxZLib.h"

#include <exception>
#include <vector>

// Seek origins of the decompression streams.
enum : int32_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// Decompression of zlib-wrapped data; the base of TInflateStream.
class TZDecompressionStream : public TCustomZStream {
  LVX_CLASS(TZDecompressionStream)
public:
  static constexpr int32_t SkipPieceSize = 8192;

  explicit TZDecompressionStream(TStream* source);

  void Dispose() override;
  // The bytes delivered so far.
  int64_t GetPosition() override { return int64_t(FZRec.total_out); }
  void SetPosition(int64_t position) override { Seek(position, soFromBeginning); }
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  // EZDecompressionError "Invalid ZStream operation!".
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  // 0 from the beginning restarts; forward seeks read and throw away (EStreamReadError when
  // the data ends first); 0 from the end reads to the end; anything else raises
  // "Invalid ZStream operation!". Returns the bytes delivered so far.
  int64_t Seek(int64_t offset, int32_t origin);

protected:
  struct TDeferInit {};
  TZDecompressionStream(TStream* source, TDeferInit);
  // Prepares the zlib record (zlib-wrapped data here).
  virtual void InitInflate();
  bool FInitialized = false;
  int FLastResult = Z_OK;
};

// Decompression of raw deflate data.
class TInflateStream : public TZDecompressionStream {
  LVX_CLASS(TInflateStream)
public:
  // size: the decompressed size when known, else -1 (what GetSize answers).
  TInflateStream(TStream* source, int64_t size);

  // The remembered position: 0 at creation, set by SetPosition, not moved by reading.
  int64_t GetPosition() override { return FRememberedPosition; }
  // Nothing when the value is the remembered position; otherwise the seek from the beginning.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FDeclaredSize; }
  // EZDecompressionError "Invalid ZStream operation!".
  void SetSize(int64_t size) override;

protected:
  void InitInflate() override;

private:
  int64_t FDeclaredSize;
  int64_t FRememberedPosition = 0;
};

class TInflator : public TCommonObject {
  LVX_CLASS(TInflator)
public:
  static constexpr int32_t BufferSize = 32768;

  // Reads raw deflate data from the source's position to its end and writes the decompressed
  // bytes at the destination's position. A destination that takes fewer bytes, output beyond
  // OutputLimit and data that ends early raise "buffer error"; corrupt data "data error".
  void InflateToStream(TStream* source, TStream* destination);

  // The most decompressed bytes one run may write.
  int64_t OutputLimit = INT64_MAX;
  // Fired after each refill of the input and after each block of output.
  using TProgressProc = void (*)(void* data, TInflator* sender);
  TProgressProc OnProgress = nullptr;
  void* OnProgressData = nullptr;

private:
  static unsigned InFunc(void* self, unsigned char** buffer);
  static int OutFunc(void* self, unsigned char* data, unsigned count);
  void Progress() {
    if (OnProgress) OnProgress(OnProgressData, this);
  }
  z_stream FZRec{};
  TStream* FSource = nullptr;
  TStream* FDestination = nullptr;
  std::vector<uint8_t> FInput;
  std::vector<uint8_t> FWindow;
  int64_t FWritten = 0;
  std::exception_ptr FError;
};

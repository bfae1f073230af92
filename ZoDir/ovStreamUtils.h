// Stream windows and the cipher filter.
//   TPartialStream: a window [offset, offset + size) onto a parent stream, read and written in
//   pieces (32,768 bytes; at most 256 with a progress callback, which runs after every piece).
//   TCryptStream: undoes (and applies) the position-keyed repeating-key XOR of packed entries;
//   the key phase follows the inner stream's position, so any seek is followed.
//     auto w = MakeOwned<TPartialStream>(file, 4096, 1000, false);
//     w->SetProgress(32768, &Progress, this);   // pieces of 256 bytes from now on
//     auto c = MakeOwned<TCryptStream>(w.release(), key, true);
#pragma once

#include "ZoDir/ovStream.h"

#include <vector>

// A progress callback: its object and the stream that made progress.
using TStreamProgressProc = void (*)(void* data, TStream* sender);

class TPartialStream : public TStream {
  LVX_CLASS(TPartialStream)
public:
  static constexpr int32_t DefaultPieceSize = 32768;
  static constexpr int32_t CallbackPieceSize = 256;

  // EStreamError "Insufficient Source Size" unless 0 <= offset, 0 <= size and
  // offset + size <= the parent's size; the parent is then not taken over.
  TPartialStream(TStream* parent, int64_t offset, int64_t size, bool ownsParent);

  void Dispose() override;
  int64_t GetPosition() override;
  // EStreamError "Incorrect Position" outside 0 .. size.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  // EStreamError "Stream Cannot be resized".
  void SetSize(int64_t size) override;
  // Copies up to count bytes from the source into the window, never past its end.
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  // Without a callback the piece size is 32,768 whatever is asked; with one it is the size
  // asked for, at most 256 (and at least 1).
  void SetProgress(int32_t pieceSize, TStreamProgressProc callback, void* data);
  int32_t PieceSize() const { return FPieceSize; }
  TStreamProgressProc ProgressCallback() const { return FCallback; }
  void* ProgressData() const { return FCallbackData; }

  TStream* Parent() const { return FParent; }
  int64_t Offset() const { return FOffset; }

private:
  void Progress() {
    if (FCallback) FCallback(FCallbackData, this);
  }
  TStream* FParent;
  bool FOwnsParent = false;
  int64_t FOffset;
  int64_t FSize;
  TStreamProgressProc FCallback = nullptr;
  void* FCallbackData = nullptr;
  int32_t FPieceSize = DefaultPieceSize;
  std::vector<uint8_t> FBuffer;
};

class TCryptStream : public TStream {
  LVX_CLASS(TCryptStream)
public:
  // Assertion failure without an inner stream or with an empty key.
  TCryptStream(TStream* inner, const AnsiString& key, bool ownsInner);

  void Dispose() override;
  int64_t GetPosition() override { return FInner->GetPosition(); }
  void SetPosition(int64_t position) override { FInner->SetPosition(position); }
  int64_t GetSize() override { return FInner->GetSize(); }
  void SetSize(int64_t size) override { FInner->SetSize(size); }
  // An offset outside the buffer is an assertion failure.
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  TStream* Inner() const { return FInner; }

  // XORs count bytes that lie at stream position `position` with the key stream.
  static void Apply(const AnsiString& key, int64_t position, uint8_t* bytes, size_t count);

private:
  TStream* FInner;
  bool FOwnsInner;
  AnsiString FKey;
};

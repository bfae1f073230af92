// TFileStream: a stream over a file opened through the file gate. Errors of the file come
// out as stream errors (EStreamReadError, EStreamWriteError, EStreamSeekError, EStreamError);
// a failed open raises EFileOpenError with the file name as message.
//   TOwned<TFileStream> f = MakeOwned<TFileStream>(u"Z:\\tmp\\x.bin", GENERIC_READ,
//                                                  FILE_SHARE_READ, OPEN_EXISTING);
//   int32_t v = f->ReadInteger();
//   SaveStreamToFile(memory, u"Z:\\tmp\\copy.bin");
#pragma once

#include "ZoDir/Win32/winFileAPI.h"
#include "ZoDir/ovStream.h"

#include <memory>

class TFileStream : public TStream {
  LVX_CLASS(TFileStream)
public:
  // Closed (no handle).
  TFileStream() = default;
  // Opens at once (see Open).
  TFileStream(const WideString& fileName, DWORD access, uint8_t shareMode, uint8_t disposition);

  // Closes an open file first; the new file opens with FILE_ATTRIBUTE_NORMAL. A failure
  // leaves the stream closed and raises EFileOpenError.
  void Open(const WideString& fileName, DWORD access, uint8_t shareMode, uint8_t disposition);
  // Nothing when closed; EFileAccessError when closing fails (the stream is closed anyway).
  void Close();
  bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }

  void Dispose() override;
  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  void Clear() override;
  // Copies with a 32 KB buffer, or one of the expected amount (at most 8 MB) beyond 1 MB;
  // EStreamWriteError when the file takes fewer bytes than arrived.
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;
  int32_t Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) override;

  // Read-only streams may read ahead: reads then come from a 64 KB block of the file, and the
  // position is kept here (the handle's own position is then not the stream's). For readers in
  // small pieces, such as the windows onto show entries.
  void EnableReadAhead();

  HANDLE Handle() const { return FHandle; }
  DWORD Access() const { return FAccess; }
  uint8_t ShareMode() const { return FShareMode; }
  const WideString& FileName() const { return FFileName; }

protected:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  DWORD FAccess = 0;
  uint8_t FShareMode = 0;
  WideString FFileName;

private:
  static constexpr int32_t ReadAheadSize = 65536;
  // Reading ahead: the block, the file offset of its first byte, its length, the position.
  std::unique_ptr<uint8_t[]> FAhead;
  int64_t FAheadStart = 0;
  int32_t FAheadLength = 0;
  int64_t FPosition = 0;
};

// Writes the whole stream (from its start; its position is kept) into a new file.
void SaveStreamToFile(TStream* stream, const WideString& fileName);

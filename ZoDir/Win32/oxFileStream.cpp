/*
 * Implements a stream over a file handle and turns file errors into stream errors. A read-only
 * stream may add a read-ahead window; from then on FPosition is the true position, and the handle
 * is moved only when Read needs the file. Without the window the handle's own position counts.
 * Open closes any earlier file first, and Close drops both window and handle.
 */
#include "ZoDir/Win32/oxFileStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Runs a file operation; its file error becomes the stream error E with the same message, any
// other exception E with its default message.
template <class E, class F>
auto AsStreamError(F&& f) -> decltype(f()) {
  // The order of the handlers matters: stream errors and EAbort must be caught before
  // std::exception, or they would be replaced by E and lose their type.
  try {
    return f();
  } catch (const EFileError& e) {
    throw E(e.Message);
  } catch (const EStreamError&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    throw E();
  }
}

}  // namespace

TFileStream::TFileStream(const WideString& fileName, DWORD access, uint8_t shareMode, uint8_t disposition) {
  Open(fileName, access, shareMode, disposition);
}

void TFileStream::Open(const WideString& fileName, DWORD access, uint8_t shareMode, uint8_t disposition) {
  Close();
  // The other fields are set only after this succeeds. If it throws, the stream stays closed with
  // no name, and the error reaches the caller untranslated.
  FHandle = FileOpen(fileName, access, shareMode, disposition);
  FFileName = fileName;
  FAccess = access;
  FShareMode = shareMode;
}

void TFileStream::EnableReadAhead() {
  if (FHandle == INVALID_HANDLE_VALUE || FAccess != GENERIC_READ || FAhead) return;
  // The position must be read before the buffer exists, because GetPosition answers from FPosition
  // as soon as FAhead is set.
  FPosition = GetPosition();
  FAhead.reset(new uint8_t[ReadAheadSize]);
  FAheadStart = 0;
  FAheadLength = 0;
}

void TFileStream::Close() {
  FAhead.reset();
  FAheadLength = 0;
  if (FHandle == INVALID_HANDLE_VALUE) return;
  HANDLE h = FHandle;
  // Cleared before the close, so that if FileClose throws, a later Close does not close the same
  // handle twice.
  FHandle = INVALID_HANDLE_VALUE;
  FFileName.clear();
  FileClose(h);
}

void TFileStream::Dispose() {
  Close();
  TStream::Dispose();
}

int64_t TFileStream::GetPosition() {
  if (FAhead) return FPosition;
  return AsStreamError<EStreamError>([&] { return FileSeek(FHandle, FILE_CURRENT, 0); });
}

void TFileStream::SetPosition(int64_t position) {
  // Only the number changes; bytes in the window stay usable if the new position falls inside it.
  // A negative position is left to the file call.
  if (FAhead && position >= 0) {
    FPosition = position;
    return;
  }
  AsStreamError<EStreamSeekError>([&] { FileSeek(FHandle, FILE_BEGIN, position); });
}

int64_t TFileStream::GetSize() {
  return AsStreamError<EStreamError>([&] { return FileGetSize(FHandle); });
}

void TFileStream::SetSize(int64_t size) {
  AsStreamError<EStreamError>([&] {
    // The end of file is set at the handle's position, so the position is moved to the new size
    // and then put back. It may end up beyond the new end: 80 stays 80 after a cut to 50.
    const int64_t position = FileSeek(FHandle, FILE_CURRENT, 0);
    FileSeek(FHandle, FILE_BEGIN, size);
    FileSetEndOfFile(FHandle);
    FileSeek(FHandle, FILE_BEGIN, position);
  });
}

void TFileStream::Clear() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  AsStreamError<EStreamError>([&] {
    FileSeek(FHandle, FILE_BEGIN, 0);
    FileSetEndOfFile(FHandle);
    FileSeek(FHandle, FILE_BEGIN, 0);
  });
}

int32_t TFileStream::Read(uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  // Never beyond the caller's buffer.
  if (offset < 0 || size_t(offset) > length) return 0;
  // With length 100, offset 90 and count 50, only 10 bytes are read.
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  if (FAhead) {
    int32_t done = 0;
    while (done < count) {
      // The window covers FAheadLength bytes of the file from FAheadStart. With start 4096, length
      // 1000 and position 5000, copying begins at window byte 904 and 96 bytes are left.
      if (FPosition >= FAheadStart && FPosition < FAheadStart + FAheadLength) {
        const int32_t n = int32_t(std::min<int64_t>(count - done, FAheadStart + FAheadLength - FPosition));
        memcpy(buffer + offset + done, FAhead.get() + (FPosition - FAheadStart), size_t(n));
        done += n;
        FPosition += n;
        continue;
      }
      // The handle rarely stands at FPosition, because filling the window moves it ahead and
      // SetPosition does not move it at all.
      AsStreamError<EStreamSeekError>([&] { FileSeek(FHandle, FILE_BEGIN, FPosition); });
      if (count - done >= ReadAheadSize) {  // large reads go straight to the caller
        const int32_t n = AsStreamError<EStreamReadError>(
            [&] { return FileRead(FHandle, buffer + offset + done, count - done); });
        if (n <= 0) break;
        done += n;
        FPosition += n;
        continue;
      }
      // Emptied before the buffer is overwritten: if the read throws, the window must not claim
      // bytes that may have changed.
      FAheadLength = 0;
      const int32_t n = AsStreamError<EStreamReadError>([&] { return FileRead(FHandle, FAhead.get(), ReadAheadSize); });
      if (n <= 0) break;
      FAheadStart = FPosition;
      FAheadLength = n;
    }
    return done;
  }
  return AsStreamError<EStreamReadError>([&] { return FileRead(FHandle, buffer + offset, count); });
}

int32_t TFileStream::Write(const uint8_t* buffer, size_t length, int32_t count, int32_t offset) {
  if (offset < 0 || size_t(offset) > length) return 0;
  count = int32_t(std::min<int64_t>(count, int64_t(length - size_t(offset))));
  if (count <= 0) return 0;
  // There is no window to update here, as read-ahead is limited to streams opened with
  // GENERIC_READ alone.
  return AsStreamError<EStreamWriteError>([&] { return FileWrite(FHandle, buffer + offset, count); });
}

int64_t TFileStream::CopyFrom(TStream* source, int64_t count) {
  if (FHandle == INVALID_HANDLE_VALUE || count <= 0) return 0;
  const int64_t sourceSize = source->GetSize();
  // A size of -1 means unknown and is given a value just above the small-copy limit, so it gets a
  // buffer of 1048577 bytes. Known amounts up to 1048576 use 32768 bytes; 3000000 gets a buffer of
  // that size and 20000000 is held to 8388608.
  const int64_t expected =
      sourceSize == -1 ? 1048577 : std::min<int64_t>(sourceSize - source->GetPosition(), count);
  const int32_t bufferSize = expected <= 1048576 ? 32768 : int32_t(std::min<int64_t>(expected, 8388608));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(bufferSize)]);
  int64_t result = 0;
  while (count > 0) {
    const int32_t want = int32_t(std::min<int64_t>(bufferSize, count));
    const int32_t got = source->ReadData(buffer.get(), want);
    // A source that ends early is no error; the result tells how much was copied. A short write is
    // one and throws.
    if (got <= 0) break;
    if (WriteData(buffer.get(), got) != got) throw EStreamWriteError();
    result += got;
    count -= got;
  }
  return result;
}

void SaveStreamToFile(TStream* stream, const WideString& fileName) {
  // CREATE_ALWAYS replaces an existing file of that name, so its old content is gone even if the
  // copy then fails.
  TOwned<TFileStream> file = MakeOwned<TFileStream>(fileName, GENERIC_WRITE, uint8_t(FILE_SHARE_READ),
                                                    uint8_t(CREATE_ALWAYS));
  file->LoadFrom(stream);
  file->Close();  // a failing close is a failed save
}

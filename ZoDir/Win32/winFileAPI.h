// The file gate: every file-system call of the program goes through FileAPI (a TFileAPI set at
// start-up). Its operations take and return program paths (Windows form, "\" separators;
// POSIX "/a/b" is "Z:\a\b"), apply the long-path rule and never raise: they report by their
// results and leave the reason in GetLastError().
//   HANDLE h = FileAPI->CreateFile(u"Z:\\tmp\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
//                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
//   if (h != INVALID_HANDLE_VALUE) { int32_t n = FileRead(h, buf, 100); FileAPI->CloseHandle(h); }
// Beside the gate, the handle routines (FileRead, FileWrite, FileSeek, ...) raise the file
// errors (EFileError family). Opening an existing file whose exact name is missing retries a
// case-insensitive match of each path component; so do the queries of existing names
// (attributes, the folder of a search, the current folder, short names).
#pragma once

#include "Platform/Win32/Win32File.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxTypes.h"

// ---- long paths ----------------------------------------------------------------------------
// "\\?\" (or "\\?\UNC" for a UNC path) before a path of more than 260 characters.
WideString AddLongPathPrefix(const WideString& path);
// The path without a leading "\\?\" ("\\?\UNC\x" comes back as "\\x"); a negative length
// gives an empty text.
WideString RemoveLongPathPrefix(const char16_t* buffer, int32_t length);
WideString RemoveLongPathPrefix(const WideString& path);

// ---- the gate ------------------------------------------------------------------------------
class TFileAPI : public TCommonObject {
  LVX_CLASS(TFileAPI)
public:
  virtual WideString GetModuleFileName(HMODULE module);
  virtual WideString GetCommandLine();
  virtual WideString GetCurrentDirectory();
  virtual bool SetCurrentDirectory(const WideString& path);
  // "*" and "?" match case-insensitively; "*.*" matches every name. "." and ".." are listed.
  virtual HANDLE FindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& data);
  virtual bool FindNextFile(HANDLE find, WIN32_FIND_DATAW& data);
  virtual bool FindClose(HANDLE find);
  // INVALID_FILE_ATTRIBUTES when missing. A symbolic link reports FILE_ATTRIBUTE_REPARSE_POINT
  // (with FILE_ATTRIBUTE_DIRECTORY when it leads to a folder); no write permission reads as
  // FILE_ATTRIBUTE_READONLY.
  virtual DWORD GetFileAttributes(const WideString& path);
  // Only the read-only bit has an effect.
  virtual bool SetFileAttributes(const WideString& path, DWORD attributes);
  virtual bool CreateDirectory(const WideString& path, SECURITY_ATTRIBUTES* security);
  virtual bool RemoveDirectory(const WideString& path);
  // Share modes, flags and templates have no effect; a folder cannot be opened.
  virtual HANDLE CreateFile(const WideString& path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                            DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
  // -1 when the size cannot be read.
  virtual int64_t GetFileSize(HANDLE file);
  virtual bool CloseHandle(HANDLE handle);
  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  virtual bool MoveFileEx(const WideString& oldPath, const WideString& newPath, DWORD flags);
  // Removes a file or a symbolic link (never what the link leads to).
  virtual bool DeleteFile(const WideString& path);
  // The POSIX name of an existing file or folder as the gate finds it (with the
  // case-insensitive match of each component), for handing to another program; false with the
  // last error set when there is none.
  virtual bool GetNativePath(const WideString& path, std::string& posixPath);
  // Files here carry no version resource: always -1.
  virtual int32_t GetFileVersion(const WideString& path);
  // There are no short names: an existing path of at most 260 characters is its own short
  // form (true); otherwise the path in the ANSI code page and false.
  virtual bool GetShortPathName(const WideString& path, AnsiString& shortPath);
  // The plain write: loops until everything is written or nothing more can be; false with
  // the last error set when it stopped short.
  virtual bool WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD& written);
};

// The process-wide gate (set by the module's start-up).
extern TFileAPI* FileAPI;

// ---- file errors ---------------------------------------------------------------------------
class EFileError : public Exception {
public:
  EFileError() = default;
  explicit EFileError(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "EFileError"; }
  int32_t ErrorCode = 0;
};
LVX_EXCEPTION(EFileOpenError, EFileError);
LVX_EXCEPTION(EFileSeekError, EFileError);
LVX_EXCEPTION(EFileReadError, EFileError);
LVX_EXCEPTION(EFileWriteError, EFileError);
LVX_EXCEPTION(EFileAccessError, EFileError);

// An E with the calling thread's last error as ErrorCode and its system message.
template <class E>
[[noreturn]] void RaiseFileError() {
  const DWORD code = GetLastError();
  E e(SysErrorMessage(code));
  e.ErrorCode = int32_t(code);
  throw e;
}

// ---- handle routines (raise the file errors) -------------------------------------------------
// Through the gate; EFileOpenError with the file name (ANSI code page) as message, ErrorCode 0.
HANDLE FileOpen(const WideString& fileName, DWORD access, DWORD shareMode, DWORD disposition);
// The new position; EFileSeekError.
int64_t FileSeek(HANDLE file, DWORD method, int64_t distance);
// Cuts or extends the file at its current position; EFileAccessError.
void FileSetEndOfFile(HANDLE file);
// Reads until count bytes arrived or the file ends; the bytes read; EFileReadError.
int32_t FileRead(HANDLE file, void* buffer, int32_t count);
// Writes everything; EFileWriteError when the file takes no more (the bytes written before
// are on disk).
int32_t FileWrite(HANDLE file, const void* buffer, int32_t count);
// The gate's size; EFileError when it is -1.
int64_t FileGetSize(HANDLE file);
// EFileAccessError.
void FileClose(HANDLE file);

// ---- current folder ------------------------------------------------------------------------
// With exactly one trailing "\" when withBackslash, with none otherwise.
WideString GetCurrentDir(bool withBackslash);
bool SetCurrentDir(const WideString& path);

/*
 * Provides Windows-style file calls on top of POSIX ones. A program path loses its long-path
 * prefix and becomes a POSIX path in ToPosix, then a system call runs, and a failure is turned
 * from errno into the last error. Several lookups fall back to a case-insensitive search, while
 * creating, removing and renaming use the path as converted. The free File routines work on the
 * same handles and raise exceptions instead of returning failure; some go through the global
 * FileAPI, which must exist first, and others use the descriptor directly.
 */
#include "ZoDir/Win32/winFileAPI.h"

#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The object behind the free routines below. FileRead, FileSeek and FileSetEndOfFile bypass it and
// decode the handle with FdOf, so any object installed here must return handles of that form from
// CreateFile.
TFileAPI* FileAPI = nullptr;

namespace {

constexpr size_t kLongPathLimit = 260;
constexpr char16_t kPrefix[] = u"\\\\?\\";

// File handles are the descriptor + 1, so that descriptor 0 is not the null handle.
HANDLE HandleOfFd(int fd) { return reinterpret_cast<HANDLE>(intptr_t(fd) + 1); }
// Descriptor 0 travels as handle 1 and comes back as 0. Null, INVALID_HANDLE_VALUE and values
// outside the int range give -1, which the system calls reject as a bad descriptor.
int FdOf(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return -1;
  const intptr_t v = reinterpret_cast<intptr_t>(h) - 1;
  return v >= 0 && v <= INT_MAX ? int(v) : -1;
}

// Returns false so that a caller can set the last error and leave in one statement.
bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The POSIX form of a program path (long-path prefix stripped); false with the last error set
// when it has none.
bool ToPosix(const WideString& path, std::string& posix) {
  const WideString p = RemoveLongPathPrefix(path);
  if (p.empty() || !ProgramToPosixPath(p, posix) || posix.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return true;
}

FILETIME FileTimeOf(const struct timespec& t) {
  // FILETIME counts steps of 100 ns from 1601, Unix time counts seconds from 1970. The shift is
  // added before scaling: second 0 with 500 ns becomes 116444736000000000 + 5.
  const uint64_t v = (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  return FILETIME{DWORD(v), DWORD(v >> 32)};
}

// Expects st from lstat, so that a link is seen as a link. A link to a folder gets both the
// reparse point and the directory bit; a dangling link gets the reparse point alone. Read-only
// means that the owner's write permission is missing, and is not reported for links.
// FILE_ATTRIBUTE_NORMAL stands only when no other bit is set.
DWORD AttributesOf(const std::string& posix, const struct stat& st) {
  DWORD a = 0;
  struct stat target = st;
  if (S_ISLNK(st.st_mode)) {
    a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (stat(posix.c_str(), &target) != 0) target = st;
  }
  if (S_ISDIR(target.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR) && !S_ISLNK(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

WideString UpperName(const std::string& utf8) { return UpperCase(Utf8ToUtf16(utf8)); }

// Windows wildcard match over upper-cased texts: "*" any run, "?" one unit.
bool WildMatch(const WideString& mask, const WideString& name) {
  // After a "*", star holds its place in the mask and mark the place in the name where its run
  // currently ends. On a mismatch the run grows by one unit and matching resumes behind the star.
  // With "A*C" and "ABCC" the run is first empty, then "B", then "BC", after which the last C
  // matches. Going back to the latest star is enough, since an earlier one could gain nothing by
  // growing.
  size_t m = 0, n = 0, star = WideString::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      star = m++;
      mark = n;
    } else if (star != WideString::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  // The name is used up here, so the mask matches only if nothing but stars was left of it.
  return m == mask.size();
}

// Finds an existing path whose components match the given ones case-insensitively.
bool ResolveCaseInsensitive(const std::string& posix, std::string& resolved) {
  // Holds the part resolved so far, empty or ending in "/", so that a component can be appended
  // directly. Empty means relative to the current folder.
  std::string base = !posix.empty() && posix[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start <= posix.size()) {
    size_t end = posix.find('/', start);
    if (end == std::string::npos) end = posix.size();
    const std::string comp = posix.substr(start, end - start);
    start = end + 1;
    if (comp.empty()) continue;
    std::string candidate = base + comp;
    struct stat st;
    // An exact spelling wins, and the folder is read only when there is none.
    if (comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
      DIR* dir = opendir(base.empty() ? "." : base.c_str());
      if (!dir) return false;
      const WideString want = UpperName(comp);
      std::string best;
      bool found = false;
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // readdir has no fixed order, so the smallest name in byte order is taken to keep the
        // choice stable: looking for "README" among "readme" and "Readme" gives "Readme".
        if (UpperName(name) == want && (!found || name < best)) {
          best = name;
          found = true;
        }
      }
      closedir(dir);
      if (!found) return false;
      candidate = base + best;
    }
    base = candidate + "/";
  }
  // Drops the "/" added after the last component but leaves the root "/" alone.
  if (base.size() > 1) base.pop_back();
  resolved = base;
  return !resolved.empty();
}

// An existing name as Windows would find it: the exact POSIX name, else the case-insensitive
// match per component. False (errno set) when neither exists; posix then stays as given.
bool LstatExisting(std::string& posix, struct stat& st) {
  if (lstat(posix.c_str(), &st) == 0) return true;
  // Other errors, such as a denied access, are no matter of spelling and are passed on with errno
  // untouched.
  if (errno != ENOENT && errno != ENOTDIR) return false;
  std::string resolved;
  if (ResolveCaseInsensitive(posix, resolved) && lstat(resolved.c_str(), &st) == 0) {
    posix = resolved;
    return true;
  }
  // The search may have changed errno, and callers turn it into the last error.
  errno = ENOENT;
  return false;
}

// State of one search. FindFirstFile returns its address as the handle, and it lives with its open
// folder until FindClose.
struct TFindState {
  DIR* Dir = nullptr;
  std::string Folder;  // with a trailing "/"
  WideString Mask;     // upper case
  bool MatchAll = false;
};

// Moves on to the next entry that matches and fills data, which stays untouched when none is left.
// The entries "." and ".." take part like the others.
bool NextMatch(TFindState& s, WIN32_FIND_DATAW& data) {
  while (dirent* e = readdir(s.Dir)) {
    const std::string name = e->d_name;
    const WideString wide = Utf8ToUtf16(name);
    if (!s.MatchAll && !WildMatch(s.Mask, UpperCase(wide))) continue;
    const std::string full = s.Folder + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;  // gone meanwhile
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = AttributesOf(full, st);
    data.ftCreationTime = FileTimeOf(st.st_ctim);
    data.ftLastAccessTime = FileTimeOf(st.st_atim);
    data.ftLastWriteTime = FileTimeOf(st.st_mtim);
    // The size is split into two halves: 5 GiB, 5368709120 bytes, gives high 1 and low 1073741824.
    // Folders report 0.
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    data.nFileSizeHigh = DWORD(size >> 32);
    data.nFileSizeLow = DWORD(size);
    // Longer names are cut to leave room for the terminator, which is there because data was
    // cleared above.
    const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::copy_n(wide.data(), n, data.cFileName);
    return true;
  }
  return Fail(ERROR_NO_MORE_FILES);
}

}  // namespace

// ---- long paths ----------------------------------------------------------------------------

WideString AddLongPathPrefix(const WideString& path) {
  // Paths of up to 260 units and those already prefixed stay as they are. For a network path one
  // of the two leading backslashes is dropped, so "\\server\share" becomes "\\?\UNC\server\share".
  if (path.size() <= kLongPathLimit || path.compare(0, 4, kPrefix) == 0) return path;
  if (path.compare(0, 2, u"\\\\") == 0) return WideString(kPrefix) + u"UNC" + path.substr(1);
  return WideString(kPrefix) + path;
}

WideString RemoveLongPathPrefix(const char16_t* buffer, int32_t length) {
  if (length <= 0 || !buffer) return WideString();
  WideString p(buffer, size_t(length));
  if (p.compare(0, 4, kPrefix) != 0) return p;
  // Undoes the network form in any letter case: "\\?\UNC\server" keeps "\server" from unit 7 on
  // and gets one backslash back in front.
  if (p.size() > 8 && (p[4] == u'U' || p[4] == u'u') && (p[5] == u'N' || p[5] == u'n') &&
      (p[6] == u'C' || p[6] == u'c') && p[7] == u'\\')
    return u"\\" + p.substr(7);
  return p.substr(4);
}

WideString RemoveLongPathPrefix(const WideString& path) {
  return RemoveLongPathPrefix(path.data(), int32_t(std::min<size_t>(path.size(), INT32_MAX)));
}

// ---- the gate ------------------------------------------------------------------------------

WideString TFileAPI::GetModuleFileName(HMODULE module) {
  std::vector<char16_t> buffer(32767);
  const DWORD n = GetModuleFileNameW(module, buffer.data(), DWORD(buffer.size()));
  return RemoveLongPathPrefix(buffer.data(), int32_t(n));
}

WideString TFileAPI::GetCommandLine() { return GetCommandLineW(); }

WideString TFileAPI::GetCurrentDirectory() {
  std::vector<char> buffer(4096);
  // The buffer doubles from 4096 bytes while getcwd reports ERANGE. The last attempt is made with
  // 2 MiB; after that, or on another error, the result is empty with the last error set.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      SetLastErrorFromErrno();
      return WideString();
    }
    buffer.resize(buffer.size() * 2);
  }
  WideString path = PosixToProgramPath(buffer.data());
  if (path.size() > 32767) path.resize(32767);
  return RemoveLongPathPrefix(path);
}

bool TFileAPI::SetCurrentDirectory(const WideString& path) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  struct stat st;
  // The result is not needed: posix changes only if another spelling was found, and otherwise
  // chdir reports the error itself.
  LstatExisting(posix, st);
  if (chdir(posix.c_str()) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

HANDLE TFileAPI::FindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& data) {
  const WideString p = RemoveLongPathPrefix(AddLongPathPrefix(pattern));
  const size_t slash = p.find_last_of(u'\\');
  WideString folder = slash == WideString::npos ? WideString() : p.substr(0, slash + 1);
  const WideString mask = slash == WideString::npos ? p : p.substr(slash + 1);
  // A pattern ending in a backslash names a folder but nothing to look for in it.
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (slash == WideString::npos && p.size() >= 2 && p[1] == u':') {  // "Z:*.txt"
    folder = p.substr(0, 2) + u"\\";
  }
  // Without a folder in the pattern the current one is searched.
  std::string posix = ".";
  if (!folder.empty() && !ToPosix(folder, posix)) return INVALID_HANDLE_VALUE;
  struct stat folderStat;
  LstatExisting(posix, folderStat);  // a folder spelt in another case is found as well
  auto* state = new TFindState;
  state->Dir = opendir(posix.c_str());
  if (!state->Dir) {
    SetLastErrorFromErrno();
    delete state;
    return INVALID_HANDLE_VALUE;
  }
  state->Folder = posix.back() == '/' ? posix : posix + "/";
  state->Mask = UpperCase(mask);
  // By Windows custom "*.*" also takes names without a dot, which WildMatch would turn down.
  state->MatchAll = mask == u"*" || mask == u"*.*";
  if (!NextMatch(*state, data)) {
    closedir(state->Dir);
    delete state;
    // Replaces the ERROR_NO_MORE_FILES of NextMatch, since a first search without a match has its
    // own code.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return state;
}

bool TFileAPI::FindNextFile(HANDLE find, WIN32_FIND_DATAW& data) {
  if (!find || find == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  return NextMatch(*static_cast<TFindState*>(find), data);
}

// Frees the state, so the handle must not be used again. Handles from CreateFile belong to
// CloseHandle instead.
bool TFileAPI::FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  auto* state = static_cast<TFindState*>(find);
  closedir(state->Dir);
  delete state;
  return true;
}

DWORD TFileAPI::GetFileAttributes(const WideString& path) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!LstatExisting(posix, st)) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(posix, st);
}

bool TFileAPI::SetFileAttributes(const WideString& path, DWORD attributes) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  struct stat st;
  if (lstat(posix.c_str(), &st) != 0) return Fail(SetLastErrorFromErrno());
  if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
  mode_t mode = st.st_mode & 07777;
  // Read-only removes write permission for owner, group and others, 0664 to 0444. Clearing it
  // gives write permission back to the owner alone, 0444 to 0644.
  if (attributes & FILE_ATTRIBUTE_READONLY) mode &= mode_t(~0222);
  else mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && chmod(posix.c_str(), mode) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

// The mode 0777 is narrowed by the process's umask. Missing parent folders are not created, so
// mkdir fails without them.
bool TFileAPI::CreateDirectory(const WideString& path, SECURITY_ATTRIBUTES*) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  if (mkdir(posix.c_str(), 0777) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

bool TFileAPI::RemoveDirectory(const WideString& path) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  if (rmdir(posix.c_str()) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

// Share mode, security attributes, flags and template handle have no effect here. An access
// without GENERIC_READ and GENERIC_WRITE opens for reading.
HANDLE TFileAPI::CreateFile(const WideString& path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition,
                            DWORD, HANDLE) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC;
  const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  flags |= r && w ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    // O_EXCL makes the call fail if the name exists, as one step together with creating it.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  int fd;
  // A signal can interrupt open before it has done anything, so it is simply repeated.
  do fd = open(posix.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  // Only OPEN_EXISTING retries with another spelling; the dispositions that may create a file take
  // the name as given.
  if (fd < 0 && errno == ENOENT && disposition == OPEN_EXISTING) {
    std::string resolved;
    if (ResolveCaseInsensitive(posix, resolved)) {
      do fd = open(resolved.c_str(), flags, 0666);
      while (fd < 0 && errno == EINTR);
    } else {
      // Reading the folders may have left another errno, or none.
      errno = ENOENT;
    }
  }
  if (fd < 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // POSIX opens a folder for reading without complaint, so the check is made on the open
  // descriptor, which has to be closed again.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // folders do not open as files
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOfFd(fd);
}

// The last error is cleared first, so after a success it does not show an older failure. A bad
// handle becomes descriptor -1 and ends as -1 through fstat.
int64_t TFileAPI::GetFileSize(HANDLE file) {
  SetLastError(ERROR_SUCCESS);
  struct stat st;
  if (fstat(FdOf(file), &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return int64_t(st.st_size);
}

bool TFileAPI::CloseHandle(HANDLE handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // On Linux the descriptor is released even when close reports EINTR. Repeating the call could
  // close a file that has since been given the same number.
  if (close(fd) != 0 && errno != EINTR) return Fail(SetLastErrorFromErrno());
  return true;
}

bool TFileAPI::MoveFileEx(const WideString& oldPath, const WideString& newPath, DWORD flags) {
  std::string from, to;
  if (!ToPosix(oldPath, from) || !ToPosix(newPath, to)) return false;
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    // rename replaces an existing target in one step.
    if (rename(from.c_str(), to.c_str()) != 0) return Fail(SetLastErrorFromErrno());
    return true;
  }
  // RENAME_NOREPLACE lets the kernel refuse an existing target itself. EINVAL and ENOSYS mean that
  // this form is not supported, and lead to the separate check below; other errors are final.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return Fail(SetLastErrorFromErrno());
  // A file system without the no-replace form.
  struct stat st;
  // lstat lets a dangling link count as an existing target too.
  if (lstat(to.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
  if (rename(from.c_str(), to.c_str()) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

bool TFileAPI::DeleteFile(const WideString& path) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  if (unlink(posix.c_str()) != 0) return Fail(SetLastErrorFromErrno());
  return true;
}

// The path must exist. posixPath receives the spelling found on disk, and is left alone on
// failure.
bool TFileAPI::GetNativePath(const WideString& path, std::string& posixPath) {
  std::string posix;
  if (!ToPosix(AddLongPathPrefix(path), posix)) return false;
  struct stat st;
  if (!LstatExisting(posix, st)) {
    SetLastErrorFromErrno();
    return false;
  }
  posixPath = posix;
  return true;
}

int32_t TFileAPI::GetFileVersion(const WideString&) { return -1; }

// No short name is made up: an existing path of fewer than 260 units is its own short form. On
// failure shortPath still receives the converted path, so callers have to look at the result.
bool TFileAPI::GetShortPathName(const WideString& path, AnsiString& shortPath) {
  std::string posix;
  struct stat st;
  const bool exists = ToPosix(AddLongPathPrefix(path), posix) && LstatExisting(posix, st);
  if (exists && !path.empty() && path.size() < kLongPathLimit) {
    // Units below 128 are copied one by one; a single unit above sends the whole path through the
    // conversion.
    if (std::all_of(path.begin(), path.end(), [](char16_t c) { return c < 128; })) shortPath.assign(path.begin(), path.end());
    else shortPath = WideToAnsi(path);
    return true;
  }
  if (!exists) SetLastErrorFromErrno();
  else SetLastError(ERROR_INSUFFICIENT_BUFFER);
  shortPath = WideToAnsi(path);
  return false;
}

// write may take less than asked: if 6 of 10 bytes go out, the next round starts at p + 6 with 4
// left. On failure written tells how many bytes had gone out before.
bool TFileAPI::WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD& written) {
  written = 0;
  const int fd = FdOf(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    const ssize_t n = write(fd, p + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SetLastErrorFromErrno());
    }
    if (n == 0) return Fail(ERROR_DISK_FULL);
    written += DWORD(n);
  }
  return true;
}

// ---- handle routines -----------------------------------------------------------------------

HANDLE FileOpen(const WideString& fileName, DWORD access, DWORD shareMode, DWORD disposition) {
  HANDLE h = INVALID_HANDLE_VALUE;
  try {
    h = FileAPI->CreateFile(fileName, access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  } catch (const std::exception&) {
    // An exception from CreateFile and a returned failure reach the caller alike, as
    // EFileOpenError with the file name.
    h = INVALID_HANDLE_VALUE;
  }
  if (!h || h == INVALID_HANDLE_VALUE) throw EFileOpenError(WideToAnsi(fileName));
  return h;
}

int64_t FileSeek(HANDLE file, DWORD method, int64_t distance) {
  // Any method other than FILE_CURRENT and FILE_END counts from the start. The result is the new
  // position from the start of the file, whichever method was used.
  const int whence = method == FILE_CURRENT ? SEEK_CUR : (method == FILE_END ? SEEK_END : SEEK_SET);
  const off_t r = lseek(FdOf(file), off_t(distance), whence);
  if (r < 0) {
    SetLastErrorFromErrno();
    RaiseFileError<EFileSeekError>();
  }
  return int64_t(r);
}

void FileSetEndOfFile(HANDLE file) {
  const int fd = FdOf(file);
  // The current position becomes the file's length: what follows is cut off, and a position beyond
  // the end extends the file with zeros. Seek first, then call this.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd, at) != 0) {
    SetLastErrorFromErrno();
    RaiseFileError<EFileAccessError>();
  }
}

int32_t FileRead(HANDLE file, void* buffer, int32_t count) {
  const int fd = FdOf(file);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<uint8_t*>(buffer) + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      RaiseFileError<EFileReadError>();
    }
    // End of file. A result below count therefore means that the file ended, not that a single
    // read came up short.
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t FileWrite(HANDLE file, const void* buffer, int32_t count) {
  // Keeps a negative count from turning into a huge DWORD, as -1 would become 4294967295.
  if (count <= 0) return 0;
  DWORD written = 0;
  if (!FileAPI->WriteFile(file, buffer, DWORD(count), written)) RaiseFileError<EFileWriteError>();
  return int32_t(written);
}

int64_t FileGetSize(HANDLE file) {
  const int64_t size = FileAPI->GetFileSize(file);
  if (size == -1) RaiseFileError<EFileError>();
  return size;
}

void FileClose(HANDLE file) {
  if (!FileAPI->CloseHandle(file)) RaiseFileError<EFileAccessError>();
}

// ---- current folder ------------------------------------------------------------------------

WideString GetCurrentDir(bool withBackslash) {
  WideString dir = FileAPI->GetCurrentDirectory();
  while (!dir.empty() && dir.back() == u'\\') dir.pop_back();
  // With every trailing backslash removed above, the result ends in exactly one or in none: "C:\"
  // gives "C:\" with the flag and "C:" without it.
  if (withBackslash) dir += u'\\';
  return dir;
}

bool SetCurrentDir(const WideString& path) { return FileAPI->SetCurrentDirectory(path); }

namespace {
// The first callback keeps a FileAPI object that is already installed; the second frees whichever
// one is there and clears the pointer.
TUnitRegistration gWinFileAPIUnit(1020, "winFileAPI", [] {
  if (!FileAPI) FileAPI = new TFileAPI;
}, [] { FreeAndNil(FileAPI); });
}  // namespace

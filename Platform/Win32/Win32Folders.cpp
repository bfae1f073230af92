/*
 * Creates owner-only folders and tests for folders, after turning program paths into POSIX ones.
 */
#include "Platform/Win32/Win32Folders.h"

#include "Platform/Win32/Win32Kernel.h"

#include <sys/stat.h>

BOOL CreatePrivateFolderW(const char16_t* path) {
  std::string posix;
  if (!path || !ProgramToPosixPath(path, posix) || posix.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (mkdir(posix.c_str(), 0700) != 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  return 1;
}

bool FolderExistsW(const char16_t* path) {
  std::string posix;
  if (!path || !ProgramToPosixPath(path, posix) || posix.empty()) return false;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one.
  return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

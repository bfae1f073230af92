/*
 * Turns a mutex name into an open descriptor: OpenLockFile asks LockFileFolder for a folder that
 * passes the ownership and mode check, appends the encoded name and opens the file there. Nothing
 * here takes a lock; that is left to the caller and its descriptor. The folder is worked out from
 * the environment on each call, so two processes meet on one file only when both resolve the same
 * folder.
 */
#include "Platform/Win32/Win32LockFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// lstat instead of stat makes a symbolic link fail even when it leads to a good folder.
bool IsPrivateFolder(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

std::string TempRoot() {
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = getenv(var);
    if (v && v[0] == '/') {
      struct stat st{};
      if (stat(v, &st) == 0 && S_ISDIR(st.st_mode)) return v;
    }
  }
  return "/tmp";
}

uint64_t Fnv1a64(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

std::string LockFileFolder() {
  if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && IsPrivateFolder(xdg))
    return xdg;
  std::string root = TempRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string folder = root + "/lvx-locks-" + std::to_string(geteuid());
  // mkdir never follows a link at the final component; an existing entry is checked by lstat.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(folder) ? folder : std::string();
}

std::string LockFileName(const std::string& name) {
  std::string out = "mutex-";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += char(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  out += ".lock";
  // An encoded byte takes three characters: 100 spaces give 6 + 300 + 5 = 311 bytes, above the 255
  // of NAME_MAX. The encoding never yields '#', so a hashed name cannot equal an encoded one.
  if (out.size() > NAME_MAX) {
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    out = std::string("mutex-#") + hex + "-" + std::to_string(name.size()) + ".lock";
  }
  return out;
}

int OpenLockFile(const std::string& name, bool create) {
  const std::string folder = LockFileFolder();
  if (folder.empty()) return -1;
  const std::string path = folder + "/" + LockFileName(name);
  // O_CLOEXEC matters for locking too: a descriptor inherited by a child would keep the flock
  // alive after this process closed its own.
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (create) flags |= O_CREAT;
  return open(path.c_str(), flags, 0600);
}

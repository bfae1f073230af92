/*
 * Creates uniquely named private folders and remembers each one, so that all of them can be
 * deleted together. CreateTempFolder settles the root once and passes it to CreateTempFolderIn,
 * which records what it made; RemoveTempFolders, registered with the unit for shut-down, works
 * through that record. The root and the record are shared between threads and are touched only
 * under gLock.
 */
#include "ZoDir/ovTempManager.h"

#include "Platform/Win32/Win32Folders.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <mutex>
#include <vector>

namespace {

std::mutex gLock;  // the GUI thread and the music loader both make folders
WideString gRoot;
std::vector<WideString> gFolders;

WideString WithoutBackslash(WideString path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();  // a drive root keeps its own
  return path;
}

}  // namespace

WideString FindTempRoot(bool withBackslash) {
  WideString root;
  for (const char16_t* name : {u"TMPDIR", u"TMP", u"TEMP"}) {
    WideString value;
    // A value that does not start with a slash is passed over, because PosixToProgramPath is given
    // absolute POSIX paths only.
    if (!GetEnvironmentText(name, value) || value.empty() || value[0] != u'/') continue;
    const WideString candidate = WithoutBackslash(PosixToProgramPath(Utf16ToUtf8(value)));
    if (DirectoryExists(candidate)) {
      root = candidate;
      break;
    }
  }
  if (root.empty()) root = u"Z:\\tmp";
  if (withBackslash && root.back() != u'\\') root += u'\\';
  if (!withBackslash) root = WithoutBackslash(root);
  return root;
}

void CreateTempFolderIn(const WideString& root, bool withBackslash, WideString& path) {
  DWORD lastError = ERROR_SUCCESS;
  for (int32_t attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    GUID guid;
    CreateGuid(guid);
    // The name is appended directly, so root must already end in a backslash.
    const WideString candidate = root + u"[" + GuidToText(guid).substr(1, 36) + u"]";
    if (CreatePrivateFolderW(candidate.c_str())) {
      {
        std::lock_guard<std::mutex> g(gLock);
        gFolders.push_back(candidate);
      }
      path = withBackslash ? candidate + u"\\" : candidate;
      return;
    }
    // Saved at once, since later calls may overwrite the thread's last error; it is put back
    // before raising.
    lastError = GetLastError();
  }
  SetLastError(lastError);
  RaiseLastOSError();
}

void CreateTempFolder(bool withBackslash, WideString& path) {
  WideString root;
  {
    std::lock_guard<std::mutex> g(gLock);
    if (gRoot.empty()) gRoot = FindTempRoot(true);
    // Copied so that the lock is released before CreateTempFolderIn takes it again; std::mutex is
    // not recursive.
    root = gRoot;
  }
  LVX_ASSERT(DirectoryExists(root), "Temp Path not Found");
  CreateTempFolderIn(root, withBackslash, path);
}

void RemoveTempFolders() {
  std::vector<WideString> folders;
  {
    std::lock_guard<std::mutex> g(gLock);
    // Swapping empties the record under the lock and leaves the slow deletion outside it; a second
    // call finds nothing to repeat.
    folders.swap(gFolders);
  }
  for (const WideString& folder : folders) {
    try {
      DeleteFolder(folder);
    } catch (...) {
    }
  }
}

namespace {
TUnitRegistration gOvTempManagerUnit(1060, "ovTempManager", nullptr, [] { RemoveTempFolders(); });
}  // namespace

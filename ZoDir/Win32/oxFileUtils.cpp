/*
 * Splits, joins and resolves backslash-separated paths as plain text, and probes, creates and
 * deletes folders through FileAPI. The relative-path routines build on the small ones:
 * ExtractFileDrive tells whether a path is rooted, and the trailing-backslash pair brings folders
 * to one form before positions are compared. ForceDirectories and DeleteFolder recurse, the first
 * up to the parent, the second down into subfolders. ProgramPath and ProgramFolder are globals
 * filled by the unit's first callback, so ExpandProgramRelativePath depends on that having run.
 */
#include "ZoDir/Win32/oxFileUtils.h"

#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winFileAPI.h"

WideString ProgramPath;
WideString ProgramFolder;

namespace {

bool EndsWithBackslash(const WideString& s) { return !s.empty() && s.back() == u'\\'; }

// SEM_FAILCRITICALERRORS makes a query on, say, a drive without a disk fail instead of showing a
// system message box. The old mode is put back because the setting belongs to the whole process.
DWORD QuietAttributes(const WideString& path) {
  const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  const DWORD a = FileAPI->GetFileAttributes(path);
  SetErrorMode(old);
  return a;
}

}  // namespace

WideString IncludeTrailingBackslash(const WideString& path) {
  return EndsWithBackslash(path) ? path : path + u"\\";
}

WideString ExcludeTrailingBackslash(const WideString& path) {
  return EndsWithBackslash(path) ? path.substr(0, path.size() - 1) : path;
}

WideString ExtractFileDrive(const WideString& path) {
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // In \\srv\pub\x the search from index 2 finds the backslash at 5 and the next one at 9, so
    // the first nine characters are returned. With either backslash missing, the whole path counts
    // as the drive.
    const size_t server = path.find(u'\\', 2);
    if (server == WideString::npos) return path;
    const size_t share = path.find(u'\\', server + 1);
    return share == WideString::npos ? path : path.substr(0, share);
  }
  return WideString();
}

WideString ExtractFileDir(const WideString& path, bool withBackslash) {
  if (path.size() < 2) return WideString();
  const size_t slash = path.find_last_of(u'\\', path.size() - 2);
  if (slash == WideString::npos) return WideString();
  return path.substr(0, withBackslash ? slash + 1 : slash);
}

WideString ExtractFileName(const WideString& path) {
  const WideString p = ExcludeTrailingBackslash(path);
  const size_t slash = p.find_last_of(u'\\');
  return slash == WideString::npos ? p : p.substr(slash + 1);
}

WideString ExtractFileExt(const WideString& path) {
  const size_t slash = path.find_last_of(u'\\');
  const size_t dot = path.find_last_of(u'.');
  // A dot before the last backslash belongs to a folder name, so C:\a.b\c has no extension.
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash) || dot + 1 == path.size()) return WideString();
  return path.substr(dot);
}

WideString ChangeFileExt(const WideString& path, const WideString& extension) {
  const WideString old = ExtractFileExt(path);
  WideString r = path.substr(0, path.size() - old.size());
  if (!extension.empty() && extension[0] != u'.') r += u'.';
  return r + extension;
}

bool DirectoryExists(const WideString& path) {
  const DWORD a = QuietAttributes(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const WideString& path) {
  const DWORD a = QuietAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const WideString& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  const WideString p = ExcludeTrailingBackslash(path);
  const WideString parent = ExtractFileDir(p, false);
  // The recursion climbs until a parent exists, then creates folders on the way back down. It
  // fails when no parent can be split off, so a missing folder given as a bare name is not
  // created.
  if (parent.empty() || parent == p) return false;
  if (!DirectoryExists(parent) && !ForceDirectories(parent)) return false;
  return FileAPI->CreateDirectory(p, nullptr);
}

bool DeleteFolder(const WideString& path) {
  if (path.empty()) return false;
  const WideString p = ExcludeTrailingBackslash(path);
  const DWORD attributes = FileAPI->GetFileAttributes(p);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return FileAPI->DeleteFile(p);  // a link: the link goes, never what it leads to
  // A folder without write permission keeps its entries here, so it loses the read-only
  // bit before they go rather than after.
  const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
  if (readOnly && attributes != INVALID_FILE_ATTRIBUTES && !FileAPI->SetFileAttributes(p, FILE_ATTRIBUTE_DIRECTORY))
    return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FileAPI->FindFirstFile(p + u"\\*.*", data);
  if (find != INVALID_HANDLE_VALUE) {
    // The first failure ends the loop and is reported, leaving the remaining entries in place. The
    // continue for "." and ".." still evaluates the loop condition, which is what moves on to the
    // next entry.
    bool ok = true;
    do {
      const WideString name = data.cFileName;
      if (name == u"." || name == u"..") continue;
      const WideString full = p + u"\\" + name;
      const DWORD a = data.dwFileAttributes;
      if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        ok = FileAPI->DeleteFile(full);
      } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
        ok = DeleteFolder(full);
      } else {
        // Windows refuses to delete a file marked read-only, so the mark is cleared first.
        if (a & FILE_ATTRIBUTE_READONLY) FileAPI->SetFileAttributes(full, FILE_ATTRIBUTE_NORMAL);
        ok = FileAPI->DeleteFile(full);
      }
    } while (ok && FileAPI->FindNextFile(find, data));
    // Closed before the early return and before RemoveDirectory: an open search handle would leak
    // in one case and keep the folder in use in the other.
    FileAPI->FindClose(find);
    if (!ok) return false;
  }
  if (readOnly && !FileAPI->SetFileAttributes(p, FILE_ATTRIBUTE_DIRECTORY)) return false;
  return FileAPI->RemoveDirectory(p);
}

WideString ExtractRelativePath(const WideString& baseFolder, const WideString& path) {
  const WideString base = UpperCase(IncludeTrailingBackslash(baseFolder));
  const WideString upper = UpperCase(path);
  const WideString drive = ExtractFileDrive(base);
  if (drive.empty() || drive != ExtractFileDrive(upper)) return path;
  size_t i = drive.size();
  int64_t shared = int64_t(drive.size()) - 1;  // index of the last "\" both share
  while (i < base.size() && i < upper.size() && base[i] == upper[i]) {
    if (base[i] == u'\\') shared = int64_t(i);
    ++i;
  }
  if (i == upper.size() && i < base.size() && base[i] == u'\\') shared = int64_t(i);
  WideString r;
  for (size_t k = size_t(shared + 1); k < base.size(); ++k)
    if (base[k] == u'\\') r += u"..\\";
  return r + path.substr(std::min(path.size(), size_t(shared + 1)));
}

WideString CombinePath(const WideString& folder, const WideString& name) {
  if (folder.empty()) return name;
  const bool a = EndsWithBackslash(folder), b = !name.empty() && name[0] == u'\\';
  if (a && b) return folder.substr(0, folder.size() - 1) + name;
  if (a || b) return folder + name;
  return folder + u"\\" + name;
}

WideString ExpandRelativePath(const WideString& baseFolder, const WideString& path) {
  if (!ExtractFileDrive(path).empty()) return path;
  size_t i = 0;
  int steps = 0;
  while (path.compare(i, 3, u"..\\") == 0) {
    i += 3;
    ++steps;
  }
  // One leading backslash is dropped, so \x is taken below the base and not below the root of the
  // drive.
  if (i < path.size() && path[i] == u'\\') ++i;
  const WideString rest = path.substr(i);

  const WideString base = ExcludeTrailingBackslash(baseFolder);
  const WideString drive = ExtractFileDrive(base);
  WideString part = base;
  if (steps > 0) {
    size_t end = base.size();
    bool found = true;
    for (int k = 0; k < steps && found; ++k) {
      // Searching from end - 1 skips the backslash found in the previous round. For base C:\a\b
      // one step moves end from 6 to 4, and the part kept is C:\a\.
      const size_t slash = end == 0 ? WideString::npos : base.find_last_of(u'\\', end - 1);
      if (slash == WideString::npos) found = false;
      else end = slash;
    }
    // Never above the root of a drive or share.
    if (!drive.empty() && (!found || end < drive.size())) part = drive + u"\\";
    else part = found ? base.substr(0, end + 1) : WideString();
  }
  if (rest.empty()) return ExcludeTrailingBackslash(part);
  return CombinePath(part, rest);
}

WideString ExpandProgramRelativePath(const WideString& path) { return ExpandRelativePath(ProgramFolder, path); }

namespace {
TUnitRegistration gOxFileUtilsUnit(1022, "oxFileUtils", [] {
  // The folder is derived from the path, so the path has to be set first.
  ProgramPath = FileAPI->GetModuleFileName(nullptr);
  ProgramFolder = ExtractFileDir(ProgramPath, true);
}, [] {
  ProgramPath.clear();
  ProgramFolder.clear();
});
}  // namespace

/*
 * Drives a Windows-style file layer with program paths and checks the outcome from both sides: the
 * return value and last error the caller sees, and what getcwd, stat, access or the temp folder
 * find on disk. Most tests create a TTempFolder, pass Program() paths to the layer, and use
 * Posix(), WriteFile and ReadFile for the host's view of the same files. Drive Z: is the one that
 * resolves here; C: and UNC paths fail to open. The last error and the current folder are shared
 * state, so an error is read straight after the failing call and a changed folder is put back
 * before the test ends.
 */
#include "ZoDir/Win32/winFileAPI.h"

#include "Platform/Win32/Win32Text.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixes the share mode and attributes so that the tests vary just access and disposition. Failure
// comes back as INVALID_HANDLE_VALUE, not null, and a valid handle is the caller's to close.
HANDLE Create(const WideString& path, DWORD access, DWORD disposition) {
  return FileAPI->CreateFile(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Collects names into a set, so the comparisons do not depend on the order in which the folder is
// enumerated. A first search that fails gives an empty set, whatever the reason, which is why the
// error codes are tested separately with FindFirstFile.
std::set<WideString> List(const WideString& pattern) {
  std::set<WideString> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FileAPI->FindFirstFile(pattern, data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.insert(data.cFileName);
  while (FileAPI->FindNextFile(h, data));
  // Read before FindClose, which may change the last error. Another code here would mean the
  // listing broke off early instead of reaching its end.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FileAPI->FindClose(h));
  return names;
}

}  // namespace

TEST(LongPath, AddPrefix) {
  // The lengths are chosen around the 260 limit: 3 + 297 and 12 + 288 both give 300, well over it,
  // while 3 + 257 gives exactly 260.
  const WideString drive = u"C:\\" + WideString(297, u'a');
  const WideString unc = u"\\\\srv\\share\\" + WideString(288, u'b');
  const WideString exact = u"C:\\" + WideString(257, u'c');
  ASSERT_EQ(drive.size(), 300u);
  ASSERT_EQ(unc.size(), 300u);
  ASSERT_EQ(exact.size(), 260u);
  EXPECT_EQ(AddLongPathPrefix(drive), u"\\\\?\\" + drive);
  // A UNC path loses its own two backslashes when the prefix goes on: \\srv\share becomes
  // \\?\UNC\srv\share.
  EXPECT_EQ(AddLongPathPrefix(unc), u"\\\\?\\UNC\\" + unc.substr(2));
  EXPECT_EQ(AddLongPathPrefix(exact), exact);
  // A path that already has the prefix comes back unchanged, so adding it twice does no harm.
  EXPECT_EQ(AddLongPathPrefix(u"\\\\?\\" + drive), u"\\\\?\\" + drive);
  EXPECT_EQ(AddLongPathPrefix(u""), u"");
}

TEST(LongPath, RemovePrefix) {
  struct {
    WideString in, out;
  } cases[] = {
      {u"\\\\?\\C:\\x", u"C:\\x"},
      {u"\\\\?\\UNC\\srv\\share", u"\\\\srv\\share"},
      {u"\\\\?\\unc\\a", u"\\\\a"},
      {u"\\\\?\\UNC\\", u"UNC\\"},  // nothing after it: only the four characters go
      {u"C:\\plain", u"C:\\plain"},
      {u"\\\\srv\\share", u"\\\\srv\\share"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveLongPathPrefix(c.in), c.out) << std::string(c.in.begin(), c.in.end());
  // The optional second argument limits how much of the input is used, and a negative one yields
  // an empty string.
  EXPECT_EQ(RemoveLongPathPrefix(u"abc", -1), u"");
  EXPECT_EQ(RemoveLongPathPrefix(u"\\\\?\\C:\\xyz", 7), u"C:\\");
}

TEST(FileGate, ProgramFolderPaths) {
  const WideString module = FileAPI->GetModuleFileName(nullptr);
  EXPECT_EQ(module, ModuleFileName16());
  EXPECT_EQ(module.compare(0, 3, u"Z:\\"), 0);
  EXPECT_NE(FileAPI->GetCommandLine().find(u"lvx_tests"), WideString::npos);

  TTempFolder t;
  // The current folder belongs to the whole process, so it is saved here and restored below for
  // the tests that follow.
  const WideString before = GetCurrentDir(false);
  // The trailing backslash is accepted but not kept, as the GetCurrentDir(false) check below
  // shows.
  ASSERT_TRUE(SetCurrentDir(t.Program() + u"\\"));
  char buf[4096];
  // Asking the host directly shows that the real process folder moved, not just a string
  // remembered by the layer.
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(PosixToProgramPath(buf), t.Program());
  EXPECT_EQ(GetCurrentDir(false), t.Program());
  EXPECT_EQ(GetCurrentDir(true), t.Program() + u"\\");
  // Relative paths resolve against the current folder.
  t.WriteFile("rel.txt", "r");
  EXPECT_EQ(FileAPI->GetFileAttributes(u"rel.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(SetCurrentDir(u"C:\\Windows"));
  EXPECT_FALSE(SetCurrentDir(t.Program(u"missing")));
  ASSERT_TRUE(SetCurrentDir(before));
  EXPECT_EQ(GetCurrentDir(false), before);
  // The root keeps its backslash only on request.
  ASSERT_TRUE(SetCurrentDir(u"Z:\\"));
  EXPECT_EQ(GetCurrentDir(false), u"Z:");
  EXPECT_EQ(GetCurrentDir(true), u"Z:\\");
  ASSERT_TRUE(SetCurrentDir(before));
}

TEST(FileGate, CreateReadWriteAndErrors) {
  TTempFolder t;
  const WideString name = t.Program(u"a.bin");
  // CREATE_NEW succeeds while the name is free; the same call further down fails because this one
  // made the file.
  HANDLE h = Create(name, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(FileAPI->WriteFile(h, "hello", 5, written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(FileAPI->GetFileSize(h), 5);
  EXPECT_TRUE(FileAPI->CloseHandle(h));
  // A closed handle is dead: closing it again fails, and asking for its size gives -1 rather than
  // 0, which would look like an empty file.
  EXPECT_FALSE(FileAPI->CloseHandle(h));
  EXPECT_EQ(FileAPI->GetFileSize(h), -1);

  EXPECT_EQ(Create(name, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Create(t.Program(u"missing.bin"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // TRUNCATE_EXISTING needs a file to truncate and does not create one.
  EXPECT_EQ(Create(t.Program(u"missing.bin"), GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  // A folder does not open as a file; other drives and UNC paths do not exist here.
  EXPECT_EQ(Create(t.Program(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(u"C:\\a.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // An absent drive is reported as a missing path, whereas a missing file in an existing folder
  // gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Create(u"\\\\srv\\share\\a.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);

  h = Create(name, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  // Asking for 16 bytes of a 5-byte file is a short read, not an error. The zeroed buffer supplies
  // the terminator that the string comparison needs.
  EXPECT_EQ(FileRead(h, buf, 16), 5);
  EXPECT_STREQ(buf, "hello");
  // Two back from the end of 5 bytes is offset 3, which leaves 2 bytes for the next read.
  EXPECT_EQ(FileSeek(h, FILE_END, -2), 3);
  EXPECT_EQ(FileRead(h, buf, 16), 2);
  EXPECT_THROW(FileWrite(h, "x", 1), EFileWriteError);  // opened for reading
  EXPECT_THROW(FileSeek(h, FILE_BEGIN, -1), EFileSeekError);
  FileClose(h);
  // Caught by hand instead of with EXPECT_THROW because the fields of the exception are checked
  // too; ADD_FAILURE covers the case where nothing is thrown.
  try {
    FileClose(h);
    ADD_FAILURE();
  } catch (const EFileAccessError& e) {
    EXPECT_EQ(e.ErrorCode, int32_t(ERROR_INVALID_HANDLE));
    EXPECT_EQ(e.Message, SysErrorMessage(ERROR_INVALID_HANDLE));
  }
  try {
    FileOpen(t.Program(u"nope.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ADD_FAILURE();
  } catch (const EFileOpenError& e) {
    // An open failure carries the path as its message and a zero code, unlike the close failure
    // above, which carries the system's code and text.
    EXPECT_EQ(e.Message, WideToAnsi(t.Program(u"nope.txt")));
    EXPECT_EQ(e.ErrorCode, 0);
  }

  // CREATE_ALWAYS truncates, OPEN_ALWAYS keeps.
  h = Create(name, GENERIC_WRITE, OPEN_ALWAYS);
  EXPECT_EQ(FileAPI->GetFileSize(h), 5);
  FileClose(h);
  h = Create(name, GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(FileAPI->GetFileSize(h), 0);
  FileClose(h);
}

TEST(FileGate, LongPathsReachTheFileSystem) {
  TTempFolder t;
  WideString path = t.Program();
  std::string posix = t.Posix();
  // Each round adds 61 characters, a backslash and a 60-character name, until the path passes 300.
  // The folders are made one level at a time because a parent has to exist before its child.
  while (path.size() <= 300) {
    path += u"\\" + WideString(60, u'd');
    posix += "/" + std::string(60, 'd');
    ASSERT_TRUE(FileAPI->CreateDirectory(path, nullptr));
  }
  path += u"\\f.txt";
  HANDLE h = Create(path, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FileClose(h);
  // Checked through the host path, so a file created under a shortened or altered name would be
  // noticed.
  EXPECT_EQ(access((posix + "/f.txt").c_str(), F_OK), 0);
  EXPECT_EQ(FileAPI->GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(FileAPI->DeleteFile(AddLongPathPrefix(path)));  // an explicit prefix works too
}

TEST(FileGate, CaseInsensitiveOpenOfExistingFiles) {
  TTempFolder t;
  t.WriteFile("Pictures/Holiday/Beach.JPG", "jpeg");
  // Both folders and the file name differ in case from what is on disk, so each component has to
  // be matched, not just the last one.
  HANDLE h = Create(t.Program(u"pictures\\HOLIDAY\\beach.jpg"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8] = {};
  EXPECT_EQ(FileRead(h, buf, 8), 4);
  EXPECT_STREQ(buf, "jpeg");
  FileClose(h);
  // Nothing matches: still missing.
  EXPECT_EQ(Create(t.Program(u"pictures\\holiday\\beach.png"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Creating never redirects to another spelling.
  h = Create(t.Program(u"Pictures\\Holiday\\BEACH.jpg"), GENERIC_WRITE, CREATE_NEW);
  // CREATE_NEW fails on an existing file, so a valid handle means BEACH.jpg was made beside
  // Beach.JPG and not matched to it.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FileClose(h);
  EXPECT_EQ(t.ReadFile("Pictures/Holiday/Beach.JPG"), "jpeg");
}

TEST(FileGate, QueriesOfExistingNamesIgnoreCase) {
  TTempFolder t;
  t.WriteFile("abc/Pic.bmp", "BM");
  t.WriteFile("abc/Sub/x.txt", "");
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"ABC\\PIC.BMP")), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"abc\\sub")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"abc\\pic.png")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A file in the middle of a path cannot act as a folder, even when its name matches apart from
  // case.
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"abc\\PIC.BMP\\x")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(List(t.Program(u"ABC\\SUB\\*.txt")), (std::set<WideString>{u"x.txt"}));
  // A pattern without wildcards finds the single entry and reports the spelling on disk, not the
  // one asked for.
  EXPECT_EQ(List(t.Program(u"Abc\\PIC.bmp")), (std::set<WideString>{u"Pic.bmp"}));
  AnsiString shortName;
  EXPECT_TRUE(FileAPI->GetShortPathName(t.Program(u"ABC\\pic.BMP"), shortName));

  const WideString before = FileAPI->GetCurrentDirectory();
  ASSERT_TRUE(FileAPI->SetCurrentDirectory(t.Program(u"ABC\\SUB")));
  EXPECT_EQ(FileAPI->GetFileAttributes(u"X.TXT"), FILE_ATTRIBUTE_NORMAL);  // relative names too
  EXPECT_TRUE(FileAPI->SetCurrentDirectory(before));
}

TEST(FileGate, AttributesAndListing) {
  TTempFolder t;
  t.WriteFile("A.TXT", "1");
  t.WriteFile("b.txt", "22");
  t.WriteFile("noext", "");
  t.WriteFile("sub/inner.txt", "");
  ASSERT_EQ(symlink(t.Posix("sub").c_str(), t.Posix("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(t.Posix("b.txt").c_str(), t.Posix("filelink").c_str()), 0);

  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"sub")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"A.TXT")), FILE_ATTRIBUTE_NORMAL);
  // A link adds the reparse flag to what its target is. FILE_ATTRIBUTE_NORMAL is valid only on its
  // own, so the link to a file has the reparse flag alone.
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"dirlink")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"filelink")), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"none")), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(FileAPI->SetFileAttributes(t.Program(u"A.TXT"), FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat(t.Posix("A.TXT").c_str(), &st), 0);
  // 0222 masks the write bits of owner, group and others; read-only has to clear all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"A.TXT")), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(FileAPI->SetFileAttributes(t.Program(u"A.TXT"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"A.TXT")), FILE_ATTRIBUTE_NORMAL);

  const std::set<WideString> all{u".", u"..", u"A.TXT", u"b.txt", u"noext", u"sub", u"dirlink", u"filelink"};
  // *.* follows the Windows rule and also matches names without a dot, such as noext and sub, so
  // it lists the same entries as *.
  EXPECT_EQ(List(t.Program(u"*.*")), all);
  EXPECT_EQ(List(t.Program(u"*")), all);
  EXPECT_EQ(List(t.Program(u"*.txt")), (std::set<WideString>{u"A.TXT", u"b.txt"}));
  // The question mark stands for one character and letters match in either case, so both A.TXT and
  // b.txt fit.
  EXPECT_EQ(List(t.Program(u"?.TxT")), (std::set<WideString>{u"A.TXT", u"b.txt"}));
  EXPECT_EQ(List(t.Program(u"n*t")), (std::set<WideString>{u"noext"}));
  EXPECT_EQ(List(t.Program(u"sub\\*.*")), (std::set<WideString>{u".", u"..", u"inner.txt"}));

  WIN32_FIND_DATAW data;
  EXPECT_EQ(FileAPI->FindFirstFile(t.Program(u"*.png"), data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileAPI->FindFirstFile(t.Program(u"missing\\*.*"), data), INVALID_HANDLE_VALUE);
  HANDLE h = FileAPI->FindFirstFile(t.Program(u"b.txt"), data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // The high half counts steps of 2^32 times 100 ns, about 429 seconds, from the start of 1601, so
  // a real file time cannot have zero there.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FileAPI->FindClose(h);
}

TEST(FileGate, FoldersMovesAndDeletes) {
  TTempFolder t;
  EXPECT_TRUE(FileAPI->CreateDirectory(t.Program(u"d"), nullptr));
  EXPECT_FALSE(FileAPI->CreateDirectory(t.Program(u"d"), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  t.WriteFile("d/x", "x");
  // The folder still holds x, so it stays; the removal at the end works because both files have
  // been deleted by then.
  EXPECT_FALSE(FileAPI->RemoveDirectory(t.Program(u"d")));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(FileAPI->DeleteFile(t.Program(u"d")));

  t.WriteFile("old", "old");
  t.WriteFile("new", "new");
  // Without the replace flag an existing target must survive. A plain POSIX rename would overwrite
  // it silently, so this case needs its own check.
  EXPECT_FALSE(FileAPI->MoveFileEx(t.Program(u"old"), t.Program(u"new"), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(t.ReadFile("new"), "new");
  EXPECT_TRUE(FileAPI->MoveFileEx(t.Program(u"old"), t.Program(u"new"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(t.ReadFile("new"), "old");
  EXPECT_TRUE(FileAPI->MoveFileEx(t.Program(u"new"), t.Program(u"d\\moved"), 0));
  EXPECT_EQ(t.ReadFile("d/moved"), "old");

  EXPECT_TRUE(FileAPI->DeleteFile(t.Program(u"d\\x")));
  EXPECT_TRUE(FileAPI->DeleteFile(t.Program(u"d\\moved")));
  EXPECT_FALSE(FileAPI->DeleteFile(t.Program(u"d\\moved")));
  EXPECT_TRUE(FileAPI->RemoveDirectory(t.Program(u"d")));
  EXPECT_EQ(FileAPI->GetFileAttributes(t.Program(u"d")), INVALID_FILE_ATTRIBUTES);
}

TEST(FileGate, VersionAndShortNames) {
  TTempFolder t;
  t.WriteFile("caf\xc3\xa9.txt", "");
  t.WriteFile("plain.txt", "");
  EXPECT_EQ(FileAPI->GetFileVersion(FileAPI->GetModuleFileName(nullptr)), -1);
  AnsiString s;
  const WideString plain = t.Program(u"plain.txt");
  EXPECT_TRUE(FileAPI->GetShortPathName(plain, s));
  // On success the short name is simply the path converted to ANSI, with no 8.3 form.
  EXPECT_EQ(s, WideToAnsi(plain));
  const WideString accented = t.Program(u"caf\u00e9.txt");
  EXPECT_TRUE(FileAPI->GetShortPathName(accented, s));
  // The last five bytes are one for the accented letter and four for .txt; UTF-8 would have used
  // two for the letter.
  EXPECT_EQ(s.substr(s.size() - 5), "\xe9.txt");  // the ANSI code page
  EXPECT_FALSE(FileAPI->GetShortPathName(t.Program(u"gone.txt"), s));
  // Even on failure the output receives the converted input path.
  EXPECT_EQ(s, WideToAnsi(t.Program(u"gone.txt")));
}

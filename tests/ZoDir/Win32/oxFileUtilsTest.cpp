/*
 * Checks the path routines with tables of input and expected parts, then the folder routines on a
 * real temporary folder. The path tables work on text alone, with drive letters and network shares
 * that need not exist. The folder tests pass program paths with backslashes to the code and use
 * POSIX paths to set up modes and links and to look at the outcome. Deleting gets the closest
 * attention: read-only entries must go too, and whatever a link leads to must stay.
 */
#include "ZoDir/Win32/oxFileUtils.h"

#include "ZoDir/Win32/winFileAPI.h"
#include "fixtures/TempFolder.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>


namespace {
// Cuts each character to one byte, which is enough for the plain ASCII paths that label a failed
// case.
std::string Narrow(const WideString& w) { return std::string(w.begin(), w.end()); }
}  // namespace

TEST(PathRoutines, PartsOfAPath) {
  struct {
    WideString path, drive, dir, dirSlash, name, ext;
  } cases[] = {
      {u"C:\\a\\b.txt", u"C:", u"C:\\a", u"C:\\a\\", u"b.txt", u".txt"},
      {u"C:\\a\\b\\", u"C:", u"C:\\a", u"C:\\a\\", u"b", u""},
      {u"b.txt", u"", u"", u"", u"b.txt", u".txt"},
      {u"C:\\a.b\\c", u"C:", u"C:\\a.b", u"C:\\a.b\\", u"c", u""},
      {u"name.", u"", u"", u"", u"name.", u""},
      {u"x.tar.gz", u"", u"", u"", u"x.tar.gz", u".gz"},
      {u"C:\\", u"C:", u"", u"", u"C:", u""},
      {u"C:x.txt", u"C:", u"", u"", u"C:x.txt", u".txt"},
      {u"\\\\srv\\share\\d\\f.e", u"\\\\srv\\share", u"\\\\srv\\share\\d", u"\\\\srv\\share\\d\\", u"f.e", u".e"},
      {u"\\\\srv\\share", u"\\\\srv\\share", u"\\\\srv", u"\\\\srv\\", u"share", u""},
      {u"\\\\srv", u"\\\\srv", u"\\", u"\\\\", u"srv", u""},
      {u"..\\up\\f", u"", u"..\\up", u"..\\up\\", u"f", u""},
      {u"", u"", u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileDrive(c.path), c.drive) << Narrow(c.path);
    EXPECT_EQ(ExtractFileDir(c.path, false), c.dir) << Narrow(c.path);
    EXPECT_EQ(ExtractFileDir(c.path, true), c.dirSlash) << Narrow(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name) << Narrow(c.path);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << Narrow(c.path);
  }
  // An empty path becomes a lone backslash. CombinePath differs here: with an empty folder it
  // returns the name as it is.
  EXPECT_EQ(IncludeTrailingBackslash(u""), u"\\");
  EXPECT_EQ(IncludeTrailingBackslash(u"C:\\a"), u"C:\\a\\");
  EXPECT_EQ(IncludeTrailingBackslash(u"C:\\a\\"), u"C:\\a\\");
  EXPECT_EQ(ExcludeTrailingBackslash(u"C:\\a\\"), u"C:\\a");
  EXPECT_EQ(ExcludeTrailingBackslash(u"C:\\a"), u"C:\\a");
}

TEST(PathRoutines, ChangeAndCombine) {
  // The new extension may come with or without its dot, and an empty one removes the old together
  // with its dot.
  EXPECT_EQ(ChangeFileExt(u"a.txt", u"bak"), u"a.bak");
  EXPECT_EQ(ChangeFileExt(u"a.txt", u".bak"), u"a.bak");
  EXPECT_EQ(ChangeFileExt(u"a.txt", u""), u"a");
  // The dot belongs to the folder d.x, so the name has no extension and the new one is appended.
  EXPECT_EQ(ChangeFileExt(u"C:\\d.x\\a", u"log"), u"C:\\d.x\\a.log");
  EXPECT_EQ(ChangeFileExt(u"Z:\\p\\player", u".log"), u"Z:\\p\\player.log");

  struct {
    WideString folder, name, result;
  } cases[] = {
      {u"C:\\a\\", u"\\b", u"C:\\a\\b"}, {u"C:\\a", u"b", u"C:\\a\\b"}, {u"C:\\a\\", u"b", u"C:\\a\\b"},
      {u"C:\\a", u"\\b", u"C:\\a\\b"},   {u"", u"b", u"b"},             {u"", u"\\b", u"\\b"},
  };
  // Exactly one backslash joins the two parts, whether both, one or neither of them brings it.
  for (const auto& c : cases) EXPECT_EQ(CombinePath(c.folder, c.name), c.result) << Narrow(c.folder) << Narrow(c.name);
}

TEST(PathRoutines, RelativePaths) {
  // Parts are compared without regard to case. From C:\A\B to c:\a\c\d.txt the common part is
  // C:\A, so one step up leads to ..\c\d.txt. When the drives or shares differ, or the base has no
  // drive, the path comes back unchanged.
  struct {
    WideString base, path, relative;
  } rel[] = {
      {u"C:\\A\\B", u"c:\\a\\c\\d.txt", u"..\\c\\d.txt"},
      {u"C:\\a", u"D:\\x", u"D:\\x"},
      {u"a\\b", u"a\\b\\c", u"a\\b\\c"},  // a base without drive
      {u"C:\\a\\", u"C:\\a\\b\\c.txt", u"b\\c.txt"},
      {u"C:\\a\\b\\", u"C:\\a\\b", u""},
      {u"C:\\a\\b\\c", u"C:\\x.txt", u"..\\..\\..\\x.txt"},
      {u"\\\\srv\\share\\a", u"\\\\SRV\\share\\b\\f", u"..\\b\\f"},
      {u"\\\\srv\\share\\a", u"\\\\other\\share\\b", u"\\\\other\\share\\b"},
  };
  for (const auto& c : rel)
    EXPECT_EQ(ExtractRelativePath(c.base, c.path), c.relative) << Narrow(c.base) << " " << Narrow(c.path);

  struct {
    WideString base, path, absolute;
  } abs[] = {
      {u"C:\\a\\b\\", u"..\\x", u"C:\\a\\x"},
      {u"C:\\a\\b\\", u"..\\", u"C:\\a"},
      {u"C:\\a\\b\\", u"D:\\y", u"D:\\y"},
      {u"C:\\a\\b\\", u"\\\\srv\\s\\f", u"\\\\srv\\s\\f"},
      {u"C:\\a\\b", u"x\\y", u"C:\\a\\b\\x\\y"},
      {u"C:\\a\\b", u"\\x", u"C:\\a\\b\\x"},
      {u"C:\\a\\b\\", u"", u"C:\\a\\b"},
      {u"C:\\a\\b\\", u"..\\..\\x", u"C:\\x"},
      // More steps than the base has levels stop at the root.
      {u"C:\\a\\b\\", u"..\\..\\..\\x", u"C:\\x"},
      {u"C:\\a\\b\\", u"..\\..\\..\\..\\", u"C:"},
      {u"\\\\srv\\share\\a\\", u"..\\..\\x", u"\\\\srv\\share\\x"},
      // A base without a drive has no root to stop at.
      {u"a\\b\\", u"..\\..\\..\\x", u"x"},
  };
  for (const auto& c : abs)
    EXPECT_EQ(ExpandRelativePath(c.base, c.path), c.absolute) << Narrow(c.base) << " " << Narrow(c.path);
}

TEST(ProgramFolder, IsTheModulesFolder) {
  EXPECT_EQ(ProgramPath, ModuleFileName16());
  EXPECT_EQ(ProgramFolder, ExtractFileDir(ProgramPath, true));
  EXPECT_EQ(ProgramFolder.back(), u'\\');
  EXPECT_TRUE(DirectoryExists(ProgramFolder));
  EXPECT_TRUE(FileExists(ProgramPath));
  // ProgramFolder already ends in a backslash, so a name can be appended directly.
  EXPECT_EQ(ExpandProgramRelativePath(u"x.ini"), ProgramFolder + u"x.ini");
}

TEST(Folders, ExistsAndForce) {
  TTempFolder t;
  t.WriteFile("f.txt", "x");
  EXPECT_TRUE(DirectoryExists(t.Program()));
  EXPECT_TRUE(DirectoryExists(t.Program() + u"\\"));
  EXPECT_FALSE(DirectoryExists(t.Program(u"f.txt")));
  EXPECT_TRUE(FileExists(t.Program(u"f.txt")));
  // The two checks exclude each other: a folder is no file, and a file is no folder.
  EXPECT_FALSE(FileExists(t.Program()));
  EXPECT_FALSE(FileExists(t.Program(u"none")));
  EXPECT_FALSE(DirectoryExists(u""));

  EXPECT_FALSE(ForceDirectories(u""));
  // A folder that is already there counts as success.
  EXPECT_TRUE(ForceDirectories(t.Program()));
  // Creates the missing parents as well, and the trailing backslash does no harm.
  EXPECT_TRUE(ForceDirectories(t.Program(u"a\\b\\c\\")));
  EXPECT_TRUE(DirectoryExists(t.Program(u"a\\b\\c")));
  EXPECT_TRUE(DirectoryExists(t.Program(u"A\\B\\C")));  // found as Windows finds it
  EXPECT_TRUE(FileExists(t.Program(u"F.TXT")));
  EXPECT_FALSE(ForceDirectories(t.Program(u"f.txt\\sub")));  // a file in the way
  EXPECT_FALSE(ForceDirectories(u"C:\\nowhere\\x"));         // no such drive here
  EXPECT_FALSE(ForceDirectories(u"rel"));                    // no parent to start from
}

TEST(Folders, DeleteFolderRemovesEverythingInside) {
  TTempFolder t;
  t.WriteFile("victim/a.txt", "a");
  t.WriteFile("victim/sub/deeper/b.txt", "b");
  t.WriteFile("victim/ro.txt", "r");
  ASSERT_EQ(chmod(t.Posix("victim/ro.txt").c_str(), 0444), 0);
  // On POSIX, removing an entry needs write permission on its folder, not on the entry. Without it
  // "deeper" cannot be removed until the mode of "sub" is changed.
  ASSERT_EQ(chmod(t.Posix("victim/sub").c_str(), 0555), 0);  // a read-only folder inside
  EXPECT_TRUE(DeleteFolder(t.Program(u"victim\\")));
  EXPECT_FALSE(std::filesystem::exists(t.Posix("victim")));
  // The folder is gone by now, and deleting a missing folder reports failure.
  EXPECT_FALSE(DeleteFolder(t.Program(u"victim")));
  EXPECT_FALSE(DeleteFolder(u""));
  t.WriteFile("plain.txt", "p");
  // A plain file is refused and left where it is.
  EXPECT_FALSE(DeleteFolder(t.Program(u"plain.txt")));
  EXPECT_TRUE(std::filesystem::exists(t.Posix("plain.txt")));
}

TEST(Folders, DeleteFolderNeverFollowsLinks) {
  TTempFolder t;
  t.WriteFile("outside/keep.txt", "keep");
  t.WriteFile("outside/nested/keep2.txt", "keep");
  t.WriteFile("victim/own.txt", "x");
  // A walk that took this link for a folder would empty "outside" and lose both kept files.
  ASSERT_EQ(symlink(t.Posix("outside").c_str(), t.Posix("victim/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(t.Posix("outside/keep.txt").c_str(), t.Posix("victim/filelink").c_str()), 0);
  // The target does not exist, so the link can only be found and removed by looking at the link
  // itself.
  ASSERT_EQ(symlink(t.Posix("nowhere").c_str(), t.Posix("victim/dangling").c_str()), 0);
  EXPECT_TRUE(DeleteFolder(t.Program(u"victim")));
  // symlink_status looks at the entry itself; exists on the path alone would follow a link and
  // miss one whose target is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.Posix("victim"))));
  EXPECT_EQ(t.ReadFile("outside/keep.txt"), "keep");
  EXPECT_EQ(t.ReadFile("outside/nested/keep2.txt"), "keep");

  // A link given as the folder itself: the link goes, the folder it leads to stays.
  ASSERT_EQ(symlink(t.Posix("outside").c_str(), t.Posix("link").c_str()), 0);
  // Success here means the link was removed, although the call was made on a path that leads to a
  // folder with content.
  EXPECT_TRUE(DeleteFolder(t.Program(u"link")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.Posix("link"))));
  EXPECT_EQ(t.ReadFile("outside/keep.txt"), "keep");
}

TEST(Folders, DeleteFolderOpensReadOnlyFolders) {
  TTempFolder t;
  t.WriteFile("victim/locked/inner/f.txt", "x");
  // Both levels lose write permission: f.txt can go only once "inner" is writable again, and
  // "inner" only once "locked" is.
  ASSERT_EQ(chmod(t.Posix("victim/locked/inner").c_str(), 0555), 0);
  ASSERT_EQ(chmod(t.Posix("victim/locked").c_str(), 0555), 0);
  // Root would get past these modes without any change to them, so the deletion is run with
  // ordinary rights.
  EXPECT_TRUE(RunUnprivileged(t.Posix(), [&] { return DeleteFolder(t.Program(u"victim")); }));
  EXPECT_FALSE(std::filesystem::exists(t.Posix("victim")));
}

/*
 * Checks how the temporary root is chosen from the environment, how uniquely named private folders
 * are made below a root, and how they are all removed together. The fixture gives each test its
 * own directory and converts between program paths with backslashes and POSIX paths. Environment
 * and created folders belong to the whole process, so a scope object restores the variables, and
 * tests that create folders finish by removing them.
 */
#include "ZoDir/ovTempManager.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxFileUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

namespace {

// Sets or unsets environment variables for the life of the object.
class TEnvScope {
public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves its value; later calls in a loop would otherwise store a
    // test value as the original. An empty optional means the variable was not set.
    if (!FSaved.count(name)) {
      const char* old = getenv(name);
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~TEnvScope() {
    for (auto& [name, value] : FSaved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

class TempFolderTest : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/lvx-temp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Posix = dir;
    Root = PosixToProgramPath(Posix) + u"\\";
  }
  void TearDown() override { std::filesystem::remove_all(Posix); }
  static std::string P(const WideString& path) {
    std::string p;
    EXPECT_TRUE(ProgramToPosixPath(path, p));
    return p;
  }
  std::string Posix;
  WideString Root;
};

}  // namespace

TEST_F(TempFolderTest, RootIsTheFirstAbsoluteExistingFolder) {
  TEnvScope env;
  const std::string sub = Posix + "/sub";
  std::filesystem::create_directory(sub);
  // The variables stand in their order of precedence, and nullptr unsets one. In the second case
  // TMPDIR is missing, so TMP wins over TEMP.
  struct TCase {
    const char* TmpDir;
    const char* Tmp;
    const char* Temp;
    std::string Expected;
  };
  const TCase cases[] = {
      {Posix.c_str(), nullptr, nullptr, Posix},
      {nullptr, sub.c_str(), Posix.c_str(), sub},
      {"%TMP%", "relative", Posix.c_str(), Posix},    // only absolute folders count
      {"/no/such/folder", nullptr, sub.c_str(), sub},  // only existing ones
      {nullptr, nullptr, nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    env.Set("TMPDIR", c.TmpDir);
    env.Set("TMP", c.Tmp);
    env.Set("TEMP", c.Temp);
    const WideString expected = PosixToProgramPath(c.Expected);
    // The flag decides only whether the result ends in a backslash.
    EXPECT_EQ(FindTempRoot(false), expected) << c.Expected;
    EXPECT_EQ(FindTempRoot(true), expected + u"\\") << c.Expected;
  }
  env.Set("TMPDIR", (Posix + "/").c_str());
  EXPECT_EQ(FindTempRoot(false), PosixToProgramPath(Posix));
}

TEST_F(TempFolderTest, UniquePrivateFoldersRemovedWithTheirContent) {
  WideString a, b;
  CreateTempFolderIn(Root, false, a);
  CreateTempFolderIn(Root, true, b);
  EXPECT_NE(a, b);
  const std::regex form(R"(\[[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\])");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(a.rfind(Root, 0), 0u);
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(a.substr(Root.size())), form)) << Utf16ToUtf8(a);
  ASSERT_EQ(b.back(), u'\\');
  // The extra 1 drops the trailing backslash, which is not part of the name.
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(b.substr(Root.size(), b.size() - Root.size() - 1)), form));
  struct stat st {};
  ASSERT_EQ(stat(P(a).c_str(), &st), 0);
  // The mask removes the file type bits; what remains must grant access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Content, and a link to a folder outside that must survive the removal.
  const std::string outside = Posix + "/outside";
  std::filesystem::create_directory(outside);
  std::ofstream(outside + "/keep.txt") << "k";
  std::ofstream(P(a) + "/file.txt") << "x";
  // No separator is needed: b was made with a trailing backslash, which P turns into a slash.
  std::filesystem::create_directory(P(b) + "inner");
  std::ofstream(P(b) + "inner/deep.txt") << "y";
  std::filesystem::create_directory_symlink(outside, P(a) + "/link");
  RemoveTempFolders();
  EXPECT_FALSE(std::filesystem::exists(P(a)));
  EXPECT_FALSE(std::filesystem::exists(P(b)));
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
}

TEST_F(TempFolderTest, CreationGivesUpAfterBoundedAttempts) {
  std::ofstream(Posix + "/file") << "f";  // a root that is not a folder
  WideString path = u"unchanged";
  try {
    // Nothing can be created below a regular file, whatever the name, so trying new names cannot
    // help and the call has to end with the system's error.
    CreateTempFolderIn(PosixToProgramPath(Posix + "/file") + u"\\", false, path);
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, int32_t(ENOTDIR));
  }
  EXPECT_EQ(path, u"unchanged");
}

TEST_F(TempFolderTest, ProcessRootIsFixedByTheFirstFolder) {
  WideString first, second;
  CreateTempFolder(true, first);
  {
    TEnvScope env;
    env.Set("TMPDIR", Posix.c_str());  // too late: the root stays
    CreateTempFolder(false, second);
  }
  // The trailing backslash of first is cut off so that ExtractFileDir gives the parent, as it does
  // for second.
  EXPECT_EQ(ExtractFileDir(first.substr(0, first.size() - 1), true), ExtractFileDir(second, true));
  EXPECT_TRUE(DirectoryExists(first));
  EXPECT_TRUE(DirectoryExists(second));
  // These folders lie under the process root, not in the fixture's directory, so TearDown would
  // not remove them.
  RemoveTempFolders();
  EXPECT_FALSE(DirectoryExists(first));
  EXPECT_FALSE(DirectoryExists(second));
}

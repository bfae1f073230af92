// The player end to end on the headless backend: which show it opens and how it fails.
#include "tools/lvxpack/ovLvxPack.h"

#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The player sits in the build folder, one level above the test programs.
std::string PlayerPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lvxviewer").string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b = {}) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  out.close();
  chmod(path.c_str(), 0755);
}

struct TRun {
  int ExitCode = -1;
  std::string Errors;
};

// Runs a program in a folder with the headless backend; standard error is kept.
// display: the X display to use; empty for the headless backend.
TRun RunProgram(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
                const char* display = nullptr) {
  const std::string errors = folder + "/.stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(121);
    dup2(fd, 2);
    if (display) {
      unsetenv("LVX_PLATFORM");
      unsetenv("WAYLAND_DISPLAY");
      setenv("DISPLAY", display, 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
    } else {
      setenv("LVX_PLATFORM", "null", 1);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  TRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errors);
  run.Errors.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return run;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Plays 600 ms, then closes the player.
const char* const Project =
    "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=300\r\nopt_synchpos2=600\r\nopt_repeat=close\r\n"
    "opt_exefn=Z:\\shows\\myshow\r\n";

class PlayerTest : public testing::Test {
protected:
  TTempFolder Folder;
  std::string Player = PlayerPath();
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(Player)) << Player; }
};

TEST_F(PlayerTest, AShowAppendedWithCatOpensItself) {
  const std::vector<uint8_t> player = ReadBytes(Player);
  // With the container length: the show file as packed on its own.
  TLvxPacker withLength;
  withLength.WithLength = true;
  withLength.Add(u"Project.lvx", Bytes(Project), 1);
  WriteBytes(Folder.Posix("myshow"), player, withLength.Build());
  TRun run = RunProgram(Folder.Posix(), "./myshow", {});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Errors, "");

  // The container as the whole file: the show was written for this player, and its bytes
  // after the player's are what is appended.
  TLvxPacker whole;
  whole.Prefix = player;
  whole.Add(u"Project.lvx", Bytes(Project), 1);
  const std::vector<uint8_t> file = whole.Build();
  WriteBytes(Folder.Posix("myshow2"), player, std::vector<uint8_t>(file.begin() + std::ptrdiff_t(player.size()), file.end()));
  run = RunProgram(Folder.Posix(), "./myshow2", {});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;

  // The bare player holds no show.
  run = RunProgram(Folder.Posix(), Player, {});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Errors.find("Slideshow Error: Can`t Load Executable"), std::string::npos) << run.Errors;
}

TEST_F(PlayerTest, MissingExecutableNamesItsPathInTheCurrentFolder) {
  const TRun run = RunProgram(Folder.Posix(), Player, {"-exename", "missing.exe"});
  EXPECT_EQ(run.ExitCode, 2);
  const std::string expected = "Slideshow Error: Slideshow File not Found \"" +
                               Utf16ToUtf8(Folder.Program(u"missing.exe")) + "\"";
  EXPECT_NE(run.Errors.find(expected), std::string::npos) << run.Errors;
}

TEST_F(PlayerTest, WithoutADisplayThePlayerSaysSoAndEndsWithTwo) {
  Folder.WriteFile("Project.lvx", Project);
  // a display that no server serves
  const TRun run = RunProgram(Folder.Posix(), Player, {"-filename", "Project.lvx"}, ":64999");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Errors.find("Slideshow Error: No display to show the slideshow on."), std::string::npos) << run.Errors;
}

TEST_F(PlayerTest, ProjectFilesRelativeToTheCurrentFolder) {
  Folder.WriteFile("sub/Project.lvx", Project);
  TRun run = RunProgram(Folder.Posix(), Player, {"-filename", "sub/Project.lvx"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  run = RunProgram(Folder.Posix("sub"), Player, {"-filename", Folder.Posix("sub/Project.lvx")});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;

  Folder.WriteFile("bad/Project.lvx", "[main]\nopt_slidescount=2\nopt_synchpos1=500\nopt_synchpos2=100\n");
  run = RunProgram(Folder.Posix(), Player, {"-filename", "bad/Project.lvx"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Errors.find("Slideshow Error: Can`t Load .lvx File \"" +
                            Utf16ToUtf8(Folder.Program(u"bad\\Project.lvx")) + "\""),
            std::string::npos)
      << run.Errors;
}

}  // namespace

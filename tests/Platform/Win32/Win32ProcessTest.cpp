/*
 * Checks how programs are started, waited for, searched on PATH and handed to the desktop's
 * opener. Most tests run real children: either system programs with a known outcome, or a spawn
 * helper that writes the arguments, descriptors and folder it received to a report file.
 * TSpawnHelperEnvironment names that file and has to exist before the child starts; the test reads
 * the report back with ReadSpawnReport.
 */
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Process.h"
#include "Platform/Win32/Win32Sync.h"

#include "fixtures/SpawnHelper.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace {

// Returns the exit code, or 0xDEAD if the program did not start, a value above the 0 to 255 of a
// normal exit. The wait is limited to 20 s so that a stuck child fails the test instead of
// blocking it.
DWORD RunToEnd(const std::string& program, const std::vector<std::string>& argv, const std::string& folder = "") {
  PROCESS_INFORMATION pi;
  if (!CreateProcessArgv(program, argv, folder, &pi)) return 0xDEADu;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  CloseHandle(pi.hProcess);
  return code;
}

// Restores PATH when the test ends.
struct TPathOverride {
  std::string Old;
  explicit TPathOverride(const std::string& path) {
    const char* p = getenv("PATH");
    Old = p ? p : "";
    setenv("PATH", path.c_str(), 1);
  }
  ~TPathOverride() { setenv("PATH", Old.c_str(), 1); }
};

}  // namespace

// The child gets the vector verbatim (no shell read it), no descriptor beyond the standard
// three, and the working folder asked for.
TEST(Win32Process, ChildGetsArgvVerbatimFolderAndNoOtherDescriptors) {
  TTempFolder temp;
  const std::string report = temp.Posix("report");
  TSpawnHelperEnvironment env(report);
  const int leaked = open("/dev/null", O_RDONLY);  // inheritable on purpose
  // A descriptor below 3 would count as a standard one and could not show a leak.
  ASSERT_GE(leaked, 3);
  // The first entry differs from the program's path, so the child's argument 0 must come from the
  // vector. The others hold spaces, quotes, shell syntax, an empty string and text beyond ASCII.
  const std::vector<std::string> argv = {"helper name", "a b", "\"quoted\"", "x;y", "$(touch z)",
                                         "`id`", "*", "", "grüße ✓", "\\\"\\"};
  EXPECT_EQ(RunToEnd(SpawnHelperProgram(), argv, temp.Posix()), 0u);
  close(leaked);
  TSpawnReport r;
  ASSERT_TRUE(ReadSpawnReport(report, r));
  EXPECT_EQ(r.Arguments, argv);
  EXPECT_EQ(r.Descriptors, (std::vector<int>{0, 1, 2}));
  char real[PATH_MAX];
  // The child may report its folder with symbolic links resolved, so the expected path is resolved
  // as well.
  ASSERT_TRUE(realpath(temp.Posix().c_str(), real));
  EXPECT_EQ(r.Folder, real);
  // A shell would have run the touch command among the arguments and created this file in the
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(temp.Posix("z")));
}

TEST(Win32Process, ExitCodes) {
  TTempFolder temp;
  // The "kill" case expects all bits set, which no normal exit status can produce.
  struct TCase { const char* Exit; DWORD Code; } cases[] = {{"0", 0}, {"1", 1}, {"42", 42}, {"kill", 0xFFFFFFFFu}};
  for (const TCase& c : cases) {
    TSpawnHelperEnvironment env(temp.Posix(std::string("report-") + c.Exit), c.Exit);
    EXPECT_EQ(RunToEnd(SpawnHelperProgram(), {"helper"}), c.Code) << c.Exit;
  }
  EXPECT_EQ(RunToEnd("/bin/true", {"true"}), 0u);
  EXPECT_EQ(RunToEnd("/bin/false", {"false"}), 1u);
}

TEST(Win32Process, RunningThenKilledBySignal) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(CreateProcessArgv("/bin/sleep", {"sleep", "30"}, "", &pi));
  // No thread handle is given out, so only the process handle needs closing.
  EXPECT_EQ(pi.hThread, nullptr);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  ASSERT_EQ(kill(pid_t(pi.dwProcessId), SIGTERM), 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, PROCESS_KILLED_BY_SIGNAL);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);  // stays signalled
  CloseHandle(pi.hProcess);
}

// A child whose handle is closed at once is still reaped: no zombie is left.
TEST(Win32Process, ChildIsReapedWithoutAWait) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(CreateProcessArgv("/bin/true", {"true"}, "", &pi));
  // Noted before the handle is closed, because the process is looked up by its id from then on.
  const pid_t pid = pid_t(pi.dwProcessId);
  CloseHandle(pi.hProcess);
  bool gone = false;
  // Allows up to 1000 pauses of 10 ms, about 10 s, for the child to be reaped in the background.
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = kill(pid, 0) != 0 && errno == ESRCH;  // a zombie still answers
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// Nothing that cannot be executed directly is run some other way.
TEST(Win32Process, StartFailures) {
  TTempFolder temp;
  // Executable but without an interpreter line, so the system refuses it with ENOEXEC. Falling
  // back to a shell would create the file "ran".
  temp.WriteFile("script", "touch " + temp.Posix("ran") + "\n");
  chmod(temp.Posix("script").c_str(), 0755);
  // Here the interpreter line is present but the permission to execute is not, which gives EACCES.
  temp.WriteFile("plain", "#!/bin/true\n");
  struct TCase { std::string Program, Folder; DWORD Error; } cases[] = {
      {temp.Posix("missing"), "", DWORD(ENOENT)},
      {"/bin/true", temp.Posix("no-folder"), DWORD(ENOENT)},
      {temp.Posix("plain"), "", DWORD(EACCES)},
      {temp.Posix("script"), "", DWORD(ENOEXEC)},
      {"", "", DWORD(EINVAL)},
  };
  for (const TCase& c : cases) {
    PROCESS_INFORMATION pi;
    EXPECT_FALSE(CreateProcessArgv(c.Program, {c.Program}, c.Folder, &pi)) << c.Program;
    EXPECT_EQ(GetLastError(), c.Error) << c.Program;
    // A failed start must leave a null handle, although the caller did not initialise the
    // structure.
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  // Gives a script started by mistake time to leave its trace.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(temp.Posix("ran")));
}

TEST(Win32Process, SearchProgramPathTakesOnlyExecutableFilesOfAbsoluteFolders) {
  TTempFolder temp;
  temp.WriteFile("a/tool", "x");
  temp.WriteFile("b/tool", "x");
  chmod(temp.Posix("b/tool").c_str(), 0755);
  std::filesystem::create_directories(temp.Posix("c/tool"));
  // Every entry before the last must be passed over: a relative folder, a file without execute
  // permission, a directory called tool and an empty entry. Only b holds a match.
  TPathOverride path("relative:" + temp.Posix("a") + ":" + temp.Posix("c") + "::" + temp.Posix("b"));
  std::string found;
  EXPECT_TRUE(SearchProgramPath("tool", found));
  EXPECT_EQ(found, temp.Posix("b/tool"));
  EXPECT_FALSE(SearchProgramPath("b/tool", found));
  EXPECT_FALSE(SearchProgramPath("", found));
  EXPECT_FALSE(SearchProgramPath("none", found));
}

// The desktop's opener gets exactly one argument, found on PATH (a stand-in here).
TEST(Win32Process, OpenWithDesktopHandsOneArgument) {
  TTempFolder temp;
  // The helper takes the opener's name, so the search on PATH finds it and its report shows what
  // the opener was given.
  std::filesystem::create_symlink(SpawnHelperProgram(), temp.Posix("xdg-open"));
  TPathOverride path(temp.Posix());
  const std::string target = "http://example.org/a b;$(touch z)&c=\"d\"";
  {
    TSpawnHelperEnvironment env(temp.Posix("report"));
    ASSERT_TRUE(OpenWithDesktop(target));
    TSpawnReport r;
    ASSERT_TRUE(ReadSpawnReport(temp.Posix("report"), r));
    EXPECT_EQ(r.Arguments, (std::vector<std::string>{temp.Posix("xdg-open"), target}));
  }
  // A target beginning with a dash could be read by the opener as an option, so it is refused with
  // EINVAL.
  EXPECT_FALSE(OpenWithDesktop("--help"));
  EXPECT_EQ(GetLastError(), DWORD(EINVAL));
  EXPECT_FALSE(OpenWithDesktop(""));
  // Points PATH at a folder that was not created, so no opener is found. The overrides are undone
  // in reverse order, which brings back the original PATH last.
  TPathOverride none(temp.Posix("empty"));
  EXPECT_FALSE(OpenWithDesktop(target));
  EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

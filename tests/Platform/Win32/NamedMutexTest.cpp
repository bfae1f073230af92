/*
 * Checks that a named mutex excludes other processes, becomes free when its owner ends and is one
 * object within a process, and that lock file names and their folder keep their rules. The tests
 * across processes start this same program again through THelper, whose environment variable turns
 * the otherwise skipped helper test into the owner. The helper reports on a pipe once it owns the
 * mutex and holds it until its input closes. A test therefore looks at the mutex only after Start
 * has returned true, and ends the ownership with Stop.
 */
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32LockFiles.h"
#include "Platform/Win32/Win32Sync.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// Lock files stay behind after a test, and several runs may overlap; the process id keeps their
// names apart. The helper has another id, so it is handed the finished name.
std::string UniqueName(const char* what) {
  return std::string("lvx test ") + what + " " + std::to_string(getpid());
}

// This program again, running only the helper below: it owns the named mutex, says "1" on its
// descriptor 3, optionally starts a long-running child of its own, and ends when its
// standard input closes.
struct THelper {
  // The value -1 means not started or already closed. Stop sets it again, so the destructor may
  // follow an explicit Stop.
  pid_t Pid = -1;
  int ToHelper = -1, FromHelper = -1;

  bool Start(const std::string& name, bool withChild) {
    int in[2], out[2];
    // Close-on-exec keeps the raw pipe ends out of the helper; only the copies made on 0 and 3
    // survive. A helper holding the write end of its own input would never see that input close.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 3);
    // readlink adds no terminating zero, so the string is cut to the length it returns.
    std::string self(PATH_MAX, '\0');
    self.resize(size_t(readlink("/proc/self/exe", self.data(), self.size())));
    std::string filter = "--gtest_filter=NamedMutexHelper.OwnsUntilInputCloses";
    std::string envName = "LVX_MUTEX_HELPER=" + name;
    std::string envChild = std::string("LVX_MUTEX_HELPER_CHILD=") + (withChild ? "1" : "0");
    char* argv[] = {self.data(), filter.data(), nullptr};
    // The helper's whole environment: it inherits nothing else from this process.
    char* envp[] = {envName.data(), envChild.data(), nullptr};
    const int rc = posix_spawn(&Pid, self.c_str(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    // The helper's ends are closed here too. Otherwise the read below would wait forever if the
    // helper ended without a report, because this process would still hold a write end.
    close(in[0]);
    close(out[1]);
    ToHelper = in[1];
    FromHelper = out[0];
    if (rc != 0) return false;
    char c = 0;
    return read(FromHelper, &c, 1) == 1 && c == '1';
  }
  void Stop() {
    // The input has to close before waitpid, as that is what ends the helper.
    if (ToHelper >= 0) close(ToHelper);
    ToHelper = -1;
    if (Pid > 0) waitpid(Pid, nullptr, 0);
    Pid = -1;
    if (FromHelper >= 0) close(FromHelper);
    FromHelper = -1;
  }
  ~THelper() { Stop(); }
};

}  // namespace

TEST(NamedMutexHelper, OwnsUntilInputCloses) {
  const char* name = getenv("LVX_MUTEX_HELPER");
  if (!name) GTEST_SKIP() << "runs only as the helper process of the named mutex tests";
  HANDLE m = CreateMutexA(nullptr, 1, name);
  ASSERT_NE(m, nullptr);
  // Written only after the mutex is owned, so the reader can rely on the lock being held.
  ASSERT_EQ(write(3, "1", 1), 1);
  if (std::string(getenv("LVX_MUTEX_HELPER_CHILD")) == "1") {
    // A child that outlives this process; it must not keep the lock.
    pid_t child = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The long-running child gets /dev/null in place of the helper's input pipe and output.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&child, sleepPath, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    const std::string pid = std::to_string(int(child)) + "\n";
    // Sends the child's id as a line of text, so the test can check on it and end it.
    ASSERT_EQ(write(3, pid.data(), pid.size()), ssize_t(pid.size()));
  }
  char c;
  while (read(0, &c, 1) > 0) {
  }
  // Leaves without ReleaseMutex and without exit handlers, so that the end of the process alone
  // frees the lock.
  _exit(0);
}

TEST(NamedMutex, SecondProcessSeesTheOwnerOnlyWhileItRuns) {
  const std::string name = UniqueName("owner");
  THelper helper;
  ASSERT_TRUE(helper.Start(name, false));
  HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, 1, name.c_str());
  ASSERT_NE(m, nullptr);
  // A wait of 0 tries just once, while the 30 ms below also cover a wait that runs out.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(m, 30), WAIT_TIMEOUT);
  helper.Stop();
  // Stop has already waited for the helper's end, so no waiting time is needed here. The result is
  // a plain success, not WAIT_ABANDONED, although the owner never released the mutex.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  // Its lock file remains, held by no one: that is no mutex any more.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, 0, name.c_str()), nullptr);
}

TEST(NamedMutex, ChildOfTheOwnerDoesNotKeepTheLock) {
  const std::string name = UniqueName("child");
  THelper helper;
  ASSERT_TRUE(helper.Start(name, true));
  char buf[32] = {};
  // Start took only the leading "1" from the pipe; what follows is the child's id.
  ssize_t n = read(helper.FromHelper, buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const pid_t child = pid_t(atoi(buf));
  HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, 0, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  helper.Stop();
  // Signal 0 only asks whether the process exists. Were the child already gone, the wait below
  // would prove nothing.
  ASSERT_EQ(kill(child, 0), 0) << "the helper's child should still run";
  // The child runs 30 s: a lock it kept would still be held after this wait, which only
  // allows for a loaded machine releasing the ended helper's lock late.
  EXPECT_EQ(WaitForSingleObject(m, 3000), WAIT_OBJECT_0);
  kill(child, SIGTERM);
  CloseHandle(m);
}

TEST(NamedMutex, OneProcessSharesOneObjectPerName) {
  const std::string name = UniqueName("shared");
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, 0, (name + " missing").c_str()), nullptr);
  HANDLE a = CreateMutexA(nullptr, 1, name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutexA(nullptr, 1, name.c_str());
  EXPECT_EQ(b, a);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The creating thread owns it; another thread cannot take it.
  DWORD other = 0;
  // The join makes it safe to read other afterwards.
  std::thread([&] { other = WaitForSingleObject(a, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // re-entry
  // Two releases match the first creation and the re-entry. The second CreateMutexA also asked for
  // ownership but added no count, or the thread below could not take the mutex.
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(a));
  std::thread([&] { other = WaitForSingleObject(a, 0); }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_ABANDONED);  // that thread ended holding it
  EXPECT_TRUE(ReleaseMutex(a));
  // Both creations returned the same handle, and each is closed once.
  CloseHandle(b);
  CloseHandle(a);
}

TEST(LockFiles, NamesAreEscapedAndBounded) {
  EXPECT_EQ(LockFileName("Instance_ID12ab"), "mutex-Instance_ID12ab.lock");
  // Characters unfit for a file name become a percent sign and their hex code: the slash is 2F,
  // the space 20.
  EXPECT_EQ(LockFileName("a/b c"), "mutex-a%2Fb%20c.lock");
  EXPECT_EQ(LockFileName(".."), "mutex-%2E%2E.lock");
  const std::string longName(300, 'x');
  const std::string hashed = LockFileName(longName);
  EXPECT_LE(hashed.size(), size_t(NAME_MAX));
  // The two names differ only in length, 300 against 301, so merely cutting them off would give
  // the same file for both.
  EXPECT_NE(hashed, LockFileName(std::string(301, 'x')));
}

TEST(LockFiles, FolderIsPrivate) {
  const char* oldXdg = getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldXdg ? oldXdg : "";
  // The folder has to be usable even when the variable holds a path that is not absolute.
  setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  const std::string folder = LockFileFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st{};
  // lstat does not follow links, so a symbolic link to a folder would fail the directory check.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // An unset variable is removed again rather than left behind empty.
  if (oldXdg)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

/*
 * Starts children with posix_spawn and ties each one to a process object of Win32Sync, which a
 * detached thread marks as ended once waitpid returns. CreateProcessArgv does the starting, and
 * OpenWithDesktop goes through it after SearchProgramPath has found the opener. The object is
 * shared by the caller's handle and the reaper thread, so either may finish with it first.
 * GetExitCodeProcess and GetProcessId read that object and do not ask the kernel.
 */
#include "Platform/Win32/Win32Process.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Sync.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

DWORD ExitCodeOfStatus(int status) {
  // waitpid runs without WUNTRACED, so stopped children are not reported and a status that is no
  // exit means death by signal.
  if (WIFEXITED(status)) return DWORD(WEXITSTATUS(status));
  return PROCESS_KILLED_BY_SIGNAL;
}

// One waiting thread per child: it reaps the child and signals the process object.
void StartReaper(pid_t pid, HANDLE object) {
  std::thread([pid, object] {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A child that someone else reaped has no status left to read.
    EndProcessObject(object, r == pid ? ExitCodeOfStatus(status) : PROCESS_KILLED_BY_SIGNAL);
  }).detach();
}

// Frees the spawn records on every way out.
struct TSpawnSetup {
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attributes;
  // Each flag is set only after its init call succeeded, because destroying a record that was
  // never initialised is undefined.
  bool HasActions = false, HasAttributes = false;
  ~TSpawnSetup() {
    if (HasActions) posix_spawn_file_actions_destroy(&Actions);
    if (HasAttributes) posix_spawnattr_destroy(&Attributes);
  }
};

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The regular-file test is needed because a folder that may be searched also passes X_OK.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

BOOL CreateProcessArgv(const std::string& program, const std::vector<std::string>& argv,
                       const std::string& folder, PROCESS_INFORMATION* info) {
  // An embedded zero would cut the path short at c_str() and start a different file.
  if (!info || program.empty() || program.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *info = PROCESS_INFORMATION{};
  // posix_spawn wants writable char pointers, so raw points into these copies; args must stay
  // unchanged until the spawn has returned.
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
  std::vector<char*> raw;
  raw.reserve(args.size() + 1);
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);

  TSpawnSetup setup;
  // The posix_spawn family returns its error number instead of setting errno. Each step runs only
  // while rc is 0, so the first failure is the one that becomes the last error.
  int rc = posix_spawn_file_actions_init(&setup.Actions);
  setup.HasActions = rc == 0;
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.Actions, 3);
  if (rc == 0 && !folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&setup.Actions, folder.c_str());
  if (rc == 0) rc = posix_spawnattr_init(&setup.Attributes);
  setup.HasAttributes = setup.HasActions && rc == 0;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec; without these settings the child would start with
  // the calling thread's mask and, for example, an ignored SIGPIPE.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.Attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.Attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &setup.Actions, &setup.Attributes, raw.data(), environ);
  if (rc != 0) {
    SetLastError(DWORD(rc));
    return 0;
  }
  HANDLE object = NewProcessObject(int32_t(pid));
  StartReaper(pid, object);
  info->hProcess = object;
  info->dwProcessId = DWORD(pid);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  int32_t pid = 0;
  bool ended = false;
  DWORD code = 0;
  // An exit status is at most 255, so a finished process cannot be mistaken for STILL_ACTIVE, 259.
  if (!exitCode || !ProcessObjectState(process, pid, ended, code)) return 0;
  *exitCode = ended ? code : STILL_ACTIVE;
  return 1;
}

DWORD GetProcessId(HANDLE process) {
  int32_t pid = 0;
  bool ended = false;
  DWORD code = 0;
  return ProcessObjectState(process, pid, ended, code) ? DWORD(pid) : 0;
}

std::string FinalPathOf(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string result = real;
  free(real);
  return result;
}

bool SearchProgramPath(const std::string& name, std::string& path) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const char* env = getenv("PATH");
  const std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    // Advanced before the checks below, so a skipped entry cannot stall the loop. For
    // "/usr/bin:/bin" start goes 0, 9, 14 and then passes the size of 13.
    start = end + 1;
    // Only absolute folders: an empty or relative entry would depend on the current folder.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
    if (IsExecutableFile(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

BOOL OpenWithDesktop(const std::string& target) {
  if (target.empty() || target[0] == '-') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string opener;
  if (!SearchProgramPath("xdg-open", opener)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  PROCESS_INFORMATION pi;
  if (!CreateProcessArgv(opener, {opener, target}, "", &pi)) return 0;
  // Gives up only the caller's reference; the reaper still holds its own and collects the child.
  CloseHandle(pi.hProcess);
  return 1;
}

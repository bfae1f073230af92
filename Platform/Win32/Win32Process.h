// Starting other programs: from an argument vector only, never through a shell. The child gets
// standard input, output and error and no other descriptor, the default signal mask and
// dispositions, the caller's environment and the given working folder. Every child is reaped
// by the layer, whether or not anyone waits for it; its handle is a kernel object of
// Win32Sync (WaitForSingleObject, WaitForMultipleObjects, CloseHandle).
//   PROCESS_INFORMATION pi;
//   if (CreateProcessArgv("/usr/bin/true", {"/usr/bin/true"}, "", &pi)) {
//     WaitForSingleObject(pi.hProcess, INFINITE);
//     DWORD code; GetExitCodeProcess(pi.hProcess, &code);
//     CloseHandle(pi.hProcess);
//   }
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <string>
#include <vector>

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;  // there are no thread handles: always null
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

inline constexpr DWORD STILL_ACTIVE = 259;
// The exit code of a process that a signal ended.
inline constexpr DWORD PROCESS_KILLED_BY_SIGNAL = 0xFFFFFFFFu;

// Runs the file at program (a POSIX path, used as given: no PATH search, and a file the
// kernel cannot execute is not handed to a shell) with argv as its whole argument vector
// (argv[0] included; an empty vector passes program as argv[0]) in folder (empty: the current
// folder). FALSE with the last error (an errno value) when it cannot start.
BOOL CreateProcessArgv(const std::string& program, const std::vector<std::string>& argv,
                       const std::string& folder, PROCESS_INFORMATION* info);
// STILL_ACTIVE while the process runs, then its exit status (0..255), or
// PROCESS_KILLED_BY_SIGNAL when a signal ended it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// 0 for a handle that is not a process.
DWORD GetProcessId(HANDLE process);

// True for a regular file (or a link to one) that this process may execute.
bool IsExecutableFile(const std::string& path);

// The file a path finally names, every link followed (realpath); empty when it does not exist.
std::string FinalPathOf(const std::string& path);

// The first executable regular file of that name in the folders of PATH, as execvp would
// find it; a name with a "/" or an empty name is not searched.
bool SearchProgramPath(const std::string& name, std::string& path);

// Hands one address ("http://...", "mailto:...") or one absolute file path to the desktop's
// opener, xdg-open found on PATH, as its only argument; its handle is closed at once (the
// layer reaps it). FALSE with ERROR_FILE_NOT_FOUND when there is no opener, or with the
// start's error; a target that would read as an option (beginning with "-") or is empty is
// refused with ERROR_INVALID_PARAMETER.
BOOL OpenWithDesktop(const std::string& target);

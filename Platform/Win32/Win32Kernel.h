// Kernel services of the platform layer over POSIX: last error, the time source behind the
// program clock, sleeping, local time, environment, libraries by absolute path, the module
// path, the debug-output sink, GUIDs, version values and the backend choice.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <functional>
#include <memory>
#include <string>

// ---- last error (per thread, errno values) -------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);
// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno();

// ---- time source ---------------------------------------------------------------------------
// Every clock reading and sleep of the program goes through the installed time source, so
// tests can replace the monotonic clock by a manual one.
class ITimeSource {
public:
  virtual ~ITimeSource() = default;
  virtual uint64_t NowMs() = 0;            // monotonic milliseconds
  virtual void SleepMs(uint32_t ms) = 0;
};

// A clock that moves only when told. A sleep waits until the clock has been advanced past
// its deadline.
class TManualTimeSource final : public ITimeSource {
public:
  explicit TManualTimeSource(uint64_t startMs = 0);
  ~TManualTimeSource() override;
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void Advance(uint64_t ms);
  void Set(uint64_t ms);
  // Number of threads sleeping on the clock now (tests wait for a sleeper before advancing).
  size_t Sleepers();
private:
  struct State;
  std::unique_ptr<State> FState;
};

ITimeSource& GetTimeSource();
// Installs a time source (nullptr restores the monotonic one); returns the previous one.
// The caller keeps ownership of the object it installs.
ITimeSource* SetTimeSource(ITimeSource* source);

DWORD timeGetTime();
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* time);

// ---- environment ---------------------------------------------------------------------------
// %NAME% references are replaced by the variable's value (an exact name first, then a
// case-insensitive match); an unset variable stays literal. A value that is an absolute POSIX
// path ("/home/user") is put in in program form ("Z:\home\user"), so that a path made from
// it is absolute for the path routines. Returns the number of characters
// of the result including the terminating zero, as the Win32 call does; 0 on failure.
DWORD ExpandEnvironmentStringsW(const char16_t* src, char16_t* dst, DWORD size);
std::u16string ExpandEnvironmentText16(const std::u16string& text);
// Value of an environment variable as wide text, or false when unset.
bool GetEnvironmentText(const std::u16string& name, std::u16string& value);

// ---- libraries -----------------------------------------------------------------------------
// Only absolute paths are loaded (dlopen); a relative name fails with ERROR_PATH_NOT_FOUND.
HMODULE LoadLibraryW(const char16_t* path);
HMODULE LoadLibraryA(const char* path);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// Path of the running program (/proc/self/exe) in the program's path form (Z:\...). For a
// module other than the main one (nullptr) the file name of the loaded object.
DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);
std::u16string ModuleFileName16();

// ---- debug output --------------------------------------------------------------------------
using TDebugSink = std::function<void(const std::string& utf8Line)>;
void OutputDebugStringA(const char* text);
void OutputDebugStringW(const char16_t* text);
// Replaces the sink (standard error by default); returns the previous one. An empty function
// restores the default.
TDebugSink SetDebugOutputSink(TDebugSink sink);

// ---- identity and version ------------------------------------------------------------------
HRESULT CoCreateGuid(GUID* guid);
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExW(OSVERSIONINFOW* info);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// ---- backends ------------------------------------------------------------------------------
// True when LVX_PLATFORM=null selects the headless backends.
bool PlatformHeadless();
// True when a real display can be reached (not headless and DISPLAY or WAYLAND_DISPLAY set).
bool PlatformHasDisplay();

// ---- paths and text at the edge to Linux ---------------------------------------------------
// Correct UTF-16 <-> UTF-8 conversion for calls into Linux libraries (unpaired surrogates
// become U+FFFD; invalid UTF-8 bytes become U+FFFD).
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
// POSIX "/a/b" <-> program "Z:\a\b". Relative paths swap their separators. A program path on
// another drive or a UNC path has no POSIX form: false.
std::u16string PosixToProgramPath(const std::string& posixPath);
bool ProgramToPosixPath(const std::u16string& path, std::string& posixPath);

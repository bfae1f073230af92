/*
 * Answers a set of Win32 kernel calls with Linux ones: last error, clocks and sleep, environment,
 * shared libraries, debug text, GUIDs and version data. Sleep and timeGetTime go through one
 * replaceable ITimeSource, so a manual source can drive them, while GetLocalTime reads the real
 * clock regardless. The environment and library calls rely on the helpers at the end, which
 * convert text between UTF-16 and UTF-8 and paths between the Z: form and the POSIX form. Several
 * calls record why they failed in a per-thread error code.
 */
#include "Platform/Win32/Win32Kernel.h"

#include <dlfcn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

thread_local DWORD tLastError = 0;

class TMonotonicTimeSource final : public ITimeSource {
public:
  uint64_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  }
  void SleepMs(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

TMonotonicTimeSource gMonotonic;
// Holds a plain pointer and owns nothing: an installed source must outlive every call that may
// still be using it.
std::atomic<ITimeSource*> gTimeSource{&gMonotonic};

std::mutex gDebugMutex;
TDebugSink gDebugSink;

void DefaultDebugOut(const std::string& line) {
  std::string text = line;
  if (text.empty() || text.back() != '\n') text += '\n';
  // The line and its newline go out in one write, so they stay together.
  fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }
// The errno number itself becomes the last error, with no translation table. Call it right after
// the failing call, before anything else can change errno.
DWORD SetLastErrorFromErrno() {
  tLastError = DWORD(errno);
  return tLastError;
}

// ---- time ----------------------------------------------------------------------------------

struct TManualTimeSource::State {
  std::mutex Lock;
  std::condition_variable Changed;
  uint64_t Now = 0;
  size_t Sleepers = 0;
};

TManualTimeSource::TManualTimeSource(uint64_t startMs) : FState(std::make_unique<State>()) {
  FState->Now = startMs;
}
TManualTimeSource::~TManualTimeSource() = default;

uint64_t TManualTimeSource::NowMs() {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Now;
}
void TManualTimeSource::SleepMs(uint32_t ms) {
  std::unique_lock<std::mutex> g(FState->Lock);
  // The deadline is fixed from the time at entry: with Now at 100, a sleep of 50 ends once Now
  // reaches 150, in one step or several.
  const uint64_t deadline = FState->Now + ms;
  // A zero sleep only yields and is never counted as a sleeper.
  if (ms == 0) {
    g.unlock();
    std::this_thread::yield();
    return;
  }
  // Counted under the lock after the deadline is set, so a thread that sees the count rise can
  // advance the clock knowing this sleeper will measure from the old time. A woken sleeper stays
  // counted until it has the lock again.
  ++FState->Sleepers;
  FState->Changed.wait(g, [&] { return FState->Now >= deadline; });
  --FState->Sleepers;
}
size_t TManualTimeSource::Sleepers() {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Sleepers;
}
void TManualTimeSource::Advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Now += ms;
  }
  FState->Changed.notify_all();
}
void TManualTimeSource::Set(uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    // The clock may also be set back; sleepers then go on waiting for their old deadlines.
    FState->Now = ms;
  }
  FState->Changed.notify_all();
}

ITimeSource& GetTimeSource() { return *gTimeSource.load(std::memory_order_acquire); }
// Null selects the monotonic clock, and null is returned when that clock was the previous source.
// The result can therefore be passed back to restore what was there.
ITimeSource* SetTimeSource(ITimeSource* source) {
  ITimeSource* prev = gTimeSource.exchange(source ? source : &gMonotonic);
  return prev == &gMonotonic ? nullptr : prev;
}

// The cut to 32 bits makes the value wrap after about 49.7 days, so compare two times by unsigned
// subtraction.
DWORD timeGetTime() { return DWORD(GetTimeSource().NowMs()); }
UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }
void Sleep(DWORD ms) { GetTimeSource().SleepMs(ms); }

void GetLocalTime(SYSTEMTIME* st) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  st->wYear = WORD(t.tm_year + 1900);
  st->wMonth = WORD(t.tm_mon + 1);
  st->wDayOfWeek = WORD(t.tm_wday);
  st->wDay = WORD(t.tm_mday);
  st->wHour = WORD(t.tm_hour);
  st->wMinute = WORD(t.tm_min);
  st->wSecond = WORD(t.tm_sec);
  st->wMilliseconds = WORD(ts.tv_nsec / 1000000);
}

// ---- environment ---------------------------------------------------------------------------

bool GetEnvironmentText(const std::u16string& name, std::u16string& value) {
  // An empty name or one holding "=" cannot name a variable. On failure the caller's value is left
  // untouched.
  const std::string key = Utf16ToUtf8(name);
  if (key.empty() || key.find('=') != std::string::npos) return false;
  if (const char* v = getenv(key.c_str())) {
    value = Utf8ToUtf16(v);
    return true;
  }
  // The exact spelling wins; only then does a scan ignoring ASCII case take the first match in
  // environment order, so "Path" finds PATH.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (!eq || size_t(eq - *e) != key.size()) continue;
    if (strncasecmp(*e, key.c_str(), key.size()) == 0) {
      value = Utf8ToUtf16(eq + 1);
      return true;
    }
  }
  return false;
}

std::u16string ExpandEnvironmentText16(const std::u16string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'%') {
      const size_t close = text.find(u'%', i + 1);
      if (close == std::u16string::npos) {
        out.append(text, i, std::u16string::npos);
        break;
      }
      std::u16string value;
      // An empty name, as in "%%", is never looked up, so both signs stay. A variable that is set
      // but empty expands to nothing.
      if (close > i + 1 && GetEnvironmentText(text.substr(i + 1, close - i - 1), value)) {
        // An absolute POSIX value is a path of this system: it enters in program form.
        out += !value.empty() && value[0] == u'/' ? PosixToProgramPath(Utf16ToUtf8(value)) : value;
        i = close + 1;
      } else {
        // Unset: the reference stays literal and its closing "%" may open the next one.
        out.append(text, i, close - i);
        i = close;
      }
    } else {
      out += text[i++];
    }
  }
  return out;
}

DWORD ExpandEnvironmentStringsW(const char16_t* src, char16_t* dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string r = ExpandEnvironmentText16(src);
  // The count includes the terminator. A buffer that is too small is left unwritten, and the
  // caller learns of it only by comparing the result with its size.
  const DWORD need = DWORD(r.size() + 1);
  if (dst && size >= need) {
    memcpy(dst, r.c_str(), need * sizeof(char16_t));
  }
  return need;
}

// ---- libraries -----------------------------------------------------------------------------

HMODULE LoadLibraryA(const char* path) {
  // Only absolute paths pass, because dlopen would look up a bare name in the library search path.
  // A relative path given to LoadLibraryW survives the conversion and is turned down here.
  if (!path || path[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
  return h;
}

HMODULE LoadLibraryW(const char16_t* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string posix;
  if (!ProgramToPosixPath(path, posix)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryA(posix.c_str());
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::u16string ModuleFileName16() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink adds no terminator, so the string is built from the returned length.
  if (n <= 0) return std::u16string();
  return PosixToProgramPath(std::string(buf, size_t(n)));
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  std::u16string path;
  if (!module) {
    path = ModuleFileName16();
  } else {
    // The file of the object that defines a symbol of the module.
    Dl_info info{};
    void* sym = dlsym(module, "_init");
    if (sym && dladdr(sym, &info) && info.dli_fname) path = PosixToProgramPath(info.dli_fname);
  }
  if (path.empty() || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // One unit is kept for the terminator: a size of 4 stores three units of a longer path, returns
  // 3 and sets ERROR_INSUFFICIENT_BUFFER.
  const DWORD n = DWORD(std::min<size_t>(path.size(), size - 1));
  memcpy(buffer, path.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  if (n < path.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return n;
}

// ---- debug output --------------------------------------------------------------------------

namespace {

std::string DebugLineOf(const char* text) { return text ? text : ""; }
std::string DebugLineOf(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

template <class TChar>
void OutputDebugText(const TChar* text) {
  const std::string line = DebugLineOf(text);
  // The sink runs with the lock held, so calls to it never overlap, and a replaced sink is no
  // longer running once SetDebugOutputSink returns. A sink must not call back into either
  // function, since the mutex is not recursive.
  std::lock_guard<std::mutex> g(gDebugMutex);
  if (gDebugSink) gDebugSink(line);
  else DefaultDebugOut(line);
}

}  // namespace

void OutputDebugStringA(const char* text) { OutputDebugText(text); }
void OutputDebugStringW(const char16_t* text) { OutputDebugText(text); }

TDebugSink SetDebugOutputSink(TDebugSink sink) {
  std::lock_guard<std::mutex> g(gDebugMutex);
  TDebugSink prev = std::move(gDebugSink);
  gDebugSink = std::move(sink);
  return prev;
}

// ---- identity and version ------------------------------------------------------------------

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_FAIL;
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof(b)) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there.
    const ssize_t n = getrandom(b + got, sizeof(b) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += size_t(n);
  }
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // variant 1
  // The bytes are joined high byte first, which puts the version digit at the top of Data3: 0x4A
  // and 0xBC give 0x4ABC.
  guid->Data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  guid->Data2 = uint16_t(b[4] << 8 | b[5]);
  guid->Data3 = uint16_t(b[6] << 8 | b[7]);
  memcpy(guid->Data4, b + 8, 8);
  return S_OK;
}

namespace {
// The platform answers as Windows 10 of the NT family.
constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;

// Both structures differ only in the character type of the service-pack text.
template <class TInfo>
BOOL FillVersionInfo(TInfo* info) {
  // The caller must fill in the size beforehand. A larger structure is accepted too, but only the
  // fields of the basic one are written.
  if (!info || info->dwOSVersionInfoSize < sizeof(TInfo)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return 1;
}
}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) { return FillVersionInfo(info); }
BOOL GetVersionExW(OSVERSIONINFOW* info) { return FillVersionInfo(info); }

DWORD GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return DWORD(getpid()); }

// ---- backends ------------------------------------------------------------------------------

bool PlatformHeadless() {
  const char* v = getenv("LVX_PLATFORM");
  return v && strcmp(v, "null") == 0;
}

bool PlatformHasDisplay() {
  // The null backend wins over any display variable, and a variable that is set but empty counts
  // as no display.
  if (PlatformHeadless()) return false;
  const char* d = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

// ---- text and paths at the edge ------------------------------------------------------------

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high and a low surrogate join into one code point: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. An unpaired surrogate becomes U+FFFD, so the output is still valid UTF-8.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    uint32_t c;
    size_t len;
    if (b < 0x80) { c = b; len = 1; }
    else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; len = 2; }
    else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; len = 3; }
    else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; len = 4; }
    else { out += u'\xFFFD'; ++i; continue; }
    if (i + len > n) { out += u'\xFFFD'; ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // The smallest code point for each length, indexed by that length, rejects overlong forms: E0
    // 80 80 decodes to 0, below 0x800.
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\xFFFD';
      // Only the lead byte is skipped, so a valid character right after a broken sequence is kept.
      // E0 80 80 thus yields three U+FFFD.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return out;
}

std::u16string PosixToProgramPath(const std::string& posixPath) {
  std::u16string p = Utf8ToUtf16(posixPath);
  for (auto& ch : p) if (ch == u'/') ch = u'\\';
  if (!posixPath.empty() && posixPath[0] == '/') p.insert(0, u"Z:");
  return p;
}

bool ProgramToPosixPath(const std::u16string& path, std::string& posixPath) {
  std::u16string p = path;
  // Long-path prefixes "\\?\" and "\\?\UNC\" are the gate's business; here only drives.
  if (p.size() >= 2 && p[1] == u':') {
    const char16_t d = p[0];
    if (d != u'Z' && d != u'z') return false;
    p.erase(0, 2);
    // A bare "Z:" means the root and ends as "/".
    if (p.empty()) p = u"\\";
    if (p[0] != u'\\' && p[0] != u'/') return false;  // drive-relative form
  } else if (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/')) {
    return false;  // UNC
  } else if (!p.empty() && (p[0] == u'\\' || p[0] == u'/')) {
    // Rooted on the current drive, which is Z: here.
  }
  // Relative and empty paths also get here and succeed, so callers that need a real path must
  // check for an empty result. On failure posixPath is not changed.
  for (auto& ch : p) if (ch == u'\\') ch = u'/';
  posixPath = Utf16ToUtf8(p);
  return true;
}

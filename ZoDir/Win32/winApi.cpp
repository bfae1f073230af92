/*
 * Expands environment references and loads libraries for the rest of the program, reporting a
 * failed system call as an empty string or a null handle.
 */
#include "ZoDir/Win32/winApi.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxSysInfo.h"

#include <vector>

WideString ExpandEnvironmentText(const WideString& text) {
  if (Win32MajorVersion < 5) {
    // The older systems expand single-byte text into a 260-byte buffer.
    const WideString expanded = ExpandEnvironmentText16(AnsiToWide(WideToAnsi(text)));
    if (expanded.size() + 1 > MAX_PATH) return WideString();
    return expanded;
  }
  // This call only measures, terminator included. A variable can grow before the second call; n
  // then exceeds size and the result is given up as empty.
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return WideString();
  std::vector<char16_t> buf(size);
  const DWORD n = ExpandEnvironmentStringsW(text.c_str(), buf.data(), size);
  if (n == 0 || n > size) return WideString();
  return WideString(buf.data(), n - 1);
}

namespace {
bool IsAbsoluteProgramPath(const WideString& p) {
  return (p.size() >= 3 && p[1] == u':' && p[2] == u'\\') || (!p.empty() && p[0] == u'\\') ||
         (!p.empty() && p[0] == u'/');
}
}  // namespace

HMODULE LoadLibraryFromExeFolder(const WideString& name) {
  const WideString program = ModuleFileName16();
  const size_t slash = program.find_last_of(u'\\');
  // Tested before the name is looked at, so even an absolute name yields null when the program's
  // own path cannot be read.
  if (program.empty() || slash == WideString::npos) return nullptr;
  const WideString folder = program.substr(0, slash + 1);
  const WideString path = IsAbsoluteProgramPath(name) ? name : folder + name;
  return LoadLibraryW(path.c_str());
}

HMODULE LoadLibraryFromExeFolderA(const AnsiString& name) {
  return LoadLibraryFromExeFolder(AnsiToWide(name));
}

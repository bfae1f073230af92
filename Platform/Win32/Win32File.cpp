/*
 * Keeps the process error mode in an atomic and rebuilds a Windows-style command line from the
 * NUL-separated arguments in /proc/self/cmdline.
 */
#include "Platform/Win32/Win32File.h"

#include "Platform/Win32/Win32Kernel.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace {
std::atomic<UINT> gErrorMode{0};

std::u16string QuoteArgument(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
  std::u16string r = u"\"";
  size_t backslashes = 0;
  for (char16_t ch : arg) {
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows their role. Before a quote they
    // double, plus one to escape the quote: a\"b becomes "a\\\"b". Before anything else they stay
    // as they are.
    if (ch == u'"') r.append(backslashes * 2 + 1, u'\\');
    else r.append(backslashes, u'\\');
    backslashes = 0;
    r += ch;
  }
  // Trailing backslashes double too, or the last would escape the closing quote.
  r.append(backslashes * 2, u'\\');
  r += u'"';
  return r;
}
}  // namespace

UINT SetErrorMode(UINT mode) { return gErrorMode.exchange(mode); }

std::u16string GetCommandLineW() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string line;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!line.empty()) line += u' ';
    line += QuoteArgument(Utf8ToUtf16(all.substr(start, end - start)));
    start = end + 1;
  }
  return line;
}

// Any bytes (UTF-8) as a show's run-application text through RunCommandLine, with a starter
// that records instead of starting: nothing prohibited is ever started, every program is an
// existing executable file named by its POSIX path, and the opener gets one target that
// cannot read as an option.
#include "LvxLib2/LvxViewer/winLvxRunApp.h"
#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Process.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LVX_PLATFORM", "null", 1);
  StartFuzzTarget();
  SetMessageBoxResponder([](const TMessageBoxRecord&) { return IDOK; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 12)) return 0;
  const WideString text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<TShellStart> started;
  SetShellStarter([&](const TShellStart& s) {
    started.push_back(s);
    return 0;
  });
  RunCommandLine(text, u"Z:\\nonexistent-lvx-fuzz-base\\", nullptr);
  SetShellStarter(nullptr);
  for (const TShellStart& s : started) {
    if (s.Opener) {
      if (s.Target.empty() || s.Target[0] == '-') std::abort();
      continue;
    }
    if (s.Arguments.empty() || s.Arguments[0] != s.Program || s.Program.empty() || s.Program[0] != '/') std::abort();
    if (!IsExecutableFile(s.Program)) std::abort();
    for (const std::string& path : {s.Program, FinalPathOf(s.Program)}) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (!IsCommandAllowed(u"\"" + Utf8ToUtf16(name) + u"\"")) std::abort();
    }
  }
  return 0;
}

// Any bytes as a packed show: the reader finds the trailer and reads the structure block, and
// every entry section is opened by its storage method and read to its end.
#include "LvxLib2/LvxClasses/ovLvxUnpack.h"
#include "fuzz/FuzzInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root == '/' ? root : "/tmp") + "/lvx-fuzz-show-" + std::to_string(getpid());
  }();
  return path;
}

}  // namespace

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  FILE* f = fopen(FilePath().c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  auto show = MakeOwned<TLvxUnpack>(PosixToProgramPath(FilePath()));
  if (!show->IsOpen()) return 0;
  TIniFile* doc = show->Structure()->Document();
  uint8_t buf[4096];
  for (TCommonIniItem* item = doc->GetFirst(); item; item = doc->GetNext(item)) {
    auto* section = dynamic_cast<TIniSection*>(item);
    if (!section) continue;
    int64_t offset, length;
    uint8_t method;
    // Section names are encoded entry names; names without "<" and ">" find themselves.
    if (!show->FindEntry(section->GetName(), offset, method, length)) continue;
    try {
      TOwned<TStream> entry =
          OpenPackedStream(show->OpenContainerFile().release(), method, true, show->KeyText(), length, offset);
      while (entry && entry->ReadData(buf, sizeof buf) > 0) {
      }
    } catch (const EShowFileDamaged&) {
    }
  }
  return 0;
}

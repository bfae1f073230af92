// Seeds of the packed-show fuzz target: small shows in both layouts with every storage method.
#include "tools/lvxpack/ovLvxPack.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Packs the same three entries into eight shows and saves them as show0 to show7. Text becomes
// bytes, a packer made anew for each show collects the entries, and the bytes it builds go to
// Save.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

bool WriteLvxUnpackSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "lvx_unpack";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  const std::string project =
      "\xEF\xBB\xBF[main]\r\nopt_slidescount=1\r\nopt_customdialogscount=1\r\ncustom_dialog1=d\r\n\r\n"
      "[dialog_startup]\r\nobject Music1: Music\r\n  file=a.mp3\r\nend\r\n\r\n[FileMap]\r\n\r\n[dialog_1_]\r\nx=1\r\n";
  bool ok = true;
  int n = 0;
  for (bool withLength : {false, true}) {
    // The method applies to Project.lvx alone; the other two entries keep theirs. show0 to show3
    // are without the length, show4 to show7 with it.
    for (int method : {0, 1, 2, 257}) {
      TLvxPacker packer;
      // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
      packer.Prefix = Bytes("\x7f" "ELF prefix bytes");
      packer.WithLength = withLength;
      // The prefix has 17 bytes, so the shift is 17 with the length and 0 without.
      packer.RecordedShift = withLength ? int64_t(packer.Prefix.size()) : 0;
      packer.Add(u"Project.lvx", Bytes(project), method);
      packer.Add(u"pic[1]: \"a b\".jpg", Bytes("not really a picture"), lvxEnciphered);
      packer.Add(u"music.mp3", Bytes(std::string(300, 'm')), lvxDeflated);
      ok = Save(dir / ("show" + std::to_string(n++)), packer.Build()) && ok;
    }
  }
  return ok;
}

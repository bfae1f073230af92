// lvxpack: writes a packed show.
//   lvxpack [--prefix FILE] [--with-length] [--version TEXT] OUTPUT ENTRY...
// ENTRY is one of
//   --stored NAME FILE | --deflated NAME FILE | --enciphered NAME FILE
//   --folder METHOD DIR      every file below DIR, named by its path relative to DIR with "\"
//                            (METHOD: stored, deflated or enciphered)
// --prefix puts a file's bytes (e.g. the player) in front of the container; --with-length
// ends the file with the container's length, so that the container starts after the prefix.
#include "tools/lvxpack/ovLvxPack.h"
#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool MethodOf(const std::string& word, int32_t& method) {
  if (word == "stored") method = lvxStored;
  else if (word == "deflated") method = lvxDeflated;
  else if (word == "enciphered") method = lvxEnciphered;
  else return false;
  return true;
}

int Usage() {
  fprintf(stderr,
          "usage: lvxpack [--prefix FILE] [--with-length] [--version TEXT] OUTPUT ENTRY...\n"
          "  ENTRY: --stored|--deflated|--enciphered NAME FILE, or --folder METHOD DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TLvxPacker packer;
  std::string output;
  std::vector<uint8_t> bytes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int32_t method;
    auto need = [&](int n) { return i + n < argc; };
    if (arg == "--prefix" && need(1)) {
      if (!ReadFile(argv[++i], packer.Prefix)) {
        fprintf(stderr, "lvxpack: cannot read %s\n", argv[i]);
        return 1;
      }
    } else if (arg == "--with-length") {
      packer.WithLength = true;
    } else if (arg == "--version" && need(1)) {
      packer.Version = argv[++i];
    } else if (arg.rfind("--", 0) == 0 && arg != "--folder" && MethodOf(arg.substr(2), method) && need(2)) {
      const std::string name = argv[++i], path = argv[++i];
      if (!ReadFile(path, bytes)) {
        fprintf(stderr, "lvxpack: cannot read %s\n", path.c_str());
        return 1;
      }
      packer.Add(Utf8ToUtf16(name), bytes, method);
    } else if (arg == "--folder" && need(2) && MethodOf(argv[i + 1], method)) {
      const std::filesystem::path dir = argv[i + 2];
      i += 2;
      std::error_code ec;
      std::vector<std::filesystem::path> files;
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
      if (ec) {
        fprintf(stderr, "lvxpack: cannot list %s\n", dir.c_str());
        return 1;
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        std::string name = std::filesystem::relative(file, dir).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        if (!ReadFile(file.string(), bytes)) {
          fprintf(stderr, "lvxpack: cannot read %s\n", file.c_str());
          return 1;
        }
        packer.Add(Utf8ToUtf16(name), bytes, method);
      }
    } else if (arg.rfind("--", 0) != 0 && output.empty()) {
      output = arg;
    } else {
      return Usage();
    }
  }
  if (output.empty()) return Usage();
  try {
    if (!WriteFile(output, packer.Build())) {
      fprintf(stderr, "lvxpack: cannot write %s\n", output.c_str());
      return 1;
    }
  } catch (const Exception& e) {
    fprintf(stderr, "lvxpack: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}

// fuzz_seeds ROOT: writes the seed files of the fuzz targets into ROOT/<target name>/.
#include <cstdio>
#include <filesystem>

bool WriteLvxUnpackSeeds(const std::filesystem::path& root);
bool WriteMusicSeeds(const std::filesystem::path& root);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds ROOT\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  bool ok = true;
  ok = WriteLvxUnpackSeeds(root) && ok;
  ok = WriteMusicSeeds(root) && ok;
  if (!ok) fprintf(stderr, "fuzz_seeds: some seeds could not be written\n");
  return ok ? 0 : 1;
}

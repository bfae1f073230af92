// fuzz_seeds ROOT: writes the seed files of the fuzz targets into ROOT/<target name>/.
#include "Platform/Win32/Win32Units.h"

#include <cstdio>
#include <filesystem>

// Runs all the seed writers on one root directory and turns their joined results into the exit
// code: 0 for success, 1 if a writer failed, 2 for wrong usage. The writers are declared here by
// hand, so a changed signature must be repeated here or the program won't link. InitializeUnits
// runs before the first of them.
bool WriteLvxUnpackSeeds(const std::filesystem::path& root);
bool WriteFuzzSeeds(const std::filesystem::path& root);
bool WriteShowProjectSeeds(const std::filesystem::path& root);
bool WriteMusicPlanSeeds(const std::filesystem::path& root);
bool WriteMusicSeeds(const std::filesystem::path& root);
bool WriteGeneratedPictureSeeds(const std::filesystem::path& root);
bool WriteVideoSeeds(const std::filesystem::path& root);
bool WriteShowObjectsSeeds(const std::filesystem::path& root);
bool WriteNavSkinSeeds(const std::filesystem::path& root);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds ROOT\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  InitializeUnits();
  bool ok = WriteFuzzSeeds(root);
  // The call stands before ok, so one failed writer doesn't stop the others.
  ok = WriteLvxUnpackSeeds(root) && ok;
  ok = WriteShowProjectSeeds(root) && ok;
  ok = WriteMusicPlanSeeds(root) && ok;
  ok = WriteMusicSeeds(root) && ok;
  ok = WriteGeneratedPictureSeeds(root) && ok;
  ok = WriteVideoSeeds(root) && ok;
  ok = WriteShowObjectsSeeds(root) && ok;
  ok = WriteNavSkinSeeds(root) && ok;
  if (!ok) fprintf(stderr, "fuzz_seeds: some seeds could not be written\n");
  return ok ? 0 : 1;
}

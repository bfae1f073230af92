// Any bytes as a packed show: the trailer is found, the structure block read, and every entry
// opened by its storage method and read to its end.
#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "ZoDir/ovStreamUtils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  try {
    auto file = MakeOwned<TMemoryStream>();
    if (size) file->WriteData(data, int32_t(size));
    TLvxTrailer trailer;
    if (ReadTrailer(file.get(), trailer) != TTrailerResult::Found) return 0;
    auto window = MakeOwned<TPartialStream>(file.get(), trailer.StructureStart, trailer.StructureSize, false);
    auto text = InflateWhole(window.get(), MaxInflatedStructureSize);
    // Without the structure document: the first bytes pick one window of the file.
    if (size >= 9) {
      const uint8_t method = data[0] % 3;
      const int64_t offset = int64_t(data[1] | data[2] << 8 | data[3] << 16) - 1000;
      const int64_t length = int64_t(data[4] | data[5] << 8 | data[6] << 16) - 1000;
      TOwned<TStream> entry =
          OpenPackedStream(file.get(), method, false, ContainerKeyText(), length, offset);
      uint8_t buf[4096];
      while (entry && entry->ReadData(buf, sizeof buf) > 0) {
      }
    }
  } catch (const EShowFileDamaged&) {
  }
  return 0;
}

// Run-length DIB data (as the clipboard hands it over) unpacked into small DIBs of 4 and 8 bits.
#include "ZoDir/Win32/FastDIB.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  const bool four = data[2] & 1;
  TOwned<TFastDIB> dib = MakeOwned<TFastDIB>();
  dib->SetSize(width, (data[2] & 2) ? -height : height, four ? 4 : 8);
  const std::span<const uint8_t> rle(data + 3, size - 3);
  if (four) dib->DecodeRLE4(rle);
  else dib->DecodeRLE8(rle);
  return 0;
}

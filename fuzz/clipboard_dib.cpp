// CF_DIB blocks as another program could leave them on the clipboard: checked, and the small
// ones turned into DIBs (run-length data decoded).
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/winClipbrd.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = ParseClipboardDib(std::span<const uint8_t>(data, size));
  if (!parsed) return 0;
  const auto& h = parsed->Info.bmiHeader;
  const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (int64_t(h.biWidth) * height > 1 << 20) return 0;
  if (TFastDIB* dib = ClipboardDibToFastDIB(*parsed)) FreeObject(dib);
  return 0;
}

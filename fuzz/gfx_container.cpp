// Image containers: header, payload copy, inflation and the BMP inside.
#include "ZoDir/Graphics/SysGfxLoader.h"
#include "fuzz/FuzzInput.h"

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  if (TBitmapStore* store = LoadGfxImage(m.get(), u"f.png", false, nullptr, nullptr)) {
    store->GetLevelBitmap(0, nullptr, nullptr);
    TCommonRefObject::Release(store);
  }
  return 0;
}

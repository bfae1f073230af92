// BMP files through the reader and the registry's loader, levels included.
#include "ZoDir/Graphics/SysBitmapLoader.h"
#include "ZoDir/Graphics/ovBitmapLoader.h"
#include "fuzz/FuzzInput.h"

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  TOwned<TDirectBitmap> b(ReadBmpStream(m.get()));
  m->SetPosition(0);
  if (TBitmapStore* store = LoadBmpImage(m.get(), u"f.bmp", false, nullptr, nullptr)) {
    // As for JPEG: levels of pictures above 2^22 pixels are not made, the reader's work is done.
    if (int64_t(store->Params.Width) * store->Params.Height <= (1 << 22))
      store->GetLevelBitmap(1, pfR8G8B8, nullptr);
    TCommonRefObject::Release(store);
  }
  return 0;
}

// BMP files through the reader and the registry's loader, levels included.
#include "ZoDir/Graphics/SysBitmapLoader.h"
#include "ZoDir/Graphics/ovBitmapLoader.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  m->WriteData(data, int32_t(size));
  m->SetPosition(0);
  TOwned<TDirectBitmap> b(ReadBmpStream(m.get()));
  m->SetPosition(0);
  if (TBitmapStore* store = LoadBmpImage(m.get(), u"f.bmp", false, nullptr, nullptr)) {
    store->GetLevelBitmap(1, pfR8G8B8, nullptr);
    TCommonRefObject::Release(store);
  }
  return 0;
}

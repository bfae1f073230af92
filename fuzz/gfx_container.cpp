// Image containers: header, payload copy, inflation and the BMP inside.
#include "ZoDir/Graphics/SysGfxLoader.h"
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
  if (TBitmapStore* store = LoadGfxImage(m.get(), u"f.png", false, nullptr, nullptr)) {
    store->GetLevelBitmap(0, nullptr, nullptr);
    TCommonRefObject::Release(store);
  }
  return 0;
}

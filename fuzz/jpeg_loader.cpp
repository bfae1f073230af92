// JPEG files through the Exif reader, the loader and the decoder at two scales.
#include "ZoDir/Win32/JpegExif.h"
#include "ZoDir/Win32/winJpegLoader.h"
#include "fuzz/FuzzInput.h"

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  TExif exif;
  exif.LoadFromStream(m.get());
  m->SetPosition(0);
  TBitmapStore* store = LoadJpegImage(m.get(), u"f.jpg", false, nullptr, nullptr);
  if (!store) return 0;
  // Pictures the fuzzer declares huge are not decoded: their size is the header's alone.
  if (int64_t(store->Params.Width) * store->Params.Height <= (1 << 22)) {
    for (int level : {3, 0}) {
      try {
        store->GetLevelBitmap(level, nullptr, nullptr);
      } catch (const EJPEG&) {
      }
    }
  }
  TCommonRefObject::Release(store);
  return 0;
}

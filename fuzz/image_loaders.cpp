// The choice of image loader: any bytes under a name whose extension the first byte picks (each
// registered one, upper case, none, an unknown one) go to the registry, once with the stream
// kept and a level filter asked for, once as an image that takes the stream. Pictures of up to
// 2^22 pixels are decoded at a small level.
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/winJpegTypes.h"
#include "fuzz/FuzzInput.h"

#include <iterator>

namespace {

const char16_t* const Names[] = {u"a.jpg",  u"b.JPEG", u"c.jpe",   u"d.jfif", u"e.bmp",   u"f.DIB",
                                 u"g.ovgfx", u"h.png", u"i.gif",   u"noext",  u"j.txt",   u"k.x\\name",
                                 u"",       u".bmp",   u"l.bmp.jpg"};

void Decode(TBitmapStore* store) {
  if (int64_t(store->Params.Width) * store->Params.Height > (1 << 22)) return;
  try {
    store->GetLevelBitmap(2, nullptr, nullptr);
  } catch (const EJPEG&) {
  }
}

TLevelFilter NoFilter(void*, TImageParams&) { return nullptr; }

}  // namespace

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !FuzzInputTaken(size)) return 0;
  const WideString name = Names[data[0] % std::size(Names)];
  TOwned<TMemoryStream> kept = FuzzInputStream(data + 1, size - 1);
  if (TBitmapStore* store = LoadImageStore(kept.get(), name, false, &NoFilter, nullptr)) {
    Decode(store);
    TCommonRefObject::Release(store);
  } else if (kept->GetPosition() != 0) {
    std::abort();  // a refusing loader puts the stream back
  }
  TMemoryStream* given = FuzzInputStream(data + 1, size - 1).release();
  if (TOwned<TImage> image{LoadImageFromStream(given, name, true)}) Decode(image->Store());
  return 0;
}

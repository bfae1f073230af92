// Any bytes as a theme file "btn.ini": the producer loads the skin and makes the faces of the
// states 0 to 3 at three widths from two in-memory skin pictures ("a.png" 100 x 40, "b.png"
// 64 x 32). Skins taller than a few hundred pixels are read but not composed, so that runs stay
// fast, and a state that answers an error image is not asked at its other widths (rendering the
// error text dominates a run); the reading and the part rectangles (any numbers) see every input.
#include "LvxLib2/ButtonGenerator2.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "fuzz/FuzzInput.h"

// Fontconfig keeps its configuration until the fonts unit ends, which a fuzzing run never
// reaches.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
TButtonProducerHost* gHost = nullptr;

TImage* LoadPart(const WideString& path) {
  const size_t slash = path.rfind(u'\\');
  const WideString file = slash == WideString::npos ? path : path.substr(slash + 1);
  int32_t w = 0, h = 0;
  if (file == u"a.png") w = 100, h = 40;
  if (file == u"b.png") w = 64, h = 32;
  if (w == 0) return nullptr;
  TSysBitmap* b = CreateSysBitmap(w, h, pfA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row32(y)[x] = TFColorA{uint8_t(x), uint8_t(y), uint8_t(w), 255};
  return WrapBitmapHook(b, true, path);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzTarget();
  gHost = new TButtonProducerHost(LoadPart, nullptr, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  TButtonProducer* producer = gHost->GetProducer(u"theme");
  if (!producer->LoadSkin(m.get(), u"theme") || !producer->Loaded()) return 0;
  producer->TextColor();
  producer->Filtering();
  if (producer->SkinHeight() > 400) return 0;
  for (int32_t state = 0; state <= 3; ++state)
    for (int32_t width : {97, 1, 600}) {
      TOwned<TImage> face(producer->GetButtonImage(state, width, 30, -20, 10));
      if (face && face->Height() != producer->SkinHeight()) break;  // an error image
    }
  return 0;
}

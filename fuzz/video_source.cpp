// Any bytes as a show's video file through the video source over the installed wrapper library:
// the opening checks, frames copied into colour and grey frame images (repeats, steps, a jump
// back) and into a 24-bit bitmap. The first byte picks the name's extension.
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/Video/winVideoSource.h"
#include "fuzz/FuzzInput.h"
#include "tests/fixtures/MemoryFrameImage.h"

#include <cstdint>
#include <vector>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !FuzzInputTaken(size)) return 0;
  static const char16_t* const kNames[] = {u"qwe.avi", u"qwe.mkv", u"qwe.mp4", u"qwe.mpg",
                                           u"qwe.ts",  u"qwe.ogg", u"qwe.wav", u"qwe"};
  TOwned<TMemoryStream> stream = FuzzInputStream(data + 1, size - 1);
  TFrameSource* source = OpenVideoSource(stream.release(), true, kNames[data[0] % 8]);
  if (!source) return 0;
  const TFrameSourceInfo info = source->Info();
  // Pictures up to a megapixel are copied; larger ones only open.
  if (int64_t(info.FrameWidth) * info.FrameHeight <= (1 << 20)) {
    auto colour = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(info.FrameWidth, info.FrameHeight));
    auto grey = TRef<TMemoryFrameImage>::Adopt(new TMemoryFrameImage(info.FrameWidth, info.FrameHeight));
    grey->GreyForm = true;
    for (int32_t f : {0, 0, 1, 3, info.FrameCount - 1, 2})
      source->GetFrame(f, colour.Get()) && source->GetFrame(f, grey.Get());
    std::vector<uint8_t> pixels(size_t(info.FrameWidth) * size_t(info.FrameHeight) * 3);
    TScanLines rows;
    for (int32_t y = 0; y < info.FrameHeight; ++y) rows.push_back(pixels.data() + size_t(y) * size_t(info.FrameWidth) * 3);
    TOwned<TSysBitmap> bitmap(new TSysBitmap(SIZE{info.FrameWidth, info.FrameHeight}, rows, pfR8G8B8));
    source->GetFrame24(1, bitmap.get());
    source->GetFrame24(5, bitmap.get());
  }
  FreeObject(source);
  return 0;
}

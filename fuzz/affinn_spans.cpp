// Drawings with arbitrary frames, source rectangles, opacities, modes and gradients composited
// on small surfaces, from 24- and 32-bit sources and as boxes, over two frames.
#include "LvxLib2/GdiEngine/AffinnObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Builds one layer with one drawing from the input bytes and composites it twice. TReader hands
// out values from the front of the input, and the setup and both frames share its cursor. A value
// needing more bytes than remain comes back value-initialised without moving the cursor, so short
// inputs still run both frames.
struct TReader {
  const uint8_t* p;
  size_t n;
  template <class T>
  T Get() {
    T v{};
    if (n >= sizeof(T)) {
      std::memcpy(&v, p, sizeof(T));
      p += sizeof(T);
      n -= sizeof(T);
    }
    return v;
  }
  TFloatPoint Point() {
    const float x = Get<float>();
    return TFloatPoint{x, Get<float>()};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader r{data, size};
  const uint8_t flags = r.Get<uint8_t>();
  // The remainder plus one keeps sizes at 1 to 40 and never zero: byte 255 gives 1 + 15 = 16.
  const int32_t w = 1 + r.Get<uint8_t>() % 40, h = 1 + r.Get<uint8_t>() % 40;
  const int32_t sw = 1 + r.Get<uint8_t>() % 24, sh = 1 + r.Get<uint8_t>() % 24;
  const bool alpha = flags & 1, box = flags & 2, solid = flags & 4, smooth = flags & 8, edge = flags & 16;

  TOwned<TAffinnType> layer = MakeOwned<TAffinnType>(new TGdiEffSurface());
  TFastDIB* target = new TFastDIB();
  target->SetSize(w, h, 24);
  layer->Surface->AttachDIB(target);
  TOwned<TAffinn> d = MakeOwned<TAffinn>();
  if (box) {
    d->IsBox = true;
    d->SetHasAlpha(alpha);
  } else {
    TFastDIB* src = new TFastDIB();
    src->SetSize(sw, sh, alpha ? 32 : 24);
    for (int32_t line = 0; line < sh; ++line)
      for (int32_t i = 0; i < sw * (alpha ? 4 : 3); ++i) src->ScanLine(line)[i] = uint8_t(i * 31 + line * 7);
    d->SetSource(src);
    d->SetMode(smooth, edge);
    if (flags & 32) d->BuildEdgeStrips24(), d->BuildEdgeStrips32();
  }
  for (int frame = 0; frame < 2; ++frame) {
    RECT rect;
    rect.left = r.Get<int32_t>(), rect.top = r.Get<int32_t>(), rect.right = r.Get<int32_t>(), rect.bottom = r.Get<int32_t>();
    // The rectangle is read even when unused, so this flag doesn't shift the values after it.
    if (flags & 64) d->SetSourceRect(rect);
    d->SetOpacity(r.Get<float>());
    const TBGRAColour a = r.Get<TBGRAColour>(), b = r.Get<TBGRAColour>();
    d->SetGradient(a, b, r.Point());
    if (solid) d->SetSolidColour(r.Get<TBGRColour>());
    // Separate declarations fix the reading order; inside the call's argument list it would be
    // unspecified.
    const TFloatPoint o = r.Point(), u = r.Point(), v = r.Point();
    layer->AddDrawing(d.get(), o, u, v);
    layer->Composite();
    layer->NextFrame();
  }
  return 0;
}

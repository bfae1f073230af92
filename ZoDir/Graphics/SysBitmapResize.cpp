/*
 * Stretches a rectangle of one 32-bit bitmap into another with bilinear sampling, and works out
 * the size that fits a picture into a box. Taps runs once per axis for the destination pixels left
 * after clipping, and StretchBitmapRect32 then blends four source pixels per channel through Lerp.
 */
#include "ZoDir/Graphics/SysBitmapResize.h"

#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
struct TTaps {
  std::vector<int32_t> i0, i1, f;
};
// Mapping 5 destination pixels onto 3 source pixels gives g = i * 2 / 4, so i = 1 falls at 0.5:
// indices 0 and 1 with f = 32768. A range with from > to gives empty lists, so nothing is drawn.
TTaps Taps(int32_t from, int32_t to, int32_t destSize, int32_t sourceSize, int32_t sourceStart, int32_t last) {
  TTaps t;
  for (int32_t i = from; i <= to; ++i) {
    const double g = destSize <= 1 ? 0.0 : double(i) * double(sourceSize - 1) / double(destSize - 1);
    const int32_t x0 = std::clamp(int32_t(std::trunc(g)) + sourceStart, 0, last);
    t.i0.push_back(x0);
    t.i1.push_back(std::min(x0 + 1, last));
    t.f.push_back(int32_t(std::nearbyint((g - std::trunc(g)) * 65536.0 - 0.5)));
  }
  return t;
}
// Division rounds a falling step toward c0, where a shift would round away: 10 to 9 at f = 32768
// stays 10.
int32_t Lerp(int32_t c0, int32_t c1, int32_t f) { return c0 + int32_t(int64_t(c1 - c0) * f / 65536); }
}  // namespace

void StretchBitmapRect32(TSysBitmap* dest, TSysBitmap* source, const RECT& d, TColor32 transparent, const RECT& s) {
  LVX_ASSERT(BytesPerPixel(dest) == 4 && BytesPerPixel(source) == 4, "StretchBitmapRect32 - Invalid Pixel Format");
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || source->Width <= 0 || source->Height <= 0) return;
  const int32_t lastX = std::min<int32_t>(s.right, source->Width) - 1, lastY = std::min<int32_t>(s.bottom, source->Height) - 1;
  if (lastX < 0 || lastY < 0) return;
  // The scale uses the full dw, so clipping cuts the picture without rescaling it. With d.left =
  // -3 the taps start at 3, which lands on column 0.
  const TTaps tx = Taps(std::max(0, -d.left), std::min(dw - 1, dest->Width - d.left - 1), dw, sw, s.left, lastX);
  const TTaps ty = Taps(std::max(0, -d.top), std::min(dh - 1, dest->Height - d.top - 1), dh, sh, s.top, lastY);
  const int32_t x0 = std::max(0, -d.left), y0 = std::max(0, -d.top);
  for (size_t r = 0; r < ty.i0.size(); ++r) {
    const uint8_t* a = source->ScanLine(ty.i0[r]);
    const uint8_t* b = source->ScanLine(ty.i1[r]);
    uint32_t* out = reinterpret_cast<uint32_t*>(dest->ScanLine(int32_t(r) + y0 + d.top)) + d.left + x0;
    for (size_t c = 0; c < tx.i0.size(); ++c) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        const int32_t top = Lerp(a[4 * tx.i0[c] + k], a[4 * tx.i1[c] + k], tx.f[c]);
        const int32_t bottom = Lerp(b[4 * tx.i0[c] + k], b[4 * tx.i1[c] + k], tx.f[c]);
        v |= uint32_t(std::clamp(Lerp(top, bottom, ty.f[r]), 0, 255)) << (8 * k);
      }
      out[c] = (v >> 24) == 0 ? transparent : v;
    }
  }
}

SIZE FitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  if (width <= 0 || height <= 0) return SIZE{std::max(boxWidth, 1), std::max(boxHeight, 1)};
  const double sx = double(boxWidth) / width, sy = double(boxHeight) / height;
  // The smaller scale decides: 200 x 100 in a 50 x 50 box has sx 0.25 and sy 0.5, giving 50 x 25.
  if (sx >= sy)
    return SIZE{std::max<LONG>(1, std::min<LONG>(LONG(std::nearbyint(width * sy)), boxWidth)), std::max(boxHeight, 1)};
  return SIZE{std::max(boxWidth, 1), std::max<LONG>(1, std::min<LONG>(LONG(std::nearbyint(height * sx)), boxHeight))};
}

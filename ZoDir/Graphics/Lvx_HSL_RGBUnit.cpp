/*
 * Converts each pixel of a region to hue, saturation and lightness on a byte scale, adds the three
 * shifts and converts back through Channel, once per colour with the hue turned by a third of the
 * circle. It works in place, row by row, so a stop from the load callback leaves the rows done so
 * far changed.
 */
#include "ZoDir/Graphics/Lvx_HSL_RGBUnit.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"

#include <algorithm>
#include <cmath>

namespace {

// The hue circle is 255 long and a sixth of it is 42.5. The callers pass a hue of 0..255 moved by
// at most 85, so one turn up or down brings h into range.
double Channel(double m1, double m2, double h) {
  if (h > 255) h -= 255;
  if (h < 0) h += 255;
  if (h < 42.5) return m1 + (m2 - m1) * h * 6 / 255;
  if (h < 127.5) return m2;
  if (h < 170) return m1 + (m2 - m1) * (170 - h) * 6 / 255;
  return m1;
}

uint8_t ToByte(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

}  // namespace

void AdjustHSL(TSysBitmap* bitmap, const RECT& rect, TCommonObject* sender, int32_t hue, int32_t saturation,
               int32_t lightness) {
  if (!bitmap || (hue == 0 && saturation == 0 && lightness == 0) || bitmap->PixelFormat != pfA8R8G8B8) return;
  // 64 bits: the shifts of any 32-bit request stay defined.
  const int64_t dh = int64_t(hue) * 256 / 360, ds = int64_t(saturation) * 256 / 100, dl = int64_t(lightness) * 256 / 100;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    TFColorA* p = bitmap->Row32(y);
    for (int32_t x = rect.left; x < rect.right; ++x) {
      TFColorA& c = p[x];
      const double R = c.r, G = c.g, B = c.b;
      const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
      double H = 0, S = 0, L = (mx + mn) / 2;
      // A grey has no hue: H and S stay 0, and the divisions by d and mx + mn are avoided.
      if (mx != mn) {
        const double d = mx - mn;
        S = L < 128 ? d * 255 / (mx + mn) : d * 255 / (511 - mx - mn);
        if (R == mx) H = 42.5 * ((G - B) / d);
        else if (G == mx) H = 42.5 * ((B - R) / d + 2);
        else H = 42.5 * ((R - G) / d + 4);
        if (H < 0) H += 255;
        if (H > 255) H -= 255;
      }
      int64_t h = int64_t(std::nearbyint(H)) + dh;
      int64_t s = int64_t(std::nearbyint(S)) + ds;
      int64_t l = int64_t(std::nearbyint(L)) + dl;
      // One turn is enough for shifts from -360 to 360 degrees, which are -256 to 256 here.
      if (h < 0) h += 256;
      if (h >= 256) h -= 256;
      s = std::clamp<int64_t>(s, 0, 255);
      l = std::clamp<int64_t>(l, 0, 255);
      if (s == 0) {
        c.r = c.g = c.b = ToByte(double(l));
      } else {
        const double Ls = double(l), Ss = double(s);
        // m2 and m1 are the highest and lowest channel on a 0..1 scale. For l = 100 and s = 255,
        // m2 is 100 * 510 / 65025 = 0.784 and m1 is 0, so hue 0 gives red 200, green 0, blue 0.
        const double m2 = Ls >= 128 ? (Ss + Ls - Ss * Ls / 255) / 255 : Ls * (Ss + 255) / 65025;
        const double m1 = 2 * Ls / 255 - m2;
        c.r = ToByte(Channel(m1, m2, double(h) + 85.0) * 255);
        c.g = ToByte(Channel(m1, m2, double(h)) * 255);
        c.b = ToByte(Channel(m1, m2, double(h) - 85.0) * 255);
      }
    }
    if (!LoadCallback(sender)) break;
  }
}

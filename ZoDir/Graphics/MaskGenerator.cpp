/*
 * Draws soft-edged grey masks and bordered cut-outs of pictures, and converts the parameters of
 * both to and from a text name. The name functions come in pairs that must agree on the order and
 * number of fields. For a bordered picture, MakePictureWithBorder gets the cut from
 * GetBorderPictureRect, adds the border around it and names the result from the same parameters.
 * Sizes are tested in 64 bits before a bitmap is created.
 */
#include "ZoDir/Graphics/MaskGenerator.h"

#include "ZoDir/Graphics/DropShadow2.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Graphics/ovGeneratedNames.h"

#include <algorithm>
#include <cmath>

namespace {
bool StartsWith(const WideString& text, const char16_t* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && text.compare(0, n, prefix) == 0;
}

uint8_t Edge(double d, double r, double s) {
  if (s <= 0) return d < r ? 255 : 0;
  if (d < r - s) return 255;
  if (d > r) return 0;
  const double t = (s + d - r) / s;
  const double q = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  return uint8_t(std::clamp(255.0 - std::nearbyint(q * 255.0), 0.0, 255.0));
}

// A finite value to a 32-bit integer; false when it does not fit.
bool ToInt32(double v, int32_t& out) {
  // The range is tested before the cast, because converting a double that does not fit is
  // undefined; a fraction is cut off.
  if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  out = int32_t(v);
  return true;
}
}  // namespace

WideString PresetMaskName(const TPresetMaskParams& p) {
  // The order width, height, kind, softness, corner is the one ParsePresetMaskName reads by index,
  // so both must change together.
  return WideString(PresetMaskPrefix) + FormatNameInt(p.Width) + u":" + FormatNameInt(p.Height) + u":" +
         FormatNameInt(p.Kind) + u":" + FormatNameFloat(double(p.Softness), 16) + u":" +
         FormatNameFloat(double(p.CornerRadius), 16);
}

bool ParsePresetMaskName(const WideString& name, TPresetMaskParams& p) {
  // The reset comes first, so a refused name leaves the defaults and no half-read values.
  p = TPresetMaskParams{};
  if (!StartsWith(name, PresetMaskPrefix)) return false;
  const std::vector<WideString> f =
      SplitNameFields(name, std::char_traits<char16_t>::length(PresetMaskPrefix), 5, nullptr);
  // Kept in 64 bits until the checks have passed; narrowing first could turn a huge number into
  // one that fits.
  const int64_t w = NameIntOr0(f[0]), h = NameIntOr0(f[1]), kind = NameIntOr0(f[2]);
  const double soft = NameFloatOr0(f[3]), corner = NameFloatOr0(f[4]);
  if (!GeneratedSizeFits(w, h) || (kind != 0 && kind != 1) || !std::isfinite(soft) || !std::isfinite(corner) ||
      std::fabs(soft) > 1e6 || std::fabs(corner) > 1e6)
    return false;
  p.Width = int32_t(w);
  p.Height = int32_t(h);
  p.Kind = uint8_t(kind);
  p.Softness = float(soft);
  p.CornerRadius = float(corner);
  return true;
}

TImage* TMaskGenerator::MakePresetMask(const TPresetMaskParams& p) {
  if (!GeneratedSizeFits(p.Width, p.Height) || p.Kind > 1 || !std::isfinite(p.Softness) ||
      !std::isfinite(p.CornerRadius))
    return nullptr;
  const int32_t W = p.Width, H = p.Height;
  TSysBitmap* b = CreateSysBitmap(W, H, pfR8G8B8);
  // Centres are in pixel positions: for W = 200 the middle is 99.5, equally far from pixels 0 and
  // 199.
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double half = std::min(W / 2, H / 2);
  double s = 0, n = 0;
  if (p.Kind == 1) {
    s = half * p.Softness / 100.0;
  } else {
    // The corner radius n is in whole pixels and at most half the shorter side. A 200 x 100 mask
    // with corner 40 and softness 50 has half = 50, n = 20 and s = 11; the added 1 leaves a ramp
    // one pixel wide at softness 0.
    n = std::clamp(std::trunc(half * p.CornerRadius / 100.0), 0.0, half);
    s = n * p.Softness / 100.0 + 1;
  }
  // The bounds of the inner area, which is filled with 255. With n = 0 they are the picture's own
  // edges, so the whole mask is 255 and softness has no effect.
  const double x0 = n, x1 = W - n - 1, y0 = n, y1 = H - n - 1;
  bool stop = false;
  for (int32_t y = 0; y < H && !stop; ++y) {
    TFColor* row = b->Row24(y);
    for (int32_t x = 0; x < W; ++x) {
      uint8_t v;
      if (p.Kind == 1) {
        // Stretching the vertical distance by W / H turns the ellipse into a circle of radius cx,
        // so one distance serves both axes and the softness is measured in horizontal pixels.
        const double dy = (y - cy) * W / H;
        v = Edge(std::sqrt((x - cx) * (x - cx) + dy * dy), cx, s);
      } else {
        const bool outX = x < x0 || x > x1, outY = y < y0 || y > y1;
        if (outX && outY) {
          const double px = x < x0 ? x0 : x1, py = y < y0 ? y0 : y1;
          v = Edge(std::hypot(x - px, y - py), n, s);
        } else if (outY) {
          // Measured from the picture's centre, yet it gives the same ramp as the corners: k
          // pixels in from the edge, both have t = (s - k) / s, so sides and corners join without
          // a seam.
          v = Edge(std::fabs(y - cy), cy, s);
        } else if (outX) {
          v = Edge(std::fabs(x - cx), cx, s);
        } else {
          v = 255;
        }
      }
      row[x] = TFColor{v, v, v};
    }
    // Asked after each row. A stop ends the drawing, but the bitmap is still wrapped and returned
    // under the full name.
    if (OnAbort) OnAbort(stop);
  }
  return WrapBitmapHook(b, true, PresetMaskName(p));
}

WideString BorderPictureName(const TBorderParams& p) {
  WideString s = BorderPicturePrefix;
  auto f = [&s](double v) { s += FormatNameFloat(v, 6) + u":"; };
  auto i = [&s](int64_t v) { s += FormatNameInt(v) + u":"; };
  f(p.BorderWidth);
  i(p.Blue);
  i(p.Green);
  i(p.Red);
  i(p.Alpha);
  f(p.CropLeft);
  f(p.CropTop);
  f(p.CropRight);
  f(p.CropBottom);
  f(p.CropLeftByWidth);
  f(p.CropRightByWidth);
  f(p.Aspect);
  f(p.Zoom);
  f(p.HorzOffset);
  f(p.VertOffset);
  i(p.BorderOn);
  i(p.CropOn);
  i(p.AspectOn);
  // The file name goes last and without a closing ":", since ParseBorderPictureName takes it from
  // what remains after the 18 fields.
  return s + p.FileName;
}

bool ParseBorderPictureName(const WideString& name, TBorderParams& p) {
  p = TBorderParams{};
  if (!StartsWith(name, BorderPicturePrefix)) return false;
  WideString rest;
  const std::vector<WideString> f =
      SplitNameFields(name, std::char_traits<char16_t>::length(BorderPicturePrefix), 18, &rest);
  p.FileName = rest;
  // A bad field clears ok but does not end the reading: it keeps its default while the others are
  // still filled in. A blue of 300 leaves Blue at 255 and the result is false.
  bool ok = true;
  auto single = [&](size_t i, float& out) {
    const double v = NameFloatOr0(f[i]);
    // The limit lies just below the largest float, so the cast cannot leave float's range.
    if (!std::isfinite(v) || std::fabs(v) > 3.4e38) ok = false;
    else out = float(v);
  };
  auto byte = [&](size_t i, uint8_t& out) {
    const int64_t v = NameIntOr0(f[i]);
    if (v < 0 || v > 255) ok = false;
    else out = uint8_t(v);
  };
  single(0, p.BorderWidth);
  byte(1, p.Blue);
  byte(2, p.Green);
  byte(3, p.Red);
  byte(4, p.Alpha);
  single(5, p.CropLeft);
  single(6, p.CropTop);
  single(7, p.CropRight);
  single(8, p.CropBottom);
  single(9, p.CropLeftByWidth);
  single(10, p.CropRightByWidth);
  single(11, p.Aspect);
  single(12, p.Zoom);
  single(13, p.HorzOffset);
  single(14, p.VertOffset);
  p.BorderOn = NameIntOr0(f[15]) != 0;
  p.CropOn = NameIntOr0(f[16]) != 0;
  p.AspectOn = NameIntOr0(f[17]) != 0;
  return ok;
}

// FileName is not compared, so equal settings for two different files count as the same.
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) {
  return a.BorderOn == b.BorderOn && a.CropOn == b.CropOn && a.AspectOn == b.AspectOn &&
         a.BorderWidth == b.BorderWidth && a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red &&
         a.Alpha == b.Alpha && a.CropLeft == b.CropLeft && a.CropTop == b.CropTop && a.CropRight == b.CropRight &&
         a.CropBottom == b.CropBottom && a.CropLeftByWidth == b.CropLeftByWidth &&
         a.CropRightByWidth == b.CropRightByWidth && a.Aspect == b.Aspect && a.Zoom == b.Zoom &&
         a.HorzOffset == b.HorzOffset && a.VertOffset == b.VertOffset;
}

// Works in three steps: the largest centred rectangle of the wanted aspect, the crop inside it,
// then rounding and clipping to the picture. For a positive size the result is never empty,
// because a cut that vanishes or does not fit 32 bits falls back to the whole picture.
RECT GetBorderPictureRect(const TBorderParams& p, int32_t width, int32_t height) {
  const RECT whole{0, 0, width, height};
  if (width <= 0 || height <= 0) return whole;
  const double w = width, h = height;
  double left = 0, top = 0, right = w, bottom = h;
  if (p.AspectOn) {
    const double c = w / h;
    const double a = p.Aspect <= 0.001f ? c : double(p.Aspect);
    double cw = w, ch = h;
    // The side that would stick out is shortened. For 400 x 300 and aspect 1 the cut is 300 x 300;
    // zoom 50 makes it 150 x 150.
    if (a > c) ch = w / a;
    else cw = a * h;
    const double zoom = p.Zoom >= 0.001f && p.Zoom <= 100.0f ? double(p.Zoom) : 100.0;
    cw = cw * zoom / 100.0;
    ch = ch * zoom / 100.0;
    const double ho = p.HorzOffset >= -100.0f && p.HorzOffset <= 100.0f ? double(p.HorzOffset) : 0.0;
    const double vo = p.VertOffset >= -100.0f && p.VertOffset <= 100.0f ? double(p.VertOffset) : 0.0;
    // An offset is a percentage of the free margin on one side, so 100 moves the cut to the far
    // edge: with 150 of 400 used, left is 125 + 125 = 250 and right is 400.
    left = (w - cw) / 2 + (w - cw) / 2 * ho / 100.0;
    top = (h - ch) / 2 + (h - ch) / 2 * vo / 100.0;
    right = left + cw;
    bottom = top + ch;
  }
  double l, t, r, b;
  bool rounded = false;
  if (p.CropOn) {
    const double cw = right - left, ch = bottom - top;
    // Both values must be 0 or more for the crop by width; one negative value switches both sides
    // to CropLeft and CropRight, taken from the height. On 400 x 300, 10 percent is 40 pixels by
    // width but 30 by height.
    if (p.CropLeftByWidth >= 0 && p.CropRightByWidth >= 0) {
      l = std::trunc(left + cw * p.CropLeftByWidth / 100.0);
      t = std::trunc(top + ch * p.CropTop / 100.0);
      r = std::ceil(right - cw * p.CropRightByWidth / 100.0);
      b = std::ceil(bottom - ch * p.CropBottom / 100.0);
    } else {
      rounded = true;
      l = left + ch * p.CropLeft / 100.0;
      t = top + ch * p.CropTop / 100.0;
      r = right - ch * p.CropRight / 100.0;
      b = bottom - ch * p.CropBottom / 100.0;
    }
  } else {
    l = std::trunc(left);
    t = std::trunc(top);
    r = std::ceil(right);
    b = std::ceil(bottom);
  }
  if (rounded) {
    l = std::nearbyint(l);
    t = std::nearbyint(t);
    r = std::nearbyint(r);
    b = std::nearbyint(b);
  }
  RECT out;
  int32_t il, it, ir, ib;
  if (!ToInt32(l, il) || !ToInt32(t, it) || !ToInt32(r, ir) || !ToInt32(b, ib)) return whole;
  out = RECT{il, it, ir, ib};
  // Tested before clipping to catch crops that cross each other, and again afterwards for a cut
  // lying wholly outside the picture.
  if (IsRectEmpty(out)) return whole;
  out = RECT{std::max(il, 0), std::max(it, 0), std::min(ir, width), std::min(ib, height)};
  return IsRectEmpty(out) ? whole : out;
}

TImage* MakePictureWithBorder(TImage* picture, const TBorderParams& p) {
  if (!picture) return nullptr;
  auto* level = dynamic_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass()));
  if (!level) return nullptr;
  int32_t b = 0;
  // The border is measured on the full picture's height, not on the cut: 3.4 percent of 1000 rows
  // is 34 pixels on each side.
  if (p.BorderOn && !ToInt32(std::nearbyint(double(level->Height) * p.BorderWidth / 100.0), b)) return nullptr;
  if (b < 0) return nullptr;
  const RECT r = GetBorderPictureRect(p, level->Width, level->Height);
  const int64_t rw = int64_t(r.right) - r.left, rh = int64_t(r.bottom) - r.top;
  const int64_t W = rw + 2 * int64_t(b), H = rh + 2 * int64_t(b);
  if (!GeneratedSizeFits(W, H)) return nullptr;
  TSysBitmap* out = CreateSysBitmap(int32_t(W), int32_t(H), pfA8R8G8B8);
  out->OnProgress = level->OnProgress;
  const TColor32 colour = TColor32(p.Alpha) << 24 | TColor32(p.Red) << 16 | TColor32(p.Green) << 8 | p.Blue;
  const int32_t iw = int32_t(W), ih = int32_t(H);
  if (b > 0) {
    // Top and bottom strips take the full width and the side strips only the rows between them, so
    // no pixel is filled twice and the cut fits exactly into the gap.
    out->FillRect(RECT{0, 0, iw, b}, colour);
    out->FillRect(RECT{0, ih - b, iw, ih}, colour);
    out->FillRect(RECT{0, b, b, ih - b}, colour);
    out->FillRect(RECT{iw - b, b, iw, ih - b}, colour);
  }
  out->CopyRect(RECT{b, b, b + int32_t(rw), b + int32_t(rh)}, level, POINT{r.left, r.top});
  return WrapBitmapHook(out, true, BorderPictureName(p));
}

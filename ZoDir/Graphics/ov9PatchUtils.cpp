/*
 * Copies a picture into a 32-bit bitmap of its own with four margins, then draws it into a
 * rectangle as a 3 x 3 grid of cells. SetNinePatchRect makes the copy and notes whether the centre
 * has one colour; DrawNinePatch uses that note to fill or skip the centre instead of scaling it.
 * Source and destination grids come from the same margins, and each cell is clipped to the target
 * before it is copied or interpolated. The patch owns its picture, which ClearNinePatch frees.
 */
#include "ZoDir/Graphics/ov9PatchUtils.h"

#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
TColor32 Pack(const TFColorA& c) {
  return TColor32(c.a) << 24 | TColor32(c.r) << 16 | TColor32(c.g) << 8 | c.b;
}
TFColorA* Row(TDirectBitmap* b, int32_t y) { return reinterpret_cast<TFColorA*>(b->Row(y)); }

// Column (or row) edges of a rectangle cut by two margins.
void Edges(int32_t lo, int32_t hi, int32_t m0, int32_t m1, int32_t out[4]) {
  out[0] = lo;
  out[1] = lo + m0;
  out[2] = hi - m1;
  out[3] = hi;
}

// For each destination pixel, the two source positions to mix and the weight of the second in
// 65536ths.
struct TAxis {
  std::vector<int32_t> i0, i1, f;
};
// Endpoint-aligned positions for destination offsets [from, to) of a cell dest wide, over source
// [s0, s0 + sw) of a picture limit wide.
TAxis MakeAxis(int32_t from, int32_t to, int32_t dw, int32_t s0, int32_t sw, int32_t limit) {
  TAxis a;
  for (int32_t i = from; i < to; ++i) {
    // The first and last destination pixels land exactly on the first and last source pixels: with
    // sw 3 and dw 5, offsets 0 to 4 give g 0, 0.5, 1, 1.5 and 2. A cell one pixel wide takes the
    // first source pixel, which also avoids a division by zero.
    const double g = dw <= 1 ? 0.0 : double(i) * double(sw - 1) / double(dw - 1);
    const int32_t x0 = std::clamp(int32_t(std::trunc(g)) + s0, 0, limit - 1);
    a.i0.push_back(x0);
    a.i1.push_back(std::min(x0 + 1, limit - 1));
    // With the half taken off, a fraction of 0 still rounds to 0 and the weight never reaches
    // 65536. At the last pixel of a cell the weight is 0, so an i1 past the cell adds nothing.
    a.f.push_back(int32_t(std::nearbyint((g - std::trunc(g)) * 65536.0 - 0.5)));
  }
  return a;
}
int32_t Lerp(int32_t c0, int32_t c1, int32_t f) { return c0 + int32_t(int64_t(c1 - c0) * f / 65536); }
}  // namespace

void ClearNinePatch(NinePatch& p) {
  FreeObject(p.Picture);
  p = NinePatch{};
}

void SetNinePatchBitmap(NinePatch& p, TBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!bitmap) {
    ClearNinePatch(p);
    return;
  }
  SetNinePatchRect(p, bitmap, RECT{0, 0, bitmap->Width, bitmap->Height}, left, top, right, bottom);
}

bool SetNinePatchRect(NinePatch& p, TBitmap* bitmap, const RECT& source, int32_t left, int32_t top, int32_t right,
                      int32_t bottom) {
  ClearNinePatch(p);
  if (!bitmap) return false;
  const int32_t w = std::max<int32_t>(0, source.right - source.left), h = std::max<int32_t>(0, source.bottom - source.top);
  p.Picture = new TDirectBitmap(w, h, pfA8R8G8B8);
  p.Picture->CopyRect(RECT{0, 0, w, h}, bitmap, POINT{source.left, source.top});
  p.Patch = RECT{0, 0, w, h};
  p.Left = std::max(left, 0);
  p.Top = std::max(top, 0);
  p.Right = std::max(right, 0);
  p.Bottom = std::max(bottom, 0);
  // The centre cell, read only where it lies inside the picture.
  const int32_t x0 = std::min(p.Left, w), x1 = std::max(x0, w - p.Right), y0 = std::min(p.Top, h),
                y1 = std::max(y0, h - p.Bottom);
  // False here does not mean failure: the picture and margins are set and can be drawn, only
  // without the one-colour flag. With w 10, Left 3 and Right 12, x1 is max(3, -2) = 3 and the
  // centre is empty.
  if (x0 >= x1 || y0 >= y1) return false;
  const TColor32 first = Pack(Row(p.Picture, y0)[x0]);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      if (Pack(Row(p.Picture, y)[x]) != first) return false;
  p.Flags |= 1;
  return true;
}

void DrawNinePatch(TDirectBitmap* target, const RECT& d, const NinePatch& p) {
  LVX_ASSERT(target->PixelFormat == pfA8R8G8B8, "DrawNinePatch - Invalid Pixel Format");
  if (!p.Picture) return;
  LVX_ASSERT(p.Picture->PixelFormat == pfA8R8G8B8, "DrawNinePatch - Invalid Pixel Format");
  const RECT clip{0, 0, target->Width, target->Height};
  const RECT vis{std::max(d.left, clip.left), std::max(d.top, clip.top), std::min(d.right, clip.right),
                 std::min(d.bottom, clip.bottom)};
  if (IsRectEmpty(vis)) return;
  int32_t dx[4], dy[4], sx[4], sy[4];
  // Margins have the same size in both grids, so corners match one to one. In a destination 10
  // wide with margins of 6 and 6 the edges are 0, 6, 4, 10: the middle column is -2 wide and is
  // skipped.
  Edges(d.left, d.right, p.Left, p.Right, dx);
  Edges(d.top, d.bottom, p.Top, p.Bottom, dy);
  Edges(p.Patch.left, p.Patch.right, p.Left, p.Right, sx);
  Edges(p.Patch.top, p.Patch.bottom, p.Top, p.Bottom, sy);
  const int32_t pw = p.Picture->Width, ph = p.Picture->Height;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t dw = dx[j + 1] - dx[j], dh = dy[i + 1] - dy[i], sw = sx[j + 1] - sx[j], sh = sy[i + 1] - sy[i];
      if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) continue;
      const int32_t cl = std::max(dx[j], vis.left), cr = std::min(dx[j + 1], vis.right);
      const int32_t ct = std::max(dy[i], vis.top), cb = std::min(dy[i + 1], vis.bottom);
      if (cl >= cr || ct >= cb) continue;
      if (i == 1 && j == 1 && (p.Flags & 1)) {
        const TColor32 c = Pack(Row(p.Picture, std::clamp(sy[1], 0, ph - 1))[std::clamp(sx[1], 0, pw - 1)]);
        // A fully clear colour changes nothing and an opaque one can simply overwrite, so only the
        // values between need blending pixel by pixel.
        if ((c >> 24) == 0) continue;
        if ((c >> 24) == 255) {
          target->FillRect(RECT{cl, ct, cr, cb}, c);
          continue;
        }
        for (int32_t y = ct; y < cb; ++y)
          for (int32_t x = cl; x < cr; ++x) BlendPixel(Row(target, y)[x], c);
        continue;
      }
      if (dw == sw && dh == sh) {
        for (int32_t y = ct; y < cb; ++y) {
          // Margins larger than the picture put cell edges outside it, so each source position is
          // checked before it is read.
          const int32_t syy = sy[i] + (y - dy[i]);
          if (syy < 0 || syy >= ph) continue;
          for (int32_t x = cl; x < cr; ++x) {
            const int32_t sxx = sx[j] + (x - dx[j]);
            if (sxx < 0 || sxx >= pw) continue;
            BlendPixel(Row(target, y)[x], Pack(Row(p.Picture, syy)[sxx]));
          }
        }
        continue;
      }
      // Offsets count from the edge of the unclipped cell, so a partly hidden cell shows the same
      // pixels as it would in full.
      const TAxis ax = MakeAxis(cl - dx[j], cr - dx[j], dw, sx[j], sw, pw);
      const TAxis ay = MakeAxis(ct - dy[i], cb - dy[i], dh, sy[i], sh, ph);
      for (size_t yi = 0; yi < ay.i0.size(); ++yi) {
        const TFColorA* r0 = Row(p.Picture, ay.i0[yi]);
        const TFColorA* r1 = Row(p.Picture, ay.i1[yi]);
        TFColorA* out = Row(target, ct + int32_t(yi)) + cl;
        for (size_t xi = 0; xi < ax.i0.size(); ++xi) {
          const uint8_t* a0 = &r0[ax.i0[xi]].b;
          const uint8_t* a1 = &r0[ax.i1[xi]].b;
          const uint8_t* b0 = &r1[ax.i0[xi]].b;
          const uint8_t* b1 = &r1[ax.i1[xi]].b;
          uint8_t c[4];
          for (int k = 0; k < 4; ++k) {
            const int32_t top = Lerp(a0[k], a1[k], ax.f[xi]), bottom = Lerp(b0[k], b1[k], ax.f[xi]);
            c[k] = uint8_t(std::clamp(Lerp(top, bottom, ay.f[yi]), 0, 255));
          }
          BlendPixel(out[xi], TColor32(c[3]) << 24 | TColor32(c[2]) << 16 | TColor32(c[1]) << 8 | c[0]);
        }
      }
    }
}

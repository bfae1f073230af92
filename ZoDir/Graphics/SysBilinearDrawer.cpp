/*
 * Samples a 24-bit or 32-bit picture into a 24-bit target with bilinear filtering. SetupRenderers
 * picks a RenderCell instance per cell kind from the source's pixel format; RenderCell then steps
 * through a cell in fixed point, and WeightsOf, Mix and Put turn each sample into a written pixel.
 * Inner cells are read without bounds tests, so they depend on the inner rectangle set here.
 */
#include "ZoDir/Graphics/SysBilinearDrawer.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxExceptions.h"

namespace {

struct TWeights {
  uint32_t TL, TR, BL, BR;
};
// Exact weights of a 16.16 sample's fractions; they sum to 65536.
inline TWeights WeightsOf(uint32_t sx, uint32_t sy) {
  const uint32_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
  // br is rounded down and TL takes the remainder, which keeps the sum exact: fx = 0x4000 and fy =
  // 0x8000 give br = 8192, tr = 8192, bl = 24576 and TL = 24576.
  const uint32_t br = (fx * fy) >> 16, tr = fx - br, bl = fy - br;
  return TWeights{65536 - tr - fy, tr, bl, br};
}

inline uint32_t Mix(const TWeights& w, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  // Four equal bytes come back unchanged, and the largest sum, 255 * 65536, fits in 32 bits.
  return (tl * w.TL + tr * w.TR + bl * w.BL + br * w.BR) >> 16;
}

// Writes the sample into the target pixel: a 24-bit source replaces it, a 32-bit one blends.
template <int Bpp>
inline void Put(uint8_t* out, const TWeights& w, const uint8_t* a0, const uint8_t* a1, const uint8_t* b0,
                const uint8_t* b1) {
  if constexpr (Bpp == 3) {
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(Mix(w, a0[k], a1[k], b0[k], b1[k]));
  } else {
    const uint32_t alpha = Mix(w, a0[3], a1[3], b0[3], b1[3]);
    if (alpha == 0) return;
    for (int k = 0; k < 3; ++k) {
      const int32_t s = int32_t(Mix(w, a0[k], a1[k], b0[k], b1[k]));
      // The blend below divides by 256, so s = 200 over d = 0 at alpha 255 would give 199; full
      // alpha therefore stores s itself.
      if (alpha == 255) {
        out[k] = uint8_t(s);
      } else {
        const int32_t d = out[k];
        out[k] = uint8_t(d + (((s - d) * int32_t(alpha)) >> 8));
      }
    }
  }
}

// Samples every pixel of the cell: the start of each row advances by the row step, each pixel by
// the column step. Guarded sampling skips samples whose nearest pixel lies outside the source
// and clamps the neighbours to it.
template <int Bpp, bool Guarded>
void RenderCell(TAffineDrawer* drawer, const TAffineCell& cell, TSysBitmap* target) {
  TSysBitmap* source = static_cast<TImageDrawer*>(drawer)->Source();
  uint8_t* const* rows = source->ScanLines().data();
  const int32_t width = source->Width, height = source->Height;
  const TFixedPoint cs = drawer->ColumnStep(), rs = drawer->RowStep();
  // Unsigned, because the step past the last pixel may wrap, which is undefined for signed
  // integers.
  uint32_t rowX = uint32_t(cell.FixedSample.x), rowY = uint32_t(cell.FixedSample.y);
  for (int32_t y = cell.Rect.top; y < cell.Rect.bottom; ++y, rowX += uint32_t(rs.x), rowY += uint32_t(rs.y)) {
    uint8_t* out = target->ScanLine(y) + 3 * cell.Rect.left;
    uint32_t sx = rowX, sy = rowY;
    for (int32_t x = cell.Rect.left; x < cell.Rect.right; ++x, out += 3, sx += uint32_t(cs.x), sy += uint32_t(cs.y)) {
      int32_t x0 = int32_t(sx) >> 16, y0 = int32_t(sy) >> 16, x1 = x0 + 1, y1 = y0 + 1;
      if constexpr (Guarded) {
        // The unsigned compare also rejects negatives. At width 10, a sample at 9.25 is drawn with
        // x1 clamped to 9, one at 9.5 rounds to 10 and is skipped, and one at -0.5 rounds to 0 and
        // reads column 0 twice.
        const int32_t nx = int32_t(sx + 0x8000) >> 16, ny = int32_t(sy + 0x8000) >> 16;
        if (uint32_t(nx) >= uint32_t(width) || uint32_t(ny) >= uint32_t(height)) continue;
        if (x0 < 0) x0 = x1 = 0;
        else if (x1 >= width) x1 = width - 1;
        if (y0 < 0) y0 = y1 = 0;
        else if (y1 >= height) y1 = height - 1;
      }
      const uint8_t* top = rows[y0];
      const uint8_t* bottom = rows[y1];
      Put<Bpp>(out, WeightsOf(sx, sy), top + Bpp * x0, top + Bpp * x1, bottom + Bpp * x0, bottom + Bpp * x1);
    }
  }
}

}  // namespace

bool TBilinearDrawer::SetupRenderers() {
  FSourceRect = RECT{0, 0, FWidth, FHeight};
  if (FSource == nullptr || FWidth <= 0 || FHeight <= 0) return false;
  // One column and one row short, since a sample also reads x0 + 1 and y0 + 1.
  FInnerRect = RECT{0, 0, FWidth - 1, FHeight - 1};
  if (FSource->PixelFormat == pfR8G8B8) {
    FOpaqueRect = FInnerRect;
    FRenderers[ckEdgeCell - 1] = RenderCell<3, true>;
    FRenderers[ckInnerCell - 1] = RenderCell<3, false>;
    FRenderers[ckOpaqueInnerCell - 1] = RenderCell<3, false>;
    return true;
  }
  if (FSource->PixelFormat == pfA8R8G8B8) {
    FOpaqueRect = RECT{0, 0, 0, 0};
    FRenderers[ckEdgeCell - 1] = RenderCell<4, true>;
    FRenderers[ckInnerCell - 1] = RenderCell<4, false>;
    FRenderers[ckOpaqueInnerCell - 1] = RenderCell<4, false>;
    return true;
  }
  LVX_ASSERT_FAIL("Unsupported PixelFormat");
}

/*
 * Makes a preview bitmap in two steps: it picks a reduced level of the picture close to the box,
 * then scales that level to the final size. Starting from a smaller level leaves the final scaling
 * less to shrink. The result has 24 bits, or 32 when the picture has alpha and the caller did not
 * force 24.
 */
#include "ZoDir/Win32/winImageUtils.h"

#include "ZoDir/Graphics/SysBilinearDrawer.h"
#include "ZoDir/Graphics/SysBitmapResize.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>

namespace {
// The widest side whose samples the affine drawer holds in 16.16.
constexpr int32_t MaxDrawableSide = 32767;
}  // namespace

// For 4000 x 3000 in a 500 x 500 box the halvings give 2000 x 1500, 1000 x 750 and 500 x 375; the
// last is no longer larger than the box, so level 2 (1000 x 750) is taken.
int32_t FittedDibLevel(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  int32_t w = width, h = height, halvings = 0;
  while (boxWidth < w && boxHeight < h) {
    // Rounding up keeps a side from ever becoming 0.
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++halvings;
  }
  int32_t level = std::max(halvings - 1, 0);
  w = width;
  h = height;
  for (int32_t i = 0; i < level; ++i) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  // A 100000 x 100 strip in a 200 x 200 box starts at level 0 and goes on to level 2, 25000 x 25.
  while (w > MaxDrawableSide || h > MaxDrawableSide) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
  }
  return level;
}

TFastDIB* CreateFittedDib(TImage* image, int32_t boxWidth, int32_t boxHeight, COLORREF background, bool noEnlarging,
                          bool force24) {
  LVX_ASSERT(boxWidth >= 1 && boxHeight >= 1, "CreateFittedDib - Invalid box size");
  if (image == nullptr) return nullptr;
  const bool alpha = image->Params.PixelFormat != nullptr && image->Params.PixelFormat->HasAlpha;
  TCommonPixelFormat* format = alpha ? pfA8R8G8B8 : pfR8G8B8;
  const int32_t index = FittedDibLevel(image->Width(), image->Height(), boxWidth, boxHeight);
  // The cast also turns a bitmap of another class into null, which is answered with a null result.
  auto* level = dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(index, format, TSysBitmap::StaticClass()));
  if (level == nullptr || level->Width <= 0 || level->Height <= 0) return nullptr;

  SIZE size = FitSizeInBox(level->Width, level->Height, boxWidth, boxHeight);
  // Compared with the level's size, not with the full picture's.
  if (noEnlarging && (size.cx > level->Width || size.cy > level->Height)) size = SIZE{level->Width, level->Height};

  // Owned here until the release at the end, so an exception while drawing frees the DIB.
  TOwned<TFastDIB> dib = MakeOwned<TFastDIB>();
  const TColor32 colour = SwapRB(background);
  if (force24 || !alpha) {
    dib->SetSize(size.cx, size.cy, 24);
    TOwned<TDibBitmap> view(WrapFastDIB(dib.get(), false));
    // Only a picture with alpha lets the background show through, so an opaque one needs no fill.
    if (alpha) view->FillRect(RECT{0, 0, size.cx, size.cy}, ReplaceAlpha(255, colour));
    TOwned<TBilinearDrawer> drawer = MakeOwned<TBilinearDrawer>(8, 8);
    drawer->SetSource(level, false);
    // The two vectors are the steps in the target per source pixel: a level 1000 wide drawn 500
    // wide gives 0.5.
    drawer->Prepare(RECT{0, 0, size.cx, size.cy}, TFloatPoint{0, 0},
                    TFloatPoint{float(double(size.cx) / level->Width), 0},
                    TFloatPoint{0, float(double(size.cy) / level->Height)});
    drawer->Draw(view.get());
  } else {
    dib->SetSize(size.cx, size.cy, 32);
    TOwned<TDibBitmap> view(WrapFastDIB(dib.get(), false));
    StretchBitmapRect32(view.get(), level, RECT{0, 0, size.cx, size.cy}, ReplaceAlpha(0, colour),
                        RECT{0, 0, level->Width, level->Height});
  }
  return dib.release();
}

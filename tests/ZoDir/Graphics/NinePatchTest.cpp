#include "ZoDir/Graphics/ov9PatchUtils.h"

#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

namespace {
TDirectBitmap* Skin(uint8_t centreAlpha) {
  auto* b = new TDirectBitmap(6, 6, pfA8R8G8B8);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool centre = x >= 2 && x < 4 && y >= 2 && y < 4;
      reinterpret_cast<TFColorA*>(b->Row(y))[x] =
          centre ? TFColorA{0, 0, 255, centreAlpha} : TFColorA{uint8_t(x * 40), uint8_t(y * 40), 0, 255};
    }
  return b;
}
TFColorA At(TDirectBitmap* b, int x, int y) { return reinterpret_cast<TFColorA*>(b->Row(y))[x]; }
}  // namespace

TEST(NinePatch, DrawsCellsAndKeepsCorners) {
  TOwned<TDirectBitmap> skin(Skin(255));
  NinePatch p;
  EXPECT_TRUE(SetNinePatchRect(p, skin.get(), RECT{0, 0, 6, 6}, 2, 2, 2, 2));
  // The picture's own size copies every cell.
  TOwned<TDirectBitmap> same(new TDirectBitmap(6, 6, pfA8R8G8B8));
  DrawNinePatch(same.get(), RECT{0, 0, 6, 6}, p);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(At(same.get(), x, y), At(skin.get(), x, y)) << x << "," << y;
  // Larger: corners keep their size, the centre is filled with its colour.
  TOwned<TDirectBitmap> big(new TDirectBitmap(20, 10, pfA8R8G8B8));
  DrawNinePatch(big.get(), RECT{0, 0, 20, 10}, p);
  EXPECT_EQ(At(big.get(), 19, 9), At(skin.get(), 5, 5));
  EXPECT_EQ(At(big.get(), 1, 0), At(skin.get(), 1, 0));
  EXPECT_EQ(At(big.get(), 10, 5), (TFColorA{0, 0, 255, 255}));
  // Clipped drawing stays inside the target.
  DrawNinePatch(big.get(), RECT{-30, -5, 50, 40}, p);
  ClearNinePatch(p);
  DrawNinePatch(big.get(), RECT{0, 0, 20, 10}, p);  // nothing
}

TEST(NinePatch, TransparentCentreAndNegativeMargins) {
  TOwned<TDirectBitmap> skin(Skin(0));
  NinePatch p;
  SetNinePatchBitmap(p, skin.get(), 2, 2, 2, 2);
  TOwned<TDirectBitmap> t(new TDirectBitmap(12, 12, pfA8R8G8B8));
  t->FillRect(RECT{0, 0, 12, 12}, 0xFF123456u);
  DrawNinePatch(t.get(), RECT{0, 0, 12, 12}, p);
  EXPECT_EQ(At(t.get(), 6, 6), (TFColorA{0x56, 0x34, 0x12, 0xFF}));
  // Negative margins count as 0: the uniform test reads only inside the picture.
  EXPECT_FALSE(SetNinePatchRect(p, skin.get(), RECT{0, 0, 6, 6}, -100, -5, -7, -1000000));
  EXPECT_EQ(p.Left, 0);
  // Margins larger than the destination: empty middles, corners still drawn.
  SetNinePatchBitmap(p, skin.get(), 2, 2, 2, 2);
  TOwned<TDirectBitmap> small(new TDirectBitmap(3, 3, pfA8R8G8B8));
  DrawNinePatch(small.get(), RECT{0, 0, 3, 3}, p);
  ClearNinePatch(p);
}

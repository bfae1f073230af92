/*
 * Derives mask, grey and sepia pictures from a tiny photo and checks the pixels of level 0. Each
 * Make function takes an image and a name and returns a new image that the test owns, and a
 * derived picture can itself be a source.
 */
#include "ZoDir/Graphics/SysBitmapUtils.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

namespace {
// The pixels are set in 32 bits first; another format gets a converted copy and the first bitmap
// is freed. The image owns the bitmap that is left.
TOwned<TImage> Photo(TCommonPixelFormat* format) {
  TSysBitmap* b = CreateSysBitmap(3, 2, pfA8R8G8B8);
  b->Row32(0)[0] = TFColorA{10, 200, 30, 255};
  b->Row32(0)[1] = TFColorA{90, 20, 40, 255};
  b->Row32(1)[2] = TFColorA{0, 0, 0, 255};
  b->Row32(0)[2] = b->Row32(1)[0] = b->Row32(1)[1] = TFColorA{255, 255, 255, 255};
  TSysBitmap* f = b;
  if (format != pfA8R8G8B8) {
    f = CreateSysBitmap(3, 2, format);
    f->CopyRect(RECT{0, 0, 3, 2}, b, POINT{0, 0});
    FreeObject(b);
  }
  return TOwned<TImage>(WrapBitmapHook(f, true, u"photo.jpg"));
}
TSysBitmap* Level(TImage* i) {
  // The bitmap belongs to the image's store, so it must not be freed or used after the image.
  return dynamic_cast<TSysBitmap*>(i->Store()->GetLevelBitmap(0, nullptr, TSysBitmap::StaticClass()));
}
}  // namespace

TEST(DerivedPictures, MaskOfOpaquePhotoTakesBrightestChannel) {
  for (TCommonPixelFormat* f : {pfR8G8B8, pfA8R8G8B8, pfB5G6R5, pfB5G5R5X1}) {
    auto photo = Photo(f);
    TOwned<TImage> mask(MakeMaskImage(photo.get(), u"Mask: photo.jpg"));
    ASSERT_TRUE(mask) << f->Name;
    EXPECT_EQ(mask->Params.Name, u"Mask: photo.jpg");
    TSysBitmap* m = Level(mask.get());
    ASSERT_EQ(m->PixelFormat, pfA8R8G8B8);
    // Exact values hold only with 8 bits per channel: 200 is the green of the first pixel, 90 the
    // blue of the second. The 16-bit formats lose low bits, hence the looser limits below.
    if (f == pfR8G8B8 || f == pfA8R8G8B8) {
      EXPECT_EQ(m->Row32(0)[0].a, 200);
      EXPECT_EQ(m->Row32(0)[1].a, 90);
    }
    EXPECT_LE(m->Row32(1)[2].a, 1);
    EXPECT_GT(m->Row32(1)[1].a, 240);
  }
}

TEST(DerivedPictures, GreyOfSepiaIsServed) {
  auto photo = Photo(pfR8G8B8);
  TOwned<TImage> sepia(MakeSepiaImage(photo.get(), u"Sepia: photo.jpg"));
  ASSERT_TRUE(sepia);
  TOwned<TImage> grey(MakeGrayImage(sepia.get(), u"Gray: Sepia: photo.jpg"));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->Params.Name, u"Gray: Sepia: photo.jpg");
  const TFColorA p = Level(grey.get())->Row32(0)[0];
  EXPECT_EQ(p.b, p.g);
  EXPECT_EQ(p.g, p.r);
  EXPECT_EQ(MakeGrayImage(nullptr, u"Gray: x"), nullptr);
}

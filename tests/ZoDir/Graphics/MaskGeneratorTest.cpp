/*
 * Checks mask generation and bordered pictures through pixel values, rectangles and image names.
 * The mask tests build preset masks and read single grey bytes back, then send parameters through
 * a name and its parser. The border tests first check the crop arithmetic alone, then frame a
 * picture whose pixels encode their own coordinates, so a shifted copy shows at once. Names must
 * survive the round trip, because the parameters are recovered from the image name alone.
 */
#include "ZoDir/Graphics/MaskGenerator.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

namespace {
int Grey(TImage* image, int x, int y) {
  auto* b = dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(0, nullptr, TSysBitmap::StaticClass()));
  return b->ScanLine(y)[x * BytesPerPixel(b)];
}
TOwned<TImage> Picture(int w, int h) {
  TSysBitmap* b = CreateSysBitmap(w, h, pfA8R8G8B8);
  // Blue holds x and green holds y, both modulo 256, so column 300 reads as 44.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Row32(y)[x] = TFColorA{uint8_t(x), uint8_t(y), 0, 255};
  return TOwned<TImage>(WrapBitmapHook(b, true, u"p.png"));
}
}  // namespace

TEST(PresetMask, EllipseAndRoundedRectangle) {
  TMaskGenerator* g = new TMaskGenerator();
  TOwned<TImage> e(g->MakePresetMask(TPresetMaskParams{1, 0, 0, 201, 101}));
  ASSERT_TRUE(e);
  // Row 50 is the middle of the 101 rows, where the ellipse is widest: the outline falls between
  // columns 0 and 1.
  EXPECT_EQ(Grey(e.get(), 0, 50), 0);
  EXPECT_EQ(Grey(e.get(), 1, 50), 255);
  // Softness is 100 here, yet with the third parameter 0 the mask must stay solid white.
  TOwned<TImage> plain(g->MakePresetMask(TPresetMaskParams{0, 100, 0, 30, 20}));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(Grey(plain.get(), x, y), 255);
  TOwned<TImage> soft(g->MakePresetMask(TPresetMaskParams{0, 100, 100, 100, 50}));
  // Columns 25 to 74 lie at least 25 pixels, half the height, from either side, so the value is
  // constant along the row.
  for (int x = 25; x <= 74; ++x) ASSERT_EQ(Grey(soft.get(), x, 24), 252) << x;
  EXPECT_EQ(soft->Params.Name, u"PresetedMask: 100:50:0:100:100");
  FreeObject(g);
}

TEST(PresetMask, Names) {
  TPresetMaskParams p{1, 12.5f, 30, 640, 480};
  TPresetMaskParams back;
  ASSERT_TRUE(ParsePresetMaskName(PresetMaskName(p), back));
  EXPECT_EQ(back.Kind, 1);
  EXPECT_EQ(back.Softness, 12.5f);
  EXPECT_EQ(back.Width, 640);
  // Refused in turn: an unknown kind, a width too large, a negative width, two non-finite numbers,
  // a picture of 100 million pixels and a cut-off prefix.
  for (const char16_t* bad : {u"PresetedMask: 100:100:2:0:0", u"PresetedMask: 16385:10:0:0:0",
                              u"PresetedMask: -1:10:0:0:0", u"PresetedMask: 10:10:0:nan:0",
                              u"PresetedMask: 10:10:0:0:inf", u"PresetedMask: 10000:10000:0:0:0", u"Presete"})
    EXPECT_FALSE(ParsePresetMaskName(bad, back));
}

TEST(BorderPicture, Rectangles) {
  struct TCase {
    float aspect, zoom, hoff;
    RECT want;
  };
  // Aspect 1 on 400x300 gives a centred 300x300 square, left (400-300)/2 = 50. Zoom 50 halves it
  // to 150, left 125, and HorzOffset 100 uses up the remaining 125 pixels to reach the right edge.
  for (const TCase& c : {TCase{1, 100, 0, {50, 0, 350, 300}}, TCase{1, 50, 0, {125, 75, 275, 225}},
                         TCase{1, 50, 100, {250, 75, 400, 225}}, TCase{1, 500, 0, {50, 0, 350, 300}},
                         TCase{0, 100, 0, {0, 0, 400, 300}}}) {
    TBorderParams p;
    p.AspectOn = true;
    p.Aspect = c.aspect;
    p.Zoom = c.zoom;
    p.HorzOffset = c.hoff;
    EXPECT_EQ(GetBorderPictureRect(p, 400, 300), c.want) << c.zoom;
  }
  TBorderParams crop;
  crop.CropOn = true;
  crop.CropLeftByWidth = 60;
  crop.CropRightByWidth = 60;  // leaves nothing: the whole picture
  EXPECT_EQ(GetBorderPictureRect(crop, 400, 300), (RECT{0, 0, 400, 300}));
  // A negative CropLeftByWidth switches the right side to the by-height values too:
  // CropRightByWidth is still 60, yet the right edge stays at 400.
  crop.CropLeftByWidth = -1;
  crop.CropLeft = 10;  // by height: 30 pixels
  EXPECT_EQ(GetBorderPictureRect(crop, 400, 300), (RECT{30, 0, 400, 300}));
}

TEST(BorderPicture, FramedPictureAndNames) {
  auto pic = Picture(400, 300);
  TBorderParams p;
  p.BorderOn = true;
  p.BorderWidth = 10;
  p.Red = 200;
  p.Green = p.Blue = 0;
  // The colons in the file name check that the parser takes the rest of the text as the name
  // instead of splitting it.
  p.FileName = u"Gray: a:b.png";
  TOwned<TImage> framed(MakePictureWithBorder(pic.get(), p));
  ASSERT_TRUE(framed);
  // Width 10 means 10 percent of the height 300, so 30 pixels are added on each side.
  EXPECT_EQ(framed->Width(), 460);
  EXPECT_EQ(framed->Height(), 360);
  auto* b = dynamic_cast<TSysBitmap*>(framed->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass()));
  EXPECT_EQ(b->Row32(0)[0], (TFColorA{0, 0, 200, 255}));
  // Less the 30 pixel frame, this is source pixel (7, 5).
  EXPECT_EQ(b->Row32(35)[37], (TFColorA{7, 5, 0, 255}));
  TBorderParams back;
  ASSERT_TRUE(ParseBorderPictureName(framed->Params.Name, back));
  EXPECT_TRUE(SameBorderParams(back, p));
  EXPECT_EQ(back.FileName, u"Gray: a:b.png");
  EXPECT_EQ(BorderPictureName(TBorderParams{}).substr(0, 26), u"PictureWithBorder: 3.4:255");
  // Negative or huge border widths make nothing.
  p.BorderWidth = -5;
  EXPECT_EQ(MakePictureWithBorder(pic.get(), p), nullptr);
  p.BorderWidth = 1e30f;
  EXPECT_EQ(MakePictureWithBorder(pic.get(), p), nullptr);
  // 6000 percent of 300 would be 18,000 pixels on each side.
  p.BorderWidth = 6000;
  EXPECT_EQ(MakePictureWithBorder(pic.get(), p), nullptr);
  EXPECT_FALSE(ParseBorderPictureName(u"PictureWithBorder: nan:0:0:0:0:0:0:0:0:0:0:0:100:0:0:1:0:0:x", back));
  EXPECT_FALSE(ParseBorderPictureName(u"PictureWithBorder: 1:300:0:0:0:0:0:0:0:0:0:0:100:0:0:1:0:0:x", back));
}

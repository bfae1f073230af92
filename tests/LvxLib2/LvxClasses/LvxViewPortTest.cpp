#include "LvxLib2/LvxClasses/LvxViewPort.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

using namespace showobjects;

namespace {

std::string Mask(const std::string& keys) {
  return "object m:Mask\n" + keys + "object :KeyPoint\nOpacity=80\nend\nend\n";
}

}  // namespace

TEST(LvxMask, OutsideAViewportItDrawsAsThePictureOfItsMask) {
  TShowObjectsRig rig;
  rig.Source->Files[u"A.BMP"] = BmpBytes(40, 20);
  // Neither smoothing nor a sprite grid applies to a mask.
  TIniSection* s = rig.Load("[Slide]\n" + Mask("ImageName=a.bmp\nAntialiased=1\nAnimColumns=2\n"), u"Slide");
  ASSERT_NE(s, nullptr);
  rig.Slide->ReadChildren(s);
  ASSERT_EQ(rig.Slide->ChildCount(), 1);
  auto* mask = dynamic_cast<TLvxMask*>(rig.Slide->ChildAt(0));
  ASSERT_NE(mask, nullptr);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->Images.size(), 1u);
  const TDrawnImage& d = rig.Drawer->Images[0];
  EXPECT_EQ(d.Name, u"Mask: a.bmp");
  EXPECT_EQ(d.Width, 40);
  EXPECT_EQ(d.Height, 20);
  EXPECT_EQ(mask->Width, 40);
  EXPECT_EQ(d.Params.SmoothEdges, 0);
  EXPECT_EQ(d.Params.Picture, 0);
  EXPECT_EQ(d.Params.Columns, 1);
  EXPECT_FLOAT_EQ(d.Params.Opacity, 80);
  EXPECT_FALSE(mask->SmoothEdges);
}

TEST(LvxMask, InsideAViewportTheOpacitiesMultiply) {
  TShowObjectsRig rig;
  rig.Source->Files[u"A.BMP"] = BmpBytes(4, 4);
  TIniSection* s = rig.Load("[Slide]\n" + Mask("ImageName=a.bmp\n"), u"Slide");
  ASSERT_NE(s, nullptr);
  rig.Slide->ReadChildren(s);
  auto* viewport = TLvxObject::Make<TLvxViewPort>(rig.Slide.get(), u"v");
  viewport->ReadChildren(s);
  auto* inside = dynamic_cast<TLvxMask*>(viewport->ChildAt(0));
  auto* outside = dynamic_cast<TLvxMask*>(rig.Slide->ChildAt(0));
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(outside, nullptr);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  viewport->KeyPoints->Current.Opacity = 50;
  EXPECT_FLOAT_EQ(inside->GetDrawOpacity(), 40);
  EXPECT_FLOAT_EQ(outside->GetDrawOpacity(), 80);
}

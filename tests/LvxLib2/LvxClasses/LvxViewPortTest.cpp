/*
 * Checks how masks and viewports are read from show text and what reaches the drawer. A test loads
 * a section, lets the slide read its children, sets a time and then draws the slide into a
 * recording drawer, whose lists are compared. The time has to be set before the draw, since
 * visibility, opacity and position are worked out by the update. A mask outside a viewport is
 * recorded as an ordinary picture; inside one it goes to the drawer in the viewport's mask list,
 * and the other children are drawn by a nested call from there.
 */
#include "LvxLib2/LvxClasses/LvxViewPort.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

using namespace showobjects;

namespace {

// The key point's opacity of 80 is what the opacity checks below start from. The keys must end
// with a newline, because the key point block follows directly.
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
  // The full 40, not the 20 that one of two sprite columns would have.
  EXPECT_EQ(d.Width, 40);
  EXPECT_EQ(d.Height, 20);
  EXPECT_EQ(mask->Width, 40);
  // The block asks for smoothing and two columns, yet the draw shows neither: the mask takes the
  // keys without acting on them.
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
  // The viewport is made in code and reads the same section as the slide, so one Mask block yields
  // two objects that differ only in their parent.
  auto* viewport = TLvxObject::Make<TLvxViewPort>(rig.Slide.get(), u"v");
  viewport->ReadChildren(s);
  auto* inside = dynamic_cast<TLvxMask*>(viewport->ChildAt(0));
  auto* outside = dynamic_cast<TLvxMask*>(rig.Slide->ChildAt(0));
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(outside, nullptr);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  // Set after the update, so that this value is the one in place when the opacities are asked for.
  viewport->KeyPoints->Current.Opacity = 50;
  // 50 percent of 80 is 40. The mask outside has no viewport above it and keeps 80.
  EXPECT_FLOAT_EQ(inside->GetDrawOpacity(), 40);
  EXPECT_FLOAT_EQ(outside->GetDrawOpacity(), 80);
}

// ---- viewports ------------------------------------------------------------------------------------

namespace {

struct TViewRig : TShowObjectsRig {
  TViewRig() {
    Source->Files[u"A.BMP"] = BmpBytes(40, 20);
    Source->Files[u"B.BMP"] = BmpBytes(20, 20);
  }
  // The children go between the viewport's keys and its own key point. Returns null unless the
  // slide ends up with exactly one child that is a viewport. A test may call it again: reading
  // replaces the slide's earlier children, so a viewport from an earlier call must not be used
  // afterwards.
  TLvxViewPort* Read(const std::string& keys, const std::string& children) {
    TIniSection* s = Load("[Slide]\nobject v:ViewPort\n" + keys + children + "object :KeyPoint\nend\nend\n", u"Slide");
    if (!s) return nullptr;
    Slide->ReadChildren(s);
    return Slide->ChildCount() == 1 ? dynamic_cast<TLvxViewPort*>(Slide->ChildAt(0)) : nullptr;
  }
};

// Closes the key point and then the object, so several results can be joined into one child list.
std::string Child(const std::string& name, const std::string& type, const std::string& keys) {
  return "object " + name + ":" + type + "\n" + keys + "object :KeyPoint\nend\nend\n";
}

}  // namespace

TEST(LvxViewPort, KeysAndDefaults) {
  TViewRig rig;
  TLvxViewPort* v = rig.Read("", "");
  ASSERT_NE(v, nullptr);
  // Without keys a viewport has no fill, a pure green background and a size of 1 by 1.
  EXPECT_FALSE(v->FillMode);
  EXPECT_EQ(v->BkColor.Red, 0);
  EXPECT_EQ(v->BkColor.Green, 255);
  EXPECT_EQ(v->BkColor.Blue, 0);
  EXPECT_EQ(v->Width, 1);
  EXPECT_EQ(v->Height, 1);
  v = rig.Read("BkFillMode=2\nBkColor=10,20,30\nSize=300,200\n", "");
  ASSERT_NE(v, nullptr);
  // The key is 2 here, so values other than 1 also switch the fill on.
  EXPECT_TRUE(v->FillMode);
  EXPECT_EQ(v->BkColor.Red, 10);
  EXPECT_EQ(v->BkColor.Blue, 30);
  EXPECT_EQ(v->Width, 300);
  EXPECT_EQ(v->Height, 200);
  // The type word in any case (the reader lowers it for the factory).
  for (const char* type : {"viewport", "VIEWPORT"}) {
    TIniSection* s = rig.Load(std::string("[Slide]\nobject v:") + type + "\nobject :KeyPoint\nend\nend\n", u"Slide");
    rig.Slide->ReadChildren(s);
    ASSERT_EQ(rig.Slide->ChildCount(), 1) << type;
    EXPECT_STREQ(rig.Slide->ChildAt(0)->ClassName(), "TLvxViewPort") << type;
  }
}

TEST(LvxViewPort, MasksGoToTheDrawerInChildOrderAndTheContentIsDrawnFromThere) {
  TViewRig rig;
  // The second mask is never in its visibility window.
  TLvxViewPort* v = rig.Read("Size=300,200\n", Child("m1", "Mask", "ImageName=a.bmp\n") +
                                                   Child("p", "Image", "ImageName=b.bmp\n") +
                                                   Child("m2", "Mask", "ImageName=b.bmp\nDeltaTime1=100000\n"));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->ChildCount(), 3);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  // A shown mask in a viewport without fill is what sends the slide off screen; the tests below
  // change one of the two conditions each.
  EXPECT_TRUE(rig.Slide->OffScreen);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->ViewPorts.size(), 1u);
  const TDrawnViewPort& d = rig.Drawer->ViewPorts[0];
  EXPECT_EQ(d.Item, v);
  // The hidden mask is still listed, in its place among the children, and is switched off by an
  // opacity of 0. Leaving it out would shift the entries after it.
  ASSERT_EQ(d.MaskNames, (std::vector<WideString>{u"Mask: a.bmp", u"Mask: b.bmp"}));
  EXPECT_FLOAT_EQ(d.Entries[0].Params.Opacity, 100);
  EXPECT_FLOAT_EQ(d.Entries[1].Params.Opacity, 0);
  auto* m1 = static_cast<TLvxMask*>(v->ChildAt(0));
  EXPECT_FLOAT_EQ(d.Entries[0].Origin.x, m1->Frame.Origin.x);
  // The mask's own placement is passed on: the image point is its top left corner negated, and the
  // axes are those of its frame.
  EXPECT_FLOAT_EQ(d.Entries[0].ImagePoint.x, -m1->TopLeft.x);
  EXPECT_FLOAT_EQ(d.Entries[0].AxisX.x, m1->Frame.X.x);
  EXPECT_FLOAT_EQ(d.Entries[0].AxisY.y, m1->Frame.Y.y);
  // The nested call drew the picture only, never the masks as pictures.
  ASSERT_EQ(rig.Drawer->Images.size(), 1u);
  EXPECT_EQ(rig.Drawer->Images[0].Name, u"b.bmp");
  // The nested draw raises the depth and has to bring it back to 0, or the next draw of this
  // viewport would be taken for a nested one.
  EXPECT_EQ(v->DrawDepth, 0);
  EXPECT_FALSE(rig.Slide->NeedsDraw());
}

TEST(LvxViewPort, FillModeKeepsTheSlideOnScreenButStillMasks) {
  TViewRig rig;
  TLvxViewPort* v = rig.Read("BkFillMode=1\n", Child("m", "Mask", "ImageName=a.bmp\n"));
  ASSERT_NE(v, nullptr);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  // Filling removes the need for an off-screen slide, but the viewport must still go to the drawer
  // with its masks.
  EXPECT_FALSE(rig.Slide->OffScreen);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->ViewPorts.size(), 1u);
  EXPECT_TRUE(rig.Drawer->ViewPorts[0].Fill);
}

TEST(LvxViewPort, WithoutAShownMaskNothingIsDrawnAndTheChildrenAreCommitted) {
  TViewRig rig;
  // The only mask is shown 100000 ms too late for this draw, while the picture beside it is
  // visible and waits to be drawn.
  TLvxViewPort* v = rig.Read("", Child("m", "Mask", "ImageName=a.bmp\nDeltaTime1=100000\n") +
                                     Child("p", "Image", "ImageName=b.bmp\n"));
  ASSERT_NE(v, nullptr);
  rig.Slide->SetTimeAndUpdate(true, 1200);
  EXPECT_FALSE(rig.Slide->OffScreen);
  EXPECT_TRUE(v->ChildAt(1)->NeedsDraw());
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_TRUE(rig.Drawer->ViewPorts.empty());
  EXPECT_TRUE(rig.Drawer->Images.empty());
  // Although nothing was drawn, both children count as done. Otherwise they would go on asking for
  // a redraw that can never show anything.
  EXPECT_FALSE(v->ChildAt(0)->NeedsDraw());
  EXPECT_FALSE(v->ChildAt(1)->NeedsDraw());
  // A viewport that is itself faded out draws nothing either.
  rig.Slide->SetTimeAndUpdate(true, 1300);
  // Comes after the update for the new time, so the zero is what the draw sees.
  v->KeyPoints->Current.Opacity = 0;
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_TRUE(rig.Drawer->ViewPorts.empty());
}

/*
 * Reads slide objects from ini text, moves them through time, draws them and checks what comes
 * out, then asks the slide host for pictures by name. Image and KeyPoint build the block text,
 * TRig::Read hands it to the slide, TRig::At sets the time and updates placement, and
 * Drawer->DrawItem records the pictures and boxes drawn. The order matters: placement, visibility
 * and sprite frames are those of the last At, and drawing commits that state. The recorded lists
 * grow with each draw, so a test that draws twice clears them or counts both passes.
 */
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "fixtures/IniText.h"
#include "fixtures/LogCapture.h"
#include "fixtures/ShowObjects.h"
#include "fixtures/TrackedObjects.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace showobjects;

namespace {

// The keys must end with a newline, because "end" is appended directly and would otherwise become
// part of the last value.
std::string KeyPoint(const std::string& keys) { return "object :KeyPoint\n" + keys + "end\n"; }

// An image block with one key point at SlideBegin + 0 (unless key points are given).
std::string Image(const std::string& name, const std::string& keys, const std::string& inner = "",
                  const std::string& type = "image") {
  // Inner text replaces the default key point instead of adding to it. A caller that nests objects
  // must therefore supply its own KeyPoint too, or the block is skipped for having none.
  return "object " + name + ":" + type + "\n" + keys + (inner.empty() ? KeyPoint("") : inner) + "end\n";
}

// Null when the child is of another class, so a wrong type shows up as a null pointer.
TLvxImage* ImageAt(TLvxObject* parent, int32_t i) { return dynamic_cast<TLvxImage*>(parent->ChildAt(i)); }

// A 400 x 200 picture for fitting and turning, a 400 x 300 sheet for sprites and a 2 x 2 picture
// for the smallest case. They are stored under upper-case names, while the blocks ask for "a.bmp"
// and the like.
struct TRig : TShowObjectsRig {
  TRig() {
    Source->Files[u"A.BMP"] = BmpBytes(400, 200);
    Source->Files[u"SHEET.BMP"] = BmpBytes(400, 300);
    Source->Files[u"TINY.BMP"] = BmpBytes(2, 2);
  }
  // May be called again on the same slide, which then matches the new blocks against the objects
  // it already has. A failed ASSERT leaves only this function: the calling test goes on with
  // whatever children the slide had.
  void Read(const std::string& blocks) {
    TIniSection* s = Load("[Slide]\n" + blocks, u"Slide");
    ASSERT_NE(s, nullptr);
    Slide->ReadChildren(s);
  }
  // The time is that of the show, not of the slide: the rig's slide begins at 1000 and ends at
  // 3500.
  void At(double t) { Slide->SetTimeAndUpdate(true, t); }
};

}  // namespace

// ---- key points through an object block -------------------------------------------------------------

TEST(LvxObjects, KeyPointsAnimateAlongTheZoomCurve) {
  TRig rig;
  // The second key point counts back from the slide's end, 3500 - 1500 = 2000, so the animation
  // runs from 1000 to 2000. "slideend" in lower case is accepted as well.
  rig.Read(Image("p", "ImageName=a.bmp\nZoomSpeed=2;1000;2000;1;0;1;0.5;0.5;\n",
                 KeyPoint("Origin=SlideBegin\nOpacity=0\nScaleX=100\nPosition=0,0\n") +
                     KeyPoint("Time=-1500\nOrigin=slideend\nOpacity=100\nScaleX=200\nPosition=100,0\n")));
  TLvxImage* p = ImageAt(rig.Slide.get(), 0);
  ASSERT_NE(p, nullptr);
  // Opacity and position run linearly while the scale follows the zoom curve. At 1250, a quarter
  // of the way, opacity and x are 25, but the curve has covered 2 * 0.25 * 0.25 = 0.125, so the
  // scale is 112.5. At 1750 it has covered 0.875, which gives 187.5. Outside the key points the
  // nearest one holds, and 3500 itself is still visible.
  struct TRow {
    double t;
    bool visible;
    float opacity, scale, x;
  } rows[] = {{500, false, 0, 100, 0},        {1000, true, 0, 100, 0},      {1250, true, 25, 112.5f, 25},
              {1500, true, 50, 150, 50},      {1750, true, 75, 187.5f, 75}, {2000, true, 100, 200, 100},
              {3500, true, 100, 200, 100},    {3600, false, 100, 200, 100}};
  for (const TRow& r : rows) {
    rig.At(r.t);
    EXPECT_EQ(p->Visible, r.visible) << r.t;
    EXPECT_FLOAT_EQ(p->KeyPoints->Current.Opacity, r.opacity) << r.t;
    EXPECT_FLOAT_EQ(p->GetScaleX(), r.scale) << r.t;
    EXPECT_FLOAT_EQ(p->GetPosition().x, r.x) << r.t;
  }
}

TEST(LvxObjects, PerspectiveCorrectionWithoutZoomCurve) {
  TRig rig;
  rig.Read(Image("p", "ImageName=a.bmp\nPerspectiveCorrection=1\n",
                 KeyPoint("Opacity=0\n") + KeyPoint("Time=-1500\nOrigin=SlideEnd\nOpacity=100\nScaleX=400\nPosition=100,0\n")));
  TLvxImage* p = ImageAt(rig.Slide.get(), 0);
  rig.At(1500);
  // With the correction the reciprocal of the scale is interpolated: halfway between 1/100 and
  // 1/400 lies 1/160.
  EXPECT_FLOAT_EQ(p->GetScaleX(), 160);
  // The position is weighted by the same reciprocals: 100 * (1/400) / (1/100 + 1/400) = 20 instead
  // of the linear 50. Opacity below stays linear.
  EXPECT_FLOAT_EQ(p->GetPosition().x, 20);
  EXPECT_FLOAT_EQ(p->KeyPoints->Current.Opacity, 50);
}

// ---- the factory and re-reading -------------------------------------------------------------------

TEST(LvxObjects, TypeWordsInAnyCaseAndUnknownTypesSkipped) {
  TLogCapture log;
  TRig rig;
  // "picture" is not a type the factory knows, so that block goes together with the image nested
  // in it, and reading resumes at "d".
  rig.Read(Image("a", "ImageName=a.bmp\n") + Image("b", "ImageName=a.bmp\n", "", "IMAGE") +
           Image("c", "ImageName=a.bmp\n", KeyPoint("") + Image("inner", ""), "picture") +
           Image("d", "ImageName=a.bmp\n", "", "MainImage") + Image("e", "ImageName=a.bmp\n", "", "mainimage"));
  ASSERT_EQ(rig.Slide->ChildCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(rig.Slide->ChildAt(i)->ClassName(), "TLvxImage");
  EXPECT_EQ(U(rig.Slide->ChildAt(2)->Name), "d");
  EXPECT_FALSE(ImageAt(rig.Slide.get(), 2)->Main);  // only the last one stays main
  EXPECT_TRUE(ImageAt(rig.Slide.get(), 3)->Main);
  // One message for the whole unknown block: its nested image adds none.
  int32_t lines = 0;
  for (const auto& l : log.Lines()) lines += l.find("picture") != std::string::npos;
  EXPECT_EQ(lines, 1);
  WideString name;
  SIZE size{};
  // The search for the main image must agree with the Main flags and give the name as written in
  // the block.
  EXPECT_EQ(FindMainImageHook(rig.Slide.get(), name, size), rig.Slide->ChildAt(3));
  EXPECT_EQ(name, u"a.bmp");
}

TEST(LvxObjects, ReReadingKeepsObjectsByGuid) {
  TRig rig;
  const std::string a = Image("a", "GUID={A}\nImageName=a.bmp\n");
  const std::string b = Image("b", "GUID={B}\nImageName=a.bmp\n");
  const std::string c = Image("c", "ImageName=a.bmp\n");
  rig.Read(a + b + c);
  ASSERT_EQ(rig.Slide->ChildCount(), 3);
  TLvxObject* oldA = rig.Slide->ChildAt(0);
  TLvxObject* oldC = rig.Slide->ChildAt(2);
  // The guid is copied before the second read. Comparing pointers would prove little for "c",
  // since a new object may be allocated at an address just given up.
  const WideString guidC = oldC->Guid;
  // The second text moves "a" behind "c", gives it another picture, leaves out "b" and adds "n".
  // The count stays at 3 because "b" goes as "n" comes.
  rig.Read(c + Image("a", "GUID={A}\nImageName=tiny.bmp\n") + Image("n", "GUID={N}\n"));
  ASSERT_EQ(rig.Slide->ChildCount(), 3);
  EXPECT_EQ(rig.Slide->ChildAt(1), oldA);  // the same instance, keys read again, in the new order
  EXPECT_EQ(ImageAt(rig.Slide.get(), 1)->PictureName, u"tiny.bmp");
  // The kept object's key points are replaced, not added to: appending would give 2 here.
  EXPECT_EQ(oldA->KeyPoints->Count(), 1);
  EXPECT_NE(rig.Slide->ChildAt(0)->Guid, guidC);  // a block without GUID is made anew
  EXPECT_EQ(rig.Slide->ChildAt(2)->Guid, u"{N}");
}

TEST(LvxObjects, BadBlocksLogAndTheRestReads) {
  TLogCapture log;
  TRig rig;
  std::string deep = Image("leaf", "");
  // Each wrapper brings its own key point, since a block without one would be skipped and the
  // chain would end there. The leaf and 70 wrappers make 71 levels, 7 more than the limit.
  for (int i = 0; i < 70; ++i) deep = Image("n" + std::to_string(i), "", KeyPoint("") + deep);
  std::string many;
  // One key point more than the limit of 10000, each at its own time.
  for (int i = 0; i < 10001; ++i) many += "object :KeyPoint\nTime=" + std::to_string(i) + "\nend\n";
  // The first two blocks are dropped whole. The others are kept with the offending part cut or
  // replaced, and "ok" at the end proves that reading carries on after all of them.
  rig.Read(Image("nokeys", "", "object x:box\nend\n") + Image("many", "", many) + deep +
           Image("fit", "FitMode=None\nCenterMode=Absolute\n") +
           Image("curve", "PanSpeed=3;0;1;2;2;0;1;0.5;0.5;2;0;0.5;0.5;\n") + Image("ok", "ImageName=a.bmp\n"));
  EXPECT_TRUE(log.Contains("\"object nokeys:image\": skipped, it has no key points"));
  EXPECT_TRUE(log.Contains("\"object many:image\": skipped, it has more than 10000 key points"));
  EXPECT_TRUE(log.Contains("nested deeper than 64 levels"));
  EXPECT_TRUE(log.Contains("\"FitMode\" \"None\" is read as \"PlaceInto\""));
  EXPECT_TRUE(log.Contains("\"CenterMode\" \"Absolute\" is read as \"Percent\""));
  EXPECT_TRUE(log.Contains("\"PanSpeed\": 2 intervals outside the key points dropped"));
  EXPECT_TRUE(log.Contains("\"PanSpeed\": key count differs"));
  ASSERT_EQ(rig.Slide->ChildCount(), 4);  // deep chain, fit, curve, ok
  TLvxObject* o = rig.Slide->ChildAt(0);
  // Counts the levels that were kept. The chain is cut below level 64, while the levels above the
  // cut remain usable.
  int32_t depth = 1;
  while (o->ChildCount() > 0) o = o->ChildAt(0), ++depth;
  EXPECT_EQ(depth, 64);
  TLvxObject* fit = rig.Slide->ChildAt(1);
  EXPECT_EQ(fit->FitMode, fit_PlaceInto);
  EXPECT_EQ(fit->CenterMode, pos_Percent);
  TSpeedStorage* pan = rig.Slide->ChildAt(2)->KeyPoints->PanSpeed();
  // The curve announces 3 keys, but the block has a single key point. The storage is brought to
  // the key points' count, and with one key there is no span left for an interval.
  EXPECT_EQ(pan->KeyCount(), 1);
  EXPECT_EQ(pan->IntervalCount(), 0);
  rig.At(1200);  // every object places and evaluates
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_FALSE(rig.Drawer->Images.empty());
}

// ---- placement, visibility and hit tests ------------------------------------------------------------

TEST(LvxObjects, DeltaTimeStartsVisibility) {
  TRig rig;
  rig.Read(Image("p", "ImageName=a.bmp\nDeltaTime1=500\n"));
  TLvxObject* p = rig.Slide->ChildAt(0);
  // Visibility starts at SlideBegin + DeltaTime1 = 1000 + 500 = 1500, so 1499 is the last whole
  // millisecond before it.
  rig.At(1499);
  EXPECT_FALSE(p->Visible);
  // Committing settles the changes so far. Without it PlacementChanged below could still be set
  // from the first placement and would say nothing about the object becoming visible.
  p->CommitState(true);
  rig.At(1500);
  EXPECT_TRUE(p->Visible);
  EXPECT_TRUE(p->PlacementChanged);
}

TEST(LvxObjects, FitScalesAndPercentPosition) {
  TRig rig;
  // The slide is 800 x 600, so the 400 x 200 picture could grow 800 / 400 = 2 times by width or
  // 600 / 200 = 3 times by height. The default mode takes the smaller factor, and Cover takes the
  // larger.
  rig.Read(Image("in", "ImageName=a.bmp\n") + Image("cover", "ImageName=a.bmp\nFitMode=Cover\n") +
           Image("pos", "ImageName=a.bmp\n", KeyPoint("Position=100,100\n")));
  rig.At(1200);
  EXPECT_DOUBLE_EQ(rig.Slide->ChildAt(0)->ScaleX, 2);
  EXPECT_DOUBLE_EQ(rig.Slide->ChildAt(1)->ScaleX, 3);
  const TVector3 o = rig.Slide->ChildAt(2)->Frame.Origin;
  EXPECT_FLOAT_EQ(o.x, 800);  // the slide's middle + (Pw / 2, Ph / 2)
  EXPECT_FLOAT_EQ(o.y, 600);
  // a parent of zero width gives fit scale 0 for both modes
  rig.Slide->Width = 0;
  rig.At(1300);
  // Height alone would still give Cover a factor of 3, so this shows that one empty side is enough
  // for scale 0.
  EXPECT_DOUBLE_EQ(rig.Slide->ChildAt(1)->ScaleX, 0);
}

TEST(LvxObjects, CentreOfRotation) {
  TRig rig;
  // FitMode "None" is read as PlaceInto, so "mid" is still fitted to 800 x 400. CenterPos
  // -100,-100 puts the pivot of "corner" at its top-left corner, on the same half-size percent
  // scale as positions.
  rig.Read(Image("mid", "ImageName=a.bmp\nFitMode=None\n", KeyPoint("Angle=90\n")) +
           Image("corner", "ImageName=a.bmp\n", KeyPoint("Angle=90\nCenterPos=-100,-100\n")));
  rig.At(1200);
  TVector3 c[4];
  rig.Slide->ChildAt(0)->GetCorners(c, 3, 0);
  // 800 x 400 on screen turned a quarter about the middle (400, 300)
  EXPECT_NEAR(c[0].x, 600, 1e-3);
  EXPECT_NEAR(c[0].y, -100, 1e-3);
  EXPECT_NEAR(c[2].x, 200, 1e-3);
  EXPECT_NEAR(c[2].y, 700, 1e-3);
  rig.Slide->ChildAt(1)->GetCorners(c, 3, 0);
  EXPECT_NEAR(c[0].x, 400, 1e-3);  // the top-left corner stays at the origin
  EXPECT_NEAR(c[0].y, 300, 1e-3);
  // The top-right corner lies 800 to the right of the pivot, and after the turn 800 below it: 300
  // + 800 = 1100.
  EXPECT_NEAR(c[1].y, 1100, 1e-3);
}

TEST(LvxObjects, HideModesAndSides) {
  TRig rig;
  std::string blocks;
  for (int mode = 1; mode <= 3; ++mode)
    for (int angle : {0, 180})
      blocks += Image("m", "ImageName=a.bmp\nHideMode=" + std::to_string(mode) + "\n",
                      KeyPoint("AngleY=" + std::to_string(angle) + "\n"));
  rig.Read(blocks);
  rig.At(1200);
  // In pairs for angles 0 and 180: mode 1 shows the front only, mode 2 the back only, and mode 3
  // neither.
  const bool expected[] = {true, false, false, true, false, false};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(rig.Slide->ChildAt(i)->IsSideVisible(), expected[i]) << i;
}

TEST(LvxObjects, TopmostObjectIsHitEvenOutsideItsTime) {
  TRig rig;
  // "under" and "over" both cover 0..800 by 100..500. "away" is centred on the slide's corner
  // (800, 600) and starts at (400, 400), so it does not contain the first two points tested.
  rig.Read(Image("under", "ImageName=a.bmp\n") + Image("over", "ImageName=a.bmp\nDeltaTime1=100000\n") +
           Image("away", "ImageName=a.bmp\n", KeyPoint("Position=100,100\n")));
  rig.At(1200);
  TFloatPoint local;
  // Later children lie on top, and the hit test ignores the time window: "over" starts at 101000
  // and is still found.
  EXPECT_EQ(rig.Slide->ObjectAt(400, 300, nullptr, nullptr, local), rig.Slide->ChildAt(1));
  EXPECT_FALSE(rig.Slide->ChildAt(1)->Visible);
  EXPECT_NEAR(local.x, 0, 1e-3);
  EXPECT_EQ(rig.Slide->ObjectAt(10, 150, nullptr, nullptr, local), rig.Slide->ChildAt(1));
  EXPECT_EQ(rig.Slide->HitTest(400, 300, false, local), nullptr);  // the slide itself is never hit
  // Returning false passes over an object, and the search goes on below it. The data pointer
  // carries the object to leave out.
  auto refuse = [](void* data, TLvxObject* o) { return o != static_cast<TLvxObject*>(data); };
  EXPECT_EQ(rig.Slide->ObjectAt(400, 300, refuse, rig.Slide->ChildAt(1), local), rig.Slide->ChildAt(0));
  EXPECT_EQ(rig.Slide->ChildAt(2)->HitTest(790, 590, false, local), rig.Slide->ChildAt(2));
  // Local coordinates are measured from the object's centre in its own unscaled units: (790 - 800)
  // / 2 = -5.
  EXPECT_NEAR(local.x, -5, 1e-3);
}

TEST(LvxObjects, SurveyPicksTheMipLevelOfTheLargestSize) {
  TRig rig;
  // 400 x 200 fitted twice as large, at 10 % then 12.5 %: at most 100 x 50 on screen
  rig.Read(Image("p", "ImageName=a.bmp\n", KeyPoint("ScaleX=10\nScaleY=10\n") +
                                                KeyPoint("Time=1000\nScaleX=12.5\nScaleY=12.5\n")));
  // At this time the picture is only 80 x 40. The survey must look ahead to the second key point
  // at 2000 to find 100 x 50, otherwise the level chosen now would be too coarse later.
  rig.At(1000);
  auto* p = ImageAt(rig.Slide.get(), 0);
  EXPECT_NEAR(p->LargestScreenWidth, 100, 1e-3);
  EXPECT_NEAR(p->LargestScreenHeight, 50, 1e-3);
  EXPECT_EQ(p->MipLevel, 1);  // 200 x 100 still exceeds 4/3 of it, 100 x 50 does not
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_FALSE(rig.Slide->IsAnimated());  // drawing commits the state: no new survey
  EXPECT_EQ(rig.Drawer->Images.at(0).Params.MipLevel, 1);
}

// ---- pictures ---------------------------------------------------------------------------------------

TEST(LvxImage, GreyAndFramedNames) {
  TRig rig;
  // "Processing" becomes a prefix on the requested name. With a border the prefixed name goes into
  // the frame's parameters, so the frame wraps the sepia picture and not the plain file.
  rig.Read(Image("g", "ImageName=a.bmp\nProcessing=Grayscale\n") +
           Image("f", "ImageName=a.bmp\nProcessing=sepia\nEnableBorder=1\n"));
  rig.At(1200);
  EXPECT_EQ(ImageAt(rig.Slide.get(), 0)->RequestName(), u"Gray: a.bmp");
  const auto& asked = rig.Spy.Names;
  EXPECT_NE(std::find(asked.begin(), asked.end(), u"Gray: a.bmp"), asked.end());
  TLvxImage* f = ImageAt(rig.Slide.get(), 1);
  EXPECT_EQ(f->FrameParams.FileName, u"Sepia: a.bmp");
  const WideString framed = BorderPictureName(f->FrameParams);
  EXPECT_EQ(framed.rfind(u"PictureWithBorder: ", 0), 0u);
  // Both names are asked for: the framed picture by the object, and the sepia one on the way to
  // building it.
  EXPECT_NE(std::find(asked.begin(), asked.end(), framed), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), u"Sepia: a.bmp"), asked.end());
  EXPECT_EQ(f->SourceWidth, 400);  // the wrapped picture's size
  EXPECT_EQ(f->SourceHeight, 200);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->Images.size(), 2u);
  EXPECT_EQ(rig.Drawer->Images[0].Name, u"Gray: a.bmp");
  EXPECT_EQ(rig.Drawer->Images[1].Name, framed);
}

TEST(LvxImage, SpriteSheetTimeline) {
  // Without "AnimRepCount" the sheet runs without end, and with 1 it stops on its last frame.
  for (int rep : {0, 1}) {
    TRig rig;
    rig.Read(Image("s", "ImageName=sheet.bmp\nAnimColumns=4\nAnimRows=3\nAnimCount=12\nAnimInterval=100\nAntialiased=1\n" +
                            (rep ? std::string("AnimRepCount=1\n") : std::string())));
    TLvxImage* s = ImageAt(rig.Slide.get(), 0);
    // Twelve frames of 100 make a cycle of 1200 from the slide's begin. A frame includes its end:
    // 1100 is still frame 0 and 1100.5 is frame 1. The cycle ends at 2200, after which it starts
    // over or stays at 11. The last case lies 50 into a cycle after 1000 full ones.
    const std::pair<double, int32_t> cases[] = {
        {1000, 0}, {1100, 0}, {1100.5, 1}, {2100, 10}, {2100.5, 11}, {2200, 11}, {2200.5, rep ? 11 : 0}, {1000 + 1200 * 1000 + 50, rep ? 11 : 0}};
    for (auto [t, frame] : cases) {
      rig.At(t);
      EXPECT_EQ(s->CurrentSpriteFrame(), frame) << t << " rep " << rep;
    }
    // One cell of the sheet, 400 / 4 by 300 / 3, is the object's size, not the whole picture.
    EXPECT_EQ(s->Width, 100);
    EXPECT_EQ(s->Height, 100);
    rig.At(1000 + 250);
    rig.Drawer->DrawItem(rig.Slide.get());
    ASSERT_EQ(rig.Drawer->Images.size(), 1u);
    const TDrawnImage& d = rig.Drawer->Images[0];
    // A sheet is drawn unsmoothed and at full size, although the block sets "Antialiased".
    EXPECT_EQ(d.Params.SmoothEdges, 0);
    EXPECT_EQ(d.Params.MipLevel, 0);
    EXPECT_EQ(d.Params.SourceRect, (RECT{200, 0, 300, 100}));  // frame 2
    // The pivot is the middle of the frame in sheet coordinates: 200 + 100 / 2.
    EXPECT_FLOAT_EQ(d.Pivot.x, 250);
    EXPECT_FALSE(s->NeedsDraw());
    rig.At(1000 + 350);
    EXPECT_TRUE(s->NeedsDraw());  // a new frame asks for a redraw
  }
}

TEST(LvxImage, EndlessOrZeroCyclesAndBadGrids) {
  TLogCapture log;
  TRig rig;
  // The first two sheets have no cycle of positive length, so the elapsed time cannot be divided
  // by it. The endless one rests on its first frame, and the one with a repeat count counts as
  // finished and shows its last.
  rig.Read(Image("z", "ImageName=sheet.bmp\nAnimColumns=2\nAnimInterval=0,-5\nAnimCount=2\n") +
           Image("zr", "ImageName=sheet.bmp\nAnimColumns=2\nAnimInterval=0,0\nAnimCount=2\nAnimRepCount=3\n") +
           Image("g", "ImageName=sheet.bmp\nAnimColumns=0\nAnimRows=-4\n"));
  rig.At(5000);
  EXPECT_EQ(ImageAt(rig.Slide.get(), 0)->CurrentSpriteFrame(), 0);
  EXPECT_EQ(ImageAt(rig.Slide.get(), 1)->CurrentSpriteFrame(), 1);
  EXPECT_EQ(ImageAt(rig.Slide.get(), 2)->Animation.Columns, 1);
  EXPECT_EQ(ImageAt(rig.Slide.get(), 2)->Width, 400);
  EXPECT_TRUE(log.Contains("\"AnimColumns\" and \"AnimRows\" below 1 are read as 1"));
}

namespace {

// Serves "TAGGED" as a 300 x 200 picture carrying a 3 x 2 sprite tag.
TImage* TaggedPicture(void* data, TFileSource*, const WideString& name) {
  if (name != u"tagged") return nullptr;
  auto* accessor = static_cast<TFileAccessor*>(data);
  TImage* image = accessor->LoadImage(u"tag.bmp").release();
  auto* tag = new TTilesTag;
  tag->Columns = 3;
  tag->Rows = 2;
  tag->FrameCount = 6;
  tag->Durations = "50";
  tag->RepeatCount = 2;
  image->Store()->GetAttachments()->Add(tag);
  return image;
}

}  // namespace

TEST(LvxImage, TilesTagSuppliesTheAnimation) {
  TRig rig;
  rig.Source->Files[u"TAG.BMP"] = BmpBytes(300, 200);
  // Declared after the rig, so the handle goes first: the hook holds the rig's accessor as its
  // data.
  TOwned<TCallbackHandle> hook(RegisterImageHook(rig.Source.Get(), &TaggedPicture, rig.Accessor.get()));
  rig.Read(Image("t", "ImageName=tagged\n") + Image("n", "ImageName=tagged\nAnimCount=1\n"));
  rig.At(1000 + 120);
  TLvxImage* t = ImageAt(rig.Slide.get(), 0);
  EXPECT_EQ(t->Animation.Columns, 3);
  EXPECT_EQ(t->Animation.Rows, 2);
  // The tag's single duration is spread over all six frames. At 120 into the animation two frames
  // of 50 have passed, so frame 2 shows.
  EXPECT_EQ(t->Animation.Durations, std::vector<int32_t>(6, 50));
  EXPECT_EQ(t->Animation.RepeatCount, 2);
  EXPECT_EQ(t->Width, 100);
  EXPECT_EQ(t->CurrentSpriteFrame(), 2);
  EXPECT_FALSE(ImageAt(rig.Slide.get(), 1)->IsSheet());  // "AnimCount" given: no lookup
}

TEST(LvxImage, TinyMainPictureDrawsNothing) {
  TRig rig;
  // Both objects use the same 2 x 2 picture, so the missing draw comes from being the main image
  // and not from the size alone.
  rig.Read(Image("m", "ImageName=tiny.bmp\n", "", "mainimage") + Image("n", "ImageName=tiny.bmp\n"));
  rig.At(1200);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->Images.size(), 1u);
  EXPECT_EQ(rig.Drawer->Images[0].Width, 2);
}

TEST(LvxImage, AShadowDrawsUnderThePictureAndIsMadeAgainOnlyWhenItChanges) {
  TRig rig;
  rig.Read(Image("p", "ImageName=a.bmp\nShadowEnable=1\nShadowSize=8\nShadowOpacity=50\n"));
  rig.At(1200);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->Images.size(), 2u);
  // the shadow first, of the picture's rectangle (a 24-bit picture casts its box)
  EXPECT_EQ(rig.Drawer->Images[0].Name.rfind(u"Shadow: 400:200:8:", 0), 0u);
  EXPECT_GT(rig.Drawer->Images[0].Width, 400);
  EXPECT_EQ(rig.Drawer->Images[1].Width, 400);
  auto* picture = dynamic_cast<TLvxImage*>(rig.Slide->ChildAt(0));
  ASSERT_NE(picture, nullptr);
  TShadow* first = picture->Shadow();
  ASSERT_NE(first, nullptr);
  rig.Drawer->Images.clear();
  rig.At(1300);
  rig.Drawer->DrawItem(rig.Slide.get());
  // The time moved on and the object was drawn again, yet the pointer is the same: the shadow
  // depends on its parameters, not on the time.
  EXPECT_EQ(picture->Shadow(), first);  // same parameters: the same shadow
  // The switch is read when drawing, so it works without another At.
  picture->ShadowOn = false;
  rig.Drawer->Images.clear();
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_EQ(rig.Drawer->Images.size(), 1u);
}

// ---- boxes and frames ---------------------------------------------------------------------------------

namespace {

TLvxBox* BoxAt(TLvxObject* parent, int32_t i) { return dynamic_cast<TLvxBox*>(parent->ChildAt(i)); }

}  // namespace

TEST(LvxBox, KeysMakeTheDrawRecordAndTheBoxSpansItsEdges) {
  // Each row gives block keys and the record expected from them. Colours carry the alpha in the
  // top byte: Alpha1=128 with red gives 0x80FF0000, and a missing colour is opaque black. Alpha
  // 0x1FF comes out as 0xFF. Aspect is width over height, so 200 x 100 gives 2 and 10 x 20 gives
  // 0.5.
  const struct {
    const char* Keys;
    uint8_t Kind;
    TColor32 A, B;
    uint8_t Smooth;
    float Aspect;
  } cases[] = {
      {"Size=200,100\nFillMode=HGradient\nColor1=255,0,0\nAlpha1=128\nColor2=0,0,255\nAntialiased=1\n", 6,
       0x80FF0000u, 0xFF0000FFu, 1, 2},
      {"Size=100,200\nFillMode=VGradient\nColor2=0,255,0\nAlpha2=0x1FF\n", 5, 0xFF000000u, 0xFF00FF00u, 0, 0.5f},
      {"Size=50,50\nFillMode=TLBRGradient\n", 0, 0xFF000000u, 0xFF000000u, 0, 1},
      {"Size=50,50\nFillMode=TRBLGradient\n", 1, 0xFF000000u, 0xFF000000u, 0, 1},
      // solid (also a mode in lower case): both colours are colour 1
      {"Size=10,20\nFillMode=hgradient\nColor1=1,2,3\nColor2=9,9,9\n", 8, 0xFF010203u, 0xFF010203u, 0, 0.5f},
      // the default size 0 x 0, and a box without height: aspect 1, not NaN or infinity
      {"FillMode=Solid\n", 8, 0xFF000000u, 0xFF000000u, 0, 1},
      {"Size=30,0\n", 8, 0xFF000000u, 0xFF000000u, 0, 1},
  };
  for (const auto& c : cases) {
    // A new rig for each row keeps the recorded boxes to the one being checked.
    TRig rig;
    rig.Read(Image("b", c.Keys, "", "box"));
    TLvxBox* box = BoxAt(rig.Slide.get(), 0);
    ASSERT_NE(box, nullptr) << c.Keys;
    rig.At(1200);
    rig.Drawer->DrawItem(rig.Slide.get());
    ASSERT_EQ(rig.Drawer->Boxes.size(), 1u) << c.Keys;
    const TDrawnBox& d = rig.Drawer->Boxes[0];
    EXPECT_EQ(d.Params.FillKind, c.Kind) << c.Keys;
    EXPECT_EQ(d.Params.ColourA, c.A) << c.Keys;
    EXPECT_EQ(d.Params.ColourB, c.B) << c.Keys;
    EXPECT_EQ(d.Params.SmoothEdges, c.Smooth) << c.Keys;
    EXPECT_FLOAT_EQ(d.Params.Slope, c.Aspect) << c.Keys;
    EXPECT_FLOAT_EQ(d.Params.Opacity, box->GetOpacity()) << c.Keys;
    EXPECT_EQ(d.Params.RepeatX, 1);
    EXPECT_FLOAT_EQ(d.Params.MarginScales[0], 1);
    // From corner 1 along the top edge and down the left edge.
    TVector3 corners[4];
    box->GetCorners(corners, 3, 0);
    EXPECT_FLOAT_EQ(d.Position.x, corners[0].x);
    EXPECT_FLOAT_EQ(d.Position.y, corners[0].y);
    EXPECT_FLOAT_EQ(d.XAxis.x, corners[1].x - corners[0].x);
    EXPECT_FLOAT_EQ(d.YAxis.y, corners[3].y - corners[0].y);
    EXPECT_FLOAT_EQ(d.XAxis.y, 0);
    EXPECT_FLOAT_EQ(d.Offset.x, 0);
  }
}

TEST(LvxBox, FramesReadAsBoxesAndTheFactoryKnowsBothInAnyCase) {
  TRig rig;
  rig.Read(Image("f", "Size=40,20\nFillMode=VGradient\n", "", "Frame") + Image("b", "Size=4,2\n", "", "BOX"));
  ASSERT_EQ(rig.Slide->ChildCount(), 2);
  EXPECT_STREQ(rig.Slide->ChildAt(0)->ClassName(), "TLvxFrame");
  EXPECT_STREQ(rig.Slide->ChildAt(1)->ClassName(), "TLvxBox");
  EXPECT_EQ(rig.Slide->ChildAt(0)->Width, 40);
  EXPECT_EQ(rig.Slide->ChildAt(0)->Height, 20);
  rig.At(1200);
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(rig.Drawer->Boxes.size(), 2u);
  EXPECT_EQ(rig.Drawer->Boxes[0].Params.FillKind, 5);
  rig.Drawer->Boxes.clear();
  rig.At(3600);  // outside the visibility window
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_TRUE(rig.Drawer->Boxes.empty());
}

TEST(LvxBox, ShadowTakesTheBoxAlphasAndKindAndIsMadeAgainOnlyWhenTheyChange) {
  TRig rig;
  // Box "z" gives no size and so keeps the default 0 x 0, which leaves nothing to cast a shadow.
  rig.Read(Image("b", "Size=200,100\nFillMode=HGradient\nAlpha1=128\nShadowEnable=1\n", "", "box") +
           Image("z", "ShadowEnable=1\n", "", "box"));
  TLvxBox* box = BoxAt(rig.Slide.get(), 0);
  rig.At(1200);
  rig.Drawer->DrawItem(rig.Slide.get());
  TShadow* first = box->Shadow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(BoxAt(rig.Slide.get(), 1)->Shadow(), nullptr);  // no shadow for a 0 x 0 box
  EXPECT_TRUE(first->Box());
  // Alpha1 becomes the shadow's start and the default Alpha2 its end. The direction is the box's
  // fill kind, 6 for HGradient.
  EXPECT_EQ(first->Params().StartAlpha, 128);
  EXPECT_EQ(first->Params().EndAlpha, 255);
  EXPECT_EQ(first->Params().Direction, 6);
  // of the box's size (box shadows keep their sizes normalised)
  EXPECT_NEAR(double(first->Params().Width) / first->Params().Height, 2.0, 0.02);
  // The shadow's image is drawn before the box.
  ASSERT_EQ(rig.Drawer->Images.size(), 1u);
  EXPECT_EQ(rig.Drawer->Images[0].Name.rfind(u"Shadow: ", 0), 0u);
  EXPECT_EQ(rig.Drawer->Boxes.size(), 2u);
  // The shadow uses the box's alphas but not its colours, so a new colour must not cost a new
  // shadow.
  box->Color1 = TColorRGB{1, 2, 3};
  rig.Drawer->DrawItem(rig.Slide.get());
  EXPECT_EQ(box->Shadow(), first);
  box->Alpha1 = 255;
  rig.Drawer->DrawItem(rig.Slide.get());
  ASSERT_NE(box->Shadow(), nullptr);
  // Checked by its parameters and not against the earlier pointer, which may no longer point to a
  // live shadow.
  EXPECT_EQ(box->Shadow()->Params().StartAlpha, 255);
}

namespace {

// Keeps a cache object in each box it draws, as a device drawer does.
class TCachingDrawer : public TShowRecordingDrawer {
  LVX_CLASS(TCachingDrawer)
public:
  int Freed = 0;
  void DrawBox(const TVector3& position, const TFloatPoint& offset, const TVector3& x, const TVector3& y,
               TBoxDrawParams& params) override {
    // Filled before the base class records the parameters, so the recorded copy shows the cell. A
    // cell already present is kept, or the earlier object would be lost.
    if (!params.CacheCell) params.CacheCell = new TTrackedPlain(&Freed);
    TShowRecordingDrawer::DrawBox(position, offset, x, y, params);
  }
};

}  // namespace

TEST(LvxBox, TheDrawersCacheStaysWithTheBoxAndGoesWithIt) {
  TRig rig;
  auto drawer = MakeOwned<TCachingDrawer>();
  rig.Read(Image("b", "Size=20,10\n", "", "box"));
  rig.At(1200);
  drawer->DrawItem(rig.Slide.get());
  rig.At(1300);
  drawer->DrawItem(rig.Slide.get());
  ASSERT_EQ(drawer->Boxes.size(), 2u);
  EXPECT_NE(drawer->Boxes[0].Params.CacheCell, nullptr);
  EXPECT_EQ(drawer->Boxes[1].Params.CacheCell, drawer->Boxes[0].Params.CacheCell);
  // The slide's colour background keeps its own cache the same way.
  ASSERT_EQ(drawer->BackgroundBoxes.size(), 2u);
  EXPECT_NE(drawer->BackgroundBoxes[0].Params.CacheCell, drawer->Boxes[0].Params.CacheCell);
  EXPECT_EQ(drawer->BackgroundBoxes[1].Params.CacheCell, drawer->BackgroundBoxes[0].Params.CacheCell);
  // 7 is not one of the fill kinds, so building the record must fail. The count after it shows
  // that the failure does not release the cache.
  BoxAt(rig.Slide.get(), 0)->FillMode = 7;
  EXPECT_THROW(BoxAt(rig.Slide.get(), 0)->BuildDrawRecord(), EAbort);
  EXPECT_EQ(drawer->Freed, 0);
  // The slide must go while the drawer still lives. The drawer is declared after the rig and is
  // destroyed first, so caches left in the slide would count into a drawer that is gone. The two
  // freed are the box's and the background's.
  rig.Slide.reset();
  EXPECT_EQ(drawer->Freed, 2);
}

// ---- the host -----------------------------------------------------------------------------------------

TEST(LvxSlideHost, ServesEveryPrefix) {
  TRig rig;
  // ServeImage returns a bare pointer, and the owner made here takes it over so that each picture
  // is released.
  auto serve = [&](const WideString& name) { return TOwned<TImage>(rig.Host->ServeImage(name)); };
  TShadowParams shadow;
  shadow.FileName = ShadowRectangleFile;
  shadow.Width = 20;
  shadow.Height = 10;
  shadow.Blur = 2;
  shadow.Opacity = 50;
  TPresetMaskParams mask;
  mask.Width = 16;
  mask.Height = 8;
  TBorderParams border;
  border.BorderOn = true;
  border.FileName = u"a.bmp";
  const WideString names[] = {ShadowImageName(shadow), TextImageName(TTextLines{u"Hi"}, DefaultTextParams()), u"Mask: a.bmp",
                              PresetMaskName(mask), BorderPictureName(border), u"Gray: a.bmp", u"Sepia: a.bmp"};
  for (const WideString& n : names) {
    TOwned<TImage> image = serve(n);
    ASSERT_NE(image, nullptr) << U(n);
    EXPECT_GT(image->Width(), 0) << U(n);
  }
  // A plain file name has no prefix, and the host leaves it alone by returning null.
  EXPECT_EQ(serve(u"a.bmp"), nullptr);
  EXPECT_EQ(serve(u"gray: a.bmp"), nullptr);  // prefixes compare exactly
  // the framed copy keeps its picture alive
  TOwned<TImage> framed = serve(BorderPictureName(border));
  // The source picture hangs as a wrapper among the framed picture's attachments, so its lifetime
  // is tied to the framed copy.
  bool wrapped = false;
  TList* list = framed->Store()->GetAttachments();
  for (int32_t i = 0; i < list->Count(); ++i) wrapped |= dynamic_cast<TImageWrapper*>(list->Get(i)) != nullptr;
  EXPECT_TRUE(wrapped);
}

TEST(LvxSlideHost, ButtonFacesComeFromTheThemesItsButtonsLoaded) {
  TRig rig;
  rig.Source->Files[u"AQUA\\N.BMP"] = BmpBytes(100, 40);  // the theme's folder below the buttons folder
  // Cuts the 100 x 40 picture into nine parts: corners of 10 x 10, edges between them and a middle
  // of 80 x 20.
  const std::string theme =
      "[NormalState]\r\n"
      "LeftTop=n.bmp,0,0,10,10\r\nTop=n.bmp,10,0,90,10\r\nRightTop=n.bmp,90,0,100,10\r\n"
      "Right=n.bmp,90,10,100,30\r\nRightBottom=n.bmp,90,30,100,40\r\nBottom=n.bmp,10,30,90,40\r\n"
      "LeftBottom=n.bmp,0,30,10,40\r\nLeft=n.bmp,0,10,10,30\r\nCenter=n.bmp,10,10,90,30\r\n";
  const WideString name = u"Button: aqua:0:120:0:0:0";
  EXPECT_EQ(TOwned<TImage>(rig.Host->ServeImage(name)), nullptr);  // no button loaded the theme yet
  auto ini = MakeOwned<TMemoryStream>();
  ini->WriteData(theme.data(), int32_t(theme.size()));
  // Writing leaves the position at the end, so without the rewind the theme would read as empty.
  ini->SetPosition(0);
  // The theme is loaded into the host's own producer for that name, which is where ServeImage
  // looks. The earlier null answer must not stick.
  ASSERT_TRUE(rig.Host->GetButtonProducer(u"aqua")->LoadSkin(ini.get(), u"aqua"));
  TOwned<TImage> face(rig.Host->ServeImage(name));
  ASSERT_NE(face, nullptr);
  // The width 120 is the one asked for in the name, while the height 40 comes from the theme's
  // picture.
  EXPECT_EQ(face->Width(), 120);
  EXPECT_EQ(face->Height(), 40);
}

TEST(LvxSlideHost, ButtonWithoutThemeAndDeepNamesFallToThePlaceholder) {
  TRig rig;
  EXPECT_EQ(TOwned<TImage>(rig.Host->ServeImage(u"Button: nothere:0:100:0:0:0")), nullptr);
  // The host answers null, but the accessor still hands out a picture, so a caller drawing the
  // button has something to show.
  TOwned<TImage> placeholder = rig.Accessor->LoadImage(u"Button: nothere:0:100:0:0:0");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_GT(placeholder->Width(), 0);
  // Each prefix makes the host load the picture named behind it, so every level is a nested call.
  // Names nested too deeply are refused instead of using up the stack, while three levels still
  // work.
  WideString deep = u"a.bmp";
  for (int i = 0; i < 3000; ++i) deep = u"Gray: " + deep;
  EXPECT_EQ(TOwned<TImage>(rig.Host->ServeImage(deep)), nullptr);
  WideString shallow = u"a.bmp";
  for (int i = 0; i < 3; ++i) shallow = u"Gray: " + shallow;
  EXPECT_NE(TOwned<TImage>(rig.Host->ServeImage(shallow)), nullptr);
}

TEST(LvxSlideHost, ShowIdFromExeGuid) {
  // The font cache is shared by the whole process, so the test sets a known value first and can
  // tell "left alone" from "cleared".
  FontCache()->SetShowId(u"before");
  {
    TRig rig;  // no "ExeGUID"
    EXPECT_EQ(FontCache()->ShowId(), u"before");
  }
  TLogCapture log;
  // The entry is a 32-bit little-endian unit count followed by UTF-16 units. The first is valid
  // and reads "id", the second claims 2147483647 units with none following, and the third claims 5
  // but holds one. The explicit lengths are needed because the bytes contain zeros, at which a
  // plain literal would end.
  for (const std::string& bytes : {std::string("\x02\0\0\0i\0d\0", 8), std::string("\xff\xff\xff\x7f", 4),
                                   std::string("\x05\0\0\0i\0", 6)}) {
    TRef<TMemoryFileSource> source = MakeRef<TMemoryFileSource>();
    source->Files[u"EXEGUID"] = bytes;
    TOwned<TFileAccessor> accessor = MakeOwned<TFileAccessor>(source.Get());
    // Constructing the host is enough to read the id: nothing else is called on it.
    TOwned<TLvxSlideHost> host = MakeOwned<TLvxSlideHost>(
        accessor.get(), [](const WideString&) -> TCommonIniSection* { return nullptr; },
        [] { return TVector3{0, 0, -1}; }, [](int32_t&, int32_t&) {}, u"", false);
  }
  // The valid entry came first, so "id" also proves that the two rejected ones left the earlier
  // value in place.
  EXPECT_EQ(FontCache()->ShowId(), u"id");
  EXPECT_TRUE(log.Contains("ExeGUID: a show id of 2147483647 units does not fit"));
  EXPECT_TRUE(log.Contains("ExeGUID: a show id of 5 units does not fit"));
}

/*
 * Drives slides and dialogs through recording drawers and checks what they read, draw and answer.
 * A slide is either made from the shared fixture project or filled from a few keys; it is then set
 * to a time, drawn, and compared with the images, boxes and viewports the drawer noted down.
 * Drawing needs no device here, but attaching resources does, so tests of preloading bind one
 * first. The mouse tests take their points from the objects' screen quads and feed press, move and
 * release events to a slide, which remembers the pressed object between calls.
 */
#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/LvxClasses/LvxViewPort.h"
#include "LvxLib2/LvxClasses/ovLvxDialogs.h"
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"
#include "fixtures/SlideProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace showobjects;

namespace {

bool StartsWith(const WideString& text, const WideString& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The pointers go into the drawer's own list and are good only until it draws again or is cleared.
std::vector<const TDrawnImage*> ImagesNamed(const TShowRecordingDrawer* d, const WideString& prefix) {
  std::vector<const TDrawnImage*> found;
  for (const TDrawnImage& i : d->Images)
    if (StartsWith(i.Name, prefix)) found.push_back(&i);
  return found;
}

// Looks at direct children only, so what lies inside the viewport is not found; null if there is
// no match.
TLvxObject* Named(TLvxObject* parent, const WideString& name) {
  for (int32_t i = 0; i < parent->ChildCount(); ++i)
    if (parent->ChildAt(i)->Name == name) return parent->ChildAt(i);
  return nullptr;
}

}  // namespace

// ---- the fixture project ------------------------------------------------------------------------------

TEST(LvxSlide, FixtureSlideReadsIntoItsClassesAndDrawsEveryObject) {
  TSlideProjectRig rig;
  // Indexes count from 0, sections from 1: index 2 is Slide3.
  TOwned<TLvxSlide> slide = rig.MakeSlide(2);
  EXPECT_EQ(slide->Name, u"Slide3");
  EXPECT_EQ(slide->Index, 2);
  const std::pair<const char16_t*, const char*> kinds[] = {
      {u"main", "TLvxImage"}, {u"grey", "TLvxImage"},     {u"box", "TLvxBox"},  {u"frame", "TLvxFrame"},
      {u"mask", "TLvxMask"},  {u"view", "TLvxViewPort"}, {u"late", "TLvxImage"}, {u"caption", "TLvxText"},
      {u"comment", "TLvxText"}, {u"go", "TLvxButton"}};
  ASSERT_EQ(slide->ChildCount(), int32_t(std::size(kinds)));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(slide->ChildAt(int32_t(i))->Name, kinds[i].first);
    EXPECT_STREQ(slide->ChildAt(int32_t(i))->ClassName(), kinds[i].second) << i;
  }
  TLvxObject* view = Named(slide.get(), u"view");
  ASSERT_EQ(view->ChildCount(), 2);
  EXPECT_STREQ(view->ChildAt(0)->ClassName(), "TLvxMask");
  EXPECT_STREQ(view->ChildAt(1)->ClassName(), "TLvxImage");
  EXPECT_TRUE(static_cast<TLvxImage*>(slide->ChildAt(0))->Main);

  // Without a device AttachResources does nothing, and the preloaded looks checked at the end
  // would be absent.
  rig.Drawer->BindDevice(new TSysDevice(reinterpret_cast<HWND>(uintptr_t(0x1234))));
  slide->AttachResources(rig.Drawer.get());
  slide->SetTimeAndUpdate(true, 10000);
  EXPECT_TRUE(slide->OffScreen);  // the viewport shows a mask
  rig.Drawer->DrawItem(slide.get());
  const TShowRecordingDrawer* d = rig.Drawer.get();

  // Tiles of 400 x 300 (half the slide) around the centre: 3 x 3.
  std::vector<const TDrawnImage*> tiles;
  for (const TDrawnImage& i : d->BackgroundImages) tiles.push_back(&i);
  ASSERT_EQ(tiles.size(), 9u);
  EXPECT_EQ(tiles[0]->Name, u"tile.bmp");
  EXPECT_TRUE(d->BackgroundBoxes.empty());
  EXPECT_FLOAT_EQ(tiles[0]->Position.x, 0);
  EXPECT_FLOAT_EQ(tiles[0]->Position.y, 0);
  // The positions are tile centres, 400 apart across and 300 down. Centres at 0, 400 and 800 with
  // tiles 400 wide cover -200 to 1000, more than the slide's 800.
  EXPECT_FLOAT_EQ(tiles[8]->Position.x, 800);
  EXPECT_FLOAT_EQ(tiles[8]->Position.y, 600);
  // The axes hold the stretch per picture pixel: 400 / 40 = 10 and 300 / 30 = 10. The pivot 20,15
  // is the middle of the 40 x 30 picture.
  EXPECT_FLOAT_EQ(tiles[4]->XAxis.x, 10);
  EXPECT_FLOAT_EQ(tiles[4]->YAxis.y, 10);
  EXPECT_FLOAT_EQ(tiles[4]->Pivot.x, 20);
  EXPECT_FLOAT_EQ(tiles[4]->Pivot.y, 15);

  const auto grey = ImagesNamed(d, u"PictureWithBorder: ");
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_NE(grey[0]->Name.find(u"Gray: photo.bmp"), WideString::npos);
  const auto masks = ImagesNamed(d, u"Mask: PresetedMask: ");
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_FLOAT_EQ(masks[0]->Params.Opacity, 40);
  // The main picture, and the viewport's picture drawn through the viewport; the late one never.
  EXPECT_EQ(ImagesNamed(d, u"photo.bmp").size(), 2u);

  ASSERT_GE(d->Boxes.size(), 2u);
  bool gradient = false, solid = false;
  for (const TDrawnBox& b : d->Boxes) {
    gradient = gradient || b.Params.FillKind == 6;
    solid = solid || b.Params.FillKind == 8;
  }
  EXPECT_TRUE(gradient);
  EXPECT_TRUE(solid);
  EXPECT_FALSE(ImagesNamed(d, u"Shadow: ").empty());  // the box's shadow

  // The text of the marked line, the button's face and its label; hover and click looks preloaded.
  bool caption = false;
  for (const TDrawnImage* i : ImagesNamed(d, u"Text: ")) caption = caption || i->Name.find(u"<S>lide 3 of 3") != WideString::npos;
  EXPECT_TRUE(caption);
  // Only the normal look is drawn; looks 1 and 2 are merely preloaded, so that hover and click
  // find them ready.
  EXPECT_EQ(ImagesNamed(d, u"Button: aqua:0:").size(), 1u);
  bool hover = false, click = false;
  for (const WideString& n : d->Preloaded) {
    hover = hover || StartsWith(n, u"Button: aqua:1:");
    click = click || StartsWith(n, u"Button: aqua:2:");
  }
  EXPECT_TRUE(hover);
  EXPECT_TRUE(click);

  ASSERT_EQ(d->ViewPorts.size(), 1u);
  const TDrawnViewPort& v = d->ViewPorts[0];
  // The viewport itself is recorded as one item with its mask and opacity in one entry; the
  // picture inside is counted with the photos above.
  EXPECT_EQ(v.Item, view);
  ASSERT_EQ(v.Entries.size(), 1u);
  EXPECT_TRUE(StartsWith(v.MaskNames[0], u"Mask: PresetedMask: "));
  EXPECT_FLOAT_EQ(v.Entries[0].Params.Opacity, 100);
  EXPECT_FALSE(v.Fill);
  EXPECT_EQ(v.Colour, 0xFF00FF00u);
  EXPECT_EQ(v.Picture, nullptr);
}

TEST(LvxSlide, MomentsFollowTheTimeLine) {
  TSlideProjectRig rig;
  for (int32_t i = 0; i < 3; ++i) {
    TOwned<TLvxSlide> slide = rig.MakeSlide(i);
    TSlideInfo info;
    rig.Project->GetSlideTiming(i, info);
    EXPECT_EQ(slide->GetSlideTime(origin_SlideBegin), info.Start) << i;
    EXPECT_EQ(slide->GetSlideTime(origin_PrevEffectEnd), info.Start + info.In) << i;
    EXPECT_EQ(slide->GetSlideTime(origin_NextEffectBegin), info.End) << i;
    EXPECT_EQ(slide->GetSlideTime(origin_SlideEnd), info.EndPlusOut) << i;
  }
  TOwned<TLvxSlide> slide = rig.MakeSlide(0);
  // Origins run from 0 to 3; 4 and a missing project or dialog end in EAbort rather than in a null
  // result.
  EXPECT_THROW(slide->GetSlideTime(4), EAbort);
  EXPECT_THROW(TLvxSlide::Make(nullptr, 0), EAbort);
  EXPECT_THROW(TLvxDialog::Make(nullptr), EAbort);
}

TEST(LvxSlide, FirstAndLastSlideMoments) {
  struct TCase {
    const char* Main;
    int32_t Index;
    double Begin, End;
  };
  // Position n is the begin of index n and position n + 1 its end. So index 1 of 2 runs from
  // opt_synchpos1 = 3000 to opt_synchpos2 = 7000, and index 3, past the count, ignores
  // opt_synchpos3 and stays at 0.
  const TCase cases[] = {
      // Index 0 begins at 0 whatever "opt_synchpos0" says.
      {"opt_slidescount=2\nopt_synchpos0=500\nopt_synchpos1=3000\n", 0, 0, 3000},
      // The last slide ends at its SlideBegin (rounded) without its end key.
      {"opt_slidescount=2\nopt_synchpos1=3000\n", 1, 3000, 3000},
      {"opt_slidescount=2\nopt_synchpos1=3000\nopt_synchpos2=7000\n", 1, 3000, 7000},
      // Beyond the count: begins at 0 (index above the count) and ends where it begins.
      {"opt_slidescount=2\nopt_synchpos1=3000\nopt_synchpos2=7000\n", 2, 7000, 7000},
      {"opt_slidescount=2\nopt_synchpos3=9000\n", 3, 0, 0},
      {"opt_slidescount=2\nopt_synchpos1=3000\n", -1, 0, 0},
  };
  for (const TCase& c : cases) {
    TShowObjectsRig rig;
    TIniSection* main = rig.Load(std::string("[main]\n") + c.Main + "[S]\n", u"main");
    ASSERT_NE(main, nullptr);
    // The final argument is the time added after SlideEnd: the moment origin_SlideEnd is expected
    // 200 later than the field.
    rig.Slide->ReadSlide(main, rig.Document->FindSection(u"S"), c.Index, 100, 200);
    EXPECT_EQ(rig.Slide->SlideBegin, c.Begin) << c.Main << c.Index;
    EXPECT_EQ(rig.Slide->SlideEnd, c.End) << c.Main << c.Index;
    EXPECT_EQ(rig.Slide->GetSlideTime(origin_SlideEnd), c.End + 200);
  }
}

// ---- backgrounds ------------------------------------------------------------------------------------

TEST(LvxSlide, BackgroundKeys) {
  struct TCase {
    const char* Main;
    const char* Slide;
    uint8_t Style;
    // The keys hold red in the lowest byte, the reverse of this notation: 255 reads as 0xFF0000
    // and 16711680 as 0x0000FF.
    uint32_t Color1, Color2;  // 0xRRGGBB
    const char16_t* Name;
    // Percent of the slide's size; 100 when there is no key.
    float Size;
  };
  const TCase cases[] = {
      {"", "", bkg_Color, 0, 0, u"", 100},
      {"opt_bstyle=1\nopt_bname=255\n", "", bkg_Color, 0xFF0000, 0, u"", 100},
      {"opt_bstyle=2\nopt_bname=a.bmp\nopt_bsize=40\n", "", bkg_Picture, 0, 0, u"a.bmp", 40},
      {"opt_bstyle=2\nopt_bsize=40\n", "", bkg_Color, 0, 0, u"", 40},  // no name: no picture
      {"opt_bstyle=3\nopt_bcolorstyle=1\nopt_bcolor1=255\nopt_bcolor2=65280\n", "", bkg_VGradient, 0xFF0000,
       0x00FF00, u"", 100},
      {"opt_bstyle=3\nopt_bcolorstyle=2\nopt_bcolor1=16711680\n", "", bkg_HGradient, 0x0000FF, 0, u"", 100},
      // "bcolorstyle" 0 keeps the black colour background.
      {"opt_bstyle=3\nopt_bcolorstyle=0\nopt_bcolor1=255\n", "", bkg_Color, 0, 0, u"", 100},
      {"opt_bstyle=7\nopt_bname=255\n", "", bkg_Color, 0, 0, u"", 100},
      // The slide's own keys need both flags.
      {"opt_bstyle=1\nopt_bname=255\n", "UsePersonal=1\nPers_Fon=0\nbstyle=1\nbname=65280\n", bkg_Color, 0xFF0000,
       0, u"", 100},
      {"opt_bstyle=1\nopt_bname=255\n", "UsePersonal=0\nPers_Fon=1\nbstyle=1\nbname=65280\n", bkg_Color, 0xFF0000,
       0, u"", 100},
      {"opt_bstyle=1\nopt_bname=255\n", "UsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n", bkg_Color, 0x00FF00,
       0, u"", 100},
      {"", "UsePersonal=1\nPers_Fon=1\nbstyle=2\nbname=b.bmp\nbsize=75.5\n", bkg_Picture, 0, 0, u"b.bmp", 75.5f},
  };
  for (const TCase& c : cases) {
    // A new rig for each row, so that keys a row leaves out meet fresh defaults and not the values
    // of the row before.
    TShowObjectsRig rig;
    ASSERT_NE(rig.Load(std::string("[main]\n") + c.Main + "[S]\n" + c.Slide, u"S"), nullptr);
    rig.Slide->ReadBackground(rig.Document->FindSection(u"main"), rig.Document->FindSection(u"S"));
    const TLvxSlide* s = rig.Slide.get();
    const std::string at = std::string(c.Main) + "|" + c.Slide;
    EXPECT_EQ(s->BackgroundStyle, c.Style) << at;
    EXPECT_EQ(uint32_t(s->Color1.Red << 16 | s->Color1.Green << 8 | s->Color1.Blue), c.Color1) << at;
    EXPECT_EQ(uint32_t(s->Color2.Red << 16 | s->Color2.Green << 8 | s->Color2.Blue), c.Color2) << at;
    EXPECT_EQ(s->BackgroundName, c.Name) << at;
    EXPECT_FLOAT_EQ(s->BackgroundSize, c.Size) << at;
  }
}

TEST(LvxSlide, ColourAndGradientBackgroundsSpanTheSlideAndAPixelMore) {
  TSlideProjectRig rig;
  struct TCase {
    int32_t Index;
    uint8_t FillKind;
    // A flat colour has the same value at both ends; the gradient runs from A to B.
    TColor32 A, B;
  };
  // Slide 2 takes [main]'s colour (its "Pers_Fon" is 0); slide 1 has its own vertical gradient.
  const TCase cases[] = {{1, 8, 0xFFFF8040u, 0xFFFF8040u}, {0, 5, 0xFFFF0000u, 0xFF0000FFu}};
  for (const TCase& c : cases) {
    TOwned<TLvxSlide> slide = rig.MakeSlide(c.Index);
    // The rig's drawer serves both rows, and the count of one box below holds only from an empty
    // list.
    rig.Drawer->BackgroundBoxes.clear();
    slide->SetTimeAndUpdate(true, slide->SlideBegin + 10);
    rig.Drawer->DrawItem(slide.get());
    ASSERT_EQ(rig.Drawer->BackgroundBoxes.size(), 1u);
    const TDrawnBox& b = rig.Drawer->BackgroundBoxes[0];
    EXPECT_EQ(b.Params.FillKind, c.FillKind) << c.Index;
    EXPECT_EQ(b.Params.ColourA, c.A) << c.Index;
    EXPECT_EQ(b.Params.ColourB, c.B) << c.Index;
    EXPECT_FLOAT_EQ(b.Position.x, -1);
    EXPECT_FLOAT_EQ(b.Position.y, -1);
    // From -1 over 802 to 801, one pixel beyond 800 at either side, and likewise 602 for 600.
    EXPECT_FLOAT_EQ(b.XAxis.x, 802);
    EXPECT_FLOAT_EQ(b.YAxis.y, 602);
  }
  // Outside its moments a slide draws no background.
  TOwned<TLvxSlide> slide = rig.MakeSlide(1);
  rig.Drawer->BackgroundBoxes.clear();
  slide->SetTimeAndUpdate(true, 50000);
  rig.Drawer->DrawItem(slide.get());
  EXPECT_TRUE(rig.Drawer->BackgroundBoxes.empty());
}

TEST(LvxSlide, BackgroundPictureIsKeptAtNoMoreThanTwiceItsTile) {
  TShowObjectsRig rig(1024, 768);
  rig.Source->Files[u"BIG.BMP"] = BmpBytes(4000, 3000);
  TIniSection* main = rig.Load("[main]\nopt_bstyle=2\nopt_bname=big.bmp\n[S]\n", u"main");
  rig.Slide->ReadBackground(main, rig.Document->FindSection(u"S"));
  // The tile is as big as the slide, 1024 x 768. The picture is halved while it is wider than
  // twice that: 4000 is above 2048 and becomes 2000, which fits.
  rig.Slide->EnsureBackground();
  ASSERT_NE(rig.Slide->BackgroundImage(), nullptr);
  EXPECT_EQ(rig.Slide->BackgroundImage()->Width(), 2000);
  EXPECT_EQ(rig.Slide->BackgroundImage()->Height(), 1500);
  EXPECT_FLOAT_EQ(rig.Slide->TileWidth, 1024);
  EXPECT_FLOAT_EQ(rig.Slide->TileHeight, 768);
}

TEST(LvxSlide, BackgroundSizesThatAreNoSizeStillEnd) {
  struct TCase {
    // Kept as text so that nan and 1e400, which is too large for a double, pass through the
    // reader.
    const char* Size;
    float TileWidth;  // slide 800 x 600, picture 40 x 30
  };
  // Not a positive number: 100; below 1: 1.
  const TCase cases[] = {{"0", 800}, {"-20", 800}, {"nan", 800}, {"1e400", 800},
                         {"0.001", 8}, {"1e-30", 8}, {"50", 400}};
  for (const TCase& c : cases) {
    TShowObjectsRig rig;
    rig.Source->Files[u"T.BMP"] = BmpBytes(40, 30);
    TIniSection* main = rig.Load(std::string("[main]\nopt_bstyle=2\nopt_bname=t.bmp\nopt_bsize=") + c.Size + "\n[S]\n",
                                 u"main");
    rig.Slide->ReadBackground(main, rig.Document->FindSection(u"S"));
    rig.Slide->SetTimeAndUpdate(true, 1200);
    rig.Drawer->DrawItem(rig.Slide.get());
    EXPECT_FLOAT_EQ(rig.Slide->TileWidth, c.TileWidth) << c.Size;
    // Tiles go out from a centre one, so the count per side is odd. For a width of 800 it is
    // ceil(0.5) * 2 + 1 = 3, nine in all; for 8 it is 50 * 2 + 1 = 101, or 10201. The height gives
    // the same count, since the tile keeps the slide's proportions.
    const double per = std::ceil(800.0 / c.TileWidth / 2) * 2 + 1;
    EXPECT_EQ(rig.Drawer->BackgroundImages.size(), size_t(per * per)) << c.Size;
  }
  // A tile under a pixel halves the picture down to 1 x 1 and stops there.
  TShowObjectsRig rig(10, 10);
  rig.Source->Files[u"T.BMP"] = BmpBytes(40, 30);
  TIniSection* main = rig.Load("[main]\nopt_bstyle=2\nopt_bname=t.bmp\nopt_bsize=1\n[S]\n", u"main");
  rig.Slide->ReadBackground(main, rig.Document->FindSection(u"S"));
  // The tile is 1 % of 10, so 0.1 pixel; no picture can get below twice that, and halving without
  // a floor would end at size 0.
  rig.Slide->EnsureBackground();
  ASSERT_NE(rig.Slide->BackgroundImage(), nullptr);
  EXPECT_EQ(rig.Slide->BackgroundImage()->Width(), 1);
  EXPECT_EQ(rig.Slide->BackgroundImage()->Height(), 1);
}

TEST(LvxSlide, ANewBackgroundNameDropsThePictureOnlyWhenItReallyDiffers) {
  TShowObjectsRig rig;
  rig.Source->Files[u"T.BMP"] = BmpBytes(40, 30);
  rig.Slide->SetBackgroundStyle(bkg_Picture);
  rig.Slide->SetBackgroundName(u"t.bmp");
  rig.Slide->EnsureBackground();
  // Kept to show by its address that the picture is neither dropped nor loaded again.
  TImage* first = rig.Slide->BackgroundImage();
  ASSERT_NE(first, nullptr);
  rig.Slide->ContentChanged = false;
  rig.Slide->SetBackgroundName(u"T.BMP");
  EXPECT_EQ(rig.Slide->BackgroundImage(), first);
  EXPECT_FALSE(rig.Slide->ContentChanged);
  rig.Slide->SetBackgroundName(u"other.bmp");
  // No picture is loaded for the new name until EnsureBackground is called again.
  EXPECT_EQ(rig.Slide->BackgroundImage(), nullptr);
  EXPECT_TRUE(rig.Slide->ContentChanged);
}

// ---- resources --------------------------------------------------------------------------------------

TEST(LvxSlide, ResourcesAttachOncePerDrawerAndRelease) {
  TSlideProjectRig rig;
  TOwned<TLvxSlide> slide = rig.MakeSlide(2);
  // The call leaves ResourceDrawer null, so it does not count as an attach and the next one, with
  // a device, does the work.
  slide->AttachResources(rig.Drawer.get());  // no device: nothing
  EXPECT_TRUE(rig.Drawer->Preloaded.empty());
  EXPECT_EQ(slide->ResourceDrawer, nullptr);
  rig.Drawer->BindDevice(new TSysDevice(reinterpret_cast<HWND>(uintptr_t(0x1234))));
  slide->AttachResources(rig.Drawer.get());
  ASSERT_FALSE(rig.Drawer->Preloaded.empty());
  EXPECT_EQ(rig.Drawer->Preloaded[0], u"tile.bmp");
  EXPECT_EQ(slide->ResourceDrawer, rig.Drawer.get());
  const size_t preloaded = rig.Drawer->Preloaded.size();
  slide->AttachResources(rig.Drawer.get());
  EXPECT_EQ(rig.Drawer->Preloaded.size(), preloaded);
  // Release begins with the background, as the preload did, and forgets the drawer.
  slide->ReleaseResources(rig.Drawer.get());
  ASSERT_FALSE(rig.Drawer->Released.empty());
  EXPECT_EQ(rig.Drawer->Released[0], u"tile.bmp");
  EXPECT_EQ(slide->ResourceDrawer, nullptr);
}

namespace {

class TFailingDrawer : public TShowRecordingDrawer {
  LVX_CLASS(TFailingDrawer)
public:
  int32_t Tries = 0;
  // Fails at the first picture; the counter tells how often the slide got this far.
  void PreloadImage(TImage*, const TImageDrawParams&) override {
    ++Tries;
    throw EDeviceError();
  }
};

}  // namespace

TEST(LvxSlide, AFailedAttachIsSwallowedAndNotTriedAgainForThatDrawer) {
  TSlideProjectRig rig;
  TOwned<TLvxSlide> slide = rig.MakeSlide(2);
  auto drawer = MakeOwned<TFailingDrawer>();
  drawer->BindDevice(new TSysDevice(reinterpret_cast<HWND>(uintptr_t(0x1234))));
  EXPECT_NO_THROW(slide->AttachResources(drawer.get()));
  // One failure ends the whole attach; the slide's other pictures are not tried.
  EXPECT_EQ(drawer->Tries, 1);
  // The drawer is recorded although the attach failed, and that is what keeps the second call from
  // trying again.
  EXPECT_EQ(slide->ResourceDrawer, drawer.get());
  slide->AttachResources(drawer.get());
  EXPECT_EQ(drawer->Tries, 1);
}

// ---- the mouse --------------------------------------------------------------------------------------

namespace {

// Two buttons a and b (b over the right part of a), a plain box p under the click-through box t,
// and the text x; the points are taken from where they are on screen.
struct TMouseRig : TShowObjectsRig {
  TLvxButton *A = nullptr, *B = nullptr;
  TLvxObject *P = nullptr, *T = nullptr;
  TLvxText* X = nullptr;
  std::map<char, TFloatPoint> Points;

  TMouseRig() {
    // Theme and folder are put in place first, for the buttons that ReadChildren makes.
    AddButtonTheme(*Source);
    Host->ButtonsFolder = u"Buttons\\";
    // Later objects lie on top of earlier ones: b covers part of a, and t covers p exactly. The
    // indexes 0 to 4 below follow this order.
    TIniSection* s = Load("[S]\n" + Button("a", "-50,0", "NextSlide") + Button("b", "-47,0", "PrevSlide") +
                              Object("p", "Box", "50,0", "Size=100,100\nAction=GotoSlide(2)\n") +
                              Object("t", "Box", "50,0", "Size=100,100\nAction=Exit\nTranspForClick=1\n") +
                              Object("x", "Text", "0,50", "Text=WWWW\nAction=Pause\n"),
                          u"S");
    Slide->ReadChildren(s);
    A = dynamic_cast<TLvxButton*>(Slide->ChildAt(0));
    B = dynamic_cast<TLvxButton*>(Slide->ChildAt(1));
    P = Slide->ChildAt(2);
    T = Slide->ChildAt(3);
    X = dynamic_cast<TLvxText*>(Slide->ChildAt(4));
    Slide->SetTimeAndUpdate(true, 1200);
    // Leaves Points empty when an object is not what was expected, so the tests stop at their
    // first assertion instead of following a null pointer.
    if (!A || !B || !X || !A->Label) return;
    TFloatPoint qa[4], qb[4];
    A->GetScreenQuad(qa, 0);
    B->GetScreenQuad(qb, 0);
    const float y = (qa[0].y + qa[2].y) / 2;
    Points['a'] = TFloatPoint{qa[0].x + 2, y};
    // Midway between b's left edge and a's right edge, so inside both; the points a and b lie two
    // pixels inside the outer edges, where only one button reaches.
    Points['o'] = TFloatPoint{(qb[0].x + qa[1].x) / 2, y};
    Points['b'] = TFloatPoint{qb[1].x - 2, y};
    Points['p'] = Centre(P);
    Points['x'] = Centre(X);
    Points['n'] = TFloatPoint{10, 10};
  }
  // Corners 0 and 2 are opposite, so their middle is the centre however the object is turned.
  static TFloatPoint Centre(TLvxObject* o) {
    TFloatPoint q[4];
    o->GetScreenQuad(q, 0);
    return TFloatPoint{(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2};
  }
  // The first end closes the key point, the second the object. keys comes before the key point and
  // must bring its own line breaks.
  static std::string Object(const std::string& name, const std::string& type, const std::string& at,
                            const std::string& keys) {
    return "object " + name + ":" + type + "\n" + keys + "object :KeyPoint\nPosition=" + at +
           "\nScaleX=10\nScaleY=10\nend\nend\n";
  }
  static std::string Button(const std::string& name, const std::string& at, const std::string& action) {
    return "object " + name + ":Button\nTheme=aqua\nAction=" + action + "\nobject :KeyPoint\nPosition=" + at +
           "\nScaleX=10\nScaleY=10\nend\nobject l:Text\nText=OK\nobject :KeyPoint\nend\nend\nend\n";
  }
};

// Shift holds what is down during the event: 0x10 the left button, 0x20 the right, 0x02 a key.
// Button is 1 for left and 4 for right, and Action is 0 for a move, 1 for a press and 2 for a
// release.
struct TPointerEvent {
  uint32_t Shift;
  char At;
  int32_t Button, Action;
};

}  // namespace

TEST(LvxSlide, MouseTurnsEventsIntoLooksAndActions) {
  struct TCase {
    const char* What;
    std::vector<TPointerEvent> Events;
    char Hit;  // the object the last event returns, 0 for none
    uint8_t Kind;
    uint8_t LookA, LookB, LookX;
  };
  // An action comes only from a release over the object that was pressed. Press a, release over b:
  // b is returned and gets the hover look, but the action is none. With the left button up the
  // button or text under the pointer takes the hover look, with it down the click look. A press of
  // button 4 returns the object but changes no look.
  const TCase cases[] = {
      {"move", {{0, 'a', 0, 0}}, 'a', action_None, state_Hover, 0, 0},
      {"move with the left button", {{0x10, 'a', 0, 0}}, 'a', action_None, state_Click, 0, 0},
      {"press", {{0x10, 'a', 1, 1}}, 'a', action_None, state_Click, 0, 0},
      {"press and release", {{0x10, 'a', 1, 1}, {0, 'a', 1, 2}}, 'a', action_NextSlide, state_Hover, 0, 0},
      {"release outside", {{0x10, 'a', 1, 1}, {0, 'n', 1, 2}}, 0, action_None, 0, 0, 0},
      {"release over another", {{0x10, 'a', 1, 1}, {0, 'b', 1, 2}}, 'b', action_None, 0, state_Hover, 0},
      {"release without press", {{0, 'a', 1, 2}}, 'a', action_None, state_Hover, 0, 0},
      {"right button held", {{0x20, 'a', 0, 0}}, 0, action_None, 0, 0, 0},
      {"a key held", {{0x12, 'a', 1, 1}, {0x02, 'a', 1, 2}}, 0, action_None, 0, 0, 0},
      {"the right button", {{0, 'a', 4, 1}, {0, 'a', 4, 2}}, 'a', action_None, 0, 0, 0},
      {"topmost of two", {{0x10, 'o', 1, 1}, {0, 'o', 1, 2}}, 'b', action_PrevSlide, 0, state_Hover, 0},
      {"through the click-through one", {{0x10, 'p', 1, 1}, {0, 'p', 1, 2}}, 'p', action_GotoSlide, 0, 0, 0},
      {"a text", {{0, 'x', 0, 0}}, 'x', action_None, 0, 0, state_Hover},
      {"a text clicked", {{0x10, 'x', 1, 1}, {0, 'x', 1, 2}}, 'x', action_Pause, 0, 0, state_Hover},
      {"nothing there", {{0, 'n', 0, 0}}, 0, action_None, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    // A new rig for each case, because the slide remembers the pressed object and the looks
    // between calls.
    TMouseRig rig;
    ASSERT_FALSE(rig.Points.empty());
    const std::map<char, TLvxObject*> names = {{'a', rig.A}, {'b', rig.B}, {'p', rig.P}, {'x', rig.X}};
    TLvxObject* hit = nullptr;
    TLvxActionInfo action;
    for (const TPointerEvent& e : c.Events) {
      const TFloatPoint at = rig.Points.at(e.At);
      hit = rig.Slide->MouseAction(e.Shift, at.x, at.y, e.Button, e.Action, action, true);
    }
    EXPECT_EQ(hit, c.Hit ? names.at(c.Hit) : nullptr) << c.What;
    EXPECT_EQ(action.Kind, c.Kind) << c.What;
    EXPECT_EQ(rig.A->State, c.LookA) << c.What;
    EXPECT_EQ(rig.A->Label->State, c.LookA) << c.What;  // the label takes its button's look
    EXPECT_EQ(rig.B->State, c.LookB) << c.What;
    EXPECT_EQ(rig.X->State, c.LookX) << c.What;
  }
}

TEST(LvxSlide, DisabledMouseAndResetStates) {
  TMouseRig rig;
  ASSERT_FALSE(rig.Points.empty());
  TLvxActionInfo action;
  const TFloatPoint a = rig.Points.at('a'), x = rig.Points.at('x');
  rig.Slide->MouseAction(0, a.x, a.y, 0, 0, action, true);
  EXPECT_EQ(rig.A->State, state_Hover);
  // Set to something else first, to show that a disabled call empties it.
  action.Kind = action_Exit;
  // Disabled by the last argument: the button under the pointer is neither returned nor lit.
  EXPECT_EQ(rig.Slide->MouseAction(0, a.x, a.y, 0, 0, action, false), nullptr);
  EXPECT_EQ(action, EmptyAction());
  EXPECT_EQ(rig.A->State, state_Normal);  // every call starts from the normal looks
  // A move with the left button down is enough for the click look, without a press before it.
  rig.Slide->MouseAction(0x10, x.x, x.y, 0, 0, action, true);
  EXPECT_EQ(rig.X->State, state_Click);
  rig.Slide->ResetStates();
  EXPECT_EQ(rig.X->State, state_Normal);
  EXPECT_EQ(rig.A->Label->State, state_Normal);
}

// ---- dialogs ----------------------------------------------------------------------------------------

TEST(LvxDialog, DrawsItsObjectsWithoutBackgroundAtItsOpacity) {
  TSlideProjectRig rig;
  TOwned<TLvxDialog> dialog = rig.MakeDialog();
  EXPECT_EQ(dialog->Index, -1);
  EXPECT_TRUE(dialog->Pause);
  EXPECT_EQ(dialog->Name, u"dialog_1_");
  ASSERT_EQ(dialog->ChildCount(), 2);
  dialog->Opacity = 60;
  dialog->SetTimeAndUpdate(true, 0);
  rig.Drawer->DrawItem(dialog.get());
  ASSERT_EQ(rig.Drawer->Images.size(), 1u);
  EXPECT_EQ(rig.Drawer->Images[0].Name, u"photo.bmp");
  EXPECT_FLOAT_EQ(rig.Drawer->Images[0].Params.Opacity, 30);  // 60 % of the picture's 50
  ASSERT_EQ(rig.Drawer->Boxes.size(), 1u);
  // The box has full opacity of its own, so it shows the dialog's 60 unchanged.
  EXPECT_FLOAT_EQ(rig.Drawer->Boxes[0].Params.Opacity, 60);
  EXPECT_TRUE(rig.Drawer->BackgroundBoxes.empty());  // no background
  EXPECT_TRUE(rig.Drawer->BackgroundImages.empty());
  EXPECT_FALSE(dialog->NeedsDraw());
}

// Texts and buttons of the show object model.
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "fixtures/ExifBlock.h"
#include "fixtures/LogCapture.h"
#include "fixtures/ShowObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace showobjects;

namespace {

// Each key in keys must bring its own newline, because "end" is appended straight after them.
std::string KeyPoint(const std::string& keys = "") { return "object :KeyPoint\n" + keys + "end\n"; }

// Writes the object's own keys first and its nested blocks after them. The default inner block is
// one key point without keys; a test that needs another size or a second key point passes its own.
std::string Block(const std::string& name, const std::string& type, const std::string& keys,
                  const std::string& inner = KeyPoint()) {
  return "object " + name + ":" + type + "\n" + keys + inner + "end\n";
}

// A string shorter than the prefix simply compares unequal, as compare takes no more characters
// than s has.
bool StartsWith(const WideString& s, const WideString& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The length test has to come first: the sizes are unsigned, so the subtraction would wrap round
// for a string shorter than the suffix.
bool EndsWith(const WideString& s, const WideString& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A slide ready to read blocks into, with one 400 x 200 picture and a button theme at hand. The
// tests follow the same path: Read builds the children, At brings them to a time and makes their
// images, and Draw collects what reaches the drawer.
struct TRig : TShowObjectsRig {
  TRig() {
    Source->Files[u"A.BMP"] = BmpBytes(400, 200);
    AddButtonTheme(*Source);
    Host->ButtonsFolder = u"Buttons\\";
  }
  // May be called again on the same slide to replace its children; an object read with the GUID of
  // an earlier one is kept. A failing ASSERT leaves only this helper, so the calling test runs on
  // with the children it had.
  void Read(const std::string& blocks) {
    TIniSection* s = Load("[Slide]\n" + blocks, u"Slide");
    ASSERT_NE(s, nullptr);
    Slide->ReadChildren(s);
  }
  // Setters and key values show in images and render parameters only after this call, so tests
  // call it between a change and its check.
  void At(double t) { Slide->SetTimeAndUpdate(true, t); }
  // Gives null when the child is of another class, so an expected type can be asserted through the
  // pointer. Without a parent the slide's own children are meant.
  template <class T>
  T* Child(int32_t i, TLvxObject* parent = nullptr) {
    return dynamic_cast<T*>((parent ? parent : Slide.get())->ChildAt(i));
  }
  // The names drawn, in order.
  std::vector<WideString> Draw() {
    // Emptied first so that the list holds this one frame; Drawn searches the same list and so
    // sees the latest Draw.
    Drawer->Images.clear();
    Drawer->DrawItem(Slide.get());
    std::vector<WideString> names;
    for (const TDrawnImage& d : Drawer->Images) names.push_back(d.Name);
    return names;
  }
  // Returns the first match in drawing order, or null. The pointer goes into the drawer's list and
  // is stale after the next Draw.
  const TDrawnImage* Drawn(const WideString& prefix) {
    for (const TDrawnImage& d : Drawer->Images)
      if (StartsWith(d.Name, prefix)) return &d;
    return nullptr;
  }
};

}  // namespace

// ---- the factory -------------------------------------------------------------------------------------

TEST(LvxTexts, TypeWordsInAnyCaseMakeTextsAndButtons) {
  TRig rig;
  rig.Read(Block("a", "Text", "") + Block("b", "TEXTCOMMENT", "") + Block("c", "textComment", "") +
           Block("d", "BuTToN", ""));
  ASSERT_EQ(rig.Slide->ChildCount(), 4);
  auto* a = rig.Child<TLvxText>(0);
  auto* b = rig.Child<TLvxText>(1);
  auto* c = rig.Child<TLvxText>(2);
  ASSERT_TRUE(a && b && c);
  EXPECT_STREQ(a->ClassName(), "TLvxText");
  EXPECT_STREQ(rig.Slide->ChildAt(3)->ClassName(), "TLvxButton");
  // At most one comment text in a tree: the last one read keeps the mark.
  EXPECT_FALSE(a->Comment);
  EXPECT_FALSE(b->Comment);
  EXPECT_TRUE(c->Comment);
  EXPECT_TRUE(a->ShadowOn);
  EXPECT_FALSE(a->SmoothEdges);
}

// ---- keys, colours and the text image -------------------------------------------------------------

TEST(LvxTexts, LinesAndTheirTextImage) {
  TRig rig;
  // Three ways to give a text: a quoted value whose "^&" splits it into two lines, no key at all,
  // and a key without a value. The second falls back to the word "Text", the third to a single
  // blank, and both count as empty.
  rig.Read(Block("a", "text", "Text=\"Hello^&World\"\nTextColor=10,20,30\n") + Block("b", "text", "") +
           Block("c", "text", "Text=\n"));
  auto* a = rig.Child<TLvxText>(0);
  auto* b = rig.Child<TLvxText>(1);
  auto* c = rig.Child<TLvxText>(2);
  EXPECT_EQ(a->Lines, (TTextLines{u"Hello", u"World"}));
  EXPECT_FALSE(a->Empty);
  EXPECT_EQ(b->Lines, TTextLines{u"Text"});
  EXPECT_TRUE(b->Empty);
  EXPECT_EQ(c->Lines, TTextLines{u" "});
  EXPECT_TRUE(c->Empty);

  rig.At(1250);
  const std::vector<WideString> names = rig.Draw();
  ASSERT_NE(a->Image(), nullptr);
  const WideString name = a->Image()->Params.Name;
  EXPECT_TRUE(StartsWith(name, u"Text: Arial:")) << Utf16ToUtf8(name);
  // Case-marked lines; the single colour (blue, green, red, alpha) is the text's own.
  EXPECT_TRUE(EndsWith(name, u":30:20:10:255:\"<H>ello^&<W>orld\"")) << Utf16ToUtf8(name);
  const TDrawnImage* drawn = rig.Drawn(name);
  ASSERT_NE(drawn, nullptr);
  // No tint at drawing time, because the colour is already part of the rendered image and of its
  // name.
  EXPECT_EQ(drawn->Params.Recolour, 0);
  // The fallback word is drawn like any other text although Empty is set, and exactly once.
  EXPECT_EQ(std::count(names.begin(), names.end(), b->Image()->Params.Name), 1);
  // The measured size is the text at scale 1; the image is rendered at the size the slide
  // shows it (a text at 100 percent is as high as its parent).
  EXPECT_GT(a->MeasuredSize.y, 0);
  // 600 is the height of the rig's slide. A measured height of 30, for instance, would ask for a
  // render scale of 20.
  EXPECT_NEAR(double(a->RenderScale) * a->MeasuredSize.y, 600, 0.01);
  EXPECT_EQ(a->Width, int32_t(std::lround(a->Bounds.right - a->Bounds.left)));
}

TEST(LvxTexts, StateColouredTextsRenderWhiteAndAreTinted) {
  TRig rig;
  // One differing state colour is enough to make the text state-coloured; the click colour is left
  // out to show its default.
  rig.Read(Block("t", "text", "TextColor=255,0,0\nTextColorHover=0,255,0\n"));
  auto* t = rig.Child<TLvxText>(0);
  EXPECT_FALSE(t->SingleColored());
  EXPECT_EQ(t->ClickColor.Red, 255);  // the click colour defaults to the normal one
  rig.At(1250);
  rig.Draw();
  // The image is plain white so that one image serves each state; the colour comes in through the
  // Recolour values when it is drawn.
  EXPECT_EQ(t->RenderParams.color, 0xFFFFFFFFu);
  const WideString first = t->Image()->Params.Name;
  const TDrawnImage* d = rig.Drawn(first);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Params.Recolour, 1);
  EXPECT_EQ(d->Params.RecolourRed, 255);
  EXPECT_EQ(d->Params.RecolourGreen, 0);

  // The new state only marks the placement as changed. The tint follows with the next At and Draw,
  // and the image name stays the same.
  t->SetState(state_Hover);
  EXPECT_TRUE(t->PlacementChanged);
  rig.At(1251);
  rig.Draw();
  d = rig.Drawn(first);
  ASSERT_NE(d, nullptr);  // the same white image, tinted with the hover colour
  EXPECT_EQ(d->Params.RecolourRed, 0);
  EXPECT_EQ(d->Params.RecolourGreen, 255);

  // A colour change between state-coloured looks needs no new image; one to a single colour does.
  t->ParamsChanged = false;
  t->SetHoverColor(TColorRGB{0, 0, 9});
  EXPECT_FALSE(t->ParamsChanged);
  // The braces list blue, green, red, so this is the red of TextColor=255,0,0. Hover, click and
  // normal colour are then equal, and the image has to be rendered in that colour instead of
  // white.
  t->SetHoverColor(TColorRGB{0, 0, 255});
  t->SetClickColor(TColorRGB{0, 0, 255});
  EXPECT_TRUE(t->SingleColored());
  EXPECT_TRUE(t->ParamsChanged);
}

TEST(LvxTexts, KeysAndSetters) {
  TRig rig;
  rig.Read(Block("t", "text",
                 "FontName=Arial\nFontStyle=Bold, Italic\nTextAlign=RIGHT\nLineSpacing=50\nShiftX=2\n"
                 "BlackBoxSize=30,20\nRasterizedGUID={9}\nAntialiased=1\n"));
  auto* t = rig.Child<TLvxText>(0);
  // The two style words are flags that add up, giving 3 for both together.
  EXPECT_EQ(t->Style, 3);
  EXPECT_EQ(t->Alignment, align_Right);
  EXPECT_EQ(t->LineSpacing, 50);
  EXPECT_FLOAT_EQ(t->Shift.x, 2);
  // Size taken from BlackBoxSize, which is known before any image has been rendered.
  EXPECT_EQ(t->Width, 30);
  EXPECT_EQ(t->Height, 20);
  EXPECT_EQ(t->RasterizedGuid, u"{9}");
  EXPECT_FALSE(t->SmoothEdges);  // forced off after the picture keys
  rig.At(1250);
  ASSERT_NE(t->Image(), nullptr);
  EXPECT_EQ(t->RenderParams.style, 3);
  EXPECT_EQ(t->RenderParams.alignment, align_Right);
  // Font, style and spacing changes drop the image; alignment renders again at the next placement.
  t->ContentChanged = false;
  // Setting the value it already has must leave the image alone; only the real change to 1 below
  // throws it away.
  t->SetStyle(3);
  EXPECT_FALSE(t->ContentChanged);
  t->SetStyle(1);
  EXPECT_TRUE(t->ContentChanged);
  // The image is gone as soon as the setter returns, so callers have to expect null until the next
  // At.
  EXPECT_EQ(t->Image(), nullptr);
  rig.At(1260);
  ASSERT_NE(t->Image(), nullptr);
  EXPECT_EQ(t->RenderParams.style, 1);
  t->SetAlignment(align_Left);
  rig.At(1270);
  EXPECT_EQ(t->RenderParams.alignment, align_Left);
}

// ---- render scale ------------------------------------------------------------------------------------

TEST(LvxTexts, RenderScaleIsHalvedUntilTheTextFits) {
  // First row traced: 1000 gives 40,000 wide and is halved to 500; the areas are then 300, 75 and
  // 18.75 million at 500, 250 and 125, and 62.5 gives about 4.7 million, which fits. In the third
  // row 2000 gives 40 million and 1000 gives exactly 10 million, which still passes, so the area
  // limit is inclusive.
  struct TRow {
    double scale, w0, h0, expected;
  } rows[] = {
      {1000, 40, 30, 62.5},   // 40,000 wide, then 40 x 30 x scale^2 above 10,000,000 three times
      {10, 40, 30, 10},       // fits as it is
      {4000, 10, 1, 1000},    // 40,000 wide, then an area of 40,000,000
      {0, 40, 30, 0},
  };
  for (const TRow& r : rows) {
    // The scale is passed by reference and overwritten, hence the copy.
    double s = r.scale;
    EXPECT_TRUE(TLvxText::FitRenderScale(s, r.w0, r.h0));
    EXPECT_DOUBLE_EQ(s, r.expected) << r.scale;
  }
  // Halving would not help here: infinity stays infinite, and NaN compares false with whatever
  // limit it is tested against. Such scales are therefore refused through the return value.
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    double s = bad;
    EXPECT_FALSE(TLvxText::FitRenderScale(s, 40, 30));
  }
}

TEST(LvxTexts, AScaleThatIsNotFiniteGivesNoImage) {
  TLogCapture log;
  TRig rig;
  // 1e39 is beyond the largest float, about 3.4e38, so the key point's scale cannot be held as a
  // finite value.
  rig.Read(Block("t", "text", "Text=Big\n", KeyPoint("ScaleX=1e39\nScaleY=1e39\n")));
  auto* t = rig.Child<TLvxText>(0);
  rig.At(1250);
  // A second update with the same bad scale, to show that the message is not repeated for each
  // frame.
  rig.At(1300);
  EXPECT_EQ(t->Image(), nullptr);
  EXPECT_TRUE(log.Contains("render scale is not finite"));
  int lines = 0;
  // Adds 1 for each line that contains the message.
  for (const std::string& l : log.Lines()) lines += l.find("render scale is not finite") != std::string::npos;
  EXPECT_EQ(lines, 1);
  rig.Draw();
  EXPECT_EQ(rig.Drawer->Images.size(), 0u);
}

// ---- hit testing ---------------------------------------------------------------------------------------

TEST(LvxTexts, AClickBetweenTwoLinesMissesTheText) {
  TRig rig;
  // Half the slide's height; a gap of a whole line between the two lines.
  rig.Read(Block("t", "text", "Text=WWWWWW^&WWWWWW\nLineSpacing=200\n", KeyPoint("ScaleX=50\nScaleY=50\n")));
  auto* t = rig.Child<TLvxText>(0);
  rig.At(1250);
  ASSERT_NE(t->Image(), nullptr);
  TFloatPoint local;
  // The text covers y 150 to 450, half of 600 around the middle. Two lines and a gap of one line
  // make three bands of 100: the first line up to 250, the gap up to 350, then the second line. So
  // 200 and 400 hit, 300 falls in the gap and 100 lies above the text.
  struct TRow {
    float y;
    bool hit;
  } rows[] = {{200, true}, {300, false}, {400, true}, {100, false}};
  for (const TRow& r : rows) EXPECT_EQ(rig.Slide->ObjectAt(400, r.y, nullptr, nullptr, local) == t, r.hit) << r.y;
}

// ---- rasterized texts ------------------------------------------------------------------------------------

TEST(LvxTexts, RasterizedTextsShowTheirPicture) {
  // The picture is 200 high and the text has two lines. A spacing of 200 adds one line of gap, so
  // 200 / 3; 0 gives 200 / 2. At -200 the lines coincide and the height counts as one line, 200;
  // stronger negative spacing stays at that value instead of reaching zero or turning negative.
  struct TRow {
    const char* spacing;
    float lineHeight;
  } rows[] = {{"0", 100}, {"200", 200.0f / 3}, {"-200", 200}, {"-400", 200}, {"-1000", 200}};
  for (const TRow& r : rows) {
    TRig rig;
    rig.Read(Block("t", "text", std::string("Text=a^&b\nShadowEnable=0\nRasterize=1\nImageName=a.bmp\nLineSpacing=") + r.spacing + "\n"));
    auto* t = rig.Child<TLvxText>(0);
    rig.At(1250);
    ASSERT_NE(t->Image(), nullptr);
    // The size is that of the picture file, not of a rendered "a" and "b".
    EXPECT_EQ(t->Width, 400);
    EXPECT_EQ(t->Height, 200);
    EXPECT_FLOAT_EQ(t->LineHeight, r.lineHeight) << r.spacing;
    rig.Draw();
    ASSERT_EQ(rig.Drawer->Images.size(), 1u);
    EXPECT_EQ(rig.Drawer->Images[0].Width, 400);
  }
}

// ---- macros --------------------------------------------------------------------------------------------

TEST(LvxTexts, MacroValuesOfTheSlide) {
  TRig rig;
  exifblock::Bytes jpeg = exifblock::WithExif({0xFF, 0xD8, 0xFF, 0xD9}, exifblock::Tiff(false));
  rig.Source->Files[u"PHOTO.JPG"] = std::string(jpeg.begin(), jpeg.end());
  rig.Host->SlideCount = 3;
  rig.Slide->Index = 2;
  // The file is stored under an upper-case name but asked for in lower case; the path macro gives
  // back the spelling of the key.
  rig.Read(Block("m", "mainimage", "ImageName=photo.jpg\n") + Block("t", "text", "Text=x\n"));
  auto* t = rig.Child<TLvxText>(1);
  rig.At(1250);
  // Expands through the text's own parser, so the values come from the slide and main picture that
  // this text belongs to.
  auto expand = [&](const WideString& s) { return ExpandMacros(t->MacroParser.get(), s); };
  // Width and height are compared with the loaded image itself, so the rows do not depend on the
  // size of the sample picture.
  const TImage* photo = rig.Child<TLvxImage>(0)->Image();
  ASSERT_NE(photo, nullptr);
  struct TRow {
    WideString text, expected;
  } rows[] = {
      {u"Slide <%SlideIndex%> of <%SlidesCount%>", u"Slide 3 of 3"},
      {u"<%slideindex%>", u"3"},
      {u"<%MainImg.PathNameExt%>", u"photo.jpg"},
      {u"<%MainImg.FileName%>", u"photo"},
      {u"<%MainImg.Width%>x<%MainImg.Height%>",
       Utf8ToUtf16(std::to_string(photo->Width()) + "x" + std::to_string(photo->Height()))},
      {u"<%MainImg.Exif.Date%>", u"2020:05:06"},
      {u"<%MainImg.Exif.Time%>", u"07:08:09"},
      {u"[<%MainImg.Exif.Description%>]", u"[A lake at dawn]"},
      {u"[<%MainImg.Exif.Comment%>]", u"[Hello there]"},
      {u"<%Foo%>", u"<%Foo%>"},
  };
  // The rows show that the slide number counts from 1 (index 2 gives 3), that macro names may be
  // in any case, and that an unknown macro is left as it was written.
  for (const TRow& r : rows) EXPECT_EQ(expand(r.text), r.expected) << Utf16ToUtf8(r.text);

  // A dialog has index -1.
  rig.Slide->Index = -1;
  EXPECT_EQ(expand(u"Slide <%SlideIndex%> of <%SlidesCount%>"), u"Slide 0 of 3");
}

TEST(LvxTexts, MacrosWithoutOrWithAnUnreadableMainPicture) {
  TRig rig;
  // The picture is a plain "image", not a "mainimage", so there is no main picture for the macros
  // to find.
  rig.Read(Block("t", "text", "Text=\"<%MainImg.Width%>\"\n") + Block("p", "image", "ImageName=a.bmp\n"));
  auto* t = rig.Child<TLvxText>(0);
  // Captures t by reference, so after t is fetched again further down the same lambda works on the
  // new text.
  auto expand = [&](const WideString& s) { return ExpandMacros(t->MacroParser.get(), s); };
  rig.At(1250);
  // The macro expands to nothing, and an empty line becomes a single blank just as for an empty
  // Text key.
  EXPECT_EQ(t->ExpandedLines, TTextLines{u" "});
  EXPECT_EQ(expand(u"[<%MainImg.Width%>][<%MainImg.PathNameExt%>][<%MainImg.Exif.Date%>]"), u"[][][]");
  // A main picture without an Exif block: the Exif values are empty, the others are there.
  rig.Read(Block("t", "text", "") + Block("p", "MainImage", "ImageName=C:\\Photos\\Trip\\a.bmp\n"));
  t = rig.Child<TLvxText>(0);
  rig.At(1300);
  EXPECT_EQ(expand(u"[<%MainImg.Exif.Date%>][<%MainImg.FolderName%>]"), u"[][Trip]");
}

// ---- buttons --------------------------------------------------------------------------------------------

namespace {

// The GUID is made from the name, so reading a button of the same name twice finds the same object
// again. An empty label string gives a button without a label.
std::string Button(const std::string& keys, const std::string& label = Block("l", "text", "Text=OK\n"),
                   const std::string& name = "b") {
  return "object " + name + ":button\nGUID={" + name + "}\nTheme=aqua\n" + keys + KeyPoint() + label + "end\n";
}

}  // namespace

TEST(LvxButtons, ThemeLabelAndLooks) {
  TRig rig;
  rig.Read(Button("Action=Next\n"));
  auto* b = rig.Child<TLvxButton>(0);
  ASSERT_NE(b, nullptr);
  auto* label = rig.Child<TLvxText>(0, b);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(b->Label, label);
  // A text inside a button gets other defaults than one on the slide: clicks pass through it and
  // it has no shadow.
  EXPECT_TRUE(label->IsLabel());
  EXPECT_TRUE(label->ClickThrough);
  EXPECT_FALSE(label->ShadowOn);
  EXPECT_EQ(b->SkinHeight, 40);

  rig.At(1250);
  ASSERT_NE(b->Image(), nullptr);
  EXPECT_EQ(b->Height, 40);
  EXPECT_GE(b->Width, 40);
  // The name is built from theme, look (0 normal, 1 hover, 2 click), width and hue, followed by
  // two more values. Equal names therefore mean the same generated picture.
  const WideString face = ButtonImageName(u"aqua", 0, b->ImageWidth, 0, 0, 0);
  EXPECT_EQ(b->Image()->Params.Name, face);

  // The hover and click looks are made and kept before the first draw.
  b->AttachResources(rig.Drawer.get());
  // Making the other two looks must not leave the button in one of their states.
  EXPECT_EQ(b->State, state_Normal);
  ASSERT_TRUE(b->HoverImage() && b->ClickImage() && b->NormalImage());
  EXPECT_EQ(b->HoverImage()->Params.Name, ButtonImageName(u"aqua", 1, b->ImageWidth, 0, 0, 0));
  EXPECT_EQ(b->ClickImage()->Params.Name, ButtonImageName(u"aqua", 2, b->ImageWidth, 0, 0, 0));
  EXPECT_EQ(b->NormalImage(), b->Image());
  // Counted once all three looks exist, so a later request for a picture would show up as a
  // difference.
  const size_t asked = rig.Spy.Names.size();
  b->SetState(state_Hover);
  EXPECT_TRUE(b->PlacementChanged);
  rig.At(1260);
  EXPECT_EQ(b->Image(), b->HoverImage());
  b->SetState(state_Click);
  rig.At(1270);
  EXPECT_EQ(b->Image(), b->ClickImage());
  b->SetState(state_Normal);
  rig.At(1280);
  EXPECT_EQ(b->Image(), b->NormalImage());
  EXPECT_EQ(rig.Spy.Names.size(), asked);  // no look was made again

  // The mouse handling passes over click-through objects: the label lets the button be hit.
  TFloatPoint local;
  EXPECT_EQ(rig.Slide->ObjectAt(400, 300, nullptr, nullptr, local), label);
  // With this filter the search goes on below the label; without it the label, lying on top, is
  // what is found.
  auto solid = [](void*, TLvxObject* o) { return !o->ClickThrough; };
  EXPECT_EQ(rig.Slide->ObjectAt(400, 300, solid, nullptr, local), b);

  rig.Draw();
  const TDrawnImage* drawn = rig.Drawn(u"Button: aqua:0:");
  ASSERT_NE(drawn, nullptr);
  EXPECT_NE(rig.Drawn(u"Text: "), nullptr);
  // A theme named in another case is the loaded one.
  b->SetTheme(u"AQUA");
  EXPECT_EQ(b->Theme, u"aqua");
  EXPECT_FALSE(b->ImageStale);
}

TEST(LvxButtons, ALabelBlockMayCatchClicksAndCastAShadow) {
  TRig rig;
  // Explicit keys in the label's block win over the label defaults.
  rig.Read(Button("", Block("l", "text", "TranspForClick=0\nShadowEnable=1\n")));
  auto* b = rig.Child<TLvxButton>(0);
  ASSERT_NE(b->Label, nullptr);
  EXPECT_FALSE(b->Label->ClickThrough);
  EXPECT_TRUE(b->Label->ShadowOn);
  // The label colour is the block's (white by default), not the skin's.
  EXPECT_EQ(b->Label->NormalColor.Red, 255);
  EXPECT_EQ(b->Label->NormalColor.Blue, 255);
}

TEST(LvxButtons, AMissingThemeFallsBackToAqua) {
  TRig rig;
  rig.Read("object b:button\nTheme=Glass\n" + KeyPoint() + "end\n");
  auto* b = rig.Child<TLvxButton>(0);
  EXPECT_EQ(b->Theme, u"aqua");
  EXPECT_EQ(b->SkinHeight, 40);
  EXPECT_EQ(b->Label, nullptr);
  rig.At(1250);
  ASSERT_NE(b->Image(), nullptr);
  // Without a label there is nothing to fit, so the width of 100 comes from the skin.
  EXPECT_EQ(b->Image()->Params.Name, ButtonImageName(u"aqua", 0, 100, 0, 0, 0));  // the skin's width
}

TEST(LvxButtons, WidthFollowsTheLabel) {
  TRig rig;
  rig.Read(Button("", Block("l", "text", "Text=OK\n", KeyPoint("ScaleX=60\nScaleY=60\n"))));
  auto* b = rig.Child<TLvxButton>(0);
  ASSERT_NE(b->Label, nullptr);
  // Offset and minWidth are percentages of the button's height of 40. In the first row the offset
  // of 100 adds 40 to the label's 24 x 3 = 72, giving 112. In the third, 500 percent is 200 and
  // beats 112. A result below the height, or a NaN aspect, ends at 40.
  struct TRow {
    double aspect;
    float offset, minWidth;
    int32_t width;
  } rows[] = {
      {3, 100, 0, 112},  // label 60 percent of 40 high: (40 - 16) x 3 + 40
      {0.1, 0, 0, 40},   // a short label: square
      {3, 100, 500, 200},
      {1e12, 100, 0, 16384},  // within the generated-picture cap
      {std::numeric_limits<double>::quiet_NaN(), 100, 0, 40},
  };
  for (const TRow& r : rows) {
    b->Offset = r.offset;
    b->MinWidth = r.minWidth;
    b->FitWidthToLabel(r.aspect);
    EXPECT_EQ(b->ImageWidth, r.width) << r.aspect;
  }
}

TEST(LvxButtons, LabelMargin) {
  TLogCapture log;
  TRig rig;
  // Two buttons: "b" whose label has two key points, and "n" without a label.
  rig.Read(Button("", Block("l", "text", "", KeyPoint() + KeyPoint("Time=100\n"))) + Button("", "", "n"));
  auto* b = rig.Child<TLvxButton>(0);
  ASSERT_NE(b->Label, nullptr);
  b->Label->ParamsChanged = false;
  b->SetLabelMargin(40);
  // The margin is what the label leaves free, so 40 gives a scale of 100 - 40 = 60. Only the first
  // key point is changed; the second keeps 100, and the log mentions that there are two.
  EXPECT_FLOAT_EQ(b->Label->KeyPoints->Item(0)->Values().ScaleX, 60);
  EXPECT_FLOAT_EQ(b->Label->KeyPoints->Item(0)->Values().ScaleY, 60);
  EXPECT_FLOAT_EQ(b->Label->KeyPoints->Item(1)->Values().ScaleX, 100);
  EXPECT_TRUE(b->Label->ParamsChanged);
  EXPECT_TRUE(log.Contains("label has 2 key points"));
  rig.Child<TLvxButton>(1)->SetLabelMargin(40);  // no label: nothing
}

TEST(LvxButtons, AFreedLabelLeavesTheButton) {
  TRig rig;
  rig.Read(Button("", Block("l", "text", "GUID={l}\n")));
  auto* b = rig.Child<TLvxButton>(0);
  ASSERT_NE(b->Label, nullptr);
  rig.At(1250);
  // Read again without the label: the button (same GUID) stays, the label goes.
  rig.Read(Button("", ""));
  ASSERT_EQ(rig.Child<TLvxButton>(0), b);
  EXPECT_EQ(b->Label, nullptr);
  // Updates once more to show that the button works on without the label it used to point to.
  rig.At(1300);
  // A label without key points is skipped.
  rig.Read(Button("", "object l:text\nText=No\nend\n"));
  EXPECT_EQ(b->Label, nullptr);
  EXPECT_EQ(b->ChildCount(), 0);
  rig.At(1350);
  rig.Draw();
}

TEST(LvxButtons, OpacitiesAndShadow) {
  TRig rig;
  rig.Read(Button("BtnOpacity=50\nTxtOpacity=40\nShadowEnable=1\nHue=30\n"));
  auto* b = rig.Child<TLvxButton>(0);
  rig.At(1250);
  EXPECT_TRUE(StartsWith(b->Image()->Params.Name, u"Button: aqua:0:"));
  // The hue of 30 is part of the picture's name, so another hue means another picture.
  EXPECT_TRUE(EndsWith(b->Image()->Params.Name, u":30:0:0"));
  EXPECT_FLOAT_EQ(b->GetDrawOpacity(), 50);
  // TxtOpacity ends up in the label's current key point values, while BtnOpacity stays with the
  // button and is applied when it is drawn.
  EXPECT_FLOAT_EQ(b->Label->KeyPoints->Current.Opacity, 40);
  EXPECT_FLOAT_EQ(b->ShadowReferenceSize(), 120);
  EXPECT_DOUBLE_EQ(b->ShadowBlurScale(1), 20 / 400.0 * 1.1);
  rig.Draw();
  const TDrawnImage* d = rig.Drawn(u"Button: ");
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->Params.Opacity, 50);
}

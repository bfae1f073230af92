#include "LvxLib2/ButtonGenerator2.h"

#include "LvxLib2/ShadowGenerator2.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/ovStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace {

// Skin pixel (x, y) of a picture: base in red, x in green, y in blue.
uint32_t SkinPixel(uint8_t base, int x, int y) { return 0xFF000000u | uint32_t(base) << 16 | uint32_t(x) << 8 | uint32_t(y); }

TImage* Skin(int w, int h, uint8_t base, const WideString& name) {
  TSysBitmap* b = CreateSysBitmap(w, h, pfA8R8G8B8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(b->ScanLine(y))[x] = SkinPixel(uint8_t(base), x, y);
  return WrapBitmapHook(b, true, name);
}

// The 100 x 40 theme: corners of 10, edges between them, the centre 10..90 x 10..30.
const char* const Theme100x40 =
    "[NormalState]\r\n"
    "LeftTop=n.png,0,0,10,10\r\nTop=n.png,10,0,90,10\r\nRightTop=n.png,90,0,100,10\r\n"
    "Right=n.png,90,0,100,40\r\nRightBottom=n.png,90,30,100,40\r\nBottom=n.png,0,30,100,40\r\n"
    "LeftBottom=n.png,0,30,10,40\r\nLeft=n.png,0,10,10,30\r\nCenter=n.png,10,10,90,30\r\n"
    "[HoverState]\r\n"
    "LeftTop=h.png,0,0,10,10\r\nTop=h.png,10,0,90,10\r\nRightTop=h.png,90,0,100,10\r\n"
    "Right=h.png,90,0,100,40\r\nRightBottom=h.png,90,30,100,40\r\nBottom=h.png,0,30,100,40\r\n"
    "LeftBottom=h.png,0,30,10,40\r\nLeft=h.png,0,10,10,30\r\nCenter=h.png,10,10,90,30\r\n"
    "[ClickState]\r\n"
    "LeftTop=n.png,-5000,-5000,2000000000,10\r\nCenter=n.png,5000,10,90,30\r\n"
    "Left=n.png,-2147483648,0,2147483647,2147483647\r\nRight=n.png,90,0,100,40\r\n"
    "Top=n.png,10,0,90,10\r\nRightTop=n.png,90,0,100,10\r\nRightBottom=n.png,90,30,100,40\r\n"
    "Bottom=n.png,0,30,100,40\r\nLeftBottom=missing.png,0,30,10,40\r\n"
    "[TextParams]\r\nColor=255,128,0\r\nBtnOffset=2.5\r\nBtnMinWidth=60\r\nFiltering=bilinear\r\n";

TOwned<TMemoryStream> Text(const std::string& s) {
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  m->WriteData(s.data(), int32_t(s.size()));
  m->SetPosition(0);
  return m;
}

// An in-memory show: its skin pictures by path, counting the loads.
struct TShow {
  uint8_t Base;
  std::atomic<int> Loads{0};
  TImage* Load(const WideString& path) {
    ++Loads;
    const WideString file = path.substr(path.find(u'\\') + 1);
    if (file == u"n.png") return Skin(100, 40, Base, path);
    if (file == u"h.png") return Skin(100, 40, uint8_t(Base + 1), path);
    if (file == u"wide.png") return Skin(101, 40, Base, path);
    return nullptr;
  }
};

// Source ids of their own, apart from the serials of real sources.
std::atomic<uint32_t> gNextSource{0xB7000000u};

struct TThemedHost {
  TShow Show;
  TOwned<TButtonProducerHost> Host;
  explicit TThemedHost(uint8_t base) : Show{base} {
    Host = MakeOwned<TButtonProducerHost>([this](const WideString& p) { return Show.Load(p); }, nullptr,
                                          gNextSource.fetch_add(1));
    auto s = Text(Theme100x40);
    EXPECT_TRUE(Host->GetProducer(u"aqua")->LoadSkin(s.get(), u"aqua"));
  }
};

TSysBitmap* Level(TImage* image) {
  return dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass()));
}
uint32_t Pixel(TImage* image, int x, int y) { return reinterpret_cast<uint32_t*>(Level(image)->ScanLine(y))[x]; }

// An error image: yellow text on opaque blue, not the face's size.
bool IsErrorImage(TImage* image) { return image && image->Height() != 40 && Pixel(image, 0, 0) == 0xFF0000FFu; }

}  // namespace

TEST(ButtonNames, BothWaysAndBadNames) {
  EXPECT_EQ(ButtonImageName(u"aqua", 1, 120, 0, 0, 0), u"Button: aqua:1:120:0:0:0");
  EXPECT_EQ(ButtonImageName(u"x", 2, 7, -30, 5, -100), u"Button: x:2:7:-30:5:-100");
  TButtonImageParams p;
  ASSERT_TRUE(ParseButtonImageName(u"Button: aqua:1:120:-30:x:7:extra", p));
  EXPECT_EQ(p.Theme, u"aqua");
  EXPECT_EQ(p.State, 1);
  EXPECT_EQ(p.Width, 120);
  EXPECT_EQ(p.Hue, -30);
  EXPECT_EQ(p.Saturation, 0);  // does not read
  EXPECT_EQ(p.Lightness, 7);
  for (const char16_t* bad : {u"Button: aqua:1:0:0:0:0", u"Button: aqua:1:16385:0:0:0", u"Button: aqua:256:10:0:0:0",
                              u"Button: aqua:-1:10:0:0:0", u"Button: aqua:1:x:0:0:0", u"Button: aqua", u"Button:",
                              u"button: aqua:1:10:0:0:0"})
    EXPECT_FALSE(ParseButtonImageName(bad, p)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  TBtnIniString part = ParseBtnIniString(u"a b.png, 3,-4,x");
  EXPECT_EQ(part.FileName, u"a b.png");
  EXPECT_EQ(part.Left, 3);
  EXPECT_EQ(part.Top, -4);
  EXPECT_EQ(part.Right, 0);
  EXPECT_EQ(part.Bottom, 0);
}

TEST(ButtonTheme, ReadsPartsAndTextSettings) {
  TThemedHost t(0x20);
  TButtonProducer* p = t.Host->GetProducer(u"aqua");
  EXPECT_EQ(t.Host->GetProducer(u"aqua"), p);
  EXPECT_EQ(t.Host->Count(), 1);
  EXPECT_TRUE(p->Loaded());
  EXPECT_EQ(p->SkinWidth(), 100);
  EXPECT_EQ(p->SkinHeight(), 40);
  EXPECT_EQ(p->Part(1, bpCenter).FileName, u"h.png");
  EXPECT_EQ(p->Part(0, bpBottom).Top, 30);
  const TColorRGB c = p->TextColor();
  EXPECT_EQ(c.Red, 255);
  EXPECT_EQ(c.Green, 128);
  EXPECT_EQ(c.Blue, 0);
  EXPECT_EQ(p->BtnOffset(), 2.5f);
  EXPECT_EQ(p->BtnMinWidth(), 60.0f);
  EXPECT_EQ(p->Filtering(), btnFilterBilinear);
  // An empty theme file: no parts, black text, default filtering; a stream that is not text
  // leaves no theme.
  TButtonProducer* other = t.Host->GetProducer(u"other");
  EXPECT_FALSE(other->Loaded());
  auto empty = Text("");
  other->LoadSkin(empty.get(), u"other");
  EXPECT_TRUE(other->Loaded());
  EXPECT_EQ(other->Filtering(), btnFilterDefault);
  EXPECT_EQ(other->SkinHeight(), 0);
  EXPECT_EQ(other->GetButtonImage(0, 50, 0, 0, 0), nullptr);  // a face 0 pixels high is not made
  auto bom = Text(std::string("\xEF\xBB\xBF") + "[NormalState]\r\nRight=x,0,0,\xFF\xFE\r\n");
  EXPECT_FALSE(other->LoadSkin(bom.get(), u"other"));
  EXPECT_FALSE(other->Loaded());
}

TEST(ButtonFaces, NineParts) {
  TThemedHost t(0x20);
  TOwned<TImage> face(t.Host->GetProducer(u"aqua")->GetButtonImage(0, 250, 0, 0, 0));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Width(), 250);
  EXPECT_EQ(face->Height(), 40);
  EXPECT_EQ(face->Params.Name, u"Button: aqua:0:250:0:0:0");
  struct TCase {
    int x, y, sx, sy;
  };
  for (const TCase& c : {TCase{0, 0, 0, 0}, TCase{9, 9, 9, 9},         // left top
                         TCase{10, 15, 10, 15}, TCase{239, 29, 10, 29},  // centre: its first column
                         TCase{120, 3, 10, 3},                           // top edge
                         TCase{120, 35, 0, 35},                          // bottom edge: its own first column
                         TCase{5, 20, 5, 20},                            // left edge
                         TCase{240, 15, 90, 15}, TCase{249, 20, 99, 20}, // right edge
                         TCase{245, 5, 95, 5}, TCase{249, 39, 99, 39}, TCase{3, 38, 3, 38}})
    EXPECT_EQ(Pixel(face.get(), c.x, c.y), SkinPixel(0x20, c.sx, c.sy)) << c.x << "," << c.y;
  // Each path of the show was loaded once.
  TOwned<TImage> again(t.Host->GetProducer(u"aqua")->GetButtonImage(0, 120, 0, 0, 0));
  EXPECT_EQ(Pixel(again.get(), 115, 20), SkinPixel(0x20, 95, 20));
  EXPECT_EQ(t.Show.Loads.load(), 1);
  // Narrower than the skin's corners: what falls outside the face is skipped.
  TOwned<TImage> narrow(t.Host->GetProducer(u"aqua")->GetButtonImage(0, 4, 0, 0, 0));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->Width(), 4);
}

TEST(ButtonFaces, ErrorImagesAndRefusals) {
  TThemedHost t(0x40);
  TButtonProducer* p = t.Host->GetProducer(u"aqua");
  // The click state's left bottom corner comes from a missing picture; state 3 has no parts.
  for (int state : {2, 3}) {
    TOwned<TImage> face(p->GetButtonImage(state, 250, 0, 0, 0));
    EXPECT_TRUE(IsErrorImage(face.get())) << state;
  }
  // A 101 x 40 skin picture in a 100 x 40 theme.
  std::string wide = Theme100x40;
  wide.replace(wide.find("Center=n.png"), 12, "Center=wide.png");
  auto s = Text(wide);
  TButtonProducer* w = t.Host->GetProducer(u"wide");
  w->LoadSkin(s.get(), u"wide");
  TOwned<TImage> face(w->GetButtonImage(0, 250, 0, 0, 0));
  ASSERT_TRUE(IsErrorImage(face.get()));
  TOwned<TImage> text(w->MakeErrorImage(u"Incorrect Image: wide.png"));
  EXPECT_EQ(face->Width(), text->Width());
  EXPECT_EQ(face->Height(), text->Height());
  TOwned<TImage> hover(w->GetButtonImage(1, 250, 0, 0, 0));
  EXPECT_EQ(Pixel(hover.get(), 100, 20), SkinPixel(0x41, 10, 20));
  // Sizes beyond the cap and states beyond a byte make nothing.
  EXPECT_EQ(p->GetButtonImage(0, 16385, 0, 0, 0), nullptr);
  EXPECT_EQ(p->GetButtonImage(0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(p->GetButtonImage(0, -7, 0, 0, 0), nullptr);
  EXPECT_EQ(p->GetButtonImage(256, 100, 0, 0, 0), nullptr);
  // A theme no button loaded makes no faces.
  EXPECT_EQ(AnswerButtonImageName(t.Host.get(), u"Button: blue:0:100:0:0:0"), nullptr);
  TOwned<TImage> named(AnswerButtonImageName(t.Host.get(), u"Button: aqua:0:100:0:0:0"));
  ASSERT_TRUE(named);
  EXPECT_EQ(Pixel(named.get(), 0, 0), SkinPixel(0x40, 0, 0));
  // Extreme shifts are made without overflow.
  TOwned<TImage> shifted(AnswerButtonImageName(t.Host.get(), u"Button: aqua:0:30:2147483647:-2147483648:2147483647"));
  ASSERT_TRUE(shifted);
  EXPECT_EQ(Pixel(shifted.get(), 15, 15) >> 24, 0xFFu);
}

TEST(ButtonFaces, PartRectanglesOutsideTheSkinAreSkipped) {
  // The click state's rectangles reach far outside the picture (and its left bottom picture is
  // missing); a theme with the missing corner mended shows what is drawn.
  TThemedHost t(0x60);
  std::string theme = Theme100x40;
  theme.replace(theme.find("missing.png"), 11, "n.png");
  theme.replace(theme.find("[NormalState]"), 13, "[Unused]");
  theme.replace(theme.find("[ClickState]"), 12, "[NormalState]");
  auto s = Text(theme);
  TButtonProducer* p = t.Host->GetProducer(u"aqua");
  p->LoadSkin(s.get(), u"aqua");
  TOwned<TImage> face(p->GetButtonImage(0, 200, 0, 0, 0));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Width(), 200);
  // The left edge covers the whole picture's columns at their own place; the centre's column
  // lies outside the picture and is not drawn, so the left edge's pixels stay.
  EXPECT_EQ(Pixel(face.get(), 50, 20), SkinPixel(0x60, 50, 20));
  EXPECT_EQ(Pixel(face.get(), 5, 5), SkinPixel(0x60, 5, 5));
  EXPECT_EQ(Pixel(face.get(), 195, 20), SkinPixel(0x60, 95, 20));
}

TEST(ButtonFaces, TwoShowsWithTheirOwnAquaThemes) {
  TThemedHost a(0x11), b(0x99);
  TOwned<TImage> fa(AnswerButtonImageName(a.Host.get(), u"Button: aqua:0:120:0:0:0"));
  TOwned<TImage> fb(AnswerButtonImageName(b.Host.get(), u"Button: aqua:0:120:0:0:0"));
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(Pixel(fa.get(), 50, 20), SkinPixel(0x11, 10, 20));
  EXPECT_EQ(Pixel(fb.get(), 50, 20), SkinPixel(0x99, 10, 20));
  EXPECT_EQ(a.Show.Loads.load(), 1);
  EXPECT_EQ(b.Show.Loads.load(), 1);
}

TEST(ButtonFaces, TwoThreadsMakeShadowsAndFacesAtOnce) {
  TThemedHost t(0x30);
  TShadowGenerator* shadows = new TShadowGenerator();
  std::atomic<int> wrong{0};
  auto run = [&](int state, uint8_t red, float blur) {
    for (int i = 0; i < 25; ++i) {
      TOwned<TImage> face(t.Host->GetProducer(u"aqua")->GetButtonImage(state, 150 + i, 0, 0, 0));
      if (!face || face->Width() != 150 + i || Pixel(face.get(), 60, 20) != SkinPixel(uint8_t(0x30 + state), 10, 20))
        ++wrong;
      TShadowParams p;
      p.FileName = ShadowRectangleFile;
      p.Width = 30 + i;
      p.Height = 20;
      p.Blur = blur;
      p.Red = red;
      p.Opacity = 100;
      p.StartAlpha = p.EndAlpha = 255;
      TOwned<TImage> shadow(shadows->CreateShadowImageWith(ShadowSettingsOf(p), p, nullptr));
      const int margin = blur < 2 ? 5 : 25;
      if (!shadow || shadow->Width() != 30 + i + 2 * margin ||
          (Pixel(shadow.get(), shadow->Width() / 2, shadow->Height() / 2) & 0xFFFFFFu) != uint32_t(red) << 16)
        ++wrong;
    }
  };
  std::thread x(run, 0, uint8_t(10), 1.0f);
  std::thread y(run, 1, uint8_t(200), 9.0f);
  x.join();
  y.join();
  EXPECT_EQ(wrong.load(), 0);
  FreeObject(shadows);
}

TEST(ButtonFaces, AStopEndsEachPartAfterItsFirstColumn) {
  TShow show{0x50};
  std::atomic<int> asked{0};
  auto host = MakeOwned<TButtonProducerHost>([&show](const WideString& p) { return show.Load(p); },
                                             [&asked](bool& stop) {
                                               ++asked;
                                               stop = true;
                                             },
                                             gNextSource.fetch_add(1));
  auto s = Text(Theme100x40);
  TButtonProducer* p = host->GetProducer(u"aqua");
  p->LoadSkin(s.get(), u"aqua");
  TOwned<TImage> face(p->GetButtonImage(0, 250, 0, 0, 0));
  ASSERT_TRUE(face);
  EXPECT_EQ(asked.load(), 9);
  EXPECT_EQ(Pixel(face.get(), 10, 15), SkinPixel(0x50, 10, 15));  // the centre's first column
  EXPECT_EQ(Pixel(face.get(), 11, 15), 0u);
  EXPECT_EQ(Pixel(face.get(), 0, 20), SkinPixel(0x50, 0, 20));  // the left edge's first column
  EXPECT_EQ(Pixel(face.get(), 1, 20), 0u);
}

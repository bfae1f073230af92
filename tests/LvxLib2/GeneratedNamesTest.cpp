// Names of generated pictures as a project may write them: every kind answered the way the slide
// host answers it, so that a bad field of any kind gives none instead of an assertion, an
// exception or an allocation past the picture cap.
#include "LvxLib2/ButtonGenerator2.h"
#include "LvxLib2/ShadowGenerator2.h"

#include "ZoDir/Graphics/ImageAnimation.h"
#include "ZoDir/Graphics/MaskGenerator.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/ovStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The picture loader behind the shadow, border and button names: it knows two files, and any
// other, none.jpg among them, gives null.
TImage* Picture(const WideString& name) {
  if (name != u"a.jpg" && name != u"aqua\\s.png") return nullptr;
  TSysBitmap* b = CreateSysBitmap(40, 24, pfA8R8G8B8);
  b->FillRect(RECT{0, 0, 40, 24}, 0xFF806040u);
  return WrapBitmapHook(b, true, name);
}

bool StartsWith(const WideString& s, const char16_t* prefix) {
  // compare cuts the length to what s holds, so a name shorter than the prefix, the empty one
  // included, is unequal rather than an error. Letter case counts.
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// One set of generators serves a whole test. The constructor loads a single skin, aqua, which the
// good button names below rely on.
struct TGenerators {
  TOwned<TShadowGenerator> Shadows = MakeOwned<TShadowGenerator>();
  TOwned<TMaskGenerator> Masks = MakeOwned<TMaskGenerator>();
  TOwned<TButtonProducerHost> Buttons = MakeOwned<TButtonProducerHost>(Picture, nullptr, 0xB8000001u);

  TGenerators() {
    // The rectangles fit the 40 by 24 bitmap made by Picture: RightBottom, 39,23,40,24, ends
    // exactly at its edges. The text asks for s.png, while Picture answers to aqua\s.png.
    const std::string theme =
        "[NormalState]\nRight=s.png,30,0,40,24\nBottom=s.png,0,16,40,24\nLeft=s.png,0,0,8,24\n"
        "Center=s.png,8,0,9,24\nLeftTop=s.png,0,0,1,1\nTop=s.png,1,0,2,1\nRightTop=s.png,39,0,40,1\n"
        "RightBottom=s.png,39,23,40,24\nLeftBottom=s.png,0,23,1,24\n";
    TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
    m->WriteData(theme.data(), int32_t(theme.size()));
    // Writing leaves the position at the end; without the rewind LoadSkin would find nothing to
    // read.
    m->SetPosition(0);
    Buttons->GetProducer(u"aqua")->LoadSkin(m.get(), u"aqua");
  }

  // The image of a name, as the slide host's hook answers it.
  TImage* Answer(const WideString& name) {
    // The prefix picks the kind, and then that kind's fields are parsed. Fields that do not parse
    // or an unknown prefix give null; otherwise the caller has to free the image.
    if (StartsWith(name, ShadowNamePrefix)) return AnswerShadowImageName(Shadows.get(), name, Picture);
    if (StartsWith(name, ButtonNamePrefix)) return AnswerButtonImageName(Buttons.get(), name);
    if (StartsWith(name, PresetMaskPrefix)) {
      TPresetMaskParams p;
      return ParsePresetMaskName(name, p) ? Masks->MakePresetMask(p) : nullptr;
    }
    if (StartsWith(name, BorderPicturePrefix)) {
      TBorderParams p;
      if (!ParseBorderPictureName(name, p)) return nullptr;
      // Held only while the border is drawn around it and freed on return; it is empty when the
      // loader does not know the file.
      TOwned<TImage> picture(Picture(p.FileName));
      return picture ? MakePictureWithBorder(picture.get(), p) : nullptr;
    }
    return nullptr;
  }
};

std::string Narrow(const WideString& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(GeneratedNames, GoodNamesOfEachKindMakePictures) {
  TGenerators g;
  // Covers shadows with a file and with N\A, mask kinds 1 and 0, and two button states; state 3
  // must give an image though the skin has only a NormalState section.
  for (const char16_t* name : {u"Shadow: 40:24:2:0:8:255:255:0:0:0:50:0:a.jpg", u"Shadow: 40:24:2:0:8:255:255:0:0:0:50:0:N\\A",
                               u"PresetedMask: 64:48:1:10:30", u"PresetedMask: 64:48:0:10:30",
                               u"PictureWithBorder: 10:0:0:200:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
                               u"Button: aqua:0:120:0:0:0", u"Button: aqua:3:120:0:0:0"}) {
    TOwned<TImage> image(g.Answer(name));
    EXPECT_TRUE(image) << Narrow(name);
  }
}

TEST(GeneratedNames, BadFieldsOfEveryKindGiveNone) {
  TGenerators g;
  // 16385 tests a single side, 10000 by 10000 the product of both, 100 million pixels, and
  // 99999999999 a number that does not fit in 32 bits.
  for (const char16_t* name : {
           // shadows: sizes, blur, contour, mip level, bytes, non-finite floats
           u"Shadow: 16385:10:1:0:8:255:255:0:0:0:50:0:N\\A", u"Shadow: 10:0:1:0:8:255:255:0:0:0:50:0:N\\A",
           u"Shadow: 10000:10000:1:0:8:255:255:0:0:0:50:0:N\\A", u"Shadow: 10:10:1e300:0:8:255:255:0:0:0:50:0:N\\A",
           u"Shadow: 10:10:-inf:0:8:255:255:0:0:0:50:0:N\\A",
           u"Shadow: 10:10:16000:0:8:255:255:0:0:0:50:0:N\\A", u"Shadow: 10:10:1:99:8:255:255:0:0:0:50:0:N\\A",
           u"Shadow: 10:10:1:0:8:255:255:0:0:0:50:17:a.jpg", u"Shadow: 10:10:1:0:8:255:255:0:0:0:50:-1:a.jpg",
           u"Shadow: 10:10:1:0:300:255:255:0:0:0:50:0:N\\A", u"Shadow: 10:10:1:0:8:255:255:0:0:-1:50:0:N\\A",
           u"Shadow: 10:10:1:0:8:255:255:0:0:0:inf:0:N\\A", u"Shadow: 10:10:1:0:8:255:255:0:0:0:50:0:none.jpg",
           // preset masks: sizes, kind, non-finite floats
           u"PresetedMask: 16385:10:0:0:0", u"PresetedMask: 10:-10:0:0:0", u"PresetedMask: 9000:9000:1:0:0",
           u"PresetedMask: 10:10:2:0:0", u"PresetedMask: 10:10:255:0:0", u"PresetedMask: 10:10:0:nan:0",
           u"PresetedMask: 10:10:0:0:-inf",
           // framed pictures: border width (negative, huge, non-finite), bytes, a cut past the cap
           u"PictureWithBorder: -5:0:0:200:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
           u"PictureWithBorder: 1e30:0:0:200:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
           u"PictureWithBorder: 81920:0:0:200:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
           u"PictureWithBorder: nan:0:0:200:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
           u"PictureWithBorder: 10:0:0:256:255:0:0:0:0:0:0:0:100:0:0:1:0:0:a.jpg",
           u"PictureWithBorder: 10:0:0:0:255:0:0:0:0:0:0:inf:100:0:0:1:0:1:a.jpg",
           u"PictureWithBorder: 10:0:0:0:255:0:0:0:0:0:0:0:nan:0:0:1:0:1:a.jpg",
           u"PictureWithBorder: 10:0:0:0:255:0:0:0:0:0:0:0:100:0:0:1:0:0:none.jpg",
           // buttons: width, state, a theme no button loaded
           u"Button: aqua:0:16385:0:0:0", u"Button: aqua:0:0:0:0:0", u"Button: aqua:0:-3:0:0:0",
           u"Button: aqua:256:100:0:0:0", u"Button: aqua:-1:100:0:0:0", u"Button: blue:0:100:0:0:0",
           u"Button: aqua:0:99999999999:0:0:0",
           // no kind at all
           u"Shadow:", u"Button:", u"PresetedMask:", u"PictureWithBorder:", u"", u"shadow: 10:10:1:0:8:255:255:0:0:0:50:0:N\\A"}) {
    TImage* image = g.Answer(name);
    EXPECT_EQ(image, nullptr) << Narrow(name);
    // Matters when the expectation fails: the loop goes on, and the unwanted image would leak.
    FreeObject(image);
  }
  EXPECT_EQ(g.Buttons->Count(), 1);  // names of unknown themes add no producer
}

TEST(GeneratedNames, FrameDurationListsStayWithinTheGrid) {
  struct TCase {
    const char16_t* text;
    int32_t columns, rows, frames;
    size_t want;
  };
  // The wanted size is the smaller of the frame count and columns times rows, with a side below 1
  // taken as 1: -4 by 7 gives 7. The product of 100000 by 100000 does not fit in 32 bits, and the
  // size must stop at 65536; a negative count gives none. Short lists and unreadable entries do
  // not change the size.
  for (const TCase& c : {TCase{u"100,200", 2, 2, 2000000000, 4}, TCase{u"1", 0, 0, 5, 1},
                         TCase{u"1", -4, 7, 100, 7}, TCase{u"1,2,3", 100000, 100000, 2000000000, 65536},
                         TCase{u"99999999999999,nan,-5", 1, 3, 3, 3}, TCase{u"", 1, 1, -7, 0}}) {
    TImageAnimationParams p;
    p.Columns = c.columns;
    p.Rows = c.rows;
    p.FrameCount = c.frames;
    // The size depends on the grid and frame count in p, so they are set before the call.
    ParseFrameDurations(c.text, p);
    EXPECT_EQ(p.Durations.size(), c.want) << Narrow(c.text) << " " << c.columns << "x" << c.rows;
    // The same grids, 0 and -4 columns among them, must give a first frame that ends inside the
    // 250 by 100 picture.
    const RECT r = GetAnimationFrameRect(250, 100, c.columns, c.rows, 0, 0);
    EXPECT_LE(r.right, 250);
    EXPECT_LE(r.bottom, 100);
  }
}

/*
 * Follows a shadow from its parameters to the finished image: the name that spells the parameters
 * out, the limits on them, the reduction of large sizes, the gradient fill, the blur, and the
 * shadows made for boxes and pictures. The name ties these together: the accessor is asked for an
 * image by name, a hook hands the name to the generator, and the image keeps it. Blur settings can
 * also be given apart from the name, so two tests run both ways at once on a shared generator.
 * Expected widths are the shape plus a margin on both sides.
 */
#include "LvxLib2/ShadowGenerator2.h"

#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {
TShadowParams Example() {
  TShadowParams p;
  p.FileName = u"a.jpg";
  p.Width = 400;
  p.Height = 300;
  p.Blur = 10;
  p.Contour = 1;
  p.Direction = 8;
  p.StartAlpha = p.EndAlpha = 255;
  p.Opacity = 75;
  return p;
}
// Both alphas at 255 make the shape opaque throughout, so what the pixel checks see comes from the
// blur and the red tint alone.
TShadowParams Box(int w, int h, float blur, uint8_t red) {
  TShadowParams p;
  p.FileName = ShadowRectangleFile;
  p.Width = w;
  p.Height = h;
  p.Blur = blur;
  p.Red = red;
  p.Opacity = 100;
  p.StartAlpha = p.EndAlpha = 255;
  return p;
}
// The result reads as 0xAARRGGBB, so a shift right by 24 leaves the alpha. The format asked for
// has to stay 32 bits wide because the row is read as uint32_t, and x and y must lie inside the
// image.
uint32_t Pixel(TImage* image, int x, int y) {
  auto* b = dynamic_cast<TSysBitmap*>(image->Store()->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::StaticClass()));
  return reinterpret_cast<uint32_t*>(b->ScanLine(y))[x];
}
// A picture whose left half is opaque and right half transparent.
TImage* HalfPicture(const WideString& name) {
  // Null for other names is what makes the missing.png request fail.
  if (name != u"pic.png") return nullptr;
  TSysBitmap* b = CreateSysBitmap(60, 40, pfA8R8G8B8);
  // The right edge of a RECT is exclusive, so columns 0 to 29 are opaque.
  b->FillRect(RECT{0, 0, 30, 40}, 0xFFFFFFFFu);
  return WrapBitmapHook(b, true, name);
}
}  // namespace

TEST(ShadowNames, BothWays) {
  const WideString name = ShadowImageName(Example());
  EXPECT_EQ(name, u"Shadow: 400:300:10:1:8:255:255:0:0:0:75:0:a.jpg");
  TShadowParams back;
  ASSERT_TRUE(ParseShadowImageName(name, back));
  EXPECT_TRUE(SameShadowParams(back, Example()));
  EXPECT_EQ(back.FileName, u"a.jpg");
  TShadowParams p = Example();
  p.Blur = 2.5f;
  // The colon and the space inside the file name check that everything after the last number is
  // taken as the name, instead of being split at each colon.
  p.FileName = u"Gray: x:y.png";
  ASSERT_TRUE(ParseShadowImageName(ShadowImageName(p), back));
  EXPECT_EQ(back.Blur, 2.5f);
  EXPECT_EQ(back.FileName, u"Gray: x:y.png");
  // A blur that does not read gives 0, an empty direction 8.
  ASSERT_TRUE(ParseShadowImageName(u"Shadow: 10:10:x:0::255:255:0:0:0:50:0:N\\A", back));
  EXPECT_EQ(back.Blur, 0.0f);
  EXPECT_EQ(back.Direction, 8);
}

TEST(ShadowNames, BadNamesMakeNothing) {
  TShadowGenerator* g = new TShadowGenerator();
  // Each name breaks one rule: a side above 16384, zero or negative, two sides that pass alone but
  // not together, a contour of 10 or -1, a last number far too big, a blur beyond the range of a
  // float, a value that is not finite, an alpha above 255, a picture the hook does not know, or a
  // name cut short. Unlike the unreadable blur x, which becomes 0, inf and nan are refused.
  for (const char16_t* name : {u"Shadow: 16385:10:1:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 0:10:1:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: -5:10:1:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 16384:16384:1:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:1:10:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:1:-1:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:1:0:8:255:255:0:0:0:50:2000000000:pic.png",
                               u"Shadow: 10:10:1e300:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:inf:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:nan:0:8:255:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:1:0:8:255:255:0:0:0:nan:0:N\\A",
                               u"Shadow: 10:10:1:0:8:256:255:0:0:0:50:0:N\\A",
                               u"Shadow: 10:10:1:0:8:255:255:0:0:0:50:0:missing.png",
                               u"Shadow:", u"Shadow", u""}) {
    TImage* image = AnswerShadowImageName(g, name, HalfPicture);
    EXPECT_EQ(image, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
    // This matters only when the expectation fails: EXPECT_EQ carries on, and an image made by
    // mistake still has to be freed.
    FreeObject(image);
  }
  FreeObject(g);
}

TEST(ShadowSizes, Reduction) {
  struct TCase {
    int w, h, wantW, wantH, factor;
  };
  // Both sides are halved together and the factor is the product of the halvings: 16384 x 4096
  // takes four, giving 1024 x 256 and 2 x 2 x 2 x 2 = 16. A side of 1 stays 1, so 20000 x 1 loses
  // only width.
  for (const TCase& c : {TCase{2000, 1000, 1000, 500, 2}, TCase{800, 600, 800, 600, 1},
                         TCase{20000, 1, 10000, 1, 2}, TCase{1, 1, 1, 1, 1}, TCase{16384, 4096, 1024, 256, 16}}) {
    // ReduceShadowSize changes its arguments in place, so it gets copies of the constant row.
    int w = c.w, h = c.h;
    EXPECT_EQ(ReduceShadowSize(w, h), c.factor) << c.w;
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
  }
  // Normalising keeps the proportions and brings the area to about 40000 pixels. 400 x 100 is
  // there already, whereas 100 x 40 becomes 316 x 126 in a later test.
  TShadowParams p = Box(400, 100, 0, 0);
  NormalizeShadowSize(p);
  EXPECT_EQ(p.Width, 400);
  EXPECT_EQ(p.Height, 100);
}

TEST(ShadowBox, GradientsAndUniform) {
  TOwned<TSysBitmap> b(CreateSysBitmap(4, 2, pfA8R8G8B8));
  // Blue, green, red and alpha lie in that order in memory, so the alpha is byte 3 of each 4-byte
  // pixel.
  auto alpha = [&](int x, int y) { return int(b->ScanLine(y)[4 * x + 3]); };
  FillShadowBox(b.get(), 0, 6, 200, nullptr);  // left to right: s + (e - s) x / W
  EXPECT_EQ(alpha(0, 0), 0);
  // 0 + (200 - 0) x 3 / 4 = 150. Dividing by the width and not by the last column means the end
  // value 200 is not reached.
  EXPECT_EQ(alpha(3, 1), 150);
  FillShadowBox(b.get(), 10, 5, 110, nullptr);  // top to bottom
  EXPECT_EQ(alpha(2, 0), 10);
  // 10 + (110 - 10) x 1 / 2 = 60, with the height of 2 as the divisor.
  EXPECT_EQ(alpha(2, 1), 60);
  // Direction 8 fills evenly with the start alpha and ignores the end value.
  FillShadowBox(b.get(), 77, 8, 0, nullptr);
  EXPECT_EQ(alpha(1, 1), 77);
  FillShadowBox(b.get(), 1, 9, 2, nullptr);  // unknown direction: unchanged
  EXPECT_EQ(alpha(1, 1), 77);
}

TEST(ShadowImages, RectangleAndPicture) {
  TShadowGenerator* g = new TShadowGenerator();
  // Blur 0 still blurs: radius 1, margin 3; the opaque black shape is tinted red.
  TOwned<TImage> box(g->CreateShadowImage(Box(20, 10, 0, 200), nullptr));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Width(), 26);
  EXPECT_EQ(box->Height(), 16);
  // The centre is far enough from the edges to stay opaque, and 200 is 0xC8 in the red byte.
  EXPECT_EQ(Pixel(box.get(), 13, 8), 0xFFC80000u);
  EXPECT_EQ(Pixel(box.get(), 0, 0) >> 24, 0u);
  // Column 3 is the first one of the shape, just inside the margin, where the blur has made it
  // partly transparent.
  const uint32_t edge = Pixel(box.get(), 3, 8) >> 24;
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);
  EXPECT_EQ(box->Params.Name, ShadowImageName(Box(20, 10, 0, 200)));
  // A picture casts its alpha: the transparent right half stays clear away from the edge.
  TShadowParams p = Box(60, 40, 2, 0);
  p.FileName = u"pic.png";
  TOwned<TImage> pic(g->CreateShadowImageWith(ShadowSettingsOf(p), p, HalfPicture));
  ASSERT_TRUE(pic);
  // Taking the margin from the image keeps the check independent of the blur radius. Column 15
  // lies well inside the opaque half, and column 55 is 25 columns past the edge at 30.
  const int m = (pic->Width() - 60) / 2;
  EXPECT_EQ(Pixel(pic.get(), m + 15, m + 20) >> 24, 255u);
  EXPECT_EQ(Pixel(pic.get(), m + 55, m + 20) >> 24, 0u);
  FreeObject(g);
}

TEST(ShadowImages, ThreadsMakeTheirOwn) {
  TShadowGenerator* g = new TShadowGenerator();
  auto run = [g](uint8_t red, float blur, bool locked, uint32_t& centre, int& width) {
    for (int i = 0; i < 20; ++i) {
      // The red value also varies the width, 40 + 10 % 7 = 43 against 40 + 200 % 7 = 44, so
      // settings or pixels mixed up between the threads would show in the results.
      const TShadowParams p = Box(40 + red % 7, 30, blur, red);
      TOwned<TImage> img(locked ? g->CreateShadowImageWith(ShadowSettingsOf(p), p, nullptr)
                                : g->CreateShadowImage(p, nullptr));
      centre = Pixel(img.get(), img->Width() / 2, img->Height() / 2);
      width = img->Width();
    }
  };
  uint32_t c1 = 0, c2 = 0;
  int w1 = 0, w2 = 0;
  // std::thread copies its arguments, so std::ref is needed for the results to reach the variables
  // here. They hold the values of the last round and may be read only after the join.
  std::thread a(run, uint8_t(10), 1.0f, true, std::ref(c1), std::ref(w1));
  std::thread b(run, uint8_t(200), 9.0f, false, std::ref(c2), std::ref(w2));
  a.join();
  b.join();
  EXPECT_EQ(c1, 0xFF0A0000u);
  EXPECT_EQ(c2 & 0xFFFFFFu, 0xC80000u);  // wide blur: the centre is not wholly opaque
  EXPECT_GT(c2 >> 24, 0u);
  EXPECT_EQ(w1, 43 + 2 * 5);   // radius 2: margin 5
  EXPECT_EQ(w2, 44 + 2 * 25);  // radius 10: margin 25
  FreeObject(g);
}

namespace {
// No files: every picture comes from a hook.
class TNoFiles : public TFileSource {
  LVX_CLASS(TNoFiles)
public:
  TOwned<TStream> OpenFileEx(const WideString&, bool& exists) override {
    exists = false;
    return nullptr;
  }
};
// The hook passes its context as a bare pointer, so whatever is registered with it must be a
// TShadowGenerator.
TImage* AnswerShadows(void* generator, TFileSource*, const WideString& name) {
  return AnswerShadowImageName(static_cast<TShadowGenerator*>(generator), name, HalfPicture);
}
// An accessor whose "Shadow: " names the generator answers (owned unless given).
struct TShadowFiles {
  explicit TShadowFiles(TShadowGenerator* shared = nullptr)
      : Generator(shared ? shared : new TShadowGenerator()), Owns(!shared),
        Hook(RegisterImageHook(Source.Get(), &AnswerShadows, Generator)) {}
  // Teardown runs from user to used: the accessor first, then the hook that holds the generator's
  // pointer, then the generator if it belongs to this object.
  ~TShadowFiles() {
    Files.reset();
    FreeObject(Hook);
    if (Owns) FreeObject(Generator);
  }
  // Members are initialised in the order declared here, whatever the constructor's list says. Hook
  // needs both Generator and Source, so it must stay below them.
  TShadowGenerator* Generator;
  bool Owns;
  TRef<TNoFiles> Source = MakeRef<TNoFiles>();
  TCallbackHandle* Hook;
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(Source.Get());
};
}  // namespace

TEST(ObjectShadows, MadeThroughTheAccessorWithTheObjectsBlur) {
  TShadowFiles f;
  // A box of 100 x 40 is normalised to 316 x 126; blur sqrt(316 x 126) x 20 / 400 x 1.1 = 10.97,
  // radius 12, margin 30. The name alone (blur 20: radius 21) would give margin 53.
  TOwned<TShadow> box(CreateBoxShadow(f.Generator, Box(100, 40, 20, 200), f.Files.get()));
  ASSERT_TRUE(box && box->Image());
  EXPECT_TRUE(box->Box());
  EXPECT_EQ(box->Image()->Width(), 376);
  TShadowParams normal = Box(316, 126, 20, 200);
  // The name still states blur 20 although the image was made at 10.97. The same name asked for
  // directly uses the 20 and gives 316 + 2 x 53 = 422.
  EXPECT_EQ(box->Image()->Params.Name, ShadowImageName(normal));
  TOwned<TImage> byName(f.Generator->CreateShadowImage(normal, nullptr));
  EXPECT_EQ(byName->Width(), 422);

  // A picture with a name and alpha casts its own shape, at blur 8 x 0.5: radius 5, margin 13.
  TOwned<TImage> pic(HalfPicture(u"pic.png"));
  TShadowParams p = Box(60, 40, 8, 0);
  p.FileName = u"";
  TOwned<TShadow> own(CreatePictureShadow(f.Generator, pic.get(), p, f.Files.get(), 0.5));
  ASSERT_TRUE(own && own->Image());
  EXPECT_FALSE(own->Box());
  // The shadow takes the file name from the picture itself; p carries it here only to build the
  // expected name.
  p.FileName = u"pic.png";
  EXPECT_EQ(own->Image()->Params.Name, ShadowImageName(p));
  p.FileName = u"";
  EXPECT_EQ(own->Image()->Width(), 86);
  EXPECT_EQ(Pixel(own->Image(), 13 + 55, 13 + 20) >> 24, 0u);  // the clear half stays clear
  // For the box only, or a picture without alpha, the rectangle.
  p.BoxOnly = true;
  TOwned<TShadow> boxOnly(CreatePictureShadow(f.Generator, pic.get(), p, f.Files.get(), 0.5));
  TShadowParams named = p;
  named.FileName = ShadowRectangleFile;
  EXPECT_EQ(boxOnly->Image()->Params.Name, ShadowImageName(named));
  p.BoxOnly = false;
  TOwned<TImage> flat(WrapBitmapHook(CreateSysBitmap(60, 40, pfR8G8B8), true, u"flat.jpg"));
  TOwned<TShadow> rect(CreatePictureShadow(f.Generator, flat.get(), p, f.Files.get(), 0.5));
  // named was copied while BoxOnly was set, so the flag is cleared to match p again.
  named.BoxOnly = false;
  EXPECT_EQ(rect->Image()->Params.Name, ShadowImageName(named));
  // A blur factor that is not a number gives no shadow at all.
  EXPECT_EQ(CreatePictureShadow(f.Generator, pic.get(), p, f.Files.get(), std::nan("")), nullptr);
}

TEST(ObjectShadows, AStepOnOneThreadLeavesNameRequestsOfAnotherAlone) {
  TShadowFiles f;
  int stepWidth = 0, nameWidth = 0;
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) {
      TShadowFiles own(f.Generator);  // a fresh accessor each time: no cached image
      TOwned<TShadow> s(CreateBoxShadow(f.Generator, Box(100, 40, 20, 10 + i), own.Files.get()));
      stepWidth = s && s->Image() ? s->Image()->Width() : -1;
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) {
      TOwned<TImage> img(f.Generator->CreateShadowImage(Box(100, 40, 20, 200), nullptr));
      nameWidth = img ? img->Width() : -1;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(stepWidth, 376);
  // This path does not normalise the box: 100 + 2 x 53 = 206. If the other thread's smaller blur
  // leaked in, the margin of 30 would give 160.
  EXPECT_EQ(nameWidth, 206);
}

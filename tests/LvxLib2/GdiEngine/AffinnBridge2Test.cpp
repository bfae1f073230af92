#include "LvxLib2/GdiEngine/AffinnBridge2.h"

#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"
#include "ZoDir/Graphics/SysImage.h"
#include "fixtures/UserFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kW = 64, kH = 48;

// A slide: one box of a solid colour that can move, plus any extra drawing.
class TBoxItem : public TDrawItem {
  LVX_CLASS(TBoxItem)
public:
  TBoxItem(float x, float y, TColor32 colour) : X(x), Y(y) {
    Box.FillKind = 8;
    Box.ColourA = colour;
  }
  void Dispose() override {
    FreeObject(Box.CacheCell);
    TDrawItem::Dispose();
  }
  void Draw(TDeviceDrawer* d) override {
    ++Draws;
    if (Width > 0) d->DrawBox(TVector3{X, Y, 0}, TFloatPoint{0, 0}, TVector3{Width, 0, 0}, TVector3{0, Height, 0}, Box);
    if (Extra) Extra(d);
  }
  float X, Y, Width = 16, Height = 16;
  TBoxDrawParams Box;
  int32_t Draws = 0;
  std::function<void(TDeviceDrawer*)> Extra;
};

// The frame root as the show builds it: slides first, the overlay last.
using TTestRoot = TRootItem;

TImage* NewPicture(int32_t w, int32_t h, uint8_t seed) {
  TSysBitmap* b = CreateSysBitmap(w, h, pfR8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < 3 * w; ++i) b->ScanLine(y)[i] = uint8_t(i * 5 + y * 3 + seed);
  return WrapBitmapAsImage(b, true, u"test");
}

std::vector<TAffinnWrapper*> WrappersOf(TImage* image) {
  std::vector<TAffinnWrapper*> out;
  TList* l = image->GetAttachments();
  for (int32_t i = 0; i < l->Count(); ++i)
    if (auto* w = dynamic_cast<TAffinnWrapper*>(l->Get(i))) out.push_back(w);
  return out;
}

class AffinnDrawerTest : public TUserTest {
protected:
  void SetUp() override {
    TUserTest::SetUp();
    Window = Class.Create(WS_POPUP, RECT{0, 0, kW, kH});
    ASSERT_TRUE(Window);
    ASSERT_TRUE(GetWindowBackingStore(Window, Surface));
    Drawer.reset(new TAffinnDrawer());
    Drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
    TOwned<TSysDevice> device = MakeOwned<TSysDevice>(Window);
    Drawer->init(device.get(), RECT{0, 0, kW, kH}, 0);
    Slide1.reset(new TBoxItem(4, 4, 0xFF2040C0u));
    Slide2.reset(new TBoxItem(30, 20, 0xFFC04020u));
    Overlay.reset(new TBoxItem(0, 0, 0xFF000000u));
    Overlay->Width = 0;  // draws nothing unless a test adds to it
    Root.reset(new TTestRoot());
    Filter.reset(new TLvxFilter());
    Filter->EffectClass = 2;
    Filter->Variant = 1;
    Filter->Duration = 1000;
  }
  void TearDown() override {
    Drawer.reset();
    Root.reset();
    Slide1.reset();
    Slide2.reset();
    Overlay.reset();
    TUserTest::TearDown();
  }
  // A frame of one slide (and the overlay).
  std::vector<RECT> Plain(TDrawItem* slide) {
    Root->Filter = nullptr;
    Root->PreTransition = false;
    Root->Items = {slide, Overlay.get()};
    return Frame();
  }
  std::vector<RECT> Transition(double time, bool pre = false) {
    Filter->Time = time;
    Root->Filter = Filter.get();
    Root->PreTransition = pre;
    Root->Items = {Slide1.get(), Slide2.get(), Overlay.get()};
    return Frame();
  }
  std::vector<RECT> Frame() {
    Surface.Store->TakeDirty();
    Drawer->DrawItem(Root.get());
    return Surface.Store->TakeDirty();
  }
  // The window pixels the blits and fills touched.
  static int64_t Covered(const std::vector<RECT>& rects, const RECT& area) {
    std::vector<bool> hit(size_t(kW) * kH);
    for (const RECT& r : rects)
      for (int32_t y = std::max<int32_t>(r.top, area.top); y < std::min<int32_t>(r.bottom, area.bottom); ++y)
        for (int32_t x = std::max<int32_t>(r.left, area.left); x < std::min<int32_t>(r.right, area.right); ++x)
          hit[size_t(y) * kW + size_t(x)] = true;
    return std::count(hit.begin(), hit.end(), true);
  }
  static int64_t Area(const RECT& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

  TRecordingClass Class{u"AffinnDrawerTarget"};
  HWND Window = nullptr;
  TWindowSurface Surface;
  TOwned<TAffinnDrawer> Drawer;
  TOwned<TBoxItem> Slide1, Slide2, Overlay;
  TOwned<TTestRoot> Root;
  TOwned<TLvxFilter> Filter;
};

TEST_F(AffinnDrawerTest, StillFramePresentsNothingAndFillsNoBorder) {
  Drawer->SetOutputRect(RECT{8, 4, 56, 44});
  const std::vector<RECT> first = Plain(Slide1.get());
  // The rebuild invalidated everything: the output area and all four borders.
  EXPECT_EQ(Covered(first, RECT{0, 0, kW, kH}), Area(RECT{0, 0, kW, kH}));
  EXPECT_TRUE(Plain(Slide1.get()).empty());
  // A moved box presents only the cells it left and entered, inside the output area.
  Slide1->X += 9;
  const std::vector<RECT> moved = Plain(Slide1.get());
  ASSERT_FALSE(moved.empty());
  const RECT o{8, 4, 56, 44};
  EXPECT_EQ(Covered(moved, o), Covered(moved, RECT{0, 0, kW, kH}));
  EXPECT_LT(Covered(moved, o), Area(o));
}

TEST_F(AffinnDrawerTest, WholeInvalidationRepresentsEveryCellAndAllBorders) {
  Drawer->SetOutputRect(RECT{8, 4, 56, 44});
  Plain(Slide1.get());
  Plain(Slide1.get());
  Drawer->Invalidate(RECT{-100, -100, 1000, 1000});
  EXPECT_EQ(Drawer->DirtyRect, (RECT{0, 0, kW, kH}));  // clipped to the device
  const std::vector<RECT> again = Plain(Slide1.get());
  EXPECT_EQ(Covered(again, RECT{0, 0, kW, kH}), Area(RECT{0, 0, kW, kH}));
  // The borders in the background colour, the slide unchanged.
  Root->BackColour = TColorRGB{0x11, 0x22, 0x33};
  Drawer->Invalidate(RECT{0, 0, 4, 4});  // a corner of the top-left border only
  const std::vector<RECT> corner = Plain(Slide1.get());
  EXPECT_EQ(Covered(corner, RECT{0, 0, kW, kH}), 16);
  EXPECT_EQ(ReadWindowPixel(Window, 1, 1) & 0xFFFFFF, 0x332211u);
  EXPECT_TRUE(Plain(Slide1.get()).empty());
}

TEST_F(AffinnDrawerTest, PreTransitionThenStepsThenFirstPlainFrameRepaintsAll) {
  Plain(Slide1.get());
  // Pre-transition: the effect exists, both slides drawn, the old one presented.
  Transition(0, true);
  EXPECT_NE(dynamic_cast<TGdiFade*>(Drawer->Effect), nullptr);
  EXPECT_EQ(Slide1->Draws, 2);
  EXPECT_EQ(Slide2->Draws, 1);
  EXPECT_EQ(Drawer->LastProgress, -1.0);
  EXPECT_TRUE(Drawer->PreTransition);
  EXPECT_EQ(Drawer->PairCounter, 1);
  EXPECT_EQ(Drawer->Presented, Drawer->SlideLayerA->Surface);
  EXPECT_EQ(ReadWindowPixel(Window, 8, 8) & 0xFFFFFF, 0x2040C0u);
  // The first real step is never skipped, even at progress 0.
  TGdiEffect* effect = Drawer->Effect;
  Transition(0);
  EXPECT_EQ(Drawer->Effect, effect);  // same pair: no new set-up
  EXPECT_EQ(Drawer->LastProgress, 0.0);
  EXPECT_EQ(Drawer->Presented, effect->Result);
  EXPECT_TRUE(Drawer->RepaintAll);
  Transition(500);
  EXPECT_EQ(Slide1->Draws, 4);
  EXPECT_EQ(Slide2->Draws, 3);
  // Halfway: the window shows the blend of both slides where the boxes lie.
  const uint32_t mid = ReadWindowPixel(Window, 8, 8) & 0xFFFFFF;
  EXPECT_NEAR(int(mid & 0xFF), 0x60, 3) << std::hex << mid;  // blue of slide 1 halfway to black
  // The incoming slide alone: it lands in its own layer and the whole output area repaints.
  const std::vector<RECT> plain = Plain(Slide2.get());
  EXPECT_EQ(Drawer->Presented, Drawer->SlideLayerB->Surface);
  EXPECT_EQ(Covered(plain, RECT{0, 0, kW, kH}), Area(RECT{0, 0, kW, kH}));
  EXPECT_EQ(ReadWindowPixel(Window, 32, 22) & 0xFFFFFF, 0xC04020u);
  EXPECT_EQ(ReadWindowPixel(Window, 8, 8) & 0xFFFFFF, 0u);
  EXPECT_FALSE(Drawer->RepaintAll);
  EXPECT_TRUE(Plain(Slide2.get()).empty());
}

TEST_F(AffinnDrawerTest, SamePairAtSameProgressDrawsBothButDoesNotStep) {
  Transition(300);
  TGdiEffSurface* result = Drawer->Effect->Result;
  // Mark the result: a step would blend over the marked rows.
  for (int32_t y = 0; y < 2; ++y) std::memset(result->Row(y), 0x5A, size_t(result->Width) * 3);
  Transition(300);
  EXPECT_EQ(Slide1->Draws, 2);
  EXPECT_EQ(Slide2->Draws, 2);
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(result->Row(y)[3 * 20], 0x5A) << y;
  Transition(400);
  EXPECT_NE(result->Row(0)[3 * 20] == 0x5A && result->Row(1)[3 * 20] == 0x5A, true);
}

TEST_F(AffinnDrawerTest, FadeRuleFollowsTheStepSize) {
  struct Case {
    double Step;
    std::vector<bool> Follows;
  } cases[] = {
      {0.05, {true, true, true, true, true}},
      {0.07, {true, false, true, false, true}},
      {0.1, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Step);
    Drawer.reset(new TAffinnDrawer());
    Drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
    TOwned<TSysDevice> device = MakeOwned<TSysDevice>(Window);
    Drawer->init(device.get(), RECT{0, 0, kW, kH}, 0);
    std::vector<bool> seen;
    for (int k = 1; k <= 5; ++k) {
      Transition(1000.0 * c.Step * k);
      seen.push_back(Drawer->FadeFollowsLayers);
      EXPECT_TRUE(Drawer->InterlacePhase == (k % 2 == 1));
    }
    EXPECT_EQ(seen, c.Follows);
  }
}

TEST_F(AffinnDrawerTest, OneImageTwiceInAFrameUsesTwoDrawingsAndReusesThem) {
  TOwned<TImage> picture(NewPicture(8, 8, 1));
  Slide1->Extra = [&](TDeviceDrawer* d) {
    const TImageDrawParams params;
    d->DrawImage(picture.get(), TVector3{20, 4, 0}, TFloatPoint{0, 0}, TVector3{1, 0, 0}, TVector3{0, 1, 0}, params);
    d->DrawImage(picture.get(), TVector3{40, 30, 0}, TFloatPoint{0, 0}, TVector3{1, 0, 0}, TVector3{0, 1, 0}, params);
  };
  Plain(Slide1.get());
  const std::vector<TAffinnWrapper*> first = WrappersOf(picture.get());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0]->Drawing, first[1]->Drawing);
  EXPECT_TRUE(Plain(Slide1.get()).empty());
  EXPECT_EQ(WrappersOf(picture.get()), first);
  EXPECT_EQ(Drawer->Wrappers.size(), 3u);  // and the box's
  // The picture's pixels are in the window at both places.
  const uint8_t* p = static_cast<TSysBitmap*>(picture->Store()->GetLevelBitmap(0, nullptr, nullptr))->ScanLine(2) + 3 * 3;
  const uint32_t want = uint32_t(p[0] | p[1] << 8 | p[2] << 16);
  EXPECT_EQ(ReadWindowPixel(Window, 23, 6) & 0xFFFFFF, want);
  EXPECT_EQ(ReadWindowPixel(Window, 43, 32) & 0xFFFFFF, want);
  // Released: both drawings wait for the end of the next presented frame.
  Drawer->ReleaseImage(picture.get());
  EXPECT_TRUE(WrappersOf(picture.get()).empty());
  EXPECT_EQ(Drawer->FreeList.size(), 2u);
  Slide1->Extra = nullptr;
  Plain(Slide1.get());
  EXPECT_TRUE(Drawer->FreeList.empty());
}

TEST_F(AffinnDrawerTest, MipLevelScalesTheAxesAndTallSidesClimbLevels) {
  struct Case {
    int32_t W, H, Level;
    int32_t SourceW;
    float Scale;
  } cases[] = {
      {64, 32, 2, 16, 4.0f},        // the level asked for
      {40000, 2, 0, 20000, 2.0f},   // a side above 32767 cannot be sampled: one level up
      {70000, 4, 1, 17500, 4.0f},   // from level 1, two levels up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    TOwned<TImage> picture(NewPicture(c.W, c.H, 3));
    TImageDrawParams params;
    params.MipLevel = c.Level;
    Slide1->Extra = [&](TDeviceDrawer* d) {
      d->DrawImage(picture.get(), TVector3{2, 3, 0}, TFloatPoint{0, 0}, TVector3{0.25f, 0, 0}, TVector3{0, 0.5f, 0},
                   params);
    };
    Plain(Slide1.get());
    const std::vector<TAffinnWrapper*> w = WrappersOf(picture.get());
    ASSERT_EQ(w.size(), 1u);
    TAffinn* d = w[0]->Drawing;
    ASSERT_NE(d->Source, nullptr);
    EXPECT_EQ(d->Source->Width, c.SourceW);
    EXPECT_FLOAT_EQ(d->AxisU.x, 0.25f * c.Scale);
    EXPECT_FLOAT_EQ(d->AxisV.y, 0.5f * c.Scale);
    EXPECT_EQ(d->SourceRect.right, c.SourceW);
    Slide1->Extra = nullptr;
    Plain(Slide1.get());
    Drawer->ReleaseImage(picture.get());
  }
}

TEST_F(AffinnDrawerTest, DisposeDetachesWrappersThatImagesAndBoxesStillHold) {
  TOwned<TImage> picture(NewPicture(8, 8, 1));
  Slide1->Extra = [&](TDeviceDrawer* d) {
    d->DrawImage(picture.get(), TVector3{20, 4, 0}, TFloatPoint{0, 0}, TVector3{1, 0, 0}, TVector3{0, 1, 0},
                 TImageDrawParams());
  };
  Plain(Slide1.get());
  TAffinnWrapper* image = WrappersOf(picture.get()).at(0);
  auto* box = dynamic_cast<TAffinnWrapper*>(Slide1->Box.CacheCell);
  ASSERT_NE(box, nullptr);
  Drawer.reset();
  EXPECT_EQ(image->Drawer, nullptr);
  EXPECT_EQ(box->Drawer, nullptr);
  EXPECT_NE(image->Drawing, nullptr);
  // The holders free them; each frees its drawing at once (checked by the sanitizer build).
  picture.reset();
  Slide1.reset();
}

TEST_F(AffinnDrawerTest, ReleaseStoreFreesOnlyItsWrapper) {
  TOwned<TImage> picture(NewPicture(4, 4, 1));
  TList* list = picture->Store()->GetAttachments();
  auto* other = new TList();
  list->Add(other);
  list->Add(new TAffinnWrapper(new TAffinn(), Drawer.get()));
  Drawer->ReleaseStore(picture->Store());
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Get(0), other);
  EXPECT_EQ(Drawer->FreeList.size(), 1u);
  Drawer->ReleaseStore(nullptr);
}

TEST_F(AffinnDrawerTest, ProjectValuesSaturateInTheSetUp) {
  struct Case {
    int32_t CenterX;
    float Broom, Smooth;
    int32_t WantCenter, WantBroom;
  } cases[] = {
      {50, 0.25f, 0.1f, kW / 2, kW / 4},
      // The product overflows 32 bits; the quotient does not.
      {INT32_MAX, 1e30f, 1e30f, int32_t(int64_t(INT32_MAX) * kW / 100), INT32_MAX},
      {INT32_MIN, -1e30f, std::numeric_limits<float>::quiet_NaN(), int32_t(int64_t(INT32_MIN) * kW / 100), INT32_MIN},
      {-150, std::numeric_limits<float>::quiet_NaN(), -1.0f, -96, 0},
  };
  std::vector<TOwned<TBoxItem>> others;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CenterX);
    Filter->Params.CenterX = c.CenterX;
    Filter->Params.BroomOffset = c.Broom;
    Filter->Params.Smoothline = c.Smooth;
    others.emplace_back(new TBoxItem(1, 1, 0xFF00FF00u));  // a new pair: a new set-up
    Root->Filter = Filter.get();
    Root->Items = {Slide1.get(), others.back().get(), Overlay.get()};
    Frame();
    EXPECT_EQ(Drawer->Generator->CenterX, c.WantCenter);
    EXPECT_EQ(Drawer->Generator->BroomOffset, c.WantBroom);
    Plain(Slide1.get());
  }
  // A box repeated beyond the integer range keeps the largest source width.
  Slide1->Box.RepeatX = INT32_MAX;
  Slide1->Width = 100;
  Plain(Slide1.get());
  EXPECT_EQ(dynamic_cast<TAffinnWrapper*>(Slide1->Box.CacheCell)->Drawing->SourceRect.right, INT32_MAX);
}

TEST_F(AffinnDrawerTest, InitFixedSizeAndCapture) {
  TGdiEffSurface* before = Drawer->SlideLayerA->Surface;
  TOwned<TSysDevice> device = MakeOwned<TSysDevice>(Window);
  Drawer->init(device.get(), RECT{0, 0, kW, kH}, 0);
  EXPECT_EQ(Drawer->SlideLayerA->Surface, before);  // same window and rectangle: no rebuild
  EXPECT_TRUE(Drawer->Initialized);
  Drawer->init(device.get(), RECT{0, 0, 0, 0}, 0);
  EXPECT_FALSE(Drawer->Initialized);
  EXPECT_EQ(Drawer->SlideLayerA->Surface, before);
  // The fixed size is what the transitions use; the surfaces keep theirs, also after a rebuild.
  Drawer->SetFixedSize(SIZE{40, 30});
  Drawer->SetOutputRect(RECT{2, 2, 62, 46});
  EXPECT_EQ(Drawer->OutputWidth, 40);
  EXPECT_EQ(Drawer->OutputHeight, 30);
  EXPECT_EQ(Drawer->SlideLayerA->Surface->Width, 60);
  // Capture: only while NoPresent is set, the presented picture at the output rectangle.
  Plain(Slide1.get());
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(kW, kH, pfR8G8B8));
  for (int32_t y = 0; y < kH; ++y) std::memset(bitmap->ScanLine(y), 0x77, size_t(kW) * 3);
  EXPECT_TRUE(Drawer->CopyToBitmap(bitmap.get()));
  EXPECT_EQ(bitmap->ScanLine(10)[3 * 10], 0x77);
  Drawer->NoPresent = true;
  EXPECT_TRUE(Drawer->CopyToBitmap(bitmap.get()));
  const uint8_t* box = bitmap->ScanLine(10) + 3 * 10;  // inside slide 1's box (output at 2, 2)
  EXPECT_EQ(box[0] | box[1] << 8 | box[2] << 16, 0x2040C0);
  EXPECT_EQ(bitmap->ScanLine(0)[0], 0);  // the band is filled black
}

TEST_F(AffinnDrawerTest, MissingSlideOnEitherSideOfATransitionDrawsNothing) {
  Filter->Time = 500;
  Root->Filter = Filter.get();
  for (const std::vector<TDrawItem*>& items : {std::vector<TDrawItem*>{nullptr, Slide2.get(), Overlay.get()},
                                               std::vector<TDrawItem*>{Slide1.get(), nullptr, Overlay.get()}}) {
    Root->Items = items;
    Frame();
  }
  Filter->EffectClass = 0;  // no effect: the incoming side alone
  Frame();
}

TEST_F(AffinnDrawerTest, UnknownEffectShowsTheIncomingSlideAtOnce) {
  for (int32_t effect : {0, 19}) {
    SCOPED_TRACE(effect);
    Filter->EffectClass = effect;
    std::swap(Slide1, Slide2);  // a new pair each time
    Transition(500);
    EXPECT_EQ(Drawer->Effect, nullptr);
    EXPECT_EQ(Drawer->Presented, Drawer->CurrentLayer->Surface);
    const uint32_t colour = Slide2->Box.ColourA & 0xFFFFFF;
    EXPECT_EQ(ReadWindowPixel(Window, int(Slide2->X) + 2, int(Slide2->Y) + 2) & 0xFFFFFF, colour);
  }
}

TEST(AffinnDrawer, VariantCodeAndCeilNonZero) {
  EXPECT_EQ(VariantCode(1), u"1");
  EXPECT_EQ(VariantCode(8), u"8");
  EXPECT_EQ(VariantCode(9), u"a");
  EXPECT_EQ(VariantCode(12), u"d");
  EXPECT_EQ(VariantCode(0), u"0");
  EXPECT_EQ(CeilNonZero(0.0f), 1);
  EXPECT_EQ(CeilNonZero(2.1f), 3);
  EXPECT_TRUE(AlternateBlit);
}

}  // namespace

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "ZoDir/Graphics/SysBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A drawer that records what the frame protocol and the bookkeeping ask of it.
class TRecordingDrawer : public TDeviceDrawer {
  LVX_CLASS(TRecordingDrawer)
public:
  std::vector<std::string> Calls;
  std::vector<RECT> Filled;
  bool LoseDeviceOnEnd = false;
  bool CopyWorks = true;

  TRecordingDrawer() {
    OwnerCallback = [this](TDeviceDrawer*, TDrawItem* item, int32_t stage) {
      Calls.push_back("stage" + std::to_string(stage) + (item ? "+item" : ""));
      return 7;
    };
  }
  void EndDraw() override {
    Calls.push_back("end");
    if (LoseDeviceOnEnd) throw EDeviceLost();
  }
  void GetScreenRect(RECT& rect) override { rect = DeviceRect; }
  void init(TSysDevice*, const RECT& rect, int32_t) override {
    DeviceRect = rect;
    Initialized = true;
  }
  void close() override { Initialized = false; }
  void PreloadImage(TImage*, const TImageDrawParams&) override {}
  void ReleaseImage(TImage*) override {}
  void ReleaseStore(TBitmapStore*) override {}
  void SetFixedSize(const SIZE&) override {}
  void clear(TColor32) override {}
  void clearEx(TColor32 color, const RECT& rect) override {
    Calls.push_back("fill" + std::to_string(color >> 24));
    Filled.push_back(rect);
  }
  void clearZ(TColor32) override {}
  void DrawItemsFiltered(TDrawItem*, TDrawItem*, TFilterParams*, bool) override {}
  void DrawImage(TImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                 const TImageDrawParams&) override {}
  void DrawBox(const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&, TBoxDrawParams&) override {}
  TImage* CreateVideoFrame(int32_t, int32_t) override { return nullptr; }
  void DrawVideoObject(TImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                       const TVideoDrawParams&) override {}
  void DrawRect(const TFloatPoint&, const TFloatPoint&, TColor32) override {}
  void DrawViewPort(TDrawItem*, const TViewPortEntry*, int32_t) override {}
  bool CopyToBitmap(TBitmap* bitmap) override {
    Calls.push_back("copy" + std::to_string(bitmap->Width) + "x" + std::to_string(bitmap->Height));
    return CopyWorks;
  }
};

class TItem : public TDrawItem {
  LVX_CLASS(TItem)
public:
  TDrawItem* Child = nullptr;
  std::vector<std::string>* Log = nullptr;
  void Draw(TDeviceDrawer* drawer) override {
    Log->push_back("draw");
    if (Child) drawer->DrawItem(Child);
  }
  void DrawFinished(TDeviceDrawer*) override { Log->push_back("finished"); }
};

TEST(DrawManagerTest, FrameProtocolNestsAndFinishesOnDeviceLoss) {
  auto drawer = MakeOwned<TRecordingDrawer>();
  auto root = MakeOwned<TItem>(), child = MakeOwned<TItem>();
  root->Log = child->Log = &drawer->Calls;
  root->Child = child.get();
  drawer->DrawItem(root.get());
  const std::vector<std::string> frame = {"stage0", "stage1+item", "draw", "stage1+item", "draw",
                                          "stage2+item", "stage2+item", "stage3", "end", "finished"};
  EXPECT_EQ(drawer->Calls, frame);
  EXPECT_EQ(drawer->Nesting, 0);

  drawer->Calls.clear();
  drawer->LoseDeviceOnEnd = true;
  root->Child = nullptr;
  EXPECT_THROW(drawer->DrawItem(root.get()), EDeviceLost);
  EXPECT_EQ(drawer->Calls.back(), "finished");
  EXPECT_EQ(drawer->Nesting, 0);
  bool locked = false;
  std::thread other([&] {
    FrameLock()->Enter();
    locked = true;
    FrameLock()->Leave();
  });
  other.join();
  EXPECT_TRUE(locked);
}

TEST(DrawManagerTest, RectanglesOffsetAndBorder) {
  auto d = MakeOwned<TRecordingDrawer>();
  d->init(nullptr, RECT{10, 20, 110, 220}, 0);
  d->SetOutputRect(RECT{30, 40, 30, 90});  // left = right: empty
  RECT r = d->GetOutputRect();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  d->SetViewRect(RECT{}, SIZE{0, 600});
  EXPECT_EQ(d->GetOutputSize().cx, 100);
  EXPECT_EQ(d->GetOutputSize().cy, 200);
  EXPECT_EQ(d->GetViewportRect().top, 20);
  d->SetViewRect(RECT{1, 2, 3, 4}, SIZE{640, 480});
  EXPECT_EQ(d->GetOutputSize().cx, 640);
  EXPECT_EQ(d->GetViewportRect().right, 3);

  EXPECT_FALSE(d->SetDrawOffset(TFloatPoint{0.0f, -0.0f}));
  EXPECT_FALSE(d->OffsetActive);
  EXPECT_TRUE(d->SetDrawOffset(TFloatPoint{0.5f, 0.0f}));
  EXPECT_TRUE(d->OffsetActive);

  d->FillBorder(0x00123456);
  const RECT bands[4] = {{9, 19, 111, 20}, {9, 20, 10, 220}, {110, 20, 111, 220}, {9, 220, 111, 221}};
  ASSERT_EQ(d->Filled.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d->Filled[size_t(i)].left, bands[i].left) << i;
    EXPECT_EQ(d->Filled[size_t(i)].top, bands[i].top) << i;
    EXPECT_EQ(d->Filled[size_t(i)].right, bands[i].right) << i;
    EXPECT_EQ(d->Filled[size_t(i)].bottom, bands[i].bottom) << i;
  }
  EXPECT_EQ(d->Calls.back(), "fill255");  // made opaque
}

TEST(DrawManagerTest, Snapshot) {
  auto d = MakeOwned<TRecordingDrawer>();
  EXPECT_EQ(d->Snapshot(), nullptr);  // no device rectangle: nothing is copied
  EXPECT_TRUE(d->Calls.empty());
  d->init(nullptr, RECT{0, 0, 8, 5}, 0);
  TOwned<TImage> shot(d->Snapshot());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->Width(), 8);
  EXPECT_EQ(shot->Height(), 5);
  EXPECT_EQ(d->Calls.back(), "copy8x5");
  d->CopyWorks = false;
  EXPECT_EQ(d->Snapshot(), nullptr);
}

}  // namespace

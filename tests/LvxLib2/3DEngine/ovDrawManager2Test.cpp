/*
 * Checks the frame protocol, rectangles, border, snapshot and solid quad of the device drawer,
 * with a recording drawer in place of a real device. The drawer notes its steps as strings in
 * Calls and the test items log into the same list, so one comparison proves the order of both. The
 * quad test uses a subclass that hands out a cache object, to follow it from one call to the next.
 */
#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "fixtures/RecordingDrawer.h"
#include "ZoDir/Graphics/SysBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class TItem : public TDrawItem {
  LVX_CLASS(TItem)
public:
  TDrawItem* Child = nullptr;
  // Aimed at the drawer's Calls, so that item entries fall between the stages; it must be set
  // before drawing, as Draw does not check it.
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
  // Stages 0 and 3, end and finished come once for the whole frame; the nested item adds just its
  // own stages 1 and 2.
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
  // A second thread tries the lock, because a lock that its owner may re-enter would hide a hold
  // left by the failed frame. With such a hold the join would not return.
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
  // One zero side is enough to drop the whole size: 0 x 600 gives 100 x 200, the extent of the
  // init rectangle.
  d->SetViewRect(RECT{}, SIZE{0, 600});
  EXPECT_EQ(d->GetOutputSize().cx, 100);
  EXPECT_EQ(d->GetOutputSize().cy, 200);
  EXPECT_EQ(d->GetViewportRect().top, 20);
  d->SetViewRect(RECT{1, 2, 3, 4}, SIZE{640, 480});
  EXPECT_EQ(d->GetOutputSize().cx, 640);
  EXPECT_EQ(d->GetViewportRect().right, 3);

  // Negative zero equals zero as a float, so this counts as no offset.
  EXPECT_FALSE(d->SetDrawOffset(TFloatPoint{0.0f, -0.0f}));
  EXPECT_FALSE(d->OffsetActive);
  EXPECT_TRUE(d->SetDrawOffset(TFloatPoint{0.5f, 0.0f}));
  EXPECT_TRUE(d->OffsetActive);

  d->FillBorder(0x00123456);
  // A ring one pixel wide around 10,20,110,220, not around the view rectangle set above. Top and
  // bottom run from 9 to 111 and take the corners; the sides stop at 20 and 220, so no pixel is
  // filled twice.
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

namespace {

// Records the boxes and keeps a cache object in each, as a device drawer does.
class TBoxDrawer : public TRecordingDrawer {
  LVX_CLASS(TBoxDrawer)
public:
  struct TBox {
    TVector3 Position, XAxis, YAxis;
    TFloatPoint Offset;
    TBoxDrawParams Params;
  };
  std::vector<TBox> Boxes;
  TOwned<TFilterParams> Cell = MakeOwned<TFilterParams>();
  void DrawBox(const TVector3& position, const TFloatPoint& offset, const TVector3& xAxis, const TVector3& yAxis,
               TBoxDrawParams& params) override {
    // Recorded before the cell is filled in, so each box shows the cache as the caller passed it:
    // null the first time, Cell the second.
    Boxes.push_back(TBox{position, xAxis, yAxis, offset, params});
    if (!params.CacheCell) params.CacheCell = Cell.get();
  }
};

}  // namespace

TEST(DrawManagerTest, SolidQuadSpansTheEdgesToBothCornersAndKeepsTheCache) {
  auto owned = MakeOwned<TBoxDrawer>();
  TBoxDrawer& drawer = *owned;
  TCommonObject* cache = nullptr;
  // The arguments are corner points but the box takes edges: 110 - 10 gives an X axis of 100, and
  // 70 - 20 a Y axis of 50.
  DrawSolidQuad(&drawer, TVector3{10, 20, 0}, TVector3{110, 20, 0}, cache, 0x80102030u, TVector3{10, 70, 0});
  DrawSolidQuad(&drawer, TVector3{10, 20, 0}, TVector3{110, 20, 0}, cache, 0x80102030u, TVector3{10, 70, 0});
  ASSERT_EQ(drawer.Boxes.size(), 2u);
  const auto& b = drawer.Boxes[0];
  EXPECT_FLOAT_EQ(b.Position.x, 10);
  EXPECT_FLOAT_EQ(b.XAxis.x, 100);
  EXPECT_FLOAT_EQ(b.XAxis.y, 0);
  EXPECT_FLOAT_EQ(b.YAxis.x, 0);
  EXPECT_FLOAT_EQ(b.YAxis.y, 50);
  EXPECT_EQ(b.Params.FillKind, 8);
  EXPECT_EQ(b.Params.ColourA, 0x80102030u);
  EXPECT_EQ(b.Params.ColourB, 0x80102030u);
  // The transparency stays in the colour's alpha, 0x80, and is not turned into a lower opacity.
  EXPECT_FLOAT_EQ(b.Params.Opacity, 100);
  EXPECT_EQ(b.Params.CacheCell, nullptr);
  EXPECT_EQ(cache, drawer.Cell.get());  // written back, and handed in again
  EXPECT_EQ(drawer.Boxes[1].Params.CacheCell, drawer.Cell.get());
}

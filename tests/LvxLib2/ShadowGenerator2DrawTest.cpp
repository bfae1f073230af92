/*
 * Checks where a finished shadow image is drawn and with which parameters. A shadow is built from
 * hand-made parameters and a plain bitmap, drawn into a drawer that records its calls, and the
 * recorded position, axes, pivot and opacity are compared with worked values. No blurring runs
 * here, so the bitmap's size has to stand for what the generator would have made. The generator is
 * created before the shadow and freed after it.
 */
#include "LvxLib2/ShadowGenerator2.h"

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include "fixtures/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// For the placement only the size counts: the margin is half of what the image has over the shape,
// as in (440 - 400) / 2 = 20.
TImage* ShadowPicture(int w, int h) { return WrapBitmapAsImage(CreateSysBitmap(w, h, pfA8R8G8B8), true, u"shadow"); }

// The tolerance absorbs float rounding, for example a cosine of 90 degrees that does not come out
// as exactly 0.
void ExpectVector(const TVector3& got, const TVector3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}
}  // namespace

// Where the shadow lands: the offset by angle and distance (along the screen or along the
// object's axes), the step back by the blurred margin, and the scale of the reduction and mip
// level the shadow image was made at.
TEST(ShadowDraw, OffsetAndAxes) {
  struct TCase {
    const char* what;
    int32_t width, height, mipLevel;
    bool follows, box;
    int imageWidth, imageHeight;  // the shape plus the blurred margin on each side
    // The object's axis vectors. For the turned object the column points down and the row points
    // left, so stepping back over a margin of 20 at length 3 moves y by -60 and x by +60.
    TVector3 column, row;
    float distance, angle, objectSize;
    TVector3 position;  // expected
    TVector3 wantColumn, wantRow;
    // The pivot is divided by the scale of the image: at scale 4 the given (10, 20) becomes (2.5,
    // 5), while the axes grow from 0.5 to 2.
    TFloatPoint pivot;
  };
  const float size = std::sqrt(400.0f * 300.0f);
  // Axis length x distance x object size / 100, so the distance is a percentage of the object
  // size: 2 x 10 x 346.4 / 100 = 69.3. The box divides its axis by its width first: 400 / 200 = 2,
  // then 2 x 5 x 10 / 100 = 1.
  const float down = 2 * 10 * size / 100;
  for (const TCase& c : {
           TCase{"screen offset", 400, 300, 0, false, false, 440, 340, {2, 0, 0}, {0, 2, 0}, 10, 90, size,
                 {100 - 40, 50 + down - 40, 0}, {2, 0, 0}, {0, 2, 0}, {10, 20}},
           // the object turned by 90 degrees: angle 0 runs along its own column axis, downwards
           TCase{"follows the object", 400, 300, 0, true, false, 440, 340, {0, 3, 0}, {-3, 0, 0}, 10, 0, 100,
                 {100 + 20 * 3, 50 + 30 - 20 * 3, 0}, {0, 3, 0}, {-3, 0, 0}, {10, 20}},
           TCase{"screen offset, turned object", 400, 300, 0, false, false, 440, 340, {0, 3, 0}, {-3, 0, 0}, 10, 0,
                 100, {100 + 30 + 20 * 3, 50 - 20 * 3, 0}, {0, 3, 0}, {-3, 0, 0}, {10, 20}},
           // 2000 x 1000 is reduced once before blurring, and level 1 doubles again: scale 4
           TCase{"reduced, level 1", 2000, 1000, 1, false, false, 1040, 540, {0.5f, 0, 0}, {0, 0.5f, 0}, 0, 0, 1,
                 {100 - 20 * 4 * 0.5f, 50 - 20 * 4 * 0.5f, 0}, {2, 0, 0}, {0, 2, 0}, {2.5f, 5}},
           // a box's axes span the whole object
           TCase{"box", 200, 200, 0, false, true, 240, 240, {400, 0, 0}, {0, 400, 0}, 5, 0, 10,
                 {100 + 1 - 40, 50 - 40, 0}, {2, 0, 0}, {0, 2, 0}, {10, 20}},
       }) {
    TShadowGenerator* generator = new TShadowGenerator();
    TShadowParams p;
    p.Width = c.width;
    p.Height = c.height;
    p.MipLevel = c.mipLevel;
    p.FollowsObject = c.follows;
    TOwned<TShadow> shadow = MakeOwned<TShadow>(generator, p, ShadowPicture(c.imageWidth, c.imageHeight), c.box);
    shadow->ObjectSize = c.objectSize;
    TOwned<TRecordingDrawer> drawer = MakeOwned<TRecordingDrawer>();
    shadow->Draw(drawer.get(), TVector3{100, 50, 0}, TFloatPoint{10, 20}, c.column, c.row, c.distance, c.angle, 50);
    ASSERT_EQ(drawer->Images.size(), 1u) << c.what;
    const TRecordingDrawer::TImageCall& call = drawer->Images[0];
    EXPECT_EQ(call.Image, shadow->Image()) << c.what;
    ExpectVector(call.Position, c.position, c.what);
    ExpectVector(call.XAxis, c.wantColumn, c.what);
    ExpectVector(call.YAxis, c.wantRow, c.what);
    EXPECT_NEAR(call.Pivot.x, c.pivot.x, 1e-4) << c.what;
    EXPECT_NEAR(call.Pivot.y, c.pivot.y, 1e-4) << c.what;
    EXPECT_EQ(call.Params.Opacity, 50) << c.what;
    EXPECT_EQ(call.Params.Filtering, 2) << c.what;
    // The shadow holds on to the generator it was made with, so it has to go first.
    shadow.reset();
    FreeObject(generator);
  }
}

TEST(ShadowDraw, OpacityPreloadAndParams) {
  TShadowGenerator* generator = new TShadowGenerator();
  TShadowParams p;
  p.FileName = u"a.jpg";
  p.Width = 400;
  p.Height = 100;
  p.Blur = 10;
  TShadowParams normal = p;
  NormalizeShadowSize(normal);
  TOwned<TShadow> shadow = MakeOwned<TShadow>(generator, normal, ShadowPicture(10, 10), true);
  EXPECT_TRUE(shadow->Params().FileName.empty()) << "the file name is not kept";
  // p still names a.jpg while the shadow's own file name is empty, so the file name takes no part
  // in this comparison. The size 400 x 100 is unchanged by normalising.
  EXPECT_TRUE(shadow->SameParams(p)) << "a box compares normalised parameters";
  p.Blur = 11;
  EXPECT_FALSE(shadow->SameParams(p));

  TOwned<TRecordingDrawer> drawer = MakeOwned<TRecordingDrawer>();
  // NAN is listed because it fails every ordered comparison, so a plain test for opacity <= 0
  // would let it through.
  for (float opacity : {0.0f, -5.0f, NAN})
    shadow->Draw(drawer.get(), TVector3{}, TFloatPoint{}, TVector3{1, 0, 0}, TVector3{0, 1, 0}, 10, 45, opacity);
  EXPECT_TRUE(drawer->Images.empty()) << "no opacity draws nothing";
  shadow->Preload(drawer.get());
  shadow->Unload(drawer.get());
  EXPECT_EQ(drawer->Calls, (std::vector<std::string>{"preload", "release"}));
  // Preload and Unload each leave an image call as well as their entry in Calls, hence two images
  // although nothing was visibly drawn.
  ASSERT_EQ(drawer->Images.size(), 2u);
  EXPECT_EQ(drawer->Images[0].Params.Opacity, 100);
  shadow.reset();
  FreeObject(generator);
}

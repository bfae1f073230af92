/*
 * Exercises the float rectangle, point, vector and frame helpers on small hand-worked values. The
 * frame tests build a frame from an origin and its axis vectors, then map points through it. A
 * frame whose axes are linearly dependent is refused, and mapping through it gives zeros.
 */
#include "ZoDir/ovFloatTypes.h"

#include <gtest/gtest.h>

TEST(FloatTypes, RectAndPointHelpers) {
  // Both x edges come before both y edges, so 1 and 2 are left and right, 3 and 4 top and bottom.
  const TFloatRect r = MakeFloatRect(1, 2, 3, 4);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(r.right, 2);
  EXPECT_EQ(r.bottom, 4);
  // The first point is taken from the second: (4, 5) - (1, 1) = (3, 4).
  const TFloatPoint d = SubFloatPoints({1, 1}, {4, 5});
  EXPECT_EQ(d.x, 3);
  EXPECT_EQ(d.y, 4);
  EXPECT_FLOAT_EQ(Vector3Distance({0, 0, 0}, {1, 2, 2}), 3.0f);
  EXPECT_EQ(MaxSingle(2, 1), 2);
  EXPECT_TRUE(SameFloatPoint(AddFloatVectors({1, 2}, {3, 4}), AddFloatPoints({3, 4}, {1, 2})));
  const TVector3 b = BlendVector3x3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 3, 4);
  EXPECT_EQ(b.x, 2);
  EXPECT_EQ(b.y, 3);
  EXPECT_EQ(b.z, 4);
  EXPECT_EQ(SubVector3({1, 1, 1}, {2, 3, 4}).z, 3);
}

TEST(FloatTypes, Normalize) {
  // A zero vector has no direction; it must come back as zero instead of NaN from a division by
  // zero.
  const TVector3 z = NormalizeVector3({0, 0, 0});
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.z, 0);
  const TVector3 n = NormalizeVector3({3, 0, 4});
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_EQ(n.y, 0);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST(FloatTypes, Frame2D) {
  TFrame2D f;
  ASSERT_TRUE(MakeFrame2D(f, {10, 20}, {2, 0}, {0, 4}));
  // The determinant is 2 * 4 - 0 * 0 = 8.
  EXPECT_DOUBLE_EQ(f.InvDet, 1.0 / 8);
  TFloatPoint p = FrameToLocal2D(f, {12, 24});
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 1);
  // A sheared frame maps back exactly what it maps out.
  ASSERT_TRUE(MakeFrame2D(f, {1, 1}, {2, 1}, {-1, 3}));
  // Local (0.5, 2) written out by hand, which is world (0, 7.5).
  p = FrameToLocal2D(f, {1 + 2 * 0.5f - 1 * 2.0f, 1 + 1 * 0.5f + 3 * 2.0f});
  EXPECT_FLOAT_EQ(p.x, 0.5f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);

  // The second axis is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
  EXPECT_FALSE(MakeFrame2D(f, {0, 0}, {1, 2}, {2, 4}));
  EXPECT_EQ(f.InvDet, 0);
  p = FrameToLocal2D(f, {5, 7});
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST(FloatTypes, Frame3DRoundTrip) {
  TFrame3D f, g;
  ASSERT_TRUE(MakeFrame3D(f, {1, 2, 3}, {2, 0, 0}, {1, 1, 0}, {0, 1, 5}));
  const TVector3 w = FrameToWorld3D(f, {0.5f, -2, 0.25f});
  const TVector3 l = FrameToLocal3D(f, w);
  EXPECT_NEAR(l.x, 0.5f, 1e-6);
  EXPECT_NEAR(l.y, -2.0f, 1e-6);
  EXPECT_NEAR(l.z, 0.25f, 1e-6);
  MakeFrame3D(g, {1, 2, 3}, {2, 0, 0}, {1, 1, 0}, {0, 1, 5});
  EXPECT_TRUE(SameFrame3D(f, g));
  g.Z.z = 6;
  EXPECT_FALSE(SameFrame3D(f, g));
  EXPECT_FALSE(MakeFrame3D(g, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}));
  EXPECT_EQ(FrameToLocal3D(g, {3, 3, 3}).x, 0);
}

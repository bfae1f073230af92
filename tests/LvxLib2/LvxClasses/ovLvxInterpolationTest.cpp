/*
 * Drives a key point list through its public calls and compares the interpolated result with
 * numbers worked out by hand. The tests place key points against a list whose reference times are
 * fixed, move it with SetTime and read Current and Visible. Later tests check that edits raise the
 * changed flag, and that a speed curve keeps its keys in line with points that are moved, added
 * and removed.
 */
#include "LvxLib2/LvxClasses/ovLvxInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A list whose moments are 1000, 1500, 3000 and 3500 ms.
class TTestList : public TKeyPointList {
  LVX_CLASS(TTestList)
public:
  double Moments[4] = {1000, 1500, 3000, 3500};
  // The mask keeps the index within the four moments for any origin byte.
  double ReferenceTime(uint8_t origin) override { return Moments[origin & 3]; }
};

TOwned<TTestList> TwoPoints(float opacityA, float opacityB) {
  auto list = MakeOwned<TTestList>();
  // With moment 0 at zero the key times 0 and 1000 are absolute times.
  list->Moments[0] = 0;
  list->AddKeyPoint(0, 0)->SetOpacity(opacityA);
  list->AddKeyPoint(0, 1000)->SetOpacity(opacityB);
  return list;
}

}  // namespace

TEST(TKeyPointList, OnePointGivesItsValuesAndVisibilityFollowsTheMoments) {
  TTestList list;
  list.AddKeyPoint(1, 0)->SetOpacity(30);
  for (double t : {0.0, 1200.0, 4000.0}) {
    list.SetTime(t);
    EXPECT_FLOAT_EQ(list.Current.Opacity, 30);
    EXPECT_EQ(list.Visible, t >= 1000 && t <= 3500) << t;
  }
}

TEST(TKeyPointList, TwoPointsInterpolateLinearly) {
  auto list = TwoPoints(0, 100);
  const std::pair<double, float> cases[] = {{-10, 0}, {0, 0}, {500, 50}, {1000, 100}, {1500, 100}};
  for (auto [t, v] : cases) {
    list->SetTime(t);
    EXPECT_FLOAT_EQ(list->Current.Opacity, v) << t;
  }
}

TEST(TKeyPointList, ZoomCurveEasesAndRotateCurveWithoutSharesIsLinear) {
  auto list = TwoPoints(0, 100);
  list->Item(1)->SetScaleX(200);
  list->Item(1)->SetAngle(1);
  list->GetZoomSpeed()->FromText(u"2;0;1000;1;0;1;0.5;0.5;");
  list->GetRotateSpeed()->FromText(u"2;0;1000;1;0;1;0;1;");
  // ScaleX goes from 100 to 200. At 250 the eased share is 2 * 0.25 * 0.25 = 0.125, giving 112.5
  // where a straight line would give 125; 750 mirrors it.
  const std::pair<double, float> cases[] = {{250, 112.5f}, {500, 150}, {750, 187.5f}};
  for (auto [t, v] : cases) {
    list->SetTime(t);
    EXPECT_FLOAT_EQ(list->Current.ScaleX, v) << t;
    EXPECT_FLOAT_EQ(list->Current.Angle, float(t / 1000)) << t;
  }
}

TEST(TKeyPointList, PerspectiveCorrectionAdvancesTheScaleSteadily) {
  auto list = TwoPoints(0, 100);
  list->Item(1)->SetScaleX(400);
  list->Item(1)->SetPosition({100, 0});
  list->PerspectiveCorrection = true;
  // Even steps of 1/scale: halfway between 1/100 and 1/400 is 1/160, and (160 - 100) / 300 = 0.2
  // is the share that scale and position then use, while opacity keeps 0.5.
  EXPECT_FLOAT_EQ(list->ScaleCorrection(500, 0.5f), 0.2f);
  list->SetTime(500);
  EXPECT_FLOAT_EQ(list->Current.ScaleX, 160);
  EXPECT_FLOAT_EQ(list->Current.Position.x, 20);
  EXPECT_FLOAT_EQ(list->Current.Opacity, 50);
}

TEST(TKeyPoint, ScalesAreClampedAndTinyChangesLeaveTheFlag) {
  TTestList list;
  TKeyPoint* p = list.AddKeyPoint(0, 0);
  p->SetScaleX(0);
  p->SetScaleY(-5);
  EXPECT_FLOAT_EQ(p->Values().ScaleX, 0.001f);
  EXPECT_FLOAT_EQ(p->Values().ScaleY, 0.001f);
  list.SetChangedAll(false);
  p->SetOpacity(100.00004f);  // same ten-thousandths
  EXPECT_FALSE(list.AnyChanged());
  p->SetPosition({0, 0.0002f});
  EXPECT_TRUE(p->Changed);
  p->SetOpacity(100);  // stays set until cleared
  EXPECT_TRUE(list.AnyChanged());
}

TEST(TKeyPointList, MovingAndRemovingPointsKeepsTheCurvesInStep) {
  TTestList list;
  list.Moments[0] = 0;
  TKeyPoint* a = list.AddKeyPoint(0, 0);
  TKeyPoint* b = list.AddKeyPoint(0, 1000);
  TKeyPoint* c = list.AddKeyPoint(0, 2000);
  TSpeedStorage* pan = list.GetPanSpeed();
  EXPECT_EQ(pan->KeyCount(), 3);
  // The order becomes b, c, a, and the curve's keys are sorted again with the points.
  a->SetTime(0, 3000);  // now last
  EXPECT_EQ(list.Item(2), a);
  EXPECT_EQ(pan->KeyTime(0), 1000);
  EXPECT_EQ(pan->KeyTime(2), 3000);
  TKeyPoint* d = list.AddKeyPoint(0, 1500);
  EXPECT_EQ(pan->KeyCount(), 4);
  EXPECT_EQ(list.Item(1), d);
  // Freeing a point is enough to take it out of the list and its key out of the curve.
  FreeObject(d);
  EXPECT_EQ(pan->KeyCount(), 3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(pan->KeyTime(1), 2000);
  // equal times keep their creation order
  TKeyPoint* e = list.AddKeyPoint(0, 2000);
  EXPECT_EQ(list.Item(1), c);
  EXPECT_EQ(list.Item(2), e);
  (void)b;
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PanSpeed(), nullptr);
}

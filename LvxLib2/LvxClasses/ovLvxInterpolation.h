// Key points and their interpolation: an object has a given opacity, rotation, scale,
// position, depth, centre and blur at given moments of its slide, and in between the values
// follow straight lines or the object's speed curves.
//   list->AddKeyPoint(0, 0)->SetOpacity(0);
//   list->AddKeyPoint(3, -1500)->SetOpacity(100);   // 1500 ms before the slide's end
//   list->SetTime(1250);                            // list->Current.Opacity
#pragma once

#include "LvxLib2/SpeedStorage.h"
#include "ZoDir/VectorGraphics/ovRasterizer.h"
#include "ZoDir/Win32/oxFloatTypes.h"

#include <cstdint>
#include <vector>

class TKeyPointList;

// The animated properties (angles in radians, opacity and scales in percent).
struct TKeyValues {
  float Opacity = 100;
  float Angle = 0;
  float ScaleX = 100;
  float ScaleY = 100;
  TFloatPoint Position;
  float ZPos = 0;
  TFloatPoint CenterPos;
  float AngleX = 0;
  float AngleY = 0;
  float Blur = 0;
  uint32_t Reserved[4] = {0, 0, 0, 0};
};

// Origin moments of a key point.
enum : uint8_t { origin_SlideBegin = 0, origin_PrevEffectEnd = 1, origin_NextEffectBegin = 2, origin_SlideEnd = 3 };

class TKeyPoint : public TCommonObject {
  LVX_CLASS(TKeyPoint)
public:
  // Appends itself to the list (which may be null).
  explicit TKeyPoint(TKeyPointList* list);
  // Leaves the list, taking its key out of the list's speed curves.
  void Dispose() override;

  void SetOpacity(float v);
  void SetAngle(float v);
  void SetScaleX(float v);  // at least 0.001
  void SetScaleY(float v);
  void SetPosition(const TFloatPoint& v);
  void SetZPos(float v);
  void SetCenterPos(const TFloatPoint& v);
  void SetAngleX(float v);
  void SetAngleY(float v);
  void SetBlur(float v);
  // Moves the point; the list re-sorts and re-synchronises its curves.
  void SetTime(uint8_t origin, double time);

  double AbsTime() const;
  int32_t IntegerTime() const;
  const TKeyValues& Values() const { return FValues; }
  double Time() const { return FTime; }
  uint8_t Origin() const { return FOrigin; }
  uint64_t Sequence() const { return FSequence; }

  bool Changed = false;
  TKeyPointList* Owner = nullptr;

private:
  friend class TKeyPointList;
  void SetValue(float& field, float v);
  void SetPair(TFloatPoint& field, const TFloatPoint& v);
  double FTime = 0;
  uint8_t FOrigin = 0;
  TKeyValues FValues;
  uint64_t FSequence;
};

class TKeyPointList : public TSmoother {
  LVX_CLASS(TKeyPointList)
public:
  void Dispose() override;
  // The time (ms) of an origin moment.
  virtual double ReferenceTime(uint8_t origin) = 0;
  // Evaluates the key points at t into Current and sets Visible.
  virtual void SetTime(double t);

  TKeyPoint* AddKeyPoint(uint8_t origin, double time);
  int32_t Count() const { return int32_t(FItems.size()); }
  TKeyPoint* Item(int32_t index) const { return FItems.at(size_t(index)); }
  bool AnyChanged() const;
  void SetChangedAll(bool flag);
  // Frees the key points and the three curves.
  void Clear();
  // Frees only the three curves.
  void ClearCurves();
  void ApplyDefaults(TKeyPoint* point);
  void CopyValues(const TKeyPoint* point);
  void SetCurrentScale(float x, float y);

  // Made on first use from the key points (at least one must exist).
  TSpeedStorage* GetPanSpeed();
  TSpeedStorage* GetRotateSpeed();
  TSpeedStorage* GetZoomSpeed();
  TSpeedStorage* PanSpeed() const { return FPan.get(); }
  TSpeedStorage* RotateSpeed() const { return FRotate.get(); }
  TSpeedStorage* ZoomSpeed() const { return FZoom.get(); }
  // The key points' integer times in list order.
  std::vector<int32_t> IntegerTimes() const;
  void SyncSpeedKeys();

  // The interval of the curve that eases at t, or null.
  const TInterval* FindEasedInterval(const TSpeedStorage* curve, double t) const;
  double CorrectedTime(const TKeyPoint* p, const TKeyPoint* q, double t) const;
  float ScaleCorrection(double t, float f) const;

  double CurrentTime = 0;
  bool Visible = false;
  TKeyValues Current;
  bool PerspectiveCorrection = false;

private:
  friend class TKeyPoint;
  TSpeedStorage* MakeCurve(TOwned<TSpeedStorage>& curve);
  void Sort();
  // Moves one point to its place in the otherwise sorted list.
  void Reposition(TKeyPoint* point);
  void Interpolate(const TKeyPoint* a, const TKeyPoint* b, double t, float f);
  std::vector<TKeyPoint*> FItems;
  TOwned<TSpeedStorage> FPan, FZoom, FRotate;
};

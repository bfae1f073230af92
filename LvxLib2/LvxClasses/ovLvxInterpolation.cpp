/*
 * Evaluates an object's key points at a moment of its slide. SetTime finds the two points around
 * the moment and Interpolate blends them into Current, in a straight line or, where a speed curve
 * has an eased interval, through the TSmoother base. The pan, rotate and zoom curves are optional;
 * their keys are the points' integer times and their intervals name points by list index. They go
 * stale when point times move, until SyncSpeedKeys brings list and curves back in step.
 */
#include "LvxLib2/LvxClasses/ovLvxInterpolation.h"

#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Atomic, so that points made on different threads still get distinct numbers.
std::atomic<uint64_t> NextSequence{1};

// Values are compared in steps of 1/10000: 1.00001 and 1.00002 both round to 10000, so going from
// one to the other doesn't set Changed.
double TenThousandths(float v) { return std::nearbyint(double(v) * 10000.0); }

float Lerp(float f, float a, float b) { return float(double(a) + (double(b) - a) * f); }

// Not-a-number times sort last, so that the order stays strict.
double SortKey(double t) { return t == t ? t : HUGE_VAL; }

// Points at the same time keep the order in which they were made.
bool Before(const TKeyPoint* a, const TKeyPoint* b) {
  const double ta = SortKey(a->AbsTime()), tb = SortKey(b->AbsTime());
  if (ta != tb) return ta < tb;
  return a->Sequence() < b->Sequence();
}

}  // namespace

// The point goes to the end of the list whatever its time, and the curves get no key for it.
// AddKeyPoint does the rest.
TKeyPoint::TKeyPoint(TKeyPointList* list) : Owner(list), FSequence(NextSequence++) {
  if (list) list->FItems.push_back(this);
}

void TKeyPoint::Dispose() {
  if (TKeyPointList* list = Owner) {
    // The curves must hold the current integer times first, or RemoveKey below would look for a
    // time they don't have. The time is also taken before Owner is cleared, since AbsTime is 0
    // without a list.
    list->SyncSpeedKeys();
    const int32_t t = IntegerTime();
    if (list->FPan) list->FPan->RemoveKey(t);
    if (list->FRotate) list->FRotate->RemoveKey(t);
    if (list->FZoom) list->FZoom->RemoveKey(t);
    auto it = std::find(list->FItems.begin(), list->FItems.end(), this);
    if (it != list->FItems.end()) list->FItems.erase(it);
    Owner = nullptr;
  }
  TCommonObject::Dispose();
}

void TKeyPoint::SetValue(float& field, float v) {
  if (TenThousandths(field) != TenThousandths(v)) Changed = true;
  field = v;
}

void TKeyPoint::SetPair(TFloatPoint& field, const TFloatPoint& v) {
  if (TenThousandths(field.x) != TenThousandths(v.x) || TenThousandths(field.y) != TenThousandths(v.y))
    Changed = true;
  field = v;
}

void TKeyPoint::SetOpacity(float v) { SetValue(FValues.Opacity, v); }
void TKeyPoint::SetAngle(float v) { SetValue(FValues.Angle, v); }
// Zero, negative and not-a-number scales all become 0.001, which keeps the divisors in
// CorrectedTime and ScaleCorrection above zero.
void TKeyPoint::SetScaleX(float v) { SetValue(FValues.ScaleX, v > 0.001f ? v : 0.001f); }
void TKeyPoint::SetScaleY(float v) { SetValue(FValues.ScaleY, v > 0.001f ? v : 0.001f); }
void TKeyPoint::SetPosition(const TFloatPoint& v) { SetPair(FValues.Position, v); }
void TKeyPoint::SetZPos(float v) { SetValue(FValues.ZPos, v); }
void TKeyPoint::SetCenterPos(const TFloatPoint& v) { SetPair(FValues.CenterPos, v); }
void TKeyPoint::SetAngleX(float v) { SetValue(FValues.AngleX, v); }
void TKeyPoint::SetAngleY(float v) { SetValue(FValues.AngleY, v); }
void TKeyPoint::SetBlur(float v) { SetValue(FValues.Blur, v); }

// The new time must be stored before Reposition, which sorts by AbsTime. Changed stays as it is,
// as it follows the values only.
void TKeyPoint::SetTime(uint8_t origin, double time) {
  FOrigin = origin;
  FTime = time;
  if (Owner) {
    Owner->Reposition(this);
    Owner->SyncSpeedKeys();
  }
}

double TKeyPoint::AbsTime() const { return Owner ? Owner->ReferenceTime(FOrigin) + FTime : 0.0; }

int32_t TKeyPoint::IntegerTime() const {
  const double t = std::nearbyint(AbsTime());
  // The negated tests catch not-a-number here as INT32_MIN and clamp large times, because
  // converting either to int32_t is undefined.
  if (!(t > -2147483648.0)) return INT32_MIN;
  if (!(t < 2147483647.0)) return INT32_MAX;
  return int32_t(t);
}

void TKeyPointList::Dispose() {
  Clear();
  TSmoother::Dispose();
}

void TKeyPointList::Sort() { std::stable_sort(FItems.begin(), FItems.end(), Before); }

void TKeyPointList::Reposition(TKeyPoint* point) {
  auto it = std::find(FItems.begin(), FItems.end(), point);
  if (it == FItems.end()) return;
  FItems.erase(it);
  // The binary search works only while the other points are in order.
  FItems.insert(std::upper_bound(FItems.begin(), FItems.end(), point, Before), point);
}

// The list owns the new point. It starts at origin 0 and time 0, so existing curves first get a
// key at that moment; SetTime then moves the point and the keys together.
TKeyPoint* TKeyPointList::AddKeyPoint(uint8_t origin, double time) {
  auto* point = new TKeyPoint(this);
  const int32_t t = point->IntegerTime();
  if (FPan) FPan->InsertKey(t);
  if (FRotate) FRotate->InsertKey(t);
  if (FZoom) FZoom->InsertKey(t);
  point->SetTime(origin, time);
  return point;
}

bool TKeyPointList::AnyChanged() const {
  for (const auto* p : FItems)
    if (p->Changed) return true;
  return false;
}

void TKeyPointList::SetChangedAll(bool flag) {
  for (auto* p : FItems) p->Changed = flag;
}

// The points are detached before they are freed, so that their Dispose doesn't edit the list and
// the curves once per point while this loop runs.
void TKeyPointList::Clear() {
  std::vector<TKeyPoint*> items;
  items.swap(FItems);
  for (auto* p : items) {
    p->Owner = nullptr;
    FreeObject(p);
  }
  ClearCurves();
}

void TKeyPointList::ClearCurves() {
  FPan.reset();
  FZoom.reset();
  FRotate.reset();
}

// Copies Current, not fixed defaults. Going through the setters marks the point as changed only
// where a value differs, and applies the lower bound of the scales.
void TKeyPointList::ApplyDefaults(TKeyPoint* point) {
  const TKeyValues& v = Current;
  point->SetOpacity(v.Opacity);
  point->SetAngle(v.Angle);
  point->SetScaleX(v.ScaleX);
  point->SetScaleY(v.ScaleY);
  point->SetPosition(v.Position);
  point->SetZPos(v.ZPos);
  point->SetCenterPos(v.CenterPos);
  point->SetAngleX(v.AngleX);
  point->SetAngleY(v.AngleY);
  point->SetBlur(v.Blur);
  std::copy(std::begin(v.Reserved), std::end(v.Reserved), point->FValues.Reserved);
}

void TKeyPointList::CopyValues(const TKeyPoint* point) { Current = point->FValues; }

void TKeyPointList::SetCurrentScale(float x, float y) {
  Current.ScaleX = x;
  Current.ScaleY = y;
}

// Keys are added in list order, so that the ends of an interval can serve as indexes into FItems.
// The curve is stored only when complete; an exception on the way leaves none.
TSpeedStorage* TKeyPointList::MakeCurve(TOwned<TSpeedStorage>& curve) {
  if (!curve) {
    LVX_ASSERT(!FItems.empty(), "No key points for a speed curve");
    auto made = MakeOwned<TSpeedStorage>(FItems[0]->IntegerTime());
    for (size_t i = 1; i < FItems.size(); ++i) made->InsertKey(FItems[i]->IntegerTime());
    curve = std::move(made);
  }
  return curve.get();
}

TSpeedStorage* TKeyPointList::GetPanSpeed() { return MakeCurve(FPan); }
TSpeedStorage* TKeyPointList::GetRotateSpeed() { return MakeCurve(FRotate); }
TSpeedStorage* TKeyPointList::GetZoomSpeed() { return MakeCurve(FZoom); }

std::vector<int32_t> TKeyPointList::IntegerTimes() const {
  std::vector<int32_t> times;
  times.reserve(FItems.size());
  for (const auto* p : FItems) times.push_back(p->IntegerTime());
  return times;
}

void TKeyPointList::SyncSpeedKeys() {
  // The first curve present stands for all three in the comparison, which relies on their keys
  // being changed together.
  TSpeedStorage* first = FPan ? FPan.get() : FZoom ? FZoom.get() : FRotate.get();
  if (!first) return;
  std::vector<int32_t> times = IntegerTimes();
  if (first->KeyCount() == int32_t(times.size())) {
    bool same = true;
    for (size_t i = 0; i < times.size() && same; ++i) same = first->KeyTime(int32_t(i)) == times[i];
    if (same) return;
  }
  // Points with different origins can swap places when a reference time moves. With the slide's
  // end at 6000, a point 1500 before it is at 4500, behind one at 4000; with the end at 5000 it is
  // at 3500, in front of it.
  if (!std::is_sorted(times.begin(), times.end())) {
    std::sort(times.begin(), times.end());
    Sort();
  }
  for (TSpeedStorage* c : {FPan.get(), FZoom.get(), FRotate.get()})
    if (c) c->SetKeyTimes(times.data(), int32_t(times.size()));
}

const TInterval* TKeyPointList::FindEasedInterval(const TSpeedStorage* curve, double t) const {
  if (!curve) return nullptr;
  const int32_t n = Count();
  for (int32_t i = 0; i < curve->IntervalCount(); ++i) {
    const TInterval& iv = curve->Interval(i);
    // Indexes that don't fit the list mean no easing, so the values fall back to straight lines.
    if (iv.From < 0 || iv.To >= n || iv.From > iv.To) return nullptr;
    const TKeyPoint* p = FItems[size_t(iv.From)];
    const TKeyPoint* q = FItems[size_t(iv.To)];
    // The search takes the intervals in time order: a moment before this one lies in no later one
    // either.
    if (t < p->AbsTime()) return nullptr;
    if (t <= q->AbsTime()) {
      // A and B are fractions of the interval. Easing counts only if A or 1 - B rounds to at least
      // one percent: A = 0.004 and B = 0.998 give 0 and 0, a straight line, while A = 0.2 gives
      // 20.
      const bool eased = std::nearbyint(double(100.0L * iv.A)) != 0 || std::nearbyint(double(100.0L * (1.0L - iv.B))) != 0;
      return eased ? &iv : nullptr;
    }
  }
  return nullptr;
}

// Bends the time so that the reciprocal of the scale, not the scale, runs evenly. For scales 100
// to 200 over 0 to 1000, t = 500 gives c = 0.5 and k = 0.5, so 250 / 0.75 = 333.3, where a
// straight line has scale 133.3. The ends and times outside them stay unchanged.
double TKeyPointList::CorrectedTime(const TKeyPoint* p, const TKeyPoint* q, double t) const {
  if (!PerspectiveCorrection) return t;
  const double sp = p->FValues.ScaleX, sq = q->FValues.ScaleX;
  const double tp = p->AbsTime(), tq = q->AbsTime();
  if (sq == 0 || tq == tp) return t;
  const double c = (t - tp) / (tq - tp);
  if (c > 0 && c < 1) {
    const double k = sp / sq;
    t = tp + (tq - tp) * c * k / (1 - c * (1 - k));
  }
  return t;
}

// The same bend for a fraction between neighbouring points: from scale 200 to 100, f = 0.5 gives 1
// / 1.5 = 0.667. At a moment shared by two pairs this loop takes the earlier pair and SetTime the
// later, which does no harm as f is then 0 and stays 0.
float TKeyPointList::ScaleCorrection(double t, float f) const {
  if (!PerspectiveCorrection || FItems.size() < 2) return f;
  for (size_t i = 0; i + 1 < FItems.size(); ++i) {
    const TKeyPoint* k = FItems[i];
    const TKeyPoint* l = FItems[i + 1];
    if (k->AbsTime() <= t && t <= l->AbsTime()) {
      if (l->FValues.ScaleX != 0) {
        const double r = double(k->FValues.ScaleX) / l->FValues.ScaleX;
        f = float(f * r / (1 - f * (1 - r)));
      }
      break;
    }
  }
  return f;
}

void TKeyPointList::SetTime(double t) {
  CurrentTime = t;
  // Set before the return for an empty list, so Visible is right without key points too; Current
  // then keeps its old values.
  Visible = ReferenceTime(origin_SlideBegin) <= t && t <= ReferenceTime(origin_SlideEnd);
  if (FItems.empty()) return;
  // Points exactly at t are passed over, so the last of several at one moment counts: with points
  // at 1000, 1000 and 2000, t = 1000 starts from the second.
  size_t i = 0;
  while (i < FItems.size() && !(FItems[i]->AbsTime() > t)) ++i;
  if (i == 0) return CopyValues(FItems.front());
  if (i == FItems.size()) return CopyValues(FItems.back());
  const TKeyPoint* a = FItems[i - 1];
  const TKeyPoint* b = FItems[i];
  const float ta = float(a->AbsTime()), tb = float(b->AbsTime());
  const float d = tb - ta;
  // Two different times can become equal as floats; the test avoids dividing by zero then.
  const float f = d > 0 ? (float(t) - ta) / d : 0.0f;
  Interpolate(a, b, t, f);
}

// The rotate curve drives the three angles, the zoom curve both scales, the pan curve position and
// depth. Opacity, blur and centre have no curve and follow f directly.
void TKeyPointList::Interpolate(const TKeyPoint* a, const TKeyPoint* b, double t, float f) {
  const TKeyValues& va = a->FValues;
  const TKeyValues& vb = b->FValues;
  TKeyValues& cur = Current;
  cur.Opacity = Lerp(f, va.Opacity, vb.Opacity);
  cur.Blur = Lerp(f, va.Blur, vb.Blur);

  // One eased span: P and Q are the span's ends, tt the time within it.
  auto ease = [this](const TInterval* iv, double tt, float pv, float qv) {
    const TKeyPoint* p = FItems[size_t(iv->From)];
    const TKeyPoint* q = FItems[size_t(iv->To)];
    const int32_t t0 = p->IntegerTime();
    // Subtracted as doubles, since the difference of two clamped times can exceed int32_t.
    const double d = double(q->IntegerTime()) - t0;
    const long double A = iv->A, B = iv->B;
    // The three lengths add up to d: A = 0.25 and B = 0.75 over 2000 ms give 500, 1000 and 500.
    // Setup overwrites the smoother's state, so Value must follow before the next property is
    // eased.
    Setup(float(A * d), float((B - A) * d), float((1.0L - B) * d), pv, qv);
    return Value(float(tt - t0));
  };
  auto ends = [this](const TInterval* iv) {
    return std::pair<const TKeyValues&, const TKeyValues&>(FItems[size_t(iv->From)]->FValues,
                                                             FItems[size_t(iv->To)]->FValues);
  };

  // An eased interval may span more points than a and b. The values then run from its first to its
  // last point, and those of the points between are ignored.
  if (const TInterval* iv = FindEasedInterval(FRotate.get(), t)) {
    auto [p, q] = ends(iv);
    cur.Angle = ease(iv, t, p.Angle, q.Angle);
    cur.AngleX = ease(iv, t, p.AngleX, q.AngleX);
    cur.AngleY = ease(iv, t, p.AngleY, q.AngleY);
  } else {
    cur.Angle = Lerp(f, va.Angle, vb.Angle);
    cur.AngleX = Lerp(f, va.AngleX, vb.AngleX);
    cur.AngleY = Lerp(f, va.AngleY, vb.AngleY);
  }

  // Straight-line scale and position share this fraction, so that movement keeps pace with the
  // zoom. Eased ones correct the time before easing instead.
  const float fc = ScaleCorrection(t, f);
  if (const TInterval* iv = FindEasedInterval(FZoom.get(), t)) {
    auto [p, q] = ends(iv);
    const double tc = CorrectedTime(FItems[size_t(iv->From)], FItems[size_t(iv->To)], t);
    cur.ScaleX = ease(iv, tc, p.ScaleX, q.ScaleX);
    cur.ScaleY = ease(iv, tc, p.ScaleY, q.ScaleY);
  } else {
    cur.ScaleX = Lerp(fc, va.ScaleX, vb.ScaleX);
    cur.ScaleY = Lerp(fc, va.ScaleY, vb.ScaleY);
  }

  cur.CenterPos.x = Lerp(f, va.CenterPos.x, vb.CenterPos.x);
  cur.CenterPos.y = Lerp(f, va.CenterPos.y, vb.CenterPos.y);

  if (const TInterval* iv = FindEasedInterval(FPan.get(), t)) {
    auto [p, q] = ends(iv);
    // The correction uses the scales at the ends of the pan interval, which may differ from those
    // of the zoom interval.
    const double tc = CorrectedTime(FItems[size_t(iv->From)], FItems[size_t(iv->To)], t);
    cur.Position.x = ease(iv, tc, p.Position.x, q.Position.x);
    cur.Position.y = ease(iv, tc, p.Position.y, q.Position.y);
    cur.ZPos = ease(iv, tc, p.ZPos, q.ZPos);
  } else {
    cur.Position.x = Lerp(fc, va.Position.x, vb.Position.x);
    cur.Position.y = Lerp(fc, va.Position.y, vb.Position.y);
    cur.ZPos = Lerp(fc, va.ZPos, vb.ZPos);
  }
}

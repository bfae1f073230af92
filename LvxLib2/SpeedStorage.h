// Speed curves: the key times of an object's key points and the eased spans between them,
// stored in the project as one line of text ("3;0;5000;9000;1;0;2;0.3;0.7;0;1;").
//   TSpeedStorage curve(0);
//   curve.InsertKey(1000);                 // one linear span [0, 1]
//   WideString text = curve.ToText();      // "2;0;1000;1;0;1;0;1;0;1;"
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

struct TSpeedKey {
  int32_t Time = 0;  // ms
};

struct TInterval {
  int32_t From = 0;
  int32_t To = 0;
  long double A = 0.0L;  // share of the span spent accelerating
  long double B = 1.0L;  // where decelerating starts
};

class TSpeedStorage : public TCommonObject {
  LVX_CLASS(TSpeedStorage)
public:
  // The most keys and intervals a text may carry.
  static constexpr int32_t MaxItems = 10000;

  explicit TSpeedStorage(int32_t time);

  // Inserts a key before the first key with a greater time; its index.
  int32_t AddKey(int32_t time);
  // Adds a key and keeps the spans attached to the keys around it.
  void InsertKey(int32_t time);
  // Removes the key of that time and repairs the spans (nothing with fewer than 2 keys).
  void RemoveKey(int32_t time);

  int32_t KeyCount() const { return int32_t(FKeys.size()); }
  int32_t IntervalCount() const { return int32_t(FIntervals.size()); }
  int32_t KeyTime(int32_t index) const { return FKeys.at(size_t(index)).Time; }
  void GetInterval(int32_t index, int32_t& from, long double& a, long double& b, int32_t& to) const;
  const TInterval& Interval(int32_t index) const { return FIntervals.at(size_t(index)); }
  // The times in order; count must equal the key count.
  void SetKeyTimes(const int32_t* times, int32_t count);
  // Fits a curve read from text to the key points' integer times: intervals with from > to or
  // an index outside the times are dropped; a curve of another key count takes the times as
  // its keys. The number of intervals dropped; keysReplaced tells whether the keys were.
  int32_t FitToKeyTimes(const std::vector<int32_t>& times, bool& keysReplaced);

  WideString ToText() const;
  void FromText(const WideString& text);

  long double DefaultA = 0.0L;
  long double DefaultB = 1.0L;

private:
  void Reset();
  std::vector<TSpeedKey> FKeys;
  std::vector<TInterval> FIntervals;
};

// value in fixed notation with up to 16 decimals, trailing zeros and a bare point removed.
WideString SpeedFloatToText(long double value);

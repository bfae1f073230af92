// Smoothing of the show time the engine reads once per frame: the music clock moves in steps,
// so the interpolator predicts the next value from the average step of the last 32 frames and
// moves the prediction a sixth of the way towards the raw reading. While held it passes the
// raw values through, so that a restart begins exactly at the clock.
//   TFrameInterpolator f;
//   double t = f.Interpolate(rawMs);
//   f.Hold(true);  ...  f.Hold(false);  // the call after the release still passes through
#pragma once

#include "ZoDir/Win32/oxTypes.h"

class TFrameInterpolator : public TCommonObject {
  LVX_CLASS(TFrameInterpolator)
public:
  static constexpr int32_t WarmUpCalls = 16;
  static constexpr int32_t RingSize = 32;

  TFrameInterpolator() { Reset(); }
  void Reset();
  // true holds at once; false ends a hold after the next call.
  void Hold(bool hold);
  double Interpolate(double raw);

  double Output() const { return FOutput; }
  bool Held() const { return FHold; }

private:
  double FOutput = 0;
  int32_t FWarmUp = 0;
  double FLastInput = 0;
  double FRing[RingSize] = {};
  int32_t FRecorded = 0;
  int32_t FRingIndex = 0;
  double FRingSum = 0;
  bool FHold = false;
  bool FReleasePending = false;
};

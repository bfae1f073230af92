/*
 * Smooths a clock: sixteen raw readings pass through, thirty-two more fill the ring, then the
 * average step predicts the output.
 */
#include "LvxLib2/LvxViewer/ovFrameInterpolation.h"

void TFrameInterpolator::Reset() {
  FWarmUp = WarmUpCalls;
  FRecorded = 0;
  FRingIndex = 0;
  FRingSum = 0;
}

void TFrameInterpolator::Hold(bool hold) {
  if (hold) {
    FHold = true;
    FReleasePending = false;
  } else if (FHold) {
    FReleasePending = true;
  }
}

double TFrameInterpolator::Interpolate(double raw) {
  if (FHold || FWarmUp > 0) {
    if (!FHold) --FWarmUp;
    FOutput = raw;
  } else {
    ++FRecorded;
    if (FRecorded > RingSize) FRingSum -= FRing[FRingIndex];
    const double step = raw - FLastInput;
    FRingSum += step;
    FRing[FRingIndex] = step;
    FRingIndex = (FRingIndex + 1) % RingSize;
    if (FRecorded > RingSize) {
      // With steps averaging 10, an output of 990 and a raw 1006 give 1000, then 1001.
      FOutput += FRingSum * 0.03125;
      FOutput += (raw - FOutput) / 6;
    } else {
      FOutput = raw;
    }
  }
  // Kept while held too, so the first step afterwards is no jump.
  FLastInput = raw;
  if (FReleasePending) {
    FReleasePending = false;
    FHold = false;
  }
  return FOutput;
}

// A separable two-pass resampler for 8-bit bitmaps with a catalogue of reconstruction filters.
// The shadow maker blurs by shrinking an alpha mask and enlarging it again; on the way back an
// optional 4,096-entry output table applies the contour.
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"

#include <span>

using TFilterFunc = float (*)(float x);

struct TResampleFilter {
  const char* Name;
  TFilterFunc Filter;
  float Support;
};

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell", in this order.
extern const TResampleFilter ResampleFilters[7];
inline constexpr int32_t BSplineFilterIndex = 4;

// Fills the whole destination from the source (both 1 byte per pixel) at the given scale (which,
// not the ratio of the sizes, places the samples). outputTable is empty or 4,096 entries.
// Raises "Source bitmap too small" when the source is 1 pixel wide or high or less. Between rows
// the load callback is asked with sender; a stop leaves what was written so far.
void ResampleBitmap(TSysBitmap* source, TSysBitmap* dest, TFilterFunc filter, float support, float scale,
                    TCommonObject* sender, std::span<const uint8_t> outputTable);

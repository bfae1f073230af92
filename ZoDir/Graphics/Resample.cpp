/*
 * Resizes an 8-bit bitmap one axis at a time. MakeContributors lists, for each destination
 * position, the source pixels and weights that form it; the first pass applies the column lists to
 * the source rows and fills a 16-bit buffer, and the second applies the row lists to that buffer
 * and writes the destination. A stop before the second pass leaves the destination untouched, and
 * a later one leaves whole columns finished.
 */
#include "ZoDir/Graphics/Resample.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
// Open at one end, so a position midway between two pixels takes one of them and not both.
float BoxFilter(float x) { return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f; }
float TriangleFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}
float HermiteFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
}
float BellFilter(float x) {
  const float a = std::fabs(x);
  if (a < 0.5f) return 0.75f - a * a;
  if (a < 1.5f) {
    const float t = a - 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}
// The two pieces meet at 1 with the value 1/6. At a whole position the weights are 1/6, 2/3 and
// 1/6, so this filter smooths even at scale 1.
float BSplineFilter(float x) {
  const float a = std::fabs(x);
  if (a < 1.0f) return a * a * a / 2.0f - a * a + 2.0f / 3.0f;
  if (a < 2.0f) {
    const float t = 2.0f - a;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}
float Sinc(float t) {
  // The limit at 0, where the formula would divide 0 by 0.
  if (t == 0.0f) return 1.0f;
  const float p = t * std::numbers::pi_v<float>;
  return std::sin(p) / p;
}
float Lanczos3Filter(float x) {
  const float a = std::fabs(x);
  return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
}
// Slightly negative for part of the range between 1 and 2, which is one reason the weighted sums
// are clamped later.
float MitchellFilter(float x) {
  const float a = std::fabs(x);
  const float a2 = a * a, a3 = a2 * a;
  if (a < 1.0f) return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
  if (a < 2.0f) return (-(7.0f / 3.0f) * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

struct TContributor {
  int32_t Index;
  float Weight;
};
struct TContributors {
  std::vector<int32_t> Start;  // size count + 1, into Items
  std::vector<TContributor> Items;
};

// Reflects an index outside [0, size) back inside: the left edge without repeating pixel 0, the
// right edge repeating its last pixel; a support wider than the source is clamped after that.
int32_t SourceIndex(int64_t k, int32_t size) {
  // For a size of 10, -2 becomes 2, 10 becomes 9 and 11 becomes 8.
  int64_t i = k;
  if (i < 0) i = -i;
  else if (i >= size) i = 2 * int64_t(size) - 1 - i;
  return int32_t(std::clamp<int64_t>(i, 0, size - 1));
}

// The entries for position j are Items[Start[j]] up to but not including Items[Start[j + 1]].
TContributors MakeContributors(int32_t destSize, int32_t sourceSize, TFilterFunc filter, float support,
                               float scale) {
  TContributors c;
  c.Start.reserve(size_t(destSize) + 1);
  const bool enlarge = scale >= 1.0f;
  // When shrinking, the filter is widened by 1 / scale and its weights divided by the same factor,
  // so their sum stays near 1. At scale 0.25 with support 2 the reach is 8 source pixels, and
  // position 3 has its centre at 12 and looks at pixels 4 to 20.
  const float width = enlarge ? support : support / scale;
  const float fscale = 1.0f / scale;
  for (int32_t j = 0; j < destSize; ++j) {
    c.Start.push_back(int32_t(c.Items.size()));
    const float centre = float(j) / scale;
    const int64_t lo = int64_t(std::floor(centre - width)), hi = int64_t(std::ceil(centre + width));
    for (int64_t k = lo; k <= hi; ++k) {
      const float d = centre - float(k);
      const float w = enlarge ? filter(d) : filter(d / fscale) / fscale;
      if (w != 0.0f) c.Items.push_back(TContributor{SourceIndex(k, sourceSize), w});
    }
  }
  // The closing entry makes Start[j + 1] valid for the last position too.
  c.Start.push_back(int32_t(c.Items.size()));
  return c;
}
}  // namespace

// BSplineFilterIndex points into this order. Support is the distance beyond which the filter is 0;
// a smaller number would cut its tails off.
const TResampleFilter ResampleFilters[7] = {
    {"Box", BoxFilter, 0.5f},           {"Triangle", TriangleFilter, 1.0f}, {"Hermite", HermiteFilter, 1.0f},
    {"Bell", BellFilter, 1.5f},         {"B-Spline", BSplineFilter, 2.0f},  {"Lanczos3", Lanczos3Filter, 3.0f},
    {"Mitchell", MitchellFilter, 2.0f},
};

void ResampleBitmap(TSysBitmap* source, TSysBitmap* dest, TFilterFunc filter, float support, float scale,
                    TCommonObject* sender, std::span<const uint8_t> outputTable) {
  LVX_ASSERT(BytesPerPixel(source) == 1 && BytesPerPixel(dest) == 1, "Resample: 8-bit bitmaps only");
  if (source->Width <= 1 || source->Height <= 1) throw Exception("Source bitmap too small");
  LVX_ASSERT(outputTable.empty() || outputTable.size() == 4096, "Resample: output table of 4096 entries");
  const int32_t sw = source->Width, sh = source->Height, dw = dest->Width, dh = dest->Height;
  if (dw <= 0 || dh <= 0) return;
  // Written as a negation so that NaN is refused as well.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return;

  const TContributors cx = MakeContributors(dw, sw, filter, support, scale);
  if (!LoadCallback(sender)) return;
  // Horizontal pass into 16-bit work values (level 255 becomes 65,525).
  std::vector<uint16_t> work(size_t(dw) * size_t(sh));
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t* row = source->ScanLine(y);
    uint16_t* out = work.data() + size_t(y) * size_t(dw);
    for (int32_t j = 0; j < dw; ++j) {
      float sum = 0.0f;
      for (int32_t n = cx.Start[size_t(j)]; n < cx.Start[size_t(j) + 1]; ++n)
        sum += cx.Items[size_t(n)].Weight * float(row[cx.Items[size_t(n)].Index]);
      // Filters with negative parts can leave 0..255, and a value outside the range of uint16_t
      // must not be cast to it.
      sum = std::clamp(sum, 0.0f, 255.0f);
      out[j] = uint16_t(std::nearbyint(sum * 256.9608f));
    }
    if (!LoadCallback(sender)) return;
  }
  const TContributors cy = MakeContributors(dh, sh, filter, support, scale);
  if (!LoadCallback(sender)) return;
  for (int32_t x = 0; x < dw; ++x) {
    for (int32_t i = 0; i < dh; ++i) {
      float sum = 0.0f;
      for (int32_t n = cy.Start[size_t(i)]; n < cy.Start[size_t(i) + 1]; ++n)
        sum += cy.Items[size_t(n)].Weight * float(work[size_t(cy.Items[size_t(n)].Index) * size_t(dw) + size_t(x)]);
      sum = std::clamp(sum, 0.0f, 65535.0f);
      uint8_t v;
      if (outputTable.empty()) {
        v = uint8_t(std::min(255.0f, std::nearbyint(sum * 0.0038910506f)));
      } else {
        // With weights that sum to 1, full level arrives as 65525 and picks entry 4094; the limit
        // of 4095 keeps larger sums inside the table.
        v = outputTable[size_t(std::min(4095.0f, std::nearbyint(sum * 4095.0f / 65535.0f)))];
      }
      dest->ScanLine(i)[x] = v;
    }
    if (!LoadCallback(sender)) return;
  }
}

// Golden frames: every software transition against a slow per-pixel model written from the
// formulas of the maps and modes (no cells, no frontier), on pictures of odd sizes, at three
// step values: each on a fresh effect, then as one run forwards and backwards.
#include "LvxLib2/GdiEngine/GdiManyEffects.h"
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace effect_fixtures;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. The checks
// come first because converting a NaN or an out-of-range double to int32_t is undefined.
int32_t Near(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return int32_t(std::nearbyint(x));
}
// Two parabolas that meet in the middle of 0..255: 64 gives 32, 127 gives 126, 128 gives 129 and
// 255 gives 255.
int32_t Ease(int32_t i) { return i < 128 ? i * i / 128 : 255 - (255 - i) * (255 - i) / 128; }

// The model of one wipe: its threshold per pixel and its scale.
struct TWipeModel {
  // A pixel is pure source 1 once 256 * value * Scale exceeds its T, so low thresholds change
  // first as the value grows.
  std::function<int32_t(int32_t, int32_t)> T;
  float Scale = 1;
};

enum TWipe { wCircle, wLine, wDouble, wSquare, wRect, wArrow, wBroom, wRandom };

struct TWipeCase {
  TWipe Wipe;
  int32_t Kind;
  int32_t OriginX, OriginY;  // circle only
  int32_t OutW, OutH;        // output size; 0 = the picture's
};

// Degrees clockwise from straight up: right of the origin is 90, below 180, left 270 and straight
// above 360, with values near 0 just right of the top. addTurn lifts the right half by 360, so
// that an origin under the picture sees one unbroken sweep from 270 through 360 to 450.
double AngleAt(int32_t x, int32_t y, int32_t ox, int32_t oy, float aspect, bool addTurn) {
  const double dx = double(x) - ox, dy = double(y) - oy;
  if (dx == 0) return y > oy ? 180.0 : 360.0;
  const double a = std::atan(dy / (double(aspect) * dx)) * 180.0 / kPi;
  return dx > 0 ? a + 90.0 + (addTurn ? 360.0 : 0.0) : a + 270.0;
}

TWipeModel Model(const TWipeCase& c, int32_t W, int32_t H, int32_t soft, const TGdiRandomEffect* random) {
  const int32_t w = c.OutW ? c.OutW : W, h = c.OutH ? c.OutH : H;
  // Horizontal stretch of the output against the picture: 37 by 23 shown as 74 by 23 gives 2, so
  // one column counts as two rows.
  const float aspect = float(double(int64_t(H) * w) / double(int64_t(W) * h));
  // The 256 blend levels span soft + 1 units of distance: with soft 5, a distance of 6 is a
  // threshold of 256.
  const float es = 1.0f / float(soft + 1);
  const int32_t ox = W / 2, oy = H / 2;
  TWipeModel m;
  m.Scale = es;
  switch (c.Wipe) {
    case wCircle:
      m.T = [=](int32_t x, int32_t y) {
        const double dx = aspect * (double(x) - c.OriginX), dy = double(y) - c.OriginY;
        return Near(std::sqrt(dx * dx + dy * dy) * 256 * es);
      };
      break;
    case wLine: {
      // Kind 1 has its smallest threshold, and so starts, at the bottom right corner, 2 at the top
      // right, 3 at the top edge and 4 at the left edge. The diagonal kinds halve the sum of both
      // distances.
      const int32_t a = c.Kind <= 2 ? 1 : (c.Kind == 3 ? 0 : -1), b = c.Kind == 1 ? 1 : (c.Kind == 4 ? 0 : -1);
      const double k = c.Kind <= 2 ? 0.5 : 1.0, cc = a > 0 ? W : 0, d = b > 0 ? H : 0;
      m.T = [=](int32_t x, int32_t y) { return Near(((cc - a * x) * aspect + d - b * y) * 256 * es * k); };
      break;
    }
    case wDouble:
      if (c.Kind <= 2) {
        const double a = c.Kind == 1 ? 1 : -1;
        m.T = [=](int32_t x, int32_t y) { return Near(0.5 * es * std::abs((y - oy) + a * aspect * (x - ox)) * 256); };
      } else {
        const double p = c.Kind == 3 ? 1 : 0, q = c.Kind == 3 ? 0 : aspect;
        m.T = [=](int32_t x, int32_t y) {
          return Near(p * es * 256 * std::abs(y - oy)) + Near(q * es * 256 * std::abs(x - ox));
        };
      }
      break;
    case wSquare:
      m.T = [=](int32_t x, int32_t y) {
        // The two terms are rounded before they are added. One row and one column off the centre,
        // with soft 5 and aspect 1, each gives 21.33, so the threshold is 42, where rounding the
        // sum would give 43.
        return Near(0.5 * es * 256 * std::abs(y - oy)) + Near(0.5 * aspect * es * 256 * std::abs(x - ox));
      };
      break;
    case wRect:
      m.T = [=](int32_t x, int32_t y) {
        return Near(std::min(double(aspect) * (ox - std::abs(x - ox)), double(oy - std::abs(y - oy))) * 256 * es);
      };
      break;
    case wArrow: {
      const double r = std::sqrt(double(W / 4) * (W / 4) + double(H / 4) * (H / 4));
      // The soft width becomes the angle it covers at radius r: 37 by 23 with soft 5 has r = 10.3,
      // e = 27 and a scale of 1/28.
      const int32_t e = int32_t(2 * std::atan((soft / 2.0) / r) * 180 / kPi);
      const float s = 1.0f / float(e + 1);
      m.Scale = s;
      m.T = [=](int32_t x, int32_t y) { return Near(AngleAt(x, y, ox, oy, aspect, false) * 256 * s); };
      break;
    }
    case wBroom: {
      const int32_t b = 4;  // the offset the golden cases use
      static const int32_t kX[9] = {0, 1, -1, 0, 0, 1, 1, -1, -1}, kY[9] = {0, 0, 0, -1, 1, 1, -1, 1, -1};
      // On either side the origin lies b + 1 beyond the border pixel: for W = 37, column 41 is
      // five past column 36 and column -5 five before column 0.
      const int32_t bx = kX[c.Kind] > 0 ? W + b : (kX[c.Kind] < 0 ? -b - 1 : W / 2);
      const int32_t by = kY[c.Kind] > 0 ? H + b : (kY[c.Kind] < 0 ? -b - 1 : H / 2);
      const double s = c.Kind <= 2 ? Near(soft / double(aspect)) : soft;
      const double r = std::sqrt(double(W / 2 - bx) * (W / 2 - bx) + double(H / 2 - by) * (H / 2 - by));
      const int32_t e = int32_t(2 * std::atan((s / 2.0) / r) * 180 / kPi);
      const float sc = 1.0f / float(e + 1);
      m.Scale = sc;
      m.T = [=](int32_t x, int32_t y) { return Near(AngleAt(x, y, bx, by, aspect, c.Kind == 4) * 256 * sc); };
      break;
    }
    case wRandom:
      m.Scale = 1.0f / 256.0f;
      // The thresholds are the effect's own blocks, and Scale makes A equal the step value. The
      // lambda keeps the raw pointer, so that effect must outlive the model.
      m.T = [=](int32_t x, int32_t y) {
        return random->Blocks[size_t(x / random->BlockWidth)][size_t(y / random->BlockHeight)];
      };
      break;
  }
  return m;
}

TGdiManyEffects* MakeWipe(const TWipeCase& c, TTriple& t, int32_t soft) {
  const int32_t w = c.OutW ? c.OutW : t.Result->Width, h = c.OutH ? c.OutH : t.Result->Height;
  TGdiEffSurface *r = t.Result.get(), *a = t.S1.get(), *b = t.S2.get();
  switch (c.Wipe) {
    case wCircle: return new TGdiCircle(soft, r, a, b, c.OriginX, c.OriginY, w, h);
    case wLine: return new TGdiLine(soft, r, a, b, c.Kind, w, h);
    case wDouble: return new TGdiDoubleLine(soft, r, a, b, c.Kind, w, h);
    case wSquare: return new TGdiSquare(soft, r, a, b, w, h);
    case wRect: return new TGdiRectangle(soft, r, a, b, w, h);
    case wArrow: return new TGdiArrow(soft, r, a, b, w, h);
    case wBroom: return new TGdiBroom(soft, 4, r, a, b, c.Kind, w, h);
    case wRandom: return new TGdiRandomEffect(5, 3, 2, r, a, b);
  }
  return nullptr;
}

std::vector<uint8_t> WipeFrame(const TWipeModel& m, const TTriple& t, int32_t value) {
  const int32_t W = t.Result->Width, H = t.Result->Height;
  const int64_t A = Near(256.0 * value * double(m.Scale));
  std::vector<uint8_t> out(size_t(W) * H * 3);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int64_t i = m.T(x, y) - A;
      const uint8_t *p1 = At(*t.S1, x, y), *p2 = At(*t.S2, x, y);
      uint8_t* o = out.data() + (size_t(y) * W + x) * 3;
      for (int k = 0; k < 3; ++k) {
        if (i < 0) o[k] = p1[k];
        else if (i > 255) o[k] = p2[k];
        else {
          // Weight of source 1: i = 0 gives 256, which is source 1 alone, and i = 255 still leaves
          // it 1. A negative product is floored, as in a fade.
          const int32_t wgt = 256 - Ease(int32_t(i)), d = (p1[k] - p2[k]) * wgt;
          o[k] = uint8_t(p2[k] + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
        }
      }
    }
  return out;
}

std::string Name(const TWipeCase& c) {
  static const char* names[] = {"circle", "line", "double line", "square", "rectangle", "arrow", "broom", "random"};
  return std::string(names[c.Wipe]) + " " + std::to_string(c.Kind) + " out " + std::to_string(c.OutW) + "x" +
         std::to_string(c.OutH);
}

// The three values, then the run forwards and back.
std::vector<int32_t> Values(int32_t a, int32_t b) { return {a, a + (b - a) / 3, b}; }

}  // namespace

TEST(GoldenFrames, ThresholdWipes) {
  const int32_t W = 37, H = 23, soft = 5;
  std::vector<TWipeCase> cases = {
      {wCircle, 0, W / 2, H / 2, 0, 0}, {wCircle, 0, -9, 30, 0, 0}, {wCircle, 0, 5, 4, 74, 23},
      {wSquare, 0, 0, 0, 0, 0},         {wRect, 0, 0, 0, 0, 0},     {wRect, 0, 0, 0, 37, 46},
      {wArrow, 0, 0, 0, 0, 0},          {wRandom, 0, 0, 0, 0, 0},
  };
  for (int32_t k = 1; k <= 4; ++k) {
    cases.push_back({wLine, k, 0, 0, 0, 0});
    cases.push_back({wLine, k, 0, 0, 74, 23});
    cases.push_back({wDouble, k, 0, 0, 0, 0});
  }
  for (int32_t k = 1; k <= 8; ++k) cases.push_back({wBroom, k, 0, 0, 0, 0});
  // A fixed seed gives the probe, the fresh effects and the run the same blocks. The model reads
  // the probe's, so the seed must be set before the first MakeWipe.
  RandomEffectSeed = [] { return 77u; };
  for (const TWipeCase& c : cases) {
    TTriple t(W, H);
    TOwned<TGdiManyEffects> probe(MakeWipe(c, t, soft));
    const TWipeModel m = Model(c, W, H, soft, dynamic_cast<TGdiRandomEffect*>(probe.get()));
    const std::vector<int32_t> values = Values(probe->StepMin, probe->StepMax);
    for (int32_t v : values) {
      TTriple fresh(W, H);
      TOwned<TGdiManyEffects> e(MakeWipe(c, fresh, soft));
      e->Step(float(v));
      ASSERT_EQ(Pixels(*fresh.Result), WipeFrame(m, fresh, v)) << Name(c) << " fresh at " << v;
    }
    TOwned<TGdiManyEffects> run(MakeWipe(c, t, soft));
    // One effect goes up and back down, so whatever it leaves undrawn must still match the model,
    // which has no memory of earlier steps.
    for (int32_t v : {values[0], values[1], values[2], values[1], values[0]}) {
      run->Step(float(v));
      ASSERT_EQ(Pixels(*t.Result), WipeFrame(m, t, v)) << Name(c) << " run at " << v;
    }
  }
}

// Push, slide and fade, pixel by pixel from the mode's picture.
TEST(GoldenFrames, PushSlideFade) {
  const int32_t W = 29, H = 17;
  for (int32_t mode = 1; mode <= 7; ++mode) {
    // Modes and slide kinds are numbered differently: mode 4 is kind 3 and mode 6 is kind 2. The
    // fade gets a changed source so that a step blends all rows instead of every other one.
    auto make = [&](TTriple& t) -> TGdiPushSlideFadeEffects* {
      TGdiEffSurface *r = t.Result.get(), *a = t.S1.get(), *b = t.S2.get();
      switch (mode) {
        case 1: return new TGdiPush(r, a, b, 1);
        case 2: return new TGdiPush(r, a, b, 2);
        case 3: return new TGdiSlide(r, a, b, 1);
        case 4: return new TGdiSlide(r, a, b, 3);
        case 6: return new TGdiSlide(r, a, b, 2);
        case 7: return new TGdiSlide(r, a, b, 4);
        default: t.S2->WholeChanged = true; return new TGdiFade(r, a, b);
      }
    };
    auto frame = [&](const TTriple& t, int32_t S) {
      std::vector<uint8_t> out(size_t(W) * H * 3);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const TGdiEffSurface* src = t.S2.get();
          int32_t sx = x, sy = y;
          // With W = 29, mode 1 at S = 0 shows source 1's column 28 in column 0 and source 2
          // shifted one to the right; at S = 28 source 1 fills the picture.
          switch (mode) {
            case 1: if (x <= S) src = t.S1.get(), sx = x + W - 1 - S; else sx = x - S - 1; break;
            case 2: if (y >= H - 1 - S) src = t.S1.get(), sy = y - (H - 1 - S); else sy = y + S + 1; break;
            case 3: if (x <= S) src = t.S1.get(), sx = x + W - 1 - S; break;
            case 4: if (y >= H - 1 - S) src = t.S1.get(), sy = y - (H - 1 - S); break;
            // Modes 6 and 7 run S downwards: here S = 28 shows column 0 of source 1 at the right
            // edge, and S = 0 the whole of it.
            case 6: if (x >= S) src = t.S1.get(), sx = x - S; break;
            case 7: if (y <= H - 1 - S) src = t.S1.get(), sy = y + S; break;
            default: break;
          }
          uint8_t* o = out.data() + (size_t(y) * W + x) * 3;
          for (int k = 0; k < 3; ++k) {
            if (mode == 5) {
              const int32_t a = At(*t.S1, x, y)[k], b = At(*t.S2, x, y)[k], d = (a - b) * S;
              o[k] = uint8_t(b + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
            } else {
              o[k] = At(*src, sx, sy)[k];
            }
          }
        }
      return out;
    };
    TTriple t(W, H);
    TOwned<TGdiPushSlideFadeEffects> probe(make(t));
    // A falling range works as well: mode 6 gives 28, then 28 - 28 / 3 = 19, then 0.
    const std::vector<int32_t> values = Values(probe->StepMin, probe->StepMax);
    for (int32_t v : values) {
      TTriple fresh(W, H);
      TOwned<TGdiPushSlideFadeEffects> e(make(fresh));
      e->Step(float(v));
      ASSERT_EQ(Pixels(*fresh.Result), frame(fresh, v)) << "mode " << mode << " fresh at " << v;
    }
    TOwned<TGdiPushSlideFadeEffects> run(make(t));
    for (int32_t v : {values[0], values[1], values[2], values[1], values[0]}) {
      run->Step(float(v));
      ASSERT_EQ(Pixels(*t.Result), frame(t, v)) << "mode " << mode << " run at " << v;
    }
  }
}

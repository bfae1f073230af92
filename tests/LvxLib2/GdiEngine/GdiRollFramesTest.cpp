// The page roll's frames, step by step, for every kind: a digest of each result frame and its
// cell flags, kept from a trusted build, so that a faster drawing can be shown to leave every
// byte and every flag as it was.
#include "LvxLib2/GdiEngine/GdiRollEffect.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace effect_fixtures;

namespace {

// Each value is folded into the running h, so the same values in another order give another
// digest. Unsigned arithmetic wraps by definition. A change to a constant or shift here voids the
// kept table.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0x100000001B3ull;
}

struct TRollCase {
  int32_t W, H;
  float Radius, Angle;
  bool Back;
};

// All kinds of one case, stepped forwards through the range, backwards over part of it, and
// through a few jumps; the drawer's clearing of the result's cells between frames included.
std::vector<uint64_t> Digests(const TRollCase& c) {
  std::vector<uint64_t> out;
  for (int32_t kind = 1; kind <= 8; ++kind) {
    TTriple t(c.W, c.H);
    TRollBlock b;
    b.Radius = c.Radius, b.Angle = c.Angle, b.UseBackColour = c.Back;
    b.BackColour[0] = 1, b.BackColour[1] = 254, b.BackColour[2] = 77;
    TOwned<TGdiRollEffect> e = MakeOwned<TGdiRollEffect>(b, t.Result.get(), t.S1.get(), t.S2.get(), kind);
    // For kinds 7 and 8 the range falls, so hi - lo is negative and the same formula walks down.
    const float lo = float(e->StepMin), hi = float(e->StepMax);
    std::vector<float> values;
    constexpr int32_t kSteps = 23;
    // 23 values from k / 22 = 0 to 1, then k = 21 down to 11, which ends at the middle, then five
    // jumps with 0.5 twice in a row, so that one step does not move: 39 frames for each kind.
    for (int32_t k = 0; k < kSteps; ++k) values.push_back(lo + (hi - lo) * float(k) / float(kSteps - 1));
    for (int32_t k = kSteps - 2; k >= kSteps / 2; --k) values.push_back(lo + (hi - lo) * float(k) / float(kSteps - 1));
    for (const float f : {0.9f, 0.1f, 0.5f, 0.5f, 0.75f}) values.push_back(lo + (hi - lo) * f);
    uint64_t h = 1469598103934665603ull;
    for (const float v : values) {
      e->Step(v);
      const std::vector<uint8_t> px = Pixels(*t.Result);
      // memcpy reads eight bytes as one word without breaking alignment or aliasing rules. The
      // word's value, and so the digest, depends on the machine's byte order.
      for (size_t i = 0; i + 8 <= px.size(); i += 8) {
        uint64_t v;
        std::memcpy(&v, px.data() + i, 8);
        h = Mix(h, v);
      }
      // A 61 by 37 frame has 6771 bytes: 6768 go in as words and the last 3 one by one.
      for (size_t i = px.size() / 8 * 8; i < px.size(); ++i) h = Mix(h, px[i]);
      for (int32_t col = 0; col < t.Result->CellColumns(); ++col)
        for (int32_t row = 0; row < t.Result->CellRows(); ++row)
          h = Mix(h, t.Result->Cells[size_t(col)][size_t(row)].Changed ? 1 : 2);
      // The flags go into the digest before this clearing, so each frame contributes those set
      // since the previous one.
      t.Result->ClearCells();
    }
    out.push_back(h);
  }
  return out;
}

}  // namespace

TEST(GdiRollFrames, EveryKindMatchesItsKeptDigests) {
  const TRollCase cases[] = {
      {61, 37, 7.5f, 3.14159265f, true},
      {37, 61, 5.0f, 3.14159265f, false},
      {97, 53, 9.7f, 6.2831853f, true},
      {40, 40, 3.0f, 1.2f, true},
      {203, 117, 20.3f, 3.14159265f, true},
      {480, 270, 48.0f, 3.14159265f, false},
  };
  // Row i belongs to cases[i] and column k to kind k + 1, so a case can be added or moved only
  // together with its row.
  const uint64_t kept[][8] = {
      {0xa21596f80d709eacull, 0x8fa542f6ddd4d17full, 0x3ef8844976bb9812ull, 0xee3219a4e2524643ull,
       0xc40b96d5e0c08f22ull, 0x7cd67d5b64034402ull, 0x939b01c54fdd7152ull, 0x27ad04cb89f25be1ull},
      {0x22ff1d728b61397bull, 0xf06e0c3c7daed285ull, 0xa3877f0114c2dd55ull, 0x0e5931209298ceafull,
       0xe87ffb70b57818a2ull, 0x5c3191dc8bc31bdcull, 0x57e3a1c71ca54530ull, 0xeddde891e079788dull},
      {0x3fdec3926d28242aull, 0x666afa8d8d0def81ull, 0xd4ce65f917457693ull, 0xe26a5b2196c86d9bull,
       0x4ef652c4d4036ed9ull, 0xbeb180aa0f35599aull, 0xe0d9e69f72287d57ull, 0xee960714bd317b1bull},
      {0x79648c2adaec36ddull, 0x6299fcc2ee95b239ull, 0xa599558d62fe61b1ull, 0x26ecc499db822715ull,
       0x8773fcb08cdb9650ull, 0x1e7e4b931daa1240ull, 0x0dcd29f7f0e22972ull, 0x68b0d8ea61b345d5ull},
      {0x41485b936fbc92ffull, 0xec175a4c3b1b70e8ull, 0xeeda239b18a79b59ull, 0x32cb892eb79f39e2ull,
       0x2e879e3976b16428ull, 0x8eb26152a9efc580ull, 0x2b676484967ce88eull, 0x79d33862de636ac7ull},
      {0x108ccb1b254d1861ull, 0x910697fa6ec7a2aaull, 0xff587a62e97e25d1ull, 0x51fc685322fe7854ull,
       0x2377ae3331c7bcc4ull, 0x55223d6eebbb31f7ull, 0xd83ff26e8be96cf4ull, 0xc3ed97d08aa97ccaull},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::vector<uint64_t> d = Digests(cases[i]);
    bool same = true;
    for (size_t kind = 0; kind < 8; ++kind) {
      EXPECT_EQ(d[kind], kept[i][kind]) << "case " << i << ", kind " << kind + 1;
      same = same && d[kind] == kept[i][kind];
    }
    // After a mismatch the whole row is printed in the table's own syntax, matching kinds
    // included.
    if (!same)
      for (size_t kind = 0; kind < 8; ++kind)
        std::printf("%s0x%016" PRIx64 "ull,%s", kind == 0 ? "{" : " ", d[kind], kind == 7 ? "},\n" : "");
  }
}

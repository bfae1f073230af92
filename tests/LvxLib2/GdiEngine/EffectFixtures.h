// Small pictures for the transition tests: surfaces of any size filled with a pattern in which
// neighbouring pixels and the two sources differ.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace effect_fixtures {

inline TGdiEffSurface* NewSurface(int32_t w, int32_t h) {
  auto* s = new TGdiEffSurface();
  auto* d = new TFastDIB();
  d->SetSize(w, h, 24);
  s->AttachDIB(d);
  return s;
}

// Bytes from a small linear congruential sequence: seed selects the picture.
inline void FillPattern(TGdiEffSurface& s, uint32_t seed) {
  uint32_t v = seed * 2654435761u + 12345u;
  for (int32_t y = 0; y < s.Height; ++y) {
    uint8_t* row = s.Row(y);
    for (int32_t i = 0; i < 3 * s.Width; ++i) {
      v = v * 1664525u + 1013904223u;
      row[i] = uint8_t(v >> 24);
    }
  }
}

inline void FillColour(TGdiEffSurface& s, uint8_t b, uint8_t g, uint8_t r) {
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) {
      uint8_t* p = s.Row(y) + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
}

// The pixels, top row first, 3 bytes a pixel.
inline std::vector<uint8_t> Pixels(const TGdiEffSurface& s) {
  std::vector<uint8_t> out(size_t(s.Width) * size_t(s.Height) * 3);
  for (int32_t y = 0; y < s.Height; ++y) std::memcpy(out.data() + size_t(y) * s.Width * 3, s.Row(y), size_t(s.Width) * 3);
  return out;
}

inline const uint8_t* At(const TGdiEffSurface& s, int32_t x, int32_t y) { return s.Row(y) + 3 * x; }
inline bool SamePixel(const TGdiEffSurface& a, int32_t ax, int32_t ay, const TGdiEffSurface& b, int32_t bx, int32_t by) {
  return std::memcmp(At(a, ax, ay), At(b, bx, by), 3) == 0;
}

// Three surfaces of one size: result, source 1 (pattern 1), source 2 (pattern 2).
struct TTriple {
  TOwned<TGdiEffSurface> Result, S1, S2;
  TTriple(int32_t w, int32_t h)
      : Result(NewSurface(w, h)), S1(NewSurface(w, h)), S2(NewSurface(w, h)) {
    FillPattern(*Result, 7);
    FillPattern(*S1, 1);
    FillPattern(*S2, 2);
    MarkAll();
  }
  void MarkAll() {
    Result->MarkAllChanged();
    S1->MarkAllChanged();
    S2->MarkAllChanged();
  }
};

}  // namespace effect_fixtures

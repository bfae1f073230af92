// The threshold-map wipes of the GDI engine: circle, line, double line, rhombus, closing frame,
// clock sweep, broom fan and random blocks. Each computes at construction a threshold for every
// pixel (when the front reaches it, in 1/256 of the soft edge); a step shows source 1 behind the
// front, source 2 ahead of it and an eased blend on the soft edge, touching only the 8x8 cells
// that the front crossed since the previous step.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The soft edge's ease: entry i = i * i div 128 for i < 128, entry 255 - i = 255 - entry i.
extern const std::array<int32_t, 256> EaseTable;

// The integer nearest to x, ties to even, saturated to the int32 range; NaN gives 0.
int32_t NearestToInt32(double x);
// v saturated to the int32 range.
int32_t SaturateToInt32(int64_t v);

struct TCellRange {
  int32_t Lowest = 1000000000;
  int32_t Highest = 0;
};
// Indexed [cell column][cell row].
using TCellRanges = std::vector<std::vector<TCellRange>>;

class TGdiManyEffects : public TGdiEffect {
  LVX_CLASS(TGdiManyEffects)
public:
  void Step(float value) override;

  // The threshold of map pixel (x, y).
  int32_t Threshold(int32_t x, int32_t y) const { return Thresholds[size_t(y) * size_t(MapWidth) + size_t(x)]; }

  int32_t EdgeSteps = 0;
  int32_t CurrentStep = 0;
  int32_t PreviousStep = 0;
  int32_t OriginX = 0, OriginY = 0;
  float Aspect = 1;
  float EdgeScale = 0;
  TCellRanges CellRanges;
  // MapWidth x MapHeight thresholds, row after row.
  std::vector<int32_t> Thresholds;
  int32_t MapWidth = 0, MapHeight = 0;

protected:
  std::vector<uint16_t> EdgeWeights;  // the blend weights of one row, a step's scratch
  // Stores the surfaces; EdgeSteps from the soft edge (kept at least 0), the aspect from the
  // output size, the origin at the middle of the result, and a map covering the cell grid.
  void Setup(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t w,
             int32_t h);
  void SetEdgeSteps(int32_t steps);
  // The step range, each end truncated toward zero and saturated.
  void SetRange(double first, double last);
  void ResizeMap(int32_t width, int32_t height);
  // Fills the map from t(X, Y) and computes the cell ranges.
  void BuildMap(const std::function<int32_t(int32_t x, int32_t y)>& t);
  void BuildCellRanges();
  // Thresholds by the angle of each pixel around the origin (the clock sweep and the broom).
  void BuildAngleMap(bool addTurnRight);
  // Row y of the result from x0 to x1 (excluded) blended by the thresholds against front A.
  void BlendEdgeRow(int32_t y, int32_t x0, int32_t x1, int64_t A);
  int32_t W() const { return Result->Width; }
  int32_t H() const { return Result->Height; }
};

class TGdiCircle : public TGdiManyEffects {
  LVX_CLASS(TGdiCircle)
public:
  TGdiCircle(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
             int32_t originX, int32_t originY, int32_t w, int32_t h);
};

class TGdiLine : public TGdiManyEffects {
  LVX_CLASS(TGdiLine)
public:
  // Kind 1 from the bottom-right corner, 2 from the top-right corner, 3 from the top edge, 4
  // from the left edge.
  TGdiLine(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t kind,
           int32_t w, int32_t h);
};

class TGdiDoubleLine : public TGdiManyEffects {
  LVX_CLASS(TGdiDoubleLine)
public:
  // Kinds 1 and 2 grow a band from a diagonal, 3 from the horizontal and 4 from the vertical
  // centre line.
  TGdiDoubleLine(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                 int32_t kind, int32_t w, int32_t h);
};

class TGdiSquare : public TGdiManyEffects {
  LVX_CLASS(TGdiSquare)
public:
  TGdiSquare(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t w,
             int32_t h);
};

class TGdiRectangle : public TGdiManyEffects {
  LVX_CLASS(TGdiRectangle)
public:
  TGdiRectangle(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                int32_t w, int32_t h);
};

class TGdiArrow : public TGdiManyEffects {
  LVX_CLASS(TGdiArrow)
public:
  TGdiArrow(int32_t softEdge, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2, int32_t w,
            int32_t h);
};

class TGdiBroom : public TGdiManyEffects {
  LVX_CLASS(TGdiBroom)
public:
  // Kinds 1..4 sweep from an origin beyond the right, left, top and bottom edge, 5..8 from
  // beyond the bottom-right, top-right, bottom-left and top-left corner.
  TGdiBroom(int32_t softEdge, int32_t offset, TGdiEffSurface* result, TGdiEffSurface* source1,
            TGdiEffSurface* source2, int32_t kind, int32_t w, int32_t h);
};

// The seed of each new random effect; the clock unless replaced (tests set it).
extern std::function<uint32_t()> RandomEffectSeed;

class TGdiRandomEffect : public TGdiManyEffects {
  LVX_CLASS(TGdiRandomEffect)
public:
  // Columns and rows are kept to 1..W and 1..H; the random range to 1..1,000,000.
  TGdiRandomEffect(int32_t columns, int32_t rows, int32_t sharpness, TGdiEffSurface* result, TGdiEffSurface* source1,
                   TGdiEffSurface* source2);
  // The block values, [block column][block row], in the order they were drawn.
  std::vector<std::vector<int32_t>> Blocks;
  int32_t BlockWidth = 0, BlockHeight = 0;
};


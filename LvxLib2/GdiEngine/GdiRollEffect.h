// The software page roll of the GDI engine: source 1 is a sheet wound round a cylinder that
// travels across the picture along a column, a row or a 45-degree diagonal, laying the sheet
// down behind it (or taking it up); source 2 shows ahead of it. The wound part is darkened by
// its slope and its far side can show a flat colour.
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include <array>
#include <cstdint>
#include <vector>

// The shading ease of the wound sheet, built by the rule of the wipes' ease table.
extern const std::array<int32_t, 256> RollEaseTable;

struct TRollBlock {
  float Radius = 0;  // pixels
  float Angle = 0;   // radians the sheet winds round the cylinder
  float ShadeTop = 255.0f;
  float ShadeBottom = 100.0f;
  bool UseBackColour = false;
  uint8_t BackColour[3] = {0, 0, 0};  // blue, green, red
};

class TGdiRollEffect : public TGdiEffect {
  LVX_CLASS(TGdiRollEffect)
public:
  // Kinds 1..4 roll along the axes (from the left, right, bottom and top edge), 5..8 along the
  // diagonals. The radius is kept to 1..4 * max(W, H) (a non-finite one becomes 1); an angle
  // above 3 pi / 2 becomes 3 pi / 2.
  TGdiRollEffect(const TRollBlock& block, TGdiEffSurface* result, TGdiEffSurface* source1, TGdiEffSurface* source2,
                 int32_t kind);
  void Step(float value) override;

  enum TRollMode : uint8_t { rmDiagonal = 0, rmVertical = 1, rmHorizontal = 2 };

  TRollBlock Block;
  int32_t Kind = 0;
  float InvRadius = 1;
  float WrapLength = 0;
  float ProjRadius = 0;
  float TailSlope = 0;
  float OuterMargin = 8;
  int32_t Margin = 8;
  int32_t Direction = 1;
  uint8_t Mode = rmHorizontal;
  int32_t DiagonalSense = 1;
  int32_t LastPosition = 0;
  int32_t Frontier = 0;

private:
  struct TLineMark {
    bool Written = false;
    bool FarSide = false;
    int32_t Source = 0;
    int64_t First = 0, Last = -1;  // the stretch of i the copy covered
  };
  struct TLanding {
    int64_t D = 0;
    int32_t Shade = 0;
    bool FarSide = false;
  };
  TLanding Land(int64_t h, int64_t p) const;
  void MarkCells(int64_t C, int64_t P, int64_t F);
  // The axis modes collect what each destination line shows (a later plan replaces an earlier
  // one), then draw all planned lines in one pass.
  enum : int32_t { lpNone = 0, lpSource1 = 1, lpSource2 = 2, lpBack = 3 };
  struct TLinePlan {
    int32_t Which = lpNone;
    int32_t Line = 0;
    int32_t Shade = 0;
  };
  void PlanAxisLine(int32_t which, int64_t h, int64_t d, int32_t shade);
  void DrawAxisPlan();
  void DrawHorizontalPlanAvx2();
  std::vector<TLinePlan> Plan;
  // Row of pixel i of diagonal line n.
  int64_t DiagonalRow(int64_t n, int64_t i) const { return RowBase + RowN * n + RowI * i; }
  // The walk of two diagonal lines: the i at which both lie in the picture (off the excluded
  // row); false when empty.
  bool Walk(int64_t h, int64_t d, int64_t& first, int64_t& last) const;
  // The diagonal mode first plans its line copies (a copy of line h of a source onto line d
  // of the result), then draws them over the cells' copy, band by band of rows.
  struct TDiagonalCopy {
    int64_t H = 0, D = 0;
    int64_t First = 0, Last = -1;          // the walk
    int64_t SkipFirst = 1, SkipLast = 0;   // left out of the walk
    int64_t FastFirst = 0, FastLast = -1;  // the part of the walk without edge tests
    int64_t RowLow = 0, RowHigh = -1;      // every row it can write
    int32_t Shade = 0;
    bool FarSide = false, Back = false, FromSource1 = false;
  };
  struct TCopyRun {
    int32_t First, Last;  // columns, Last excluded
    const TGdiEffSurface* From;
  };
  void DiagonalLineCopy(int64_t h, int64_t d, int32_t shade, bool farSide, bool useBack, int64_t skipFirst,
                        int64_t skipLast, TLineMark* mark);
  void DrawDiagonalCopy(const TDiagonalCopy& copy, int64_t y0, int64_t y1);
  void DrawDiagonal();
  void PrefetchDiagonalCopy(const TDiagonalCopy& copy, int64_t y0, int64_t y1) const;
  std::vector<TDiagonalCopy> Copies;
  std::vector<TCopyRun> Runs;
  std::vector<uint8_t> CellSource;  // the diagonal mode's source of each cell (1 or 2), row by row
  // Pixel access of the diagonal mode through the step's row tables.
  void Put(int64_t x, int64_t y, const uint8_t* pixel, int32_t shade) {
    uint8_t* o = Rows[size_t(y)] + size_t(x) * 3;
    const int32_t f = 255 - shade;
    o[0] = uint8_t((pixel[0] * f) >> 8), o[1] = uint8_t((pixel[1] * f) >> 8), o[2] = uint8_t((pixel[2] * f) >> 8);
  }
  const uint8_t* Pixel(const TGdiEffSurface* s, int64_t x, int64_t y) const {
    return Rows[size_t((s == Source1 ? 1 : 2) * int64_t(Result->Height) + y)] + size_t(x) * 3;
  }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < Result->Width && y < Result->Height; }
  int64_t RowBase = 0, RowN = 1, RowI = -1;
  // Rows of the result, source 1 and source 2, one table after the other.
  std::vector<uint8_t*> Rows;
  std::vector<TLineMark> Marks;
};

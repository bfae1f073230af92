// The software rasterizer of the GDI engine: one TAffinn draws a rectangle of a source bitmap
// (or a box gradient) through an affine frame onto a 24-bit effect surface; a TAffinnType is a
// drawing layer that finds the 8x8 cells to redraw and lets each drawing paint only those.
//
// Per frame: AddDrawing for each picture and box in drawing order, then Composite, then (after
// the presentation) NextFrame. The span routines are bit-exact 16.16 fixed-point code; the
// zone dispatcher splits each run of columns into edge zones (bounds-tested, clamped samples)
// and an interior zone (no test).
#pragma once

#include "LvxLib2/GdiEngine/GdiEffSurface.h"
#include "ZoDir/Win32/oxFloatTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// One band of 8 target rows.
struct TBlockString {
  double OuterLeft = -10000.0;   // smallest target x the drawing touches
  double InnerLeft = -10000.0;   // x range covered on all 8 rows by the drawing shrunk by one
  double InnerRight = -10000.0;  // source pixel on every side
  double OuterRight = -10000.0;  // largest target x the drawing touches
};
using TBlockStrings = std::vector<TBlockString>;

struct TBGRColour {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TBGRColour&, const TBGRColour&) = default;
};
struct TBGRAColour {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const TBGRAColour&, const TBGRAColour&) = default;
};

class TAffinn;
// A span routine: one band b (rows 8b to 8b + 7) and the target columns x0 (included) to x1.
using TSpanRoutine = void (*)(TAffinn& drawing, int32_t band, int32_t x0, int32_t x1);

// trunc(x), plus 1 when x is not an integer (-1.5 gives 0); saturated to the int32 range, NaN 0.
int32_t CeilToInt(float x);

class TAffinn : public TCommonObject {
  LVX_CLASS(TAffinn)
public:
  TAffinn();
  // Frees the edge strips, then the source unless SharedSource.
  void Dispose() override;

  // Takes the source (24 or 32 bits), draws all of it; does not free a previous source. A
  // source with a side above 32767 pixels is kept but never painted: the 16-bit integer parts
  // of the sampling positions cannot address it.
  void SetSource(TFastDIB* dib);
  void SetSourceRect(const RECT& rect);
  void SetTarget(TGdiEffSurface* surface);
  void SetHasAlpha(bool value);
  void SetMode(bool smooth, bool edgeMode);
  // Percent; the opacity is trunc(percent * 255 / 100) kept to 0..255 (NaN gives 0).
  void SetOpacity(float percent);
  void SetGradient(const TBGRAColour& a, const TBGRAColour& b, const TFloatPoint& direction);
  void SetSolidColour(const TBGRColour& colour);
  void SetFrame(const TFloatPoint& origin, const TFloatPoint& axisU, const TFloatPoint& axisV);
  void ComputeSpans(int32_t inset);
  // The four soft-edge strip drawings (left, right, top, bottom) from a 24- or 32-bit source.
  void BuildEdgeStrips24();
  void BuildEdgeStrips32();

  // MarkDirty of every band's outer extent on the target.
  void MarkArea();
  // The span driver: every run of changed cells whose opaque occluder is at most index.
  void PaintCells(int32_t index);
  // The zone dispatcher of case s (slots s and s + 4).
  void DrawZones(int32_t s, int32_t band, int32_t x0, int32_t x1);
  // The box gradient routine of case s.
  void DrawGradient(int32_t s, int32_t band, int32_t x0, int32_t x1);
  // 0 alpha and full opacity, 1 no alpha and full, 2 alpha translucent, 3 no alpha translucent.
  int32_t SpanCase() const { return (HasAlpha ? 0 : 1) + (Opacity == 255 ? 0 : 2); }

  TGdiEffSurface* Target = nullptr;
  TFastDIB* Source = nullptr;
  TFloatPoint Origin, AxisU, AxisV;
  TFrame2D Frame;
  int32_t BandCount = 0;
  TFixedPoint StepX, StepY;
  RECT SourceRect{};
  int32_t Opacity = 0;
  bool Modified = false;
  bool Smooth = false;
  bool EdgeMode = false;
  bool HasAlpha = false;
  bool Vanished = false;
  TFloatPoint GradientStart;
  float GradientScale = 0;
  TFloatPoint GradientDir;
  std::array<TFixedPoint, 4> GradientSteps{};  // red, green, blue, alpha: x per pixel, y per row
  TBlockStrings Bands;
  TBGRColour SolidColour;
  std::array<TSpanRoutine, 8> SpanSlots{};  // 0..3 edge routines, 4..7 interior routines
  std::array<TAffinn*, 4> EdgeStrips{};     // left, right, top, bottom; owned
  bool IsBox = false;
  bool SharedSource = false;
  TBGRAColour ColourA, ColourB;
  int32_t FrameStamp = 0;

private:
  void SetAllBands(double value);
  bool PaintableSource() const;
  template <bool Alpha>
  void BuildEdgeStrips();
};

class TAffinnType : public TCommonObject {
  LVX_CLASS(TAffinnType)
public:
  // Takes ownership of the surface.
  explicit TAffinnType(TGdiEffSurface* surface);
  // Frees the surface; the drawings belong to their caches.
  void Dispose() override;

  void NextFrame();
  void AddDrawing(TAffinn* drawing, const TFloatPoint& origin, const TFloatPoint& axisU, const TFloatPoint& axisV);
  bool DetectChanges();
  void Composite();

  bool ListChanged = false;
  std::vector<TAffinn*> LastDrawings;
  std::vector<TAffinn*> Drawings;
  TGdiEffSurface* Surface = nullptr;
  bool HasVisible = false;
  // Run by Composite between the marking and the painting.
  std::function<void(TAffinnType& layer)> OnComposite;
};

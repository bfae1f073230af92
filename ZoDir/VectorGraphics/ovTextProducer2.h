// Vector text: lines of glyphs with their outlines, laid out at a scale and rasterized into an
// image together with the rectangles of its lines.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Composite/ovRectUtils.h"
#include "ZoDir/VectorGraphics/ovRasterizerUtils.h"
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"
#include "ZoDir/VectorGraphics/ovTextVectorizer.h"
#include "ZoDir/Win32/oxFloatTypes.h"
#include "ZoDir/Win32/oxTypes.h"

#include <functional>
#include <vector>

// Per line, in pixels of the font as vectorized.
struct TVectorLineMetrics {
  int32_t left = 0;     // smallest of x, x + A, x + A + B, x + A + B + C over the glyphs
  int32_t right = 0;    // largest of the same
  int32_t trail = 0;    // advance - right
  int32_t advance = 0;  // largest x + A + B + C
  int32_t ascent = 0;   // largest glyph ascent (the font's for an empty line)
  int32_t descent = 0;  // largest glyph descent (the font's for an empty line)
};

// The horizontal extents of one glyph of a line.
struct TLineGlyphBox {
  int32_t x = 0, A = 0, B = 0, C = 0, ascent = 0, descent = 0;
};

// The line metrics of a line of glyphs; sums beyond 32 bits are clamped.
TVectorLineMetrics ComputeLineMetrics(const std::vector<TLineGlyphBox>& glyphs, const TVectorFontMetrics& font);

class TVectorText : public TCommonObject {
  LVX_CLASS(TVectorText)
public:
  int32_t LineCount = 0;
  TVectorFontMetrics FontMetrics;

  virtual void GetLineMetrics(int32_t line, TVectorLineMetrics& metrics) = 0;
  virtual int32_t GetGlyphCount(int32_t line) = 0;
  virtual void GetLineGlyphPath(int32_t line, int32_t glyph, TPath& path) = 0;
  virtual void GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C,
                                   int32_t& advance, int32_t& ascent, int32_t& descent, int32_t& height,
                                   int32_t& x) = 0;
};

// The block of a laid-out text: its size and the largest extents of its lines, scaled.
struct TVectorTextLayout {
  float width = 0, height = 0;
  float A = 0;  // largest line ascent
  float D = 0;  // largest line descent
  float L = 0;  // largest left overhang, at least 0
  float R = 0;  // largest right overhang, at least 0
};

// Lays the lines out one under the other: origins and boxes must hold one entry per line.
TVectorTextLayout LayoutVectorText(TVectorText* text, float scale, float spacing, std::vector<TFloatPoint>& origins,
                                   std::vector<RECT>& boxes);
TFloatPoint GetVectorTextSize(TVectorText* text, float spacing, float scale);
TFloatRect GetVectorTextBounds(TVectorText* text, float spacing, float scale);
float GetVectorTextLineHeight(TVectorText* text, float scale);

// Floor and Ceil into 32 bits (clamped; not-a-number gives 0).
int32_t FloorInt(double v);
int32_t CeilInt(double v);

// Text bitmaps are limited to this many pixels a side and in all; a larger text is cut off at
// the limit.
inline constexpr int32_t MaxTextBitmapSide = 16384;
inline constexpr int64_t MaxTextBitmapPixels = int64_t(1) << 26;

// Lays vector text out at a scale and rasterizes it with optional underline and strikeout bars
// over a background.
class TTextProducer : public TCommonObject {
  LVX_CLASS(TTextProducer)
public:
  void Dispose() override;

  // Frees the previous text when it was owned; answers whether the new one is owned.
  bool SetText(TVectorText* text, bool owns);
  TVectorText* Text() const { return FText; }

  // The bitmap of the text (the caller owns it): glyphs in colour, then the background
  // composed under them unless it is the colour with alpha 0. Fills Rects with the lines.
  // The text as an image named name (the caller owns it), through WrapBitmapHook.
  TImage* RenderText(TColor32 color, TColor32 background, float scale, bool underline, bool strikeout,
                     const TFloatPoint& offset, const WideString& name);
  TImage* Render(TColor32 color, TColor32 background, float scale);
  TDirectBitmap* RenderTextBitmap(TColor32 color, TColor32 background, float scale, bool underline, bool strikeout,
                                  const TFloatPoint& offset);

  float LineSpacing = 0.0f;
  uint8_t Alignment = 0;  // 0 left, 1 centre, 2 right
  TRectList Rects;        // pixel rectangles of the rendered lines
  // Asked after each line and after each background row; true stops.
  std::function<void(TTextProducer* producer, bool& abort)> OnAbort;

  // The transform of glyph points while rendering.
  float OffsetX = 0.0f, OffsetY = 0.0f, Scale = 0.0f;

private:
  bool Aborted();
  void DrawBar(const TVectorLineMetrics& m, float position, float thickness);
  static void TransformPoint(void* data, TRasterHelper* helper, const TFloatPoint& source, TFloatPoint& out);

  TVectorText* FText = nullptr;
  bool FOwnsText = false;
  TOwned<TRasterHelper> FHelper;
};

// "Arial" at 72 points, no style, colours 0x000000 and 0xFFFFFF, no tight bounds.
const TFontParams& DefaultFontParams();

// Glyphs straight from the vectorizer: one text element per line.
class TSimpleVectorText : public TVectorText {
  LVX_CLASS(TSimpleVectorText)
public:
  TSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines);
  void Dispose() override;
  void GetLineMetrics(int32_t line, TVectorLineMetrics& metrics) override;
  int32_t GetGlyphCount(int32_t line) override;
  void GetLineGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C, int32_t& advance,
                           int32_t& ascent, int32_t& descent, int32_t& height, int32_t& x) override;
private:
  TTextElementEx* Element(int32_t line) const;
  TOwned<TVectorizer> FVectorizer;
  std::vector<TOwned<TTextElementEx>> FElements;
};

TSimpleVectorText* CreateSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines);

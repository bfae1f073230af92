// Pixel formats and pixel converters: the abstract side. A format is named by its channels
// from the most significant to the least significant ("A8R8G8B8": alpha in bits 24..31, blue in
// the lowest byte); the registry that hands out one format object per name and one converter
// per pair lives in SysPixelFormat, whose start-up sets the two hooks below. Formats are
// compared by identity.
#pragma once

#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/Win32/winFontUtils.h"

#include <vector>

// A three-byte pixel in memory order blue, green, red.
struct TFColor {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TFColor&, const TFColor&) = default;
};
// A four-byte pixel in memory order blue, green, red, alpha ("A8R8G8B8").
struct TFColorA {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const TFColorA&, const TFColorA&) = default;
};
static_assert(sizeof(TFColor) == 3 && sizeof(TFColorA) == 4);

// 32-bit colour values: alpha 24..31, red 16..23, green 8..15, blue 0..7.
using TColor32 = uint32_t;

// Channel codes (indexes of the converters' tables).
inline constexpr uint8_t pcX = 0, pcR = 1, pcG = 2, pcB = 3, pcA = 4;

struct TConvertEntry {
  uint8_t Channel = pcX;
  int32_t Bits = 0;
  friend bool operator==(const TConvertEntry&, const TConvertEntry&) = default;
};
// Channels in storage order: the least significant first.
using TConvertFormat = std::vector<TConvertEntry>;

class TPixelFormat : public TCommonObject {
  LVX_CLASS(TPixelFormat)
public:
  AnsiString Name;
  bool BitPacked = false;  // a channel other than X is not a whole number of bytes
  bool HasAlpha = false;   // an A or Y channel exists
  int32_t BytesPerPixel = 0;
  int32_t BitsPerPixel = 0;
};

class TCommonPixelFormat : public TPixelFormat {
  LVX_CLASS(TCommonPixelFormat)
public:
  TCommonPixelFormat(const AnsiString& name, TConvertFormat channels);
  int32_t ChannelCount() const { return int32_t(Channels.size()); }
  // Width of the channel with this code (the last one of the code), 0 when absent.
  int32_t ChannelBits(uint8_t code) const;
  TConvertFormat Channels;
};

// Converts runs of pixels between two formats. The destination index counts elements of the
// destination's width (1, 2, 3 or 4 bytes), the source index bytes.
class TPixelConverter : public TCommonObject {
  LVX_CLASS(TPixelConverter)
public:
  virtual void ConvertTo8(uint8_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                          int32_t count) = 0;
  virtual void ConvertTo16(uint16_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                           int32_t count) = 0;
  virtual void ConvertTo24(TFColor* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                           int32_t count) = 0;
  virtual void ConvertTo32(TFColorA* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                           int32_t count) = 0;
};

// Implements the four operations through one raw conversion.
class TConvertOperator : public TPixelConverter {
  LVX_CLASS(TConvertOperator)
public:
  void ConvertTo8(uint8_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                  int32_t count) override;
  void ConvertTo16(uint16_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                   int32_t count) override;
  void ConvertTo24(TFColor* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                   int32_t count) override;
  void ConvertTo32(TFColorA* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                   int32_t count) override;
  // Converts count pixels from source into dest; reads and writes nothing outside the runs.
  virtual void ConvertPixels(void* dest, const void* source, int32_t count) = 0;
};

// The hooks, set by the registry's start-up (null before it).
using TPixelFormatByNameHook = TCommonPixelFormat* (*)(const AnsiString& name);
using TPixelConverterHook = TConvertOperator* (*)(TPixelFormat* dest, TPixelFormat* source);
extern TPixelFormatByNameHook PixelFormatByNameHook;
extern TPixelConverterHook PixelConverterHook;

// The standard formats, made by the registry's start-up in this order.
extern TCommonPixelFormat* pfY8;
extern TCommonPixelFormat* pfA8;
extern TCommonPixelFormat* pfR8G8B8;
extern TCommonPixelFormat* pfA8R8G8B8;
extern TCommonPixelFormat* pfB8G8R8;
extern TCommonPixelFormat* pfA8B8G8R8;
extern TCommonPixelFormat* pfB5G6R5;
extern TCommonPixelFormat* pfB5G5R5X1;
extern TCommonPixelFormat* pfX8B8G8R8;

// ---- colour routines ---------------------------------------------------------------------
inline TFColor MakeBGR(uint8_t r, uint8_t g, uint8_t b) { return TFColor{b, g, r}; }
inline constexpr TColor32 PackARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return TColor32(a) << 24 | TColor32(r) << 16 | TColor32(g) << 8 | b;
}
inline constexpr TColor32 ReplaceAlpha(uint8_t alpha, TColor32 color) {
  return TColor32(alpha) << 24 | (color & 0xFFFFFFu);
}
// Exchanges bits 0..7 and 16..23; the top byte becomes 0 (COLORREF <-> colour).
inline constexpr TColor32 SwapRB(TColor32 c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
inline TFColor ColorRefToBGR(uint32_t colorRef) {
  return TFColor{uint8_t(colorRef >> 16), uint8_t(colorRef >> 8), uint8_t(colorRef)};
}
TColor32 AverageColor(TColor32 a, TColor32 b);
// Draws a colour over a B, G, R, A pixel in place.
void BlendPixel(TFColorA& pixel, TColor32 color);
inline bool SameRGB(TColor32 a, TColor32 b) { return ((a ^ b) & 0xFFFFFFu) == 0; }
// Equal, or (with the flag) both fully transparent.
inline bool SameColor(TColor32 a, TColor32 b, bool transparentEqual) {
  return a == b || (transparentEqual && (a >> 24) == 0 && (b >> 24) == 0);
}

// A font description filled field by field.
TFontParams MakeFontParams(const WideString& face, uint8_t style, float size, uint32_t firstValue = 0,
                           uint32_t secondValue = 0xFFFFFF, uint8_t tightBounds = 0);

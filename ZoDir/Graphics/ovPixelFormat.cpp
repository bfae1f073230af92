/*
 * Derives a pixel format's sizes and flags from its channel list, feeds the typed conversion calls
 * into one raw routine, and mixes colours in integer arithmetic. The hooks and standard formats
 * start out null here and are filled in from elsewhere, so code that uses them must run after
 * that.
 */
#include "ZoDir/Graphics/ovPixelFormat.h"

TPixelFormatByNameHook PixelFormatByNameHook = nullptr;
TPixelConverterHook PixelConverterHook = nullptr;

TCommonPixelFormat* pfY8 = nullptr;
TCommonPixelFormat* pfA8 = nullptr;
TCommonPixelFormat* pfR8G8B8 = nullptr;
TCommonPixelFormat* pfA8R8G8B8 = nullptr;
TCommonPixelFormat* pfB8G8R8 = nullptr;
TCommonPixelFormat* pfA8B8G8R8 = nullptr;
TCommonPixelFormat* pfB5G6R5 = nullptr;
TCommonPixelFormat* pfB5G5R5X1 = nullptr;
TCommonPixelFormat* pfX8B8G8R8 = nullptr;

TCommonPixelFormat::TCommonPixelFormat(const AnsiString& name, TConvertFormat channels)
    : Channels(std::move(channels)) {
  Name = name;
  int32_t bits = 0;
  // Reads the member because the parameter has already been moved from. Five bits each for B, G
  // and R plus one for X give 16 bits, 2 bytes and BitPacked.
  for (const auto& c : Channels) {
    bits += c.Bits;
    if (c.Channel != pcX && c.Bits % 8 != 0) BitPacked = true;
    if (c.Channel == pcA) HasAlpha = true;
  }
  BitsPerPixel = bits;
  BytesPerPixel = (bits - 1) / 8 + 1;
}

int32_t TCommonPixelFormat::ChannelBits(uint8_t code) const {
  int32_t bits = 0;
  for (const auto& c : Channels)
    if (c.Channel == code) bits = c.Bits;
  return bits;
}

// The typed pointer scales the destination index while the source index stays in bytes: in
// ConvertTo24 a destIndex of 2 skips 6 bytes.
void TConvertOperator::ConvertTo8(uint8_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                                  int32_t count) {
  ConvertPixels(dest + destIndex, source + sourceIndex, count);
}
void TConvertOperator::ConvertTo16(uint16_t* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                                   int32_t count) {
  ConvertPixels(dest + destIndex, source + sourceIndex, count);
}
void TConvertOperator::ConvertTo24(TFColor* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                                   int32_t count) {
  ConvertPixels(dest + destIndex, source + sourceIndex, count);
}
void TConvertOperator::ConvertTo32(TFColorA* dest, const uint8_t* source, int32_t destIndex, int32_t sourceIndex,
                                   int32_t count) {
  ConvertPixels(dest + destIndex, source + sourceIndex, count);
}

// Rests on x + y = 2(x & y) + (x ^ y). The mask drops each channel's lowest bit, so the shift
// moves nothing into its neighbour; 5 and 8 give 0 + (12 >> 1) = 6.
TColor32 AverageColor(TColor32 a, TColor32 b) {
  // Per channel (x + y) >> 1 without carries between the channels.
  return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}

void BlendPixel(TFColorA& p, TColor32 color) {
  const uint32_t ca = color >> 24;
  if (ca == 0) return;
  const uint8_t cb = uint8_t(color), cg = uint8_t(color >> 8), cr = uint8_t(color >> 16);
  // An opaque colour hides the pixel and a fully transparent pixel has nothing to contribute, so
  // the colour is stored as it is.
  if (ca == 255 || p.a == 0) {
    p = TFColorA{cb, cg, cr, uint8_t(ca)};
    return;
  }
  // The pixel stays opaque, so only its colours move: 100 towards 200 at alpha 128 gives 100 + 50
  // = 150.
  if (p.a == 255) {
    auto mix = [ca](uint8_t d, uint8_t c) {
      const int32_t diff = int32_t(c) - int32_t(d);
      // floor((C - P) * Ca / 256): an arithmetic shift floors negative values.
      return uint8_t(int32_t(d) + ((diff * int32_t(ca)) >> 8));
    };
    p.b = mix(p.b, cb);
    p.g = mix(p.g, cg);
    p.r = mix(p.r, cr);
    return;
  }
  const int32_t pa = p.a;
  // Both alphas are 1 to 254 here, so f is never 0 and the division below is defined. Two of 254
  // give 508 - 252 = 256, hence the clamp at the end.
  const int32_t f = int32_t(ca) + pa - ((int32_t(ca) * pa) >> 8);
  const int32_t g = 65536 / f;
  auto mix = [&](uint8_t d, uint8_t c) {
    // Weighs both colours by alpha, then divides by f through the 16-bit reciprocal g. With d 100,
    // c 200 and both alphas 128, f is 192 and g 341: (12800 + 150 * 128) * 341 >> 16 = 166.
    const int32_t v = ((int32_t(d) * pa + (int32_t(c) - ((int32_t(d) * pa) >> 8)) * int32_t(ca)) * g) >> 16;
    return uint8_t(v);
  };
  p.b = mix(p.b, cb);
  p.g = mix(p.g, cg);
  p.r = mix(p.r, cr);
  p.a = f >= 256 ? 255 : uint8_t(f);
}

TFontParams MakeFontParams(const WideString& face, uint8_t style, float size, uint32_t firstValue,
                           uint32_t secondValue, uint8_t tightBounds) {
  TFontParams p;
  p.Face = face;
  p.Style = style;
  p.Size = size;
  p.FirstValue = firstValue;
  p.SecondValue = secondValue;
  p.TightBounds = tightBounds;
  return p;
}

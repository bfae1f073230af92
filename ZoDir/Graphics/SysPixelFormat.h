// The pixel-format registry: formats by name (parsed on first request), one converter per pair
// of formats, and the concrete converters. Start-up makes the standard formats, registers the
// fixed converters and sets the hooks of ovPixelFormat.
//
// Name grammar: channels are a letter (R, G, B, A, Y = the alpha channel, X = unused; either
// case) followed by a decimal bit count; other characters are ignored. A name lists its channels
// from the most significant to the least significant, except a bit-packed name that begins with
// blue, which is spelled from the least significant channel up as the DIB colour masks are:
// "B5G6R5" is the 5-6-5 layout with red in bits 11..15, "B5G5R5X1" the 5-5-5 layout with red in
// bits 10..14 and bit 15 unused. "R5G6B5" and "X1R5G5B5" name the same two layouts.
#pragma once

#include "ZoDir/Graphics/ovPixelFormat.h"

// The channel list of a name, in storage order (least significant first).
TConvertFormat ParsePixelFormatName(const AnsiString& name);

// The registered format of a name; made, registered and kept on first request.
TCommonPixelFormat* PixelFormatByName(const AnsiString& name);
// Stores a converter for a pair, replacing (and freeing) an earlier one; the registry owns it.
void RegisterPixelConverter(TPixelFormat* dest, TPixelFormat* source, TConvertOperator* converter);
// The converter of a pair, made on first request. Never freed by the caller.
TConvertOperator* GetPixelConverter(TPixelFormat* dest, TPixelFormat* source);

// ---- converters ------------------------------------------------------------------------------
class TDirectConvertor : public TConvertOperator {
  LVX_CLASS(TDirectConvertor)
public:
  explicit TDirectConvertor(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
private:
  int32_t FBytesPerPixel;
};

// Formats of whole bytes: each destination byte takes a source byte or its channel's default.
class TByteConvertor : public TConvertOperator {
  LVX_CLASS(TByteConvertor)
public:
  TByteConvertor(const TCommonPixelFormat* dest, const TCommonPixelFormat* source);
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
private:
  int32_t FSourceStep = 0, FDestStep = 0;
  std::vector<int16_t> FMap;  // per destination byte: source byte, or -1 - default value
};

// Either format bit-packed: channels are scaled through per-channel tables.
class TBitConvertor : public TConvertOperator {
  LVX_CLASS(TBitConvertor)
public:
  TBitConvertor(const TCommonPixelFormat* dest, const TCommonPixelFormat* source);
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
private:
  struct TDestChannel {
    int32_t Shift = 0;        // position in the destination value
    int32_t SourceShift = 0;  // position of the source channel, when Table is set
    uint32_t SourceMask = 0;
    const uint32_t* Table = nullptr;
    uint32_t Fixed = 0;       // the value without a source
  };
  TConvertFormat FSource, FDest;
  int32_t FSourceBytes = 0, FDestBytes = 0;
  std::vector<std::vector<uint32_t>> FTables;
  std::vector<TDestChannel> FChannels;
};

// Grey or alpha bytes into grey colour pixels: three bytes (B, G, R), or a 16-bit pixel of the
// 5-6-5 or 5-5-5 layout for those destinations.
class TAYtoRGBConvertor : public TConvertOperator {
  LVX_CLASS(TAYtoRGBConvertor)
public:
  enum class TTarget { BGR24, Pack565, Pack555 };
  explicit TAYtoRGBConvertor(TTarget target = TTarget::BGR24) : FTarget(target) {}
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
private:
  TTarget FTarget;
};

class TRGBToRGBA : public TConvertOperator {
  LVX_CLASS(TRGBToRGBA)
public:
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
};

class TRGBAToRGB : public TConvertOperator {
  LVX_CLASS(TRGBAToRGB)
public:
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
};

class TR5G6B5ToBGR8 : public TConvertOperator {
  LVX_CLASS(TR5G6B5ToBGR8)
public:
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
};

class TX1R5G5B5ToBGR8 : public TConvertOperator {
  LVX_CLASS(TX1R5G5B5ToBGR8)
public:
  void ConvertPixels(void* dest, const void* source, int32_t count) override;
};

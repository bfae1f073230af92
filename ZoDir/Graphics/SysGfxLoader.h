// The system's own image container: "OVGF", a count of key-value pairs (Width, Height, File,
// OriginalSize and others), then raw deflate data that unpacks into a BMP file. The registry
// tries it first for ".ovgfx", ".bmp", ".dib", ".png" and ".gif" names; the payload is copied
// at load time and unpacked only when level 0 is first asked for. A damaged payload shows as
// an opaque green picture of the container's size.
#pragma once

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/ovHashLists.h"

class TStream;

// The value text of one header key.
class TFieldValue : public TCommonObject {
  LVX_CLASS(TFieldValue)
public:
  explicit TFieldValue(const WideString& value) : Value(value) {}
  WideString Value;
};

// The most pixels a container may declare.
inline constexpr int64_t MaxGfxPixels = int64_t(1) << 26;
// The colour of a level whose payload could not be decoded (opaque green).
inline constexpr TColor32 GfxFallbackColor = 0xFF00FF00;

class TGfxImage : public TCommonObject {
  LVX_CLASS(TGfxImage)
public:
  TGfxImage();
  void Dispose() override;
  // The first value of the key, or null.
  const WideString* FieldValue(const WideString& key);

  THashList* Fields;
  // The picture's size: the header's, or the BMP's own when the payload says otherwise.
  int32_t Width = 0;
  int32_t Height = 0;
  WideString FileName;
  int32_t OriginalSize = 0;
  TStream* Payload = nullptr;        // the compressed data until it is decoded
  TDirectBitmap* Bitmap = nullptr;   // owned
  TCommonPixelFormat* PixelFormat = nullptr;
  WideString Name;
};

class TGfxBitmapStore : public TSysBitmapStore {
  LVX_CLASS(TGfxBitmapStore)
public:
  TGfxBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data, TGfxImage* image);
  void Dispose() override;
  void LoadMipLevel(int32_t index, TMipLevelResult& result) override;
  TGfxImage* Image() const { return FImage; }
private:
  TGfxImage* FImage;
};

// The registry's container loader.
TBitmapStore* LoadGfxImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                           void* data);
// The decoded picture (unpacked on the first call; the green fall-back when that fails).
TDirectBitmap* DecodeGfxBitmap(TGfxImage* image);

// The store that reduces its levels from the next larger one (TSysBitmapStore), the store around
// one bitmap (TWrapperBitmapStore), images from bitmaps, and the rotation level filters.
#pragma once

#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/ovImage.h"

class TSysBitmapStore : public TBitmapStore {
  LVX_CLASS(TSysBitmapStore)
public:
  // A given filter method is asked at once for the store's level filter.
  TSysBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data, TCommonPixelFormat* format,
                  SIZE size);
  void GetMipLevel(int32_t index, TCommonPixelFormat* format, TMipLevelResult& result, TBitmapClass cls) override;
  TBitmap* MatchBitmap(TBitmap* cached, TBitmapClass cls, TCommonPixelFormat* format) override;
  // The level the store can supply directly, or a null bitmap.
  virtual void LoadMipLevel(int32_t index, TMipLevelResult& result) = 0;
  TLevelFilter LevelFilter = nullptr;
};

class TWrapperBitmapStore : public TSysBitmapStore {
  LVX_CLASS(TWrapperBitmapStore)
public:
  TWrapperBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data, bool owns,
                      TBitmap* bitmap);
  void Dispose() override;
  void LoadMipLevel(int32_t index, TMipLevelResult& result) override;
private:
  TBitmap* FBitmap;
  bool FOwns;
};

// An image showing the bitmap (null for a null bitmap).
TImage* WrapBitmapAsImage(TBitmap* bitmap, bool owns, const WideString& name);

void RotateLevel180(TSysBitmapStore* store, TMipLevelResult& result);
void RotateLevel90CW(TSysBitmapStore* store, TMipLevelResult& result);
void RotateLevel90CCW(TSysBitmapStore* store, TMipLevelResult& result);

// Set by the start-up of this unit.
using TWrapBitmapHook = TImage* (*)(TBitmap* bitmap, bool owns, const WideString& name);
extern TWrapBitmapHook WrapBitmapHook;
extern TLevelFilter Rotate180Hook;
extern TLevelFilter Rotate90CWHook;
extern TLevelFilter Rotate90CCWHook;

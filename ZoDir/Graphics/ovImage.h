// Images over shared bitmap stores, and the image-loader registry by file extension.
//
// A TBitmapStore is a counted object that produces its picture at any mip level (level 0 full
// size, each further level half the size of the one before) in any pixel format and bitmap class
// asked for, and caches what it produced until it dies. A TImage is a light handle holding one
// reference to its store.
#pragma once

#include "ZoDir/Graphics/ovBitmap.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/ovLists.h"

#include <functional>
#include <vector>

class TStream;
class TSysBitmapStore;

struct TImageParams {
  WideString Name;
  int32_t Width = 0;   // of level 0, as the image is to be shown
  int32_t Height = 0;
  TCommonPixelFormat* PixelFormat = nullptr;  // of the source picture
};

// The answer of TBitmapStore.GetMipLevel.
struct TMipLevelResult {
  TBitmap* Bitmap = nullptr;
  bool Owns = false;
  int32_t Index = 0;
};

// The bitmaps produced for one level; the first one may belong to somebody else.
struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;
  int32_t FirstOwned = 0;  // 1 when Bitmaps[0] is not the store's
};

class TBitmapStore : public TCommonRefObject {
  LVX_CLASS(TBitmapStore)
public:
  TBitmapStore();
  void Dispose() override;

  // The level's bitmap in the format (null: as it comes) and class (null: any), produced and
  // cached on first request. It stays the store's: use it while holding a reference.
  TBitmap* GetLevelBitmap(int32_t index, TCommonPixelFormat* format, TBitmapClass cls);
  // Attached objects, freed (or released) with the store; made on first use.
  TList* GetAttachments();

  virtual void GetMipLevel(int32_t index, TCommonPixelFormat* format, TMipLevelResult& result, TBitmapClass cls) = 0;
  // The bitmap to hand out for a cached one, or null.
  virtual TBitmap* MatchBitmap(TBitmap* cached, TBitmapClass cls, TCommonPixelFormat* format);

  TImageParams Params;
  TProgressEvent OnProgress;  // handed to every bitmap the store makes

  int32_t CachedCount(int32_t index) const {
    return index >= 0 && size_t(index) < FLevels.size() ? int32_t(FLevels[size_t(index)].Bitmaps.size()) : 0;
  }

private:
  TOwned<TSafeCriticalSection> FLock;
  std::vector<TLevelCache> FLevels;
  TList* FAttachments = nullptr;
};

class TImage : public TCommonObject {
  LVX_CLASS(TImage)
public:
  // Takes a reference to the store.
  explicit TImage(TBitmapStore* store);
  void Dispose() override;
  // A new image on the same store.
  virtual TImage* Clone();
  TList* GetAttachments();
  TBitmapStore* Store() const { return FStore.Get(); }
  int32_t Width() const { return Params.Width; }
  int32_t Height() const { return Params.Height; }
  TImageParams Params;

private:
  TRef<TBitmapStore> FStore;
  TList* FAttachments = nullptr;
};

// Applied to each level a store supplies directly; may replace the result's bitmap.
using TLevelFilter = void (*)(TSysBitmapStore* store, TMipLevelResult& result);
// Asked once when a store is made: the level filter for it (may change the parameters).
using TLevelFilterMethod = std::function<TLevelFilter(void* data, TImageParams& params)>;

// Takes the stream (when owns) once it accepts the data; a refusing loader puts the stream back
// where it found it and returns null.
using TImageLoaderFunc = TBitmapStore* (*)(TStream* stream, const WideString& name, bool owns,
                                           const TLevelFilterMethod& filter, void* data);
struct TImageLoader {
  TImageLoaderFunc Loader = nullptr;
  std::vector<WideString> Extensions;  // each beginning with "."
};
// The registered loaders, in registration order (filled at start-up only).
extern std::vector<TImageLoader> ImageLoaders;

void RegisterImageLoader(TImageLoaderFunc loader, const std::vector<WideString>& extensions);
// The first loader that accepts the data; loaders whose extensions do not hold the name's are
// skipped (a name without extension tries all). Null when none accepts; an owned stream is
// then freed.
TBitmapStore* LoadImageStore(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                             void* data);
TImage* LoadImageFromStream(TStream* stream, const WideString& name, bool owns);
// The same with the stream kept by the caller.
TImage* LoadImageFromNamedStream(TStream* stream, const WideString& name);

// Null when the file does not exist or cannot be read or decoded.
TImage* LoadImageFromFile(const WideString& fileName);

// The deepest level whose size still exceeds both targets (0 at least).
int32_t MipLevelForSize(SIZE size, int32_t targetWidth, int32_t targetHeight);

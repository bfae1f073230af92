/*
 * Keeps the bitmaps a picture store has produced, and finds a loader that can turn a stream into
 * such a store. A request for a level is answered from the cache, else by GetMipLevel of the
 * concrete store, else by converting the level's first bitmap. Loading walks the registered
 * loaders in order and wraps the accepted store in a TImage, which shares it by reference count.
 * The store's lock covers the level cache, but not the attachment lists or the loader registry.
 */
#include "ZoDir/Graphics/ovImage.h"

#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovStream.h"

#include <algorithm>

std::vector<TImageLoader> ImageLoaders;

namespace {
// Holds the lock for a scope, so that each return and an exception leave it too.
struct TStoreLock {
  explicit TStoreLock(TSafeCriticalSection* l) : Lock(l) { Lock->Enter(); }
  ~TStoreLock() { Lock->Leave(); }
  TSafeCriticalSection* Lock;
};

void FreeList(TList*& list) {
  if (!list) return;
  list->Clear();
  FreeAndNil(list);
}
}  // namespace

// ---- TBitmapStore ------------------------------------------------------------------------------
TBitmapStore::TBitmapStore() : FLock(MakeOwned<TSafeCriticalSection>()) { FLevels.reserve(4); }

// Starts at FirstOwned so that a first bitmap belonging to somebody else is left alone; the copies
// after it are the store's and are freed.
void TBitmapStore::Dispose() {
  for (auto& level : FLevels)
    for (size_t i = size_t(level.FirstOwned); i < level.Bitmaps.size(); ++i) FreeObject(level.Bitmaps[i]);
  FLevels.clear();
  FreeList(FAttachments);
  FLock.reset();
  TCommonRefObject::Dispose();
}

TList* TBitmapStore::GetAttachments() {
  if (!FAttachments) FAttachments = new TList;
  return FAttachments;
}

TBitmap* TBitmapStore::MatchBitmap(TBitmap* cached, TBitmapClass cls, TCommonPixelFormat* format) {
  return BitmapMatches(cached, format, cls) ? cached : nullptr;
}

TBitmap* TBitmapStore::GetLevelBitmap(int32_t index, TCommonPixelFormat* format, TBitmapClass cls) {
  // A negative index would address no cache.
  LVX_ASSERT(index >= 0, "TBitmapStore.GetLevelBitmap - Index<0");
  // Held through production and conversion as well, so two threads asking for the same missing
  // bitmap do not both make it.
  TStoreLock guard(FLock.get());
  if (size_t(index) >= FLevels.size()) {
    // Doubles from at least 4 until the index fits: index 9 in an empty table gives 16 levels.
    size_t n = std::max<size_t>(FLevels.size(), 4);
    while (n <= size_t(index)) n *= 2;
    FLevels.resize(n);
  }
  // The level's cache is looked up again after every call that may grow the level table.
  for (TBitmap* b : FLevels[size_t(index)].Bitmaps)
    if (TBitmap* m = MatchBitmap(b, cls, format)) return m;
  // GetMipLevel is asked only while the level has nothing cached; later formats and classes are
  // derived from its first bitmap.
  if (FLevels[size_t(index)].Bitmaps.empty()) {
    TMipLevelResult result;
    GetMipLevel(index, format, result, cls);
    LVX_ASSERT(result.Bitmap != nullptr, std::string("\"") + ClassName() + ".GetMipLevel(" + std::to_string(index) +
                                             ")\" Not Assigned");
    // A bitmap of another level must not enter this cache. An owned one is freed first, since
    // nothing else holds it yet.
    if (result.Index != index) {
      if (result.Owns) FreeObject(result.Bitmap);
      LVX_ASSERT_FAIL("Incorrect MipLevelIndex");
    }
    TLevelCache& level = FLevels[size_t(index)];
    if (!result.Owns) level.FirstOwned = 1;
    level.Bitmaps.push_back(result.Bitmap);
    if (TBitmap* m = MatchBitmap(result.Bitmap, cls, format)) return m;
  }
  // Nothing cached fits, so the first bitmap is converted. The copy lands at position 1 or later,
  // which Dispose frees whatever FirstOwned is.
  TBitmap* first = FLevels[size_t(index)].Bitmaps[0];
  TCommonPixelFormat* f = format ? format : first->PixelFormat;
  LVX_ASSERT(f != nullptr, "ovBitmap.DefBitmapClass Not Assigned");
  TBitmap* copy = first->CreateCopy(f, cls, &OnProgress);
  LVX_ASSERT(copy != nullptr, "Invalid Combination Of Bitmap Parameters");
  FLevels[size_t(index)].Bitmaps.push_back(copy);
  return copy;
}

// ---- TImage ------------------------------------------------------------------------------------
TImage::TImage(TBitmapStore* store) {
  LVX_ASSERT(store != nullptr, "TImage.Create - Store not Assigned");
  FStore = TRef<TBitmapStore>::Share(store);
  // A copy: later changes to the store's parameters do not reach this image, nor the other way
  // round.
  Params = store->Params;
}

void TImage::Dispose() {
  FStore.Reset();
  FreeList(FAttachments);
  TCommonObject::Dispose();
}

// Starts again from the store's parameters; changes made to this image's Params and its
// attachments are not carried over.
TImage* TImage::Clone() { return new TImage(FStore.Get()); }

TList* TImage::GetAttachments() {
  if (!FAttachments) FAttachments = new TList;
  return FAttachments;
}

// ---- loaders -----------------------------------------------------------------------------------
void RegisterImageLoader(TImageLoaderFunc loader, const std::vector<WideString>& extensions) {
  TImageLoader entry;
  entry.Loader = loader;
  for (const WideString& e : extensions) {
    // Reduces a file mask to a bare extension: " *.bmp" becomes ".bmp", and "jpg" becomes ".jpg".
    size_t i = 0;
    while (i < e.size() && e[i] < 33) ++i;
    if (i < e.size() && e[i] == u'*') ++i;
    WideString rest = e.substr(i);
    if (!rest.empty() && rest[0] != u'.') rest.insert(rest.begin(), u'.');
    entry.Extensions.push_back(rest);
  }
  if (ImageLoaders.capacity() == 0) ImageLoaders.reserve(8);
  ImageLoaders.push_back(std::move(entry));
}

TBitmapStore* LoadImageStore(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                             void* data) {
  const WideString ext = ExtractFileExt(name);
  // Trying the next loader after a refusal relies on the refusing one having put the stream back.
  for (const TImageLoader& l : ImageLoaders) {
    if (!ext.empty() && std::none_of(l.Extensions.begin(), l.Extensions.end(),
                                     [&](const WideString& e) { return CompareText(e, ext, true) == 0; }))
      continue;
    if (TBitmapStore* store = l.Loader(stream, name, owns, filter, data)) return store;
  }
  if (owns) FreeObject(stream);
  return nullptr;
}

TImage* LoadImageFromStream(TStream* stream, const WideString& name, bool owns) {
  TBitmapStore* store = LoadImageStore(stream, name, owns, nullptr, nullptr);
  if (!store) return nullptr;
  TImage* image = new TImage(store);
  TCommonRefObject::Release(store);  // the image holds the only reference
  return image;
}

TImage* LoadImageFromNamedStream(TStream* stream, const WideString& name) {
  return LoadImageFromStream(stream, name, false);
}

TImage* LoadImageFromFile(const WideString& fileName) {
  if (!FileExists(fileName)) return nullptr;
  try {
    // Sharing for writing lets the file open even while another program has it open for writing.
    // Ownership goes along with the call, so the stream is not freed here.
    auto* stream = new TFileStream(fileName, GENERIC_READ, uint8_t(FILE_SHARE_READ | FILE_SHARE_WRITE), OPEN_EXISTING);
    return LoadImageFromStream(stream, fileName, true);
  } catch (...) {
    return nullptr;
  }
}

int32_t MipLevelForSize(SIZE size, int32_t targetWidth, int32_t targetHeight) {
  // A target of 0 would never end the loop, because a side of 1 halves to 1 again.
  LVX_ASSERT(targetWidth > 0 && targetHeight > 0, "MipLevelForSize - Invalid Target Size");
  int32_t level = 0;
  int64_t w = size.cx, h = size.cy;
  // Halves round up, and the descent stops once either side would no longer exceed its target. For
  // 1000 x 600 and a target of 200 x 200, 500 x 300 is accepted but 250 x 150 is not, giving level
  // 1.
  while ((w + 1) / 2 > targetWidth && (h + 1) / 2 > targetHeight) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
  }
  return level;
}

namespace {
// Swapping with an empty vector releases the storage too, which clear() would not do.
void FiniOvImage() { std::vector<TImageLoader>().swap(ImageLoaders); }
TUnitRegistration gOvImageUnit(2020, "ovImage", nullptr, FiniOvImage);
}  // namespace

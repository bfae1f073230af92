/*
 * Delivers the levels of a picture and turns them by half or quarter turns. A level request first
 * goes to the store's own loader; what that supplies passes through the store's level filter, and
 * a level it cannot supply is halved from the next larger one. The rotation filters work on 24- or
 * 32-bit system bitmaps, so they first convert whatever the loader returned. Ownership travels in
 * the result's Owns flag, which decides whether a replaced bitmap is freed. Start-up publishes the
 * wrapping and rotation functions through hooks.
 */
#include "ZoDir/Graphics/SysImage.h"

#include "ZoDir/Graphics/SysBitmapUtils.h"
#include "ZoDir/Win32/oxUnits.h"

TWrapBitmapHook WrapBitmapHook = nullptr;
TLevelFilter Rotate180Hook = nullptr;
TLevelFilter Rotate90CWHook = nullptr;
TLevelFilter Rotate90CCWHook = nullptr;

namespace {
// Reduction and rotation have only 24- and 32-bit routines, so every format is mapped to one of
// these two; a null format counts as one without alpha.
TCommonPixelFormat* WorkingFormat(const TPixelFormat* format) {
  return format && format->HasAlpha ? pfA8R8G8B8 : pfR8G8B8;
}

// Makes the result's bitmap an owned TSysBitmap in the working format (keeping an owned one that
// already is, when allowed).
TSysBitmap* ToWorkingBitmap(TSysBitmapStore* store, TMipLevelResult& result, bool keepOwnedOnly) {
  TCommonPixelFormat* working = WorkingFormat(result.Bitmap->PixelFormat);
  auto* sys = dynamic_cast<TSysBitmap*>(result.Bitmap);
  // A caller that changes pixels in place passes keepOwnedOnly, so a borrowed bitmap gets copied
  // first. QuarterTurn only reads its source and can take a borrowed one as it is.
  if (sys && sys->PixelFormat == working && (result.Owns || !keepOwnedOnly)) return sys;
  TBitmap* copy = result.Bitmap->CreateCopy(working, TSysBitmap::StaticClass(), &store->OnProgress);
  LVX_ASSERT(copy != nullptr, "Invalid Combination Of Bitmap Parameters");
  // The copy has been read out of the old bitmap by now; a borrowed one stays with its owner.
  if (result.Owns) FreeObject(result.Bitmap);
  result.Bitmap = copy;
  result.Owns = true;
  return static_cast<TSysBitmap*>(copy);
}

void QuarterTurn(TSysBitmapStore* store, TMipLevelResult& result, bool clockwise) {
  TSysBitmap* src = ToWorkingBitmap(store, result, false);
  // Width and height change places: a 640x480 level becomes 480x640. A quarter turn therefore
  // needs a second bitmap, while the half turn works in place.
  TOwned<TSysBitmap> turned(CreateSysBitmap(src->Height, src->Width, src->PixelFormat));
  turned->OnProgress = store->OnProgress;
  const bool four = src->PixelFormat->BytesPerPixel == 4;
  if (clockwise) four ? Rotate90CWBitmap32(src, turned.get()) : Rotate90CWBitmap24(src, turned.get());
  else four ? Rotate90CCWBitmap32(src, turned.get()) : Rotate90CCWBitmap24(src, turned.get());
  // This frees src too, which is the same object as result.Bitmap, so it has to follow the
  // rotation.
  if (result.Owns) FreeObject(result.Bitmap);
  result.Bitmap = turned.release();
  result.Owns = true;
}
}  // namespace

// ---- TSysBitmapStore ---------------------------------------------------------------------------
TSysBitmapStore::TSysBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data,
                                 TCommonPixelFormat* format, SIZE size) {
  // Params must be filled in before the filter method is asked, since it receives them.
  Params.Name = name;
  Params.PixelFormat = format;
  Params.Width = size.cx;
  Params.Height = size.cy;
  if (filter) LevelFilter = filter(data, Params);
}

void TSysBitmapStore::GetMipLevel(int32_t index, TCommonPixelFormat* format, TMipLevelResult& result,
                                  TBitmapClass cls) {
  LVX_ASSERT(index >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  result = TMipLevelResult{};
  LoadMipLevel(index, result);
  // A null bitmap means "not supplied" and leads to the reduction below. Level 0 has no larger
  // level to reduce, so a loader has to supply it.
  if (result.Bitmap) {
    result.Bitmap->OnProgress = OnProgress;
    if (LevelFilter) {
      LevelFilter(this, result);
      // The filter may have put a new bitmap into the result, as the quarter turns do, so the
      // handler is set again.
      result.Bitmap->OnProgress = OnProgress;
    }
    return;
  }
  // Reduce the next larger level, in the working format.
  TCommonPixelFormat* working = WorkingFormat(Params.PixelFormat);
  auto* src = static_cast<TSysBitmap*>(GetLevelBitmap(index - 1, working, TSysBitmap::StaticClass()));
  // Rounding up keeps a side from reaching zero: 5x3 gives 3x2, then 2x1, then 1x1.
  const int32_t w = (src->Width + 1) / 2, h = (src->Height + 1) / 2;
  TBitmap* made = nullptr;
  // The requested class is honoured only for a TSysBitmap descendant in the working format. Any
  // other request gets a plain system bitmap in that format.
  if ((!format || format == working) && cls && ClassInheritsFrom(cls, TSysBitmap::StaticClass()))
    made = BitmapFactoryHook(w, h, working, OnProgress, nullptr, cls);
  if (!made) made = CreateSysBitmap(w, h, working);
  LVX_ASSERT(made != nullptr, "TSysBitmapStore.GetMipLevel - Bitmap not Created");
  // When the cast fails, dst is empty and does not own the bitmap, so made is freed by hand.
  TOwned<TSysBitmap> dst(dynamic_cast<TSysBitmap*>(made));
  if (!dst) {
    FreeObject(made);
    LVX_ASSERT_FAIL("TSysBitmapStore.GetMipLevel - Bitmap not Created");
  }
  dst->OnProgress = OnProgress;
  switch (working->BitsPerPixel) {
    case 24: HalveBitmap24(src, dst.get()); break;
    case 32: HalveBitmap32(src, dst.get()); break;
    default: LVX_ASSERT_FAIL("TSysBitmapStore.GetMipLevel - Invalid Pixel Format");
  }
  result.Bitmap = dst.release();
  result.Owns = true;
  result.Index = index;
}

// A cached wrapper can also serve a request for a direct bitmap by handing out the one inside it;
// everything else is left to the base class.
TBitmap* TSysBitmapStore::MatchBitmap(TBitmap* cached, TBitmapClass cls, TCommonPixelFormat* format) {
  auto* wrapper = dynamic_cast<TSysDirectWrapper*>(cached);
  if (wrapper && cls && ClassInheritsFrom(cls, TDirectBitmap::StaticClass())) {
    TDirectBitmap* direct = wrapper->DirectBitmap();
    if (BitmapMatches(direct, format, cls)) return direct;
  }
  return TBitmapStore::MatchBitmap(cached, cls, format);
}

// ---- TWrapperBitmapStore -----------------------------------------------------------------------
TWrapperBitmapStore::TWrapperBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data,
                                         bool owns, TBitmap* bitmap)
    : TSysBitmapStore(name, nullptr, nullptr, bitmap ? bitmap->PixelFormat : nullptr,
                      bitmap ? SIZE{bitmap->Width, bitmap->Height} : SIZE{}),
      FBitmap(bitmap), FOwns(owns) {
  LVX_ASSERT(bitmap != nullptr, "TWrapperBitmapStore.Create - Bitmap not Assigned");
  // The base constructor was given no filter, so the filter method is not asked until the bitmap
  // has passed the null check.
  if (filter) LevelFilter = filter(data, Params);
}

void TWrapperBitmapStore::Dispose() {
  if (FOwns) FreeAndNil(FBitmap);
  TSysBitmapStore::Dispose();
}

// Levels above 0 leave the result empty and so get reduced. Owns stays false because the store
// keeps the bitmap, which also makes RotateLevel180 turn a copy and not the stored pixels.
void TWrapperBitmapStore::LoadMipLevel(int32_t index, TMipLevelResult& result) {
  if (index != 0) return;
  result.Bitmap = FBitmap;
  result.Owns = false;
  result.Index = 0;
}

// ---- images from bitmaps -----------------------------------------------------------------------
TImage* WrapBitmapAsImage(TBitmap* bitmap, bool owns, const WideString& name) {
  if (!bitmap) return nullptr;
  TBitmap* held = bitmap;
  bool storeOwns = owns;
  // The caller's owns flag goes to the wrapper, while the store owns the wrapper itself. A bitmap
  // that is neither direct nor a system bitmap is copied, and the store owns the copy.
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    held = new TSysDirectWrapper(direct, owns);
    storeOwns = true;
  } else if (!dynamic_cast<TSysBitmap*>(bitmap)) {
    held = bitmap->CreateCopy(nullptr, TSysBitmap::StaticClass());
    LVX_ASSERT(held != nullptr, "WrapBitmapAsImage - Copy not Created");
    if (owns) FreeObject(bitmap);
    storeOwns = true;
  }
  TWrapperBitmapStore* store = new TWrapperBitmapStore(name, nullptr, nullptr, storeOwns, held);
  TImage* image = new TImage(store);
  // Gives up the reference held here, after the image has been built on the store.
  TCommonRefObject::Release(store);
  return image;
}

// ---- rotation filters --------------------------------------------------------------------------
void RotateLevel180(TSysBitmapStore* store, TMipLevelResult& result) {
  TSysBitmap* b = ToWorkingBitmap(store, result, true);
  if (b->PixelFormat->BytesPerPixel == 4) Rotate180Bitmap32(b);
  else Rotate180Bitmap24(b);
}

void RotateLevel90CW(TSysBitmapStore* store, TMipLevelResult& result) { QuarterTurn(store, result, true); }
void RotateLevel90CCW(TSysBitmapStore* store, TMipLevelResult& result) { QuarterTurn(store, result, false); }

namespace {
void InitSysImage() {
  WrapBitmapHook = WrapBitmapAsImage;
  Rotate180Hook = RotateLevel180;
  Rotate90CWHook = RotateLevel90CW;
  Rotate90CCWHook = RotateLevel90CCW;
}
void FiniSysImage() {
  WrapBitmapHook = nullptr;
  Rotate180Hook = Rotate90CWHook = Rotate90CCWHook = nullptr;
}
TUnitRegistration gSysImageUnit(2021, "SysImage", InitSysImage, FiniSysImage);
}  // namespace

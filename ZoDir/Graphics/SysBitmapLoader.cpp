/*
 * Turns a BMP stream into a bitmap store and registers that loader for two file extensions.
 * Ownership moves from the decoded bitmap to its wrapper and then to the store.
 */
#include "ZoDir/Graphics/SysBitmapLoader.h"

#include "ZoDir/Graphics/ovBitmapLoader.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovStream.h"

#include <new>

TBitmapStore* LoadBmpImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                           void* data) {
  const int64_t start = stream->GetPosition();
  TBitmapStore* store = nullptr;
  try {
    TOwned<TBitmap> decoded(ReadBmpStream(stream));
    if (!decoded) return nullptr;
    auto* direct = dynamic_cast<TDirectBitmap*>(decoded.get());
    LVX_ASSERT(direct != nullptr, "LoadBmpImage - Bitmap is not TDirectBitmap");
    TOwned<TSysDirectWrapper> wrapper = MakeOwned<TSysDirectWrapper>(direct, true);
    // Each holder lets go only after the next object is built, so an exception in between still
    // frees the bitmap.
    decoded.release();
    store = new TWrapperBitmapStore(name, filter, data, true, wrapper.get());
    wrapper.release();
  } catch (const Exception&) {
    stream->SetPosition(start);
    return nullptr;
  } catch (const std::bad_alloc&) {
    stream->SetPosition(start);
    return nullptr;
  }
  // Reached only on success: after a failure the caller keeps the stream, even with owns set.
  if (owns) FreeObject(stream);
  return store;
}

namespace {
TUnitRegistration gSysBitmapLoaderUnit(2031, "SysBitmapLoader", [] { RegisterImageLoader(LoadBmpImage, {u".bmp", u".dib"}); });
}  // namespace

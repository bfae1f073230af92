/*
 * Serves the mip levels of a JPEG file by decoding it again at a smaller scale for each level.
 * LoadJpegImage, registered for the JPEG file extensions at start-up, reads the header and wraps
 * the image in a TJpegBitmapStore. LoadMipLevel then passes the level index to DecodeJpegToDib as
 * the scale, expands 8-bit output to 24 bits and hands the DIB over in the result. Decoder
 * progress reaches the store's own OnProgress through a callback set in the constructor.
 */
#include "ZoDir/Win32/winJpegLoader.h"

#include "ZoDir/Win32/oxUnits.h"

#include <cstring>

namespace {
TCommonPixelFormat* JpegStoreFormat(TJpegImage* image) {
  // The levels are delivered in "R8G8B8" whatever the file holds.
  return image && image->PixelFormat == jf8Bit ? pfY8 : pfR8G8B8;
}
}  // namespace

// The base class is initialised before FImage, so image can still be read there before it is
// moved. The null checks let a nil image get as far as the assertion.
TJpegBitmapStore::TJpegBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data,
                                   TOwned<TJpegImage> image)
    : TSysBitmapStore(name, filter, data, JpegStoreFormat(image.get()),
                      image ? SIZE{image->Width(), image->Height()} : SIZE{0, 0}),
      FImage(std::move(image)) {
  LVX_ASSERT(FImage != nullptr, "TJpegBitmapStore.Create - Image is nil");
  FImage->OnProgress = [this](TCommonObject*, TProgressStage, int32_t percent) {
    // With 8-bit output requested, decoding fills the first half of the range and the palette
    // expansion the second: 50 percent is reported as 0.25 instead of 0.5.
    if (OnProgress) OnProgress(float(percent) / (FImage->PixelFormat == jf8Bit ? 200.0f : 100.0f));
  };
}

void TJpegBitmapStore::Dispose() {
  // The callback captures this store, so it is cut before the image is let go.
  if (FImage) FImage->OnProgress = nullptr;
  FImage.reset();
  TSysBitmapStore::Dispose();
}

void TJpegBitmapStore::LoadMipLevel(int32_t index, TMipLevelResult& result) {
  // Other levels leave the result untouched. For a 640 x 480 picture, index 2 yields 160 x 120.
  if (index < 0 || index > 3) return;
  TOwned<TFastDIB> dib(DecodeJpegToDib(FImage.get(), index));
  if (dib->Bpp == 8) {
    // Palette indexes (or grey bytes) into a 24-bit picture of the same size.
    TFColor table[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = uint8_t(i);
      table[i] = FImage->HasPalette ? TFColor{FImage->Palette[i].rgbBlue, FImage->Palette[i].rgbGreen,
                                              FImage->Palette[i].rgbRed}
                                    : TFColor{v, v, v};
    }
    TOwned<TFastDIB> full = MakeOwned<TFastDIB>();
    // Height is passed on with its sign, so both DIBs have the same orientation and ScanLine(y)
    // means the same row in each.
    full->SetSize(dib->Width, dib->Height, 24);
    const int32_t rows = dib->AbsHeight;
    for (int32_t y = 0; y < rows; ++y) {
      if (OnProgress) OnProgress(0.5f + 0.5f * float(y) / float(rows));
      const uint8_t* in = dib->ScanLine(y);
      TFColor* out = reinterpret_cast<TFColor*>(full->ScanLine(y));
      for (int32_t x = 0; x < dib->Width; ++x) out[x] = table[in[x]];
    }
    dib = std::move(full);
  }
  result.Bitmap = new TDibBitmap(dib.get(), pfR8G8B8, true);
  // Released after the bitmap exists; until then dib still owns the memory should an allocation
  // throw.
  dib.release();
  result.Owns = true;
  result.Index = index;
  if (OnProgress) OnProgress(1.0f);
}

TBitmapStore* LoadJpegImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                            void* data) {
  const int64_t start = stream->GetPosition();
  TOwned<TJpegImage> image = MakeOwned<TJpegImage>();
  image->Scale = jsFullSize;
  image->Smoothing = false;
  image->PixelFormat = jf24Bit;
  image->Performance = jpBestSpeed;
  image->ProgressiveDisplay = false;
  bool good = false;
  try {
    image->LoadFromStream(stream);
    good = image->Width() > 0 && image->Height() > 0;
  } catch (const Exception&) {
    good = false;
  }
  // Also reached without an exception, when the stream had no bytes left and the size stayed 0 x
  // 0.
  if (!good) {
    stream->SetPosition(start);
    return nullptr;
  }
  // The caller owns the new store (counted from 1).
  TJpegBitmapStore* store = new TJpegBitmapStore(name, filter, data, std::move(image));
  // The image holds its own copy of the file, so the stream is no longer needed. On failure it is
  // left to the caller even when owns is set.
  if (owns) FreeObject(stream);
  return store;
}

namespace {
TUnitRegistration gWinJpegLoaderUnit(2032, "winJpegLoader", [] {
  RegisterImageLoader(LoadJpegImage, {u".jpg", u".jpeg", u".jpe", u".jfif"});
});
}  // namespace

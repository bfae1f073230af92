// The registry's JPEG loader: the file stays in memory and its first four mip levels come
// straight from the decoder at 1/1, 1/2, 1/4 and 1/8 of the size; deeper levels are reduced
// from level 3.
#pragma once

#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/winJpeg.h"

class TJpegBitmapStore : public TSysBitmapStore {
  LVX_CLASS(TJpegBitmapStore)
public:
  // Owns the image from here on, also when the construction fails.
  TJpegBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data, TOwned<TJpegImage> image);
  void Dispose() override;
  // Levels 0 to 3 as owned "R8G8B8" DIB bitmaps; nothing for deeper ones.
  void LoadMipLevel(int32_t index, TMipLevelResult& result) override;
  TJpegImage* Image() const { return FImage.get(); }
private:
  TOwned<TJpegImage> FImage;
};

// Null, with the stream back at its position, when the data is not a readable JPEG.
TBitmapStore* LoadJpegImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                            void* data);

// The registry's BMP loader: a decoded BMP file as a one-bitmap store.
#pragma once

#include "ZoDir/Graphics/SysImage.h"

class TStream;

// Null, with the stream back at its position, when the data is not a BMP or fails to decode.
TBitmapStore* LoadBmpImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                           void* data);

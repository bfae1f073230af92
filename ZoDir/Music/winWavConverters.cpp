#include "ZoDir/Music/winWavConverters.h"

#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Music/AdpcmConverter.h"
#include "ZoDir/Music/winMpegConverter.h"

TWavConverterFactory WavConverterFactory = nullptr;

TWavConverter* CreateWavConverter(TStream*, const WideString&, const TMediaInfo& info) {
  switch (info.FormatCode) {
    case kFormatPcm: return new TWavConverter;
    case kFormatAdpcm: return new TAdpcmConverter;
    case kFormatMpeg: return new TMpegConverter;
    case kFormatWma:
    case kFormatOgg:
    case kFormatApe:
    case kFormatAac:
    case kFormatFFMpeg: return nullptr;  // no decoder library or FFmpeg wrapper yet
    default: break;
  }
  AssertFailed("", ModulePathOf(__FILE__), 51);
}

namespace {

TUnitRegistration gUnit(6100, "winWavConverters", [] { WavConverterFactory = CreateWavConverter; },
                        [] { WavConverterFactory = nullptr; });

}  // namespace

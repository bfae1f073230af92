/*
 * Maps a media record's format code to a new converter and publishes that choice through a
 * function pointer, which is set at unit start-up and cleared at shutdown. Some formats are built
 * in, others depend on a decoder library being loaded.
 */
#include "ZoDir/Music/winWavConverters.h"

#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Music/AdpcmConverter.h"
#include "ZoDir/Music/DllConverter.h"
#include "ZoDir/Music/FFMpegConverter.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/Music/winMpegConverter.h"

TWavConverterFactory WavConverterFactory = nullptr;

namespace {

// The slot is read once, so the pointer tested is the one the converter receives. An empty slot
// gives no converter.
TWavConverter* OverLibrary(const std::atomic<TDllDec*>& slot) {
  TDllDec* library = slot.load();
  if (!library) return nullptr;
  auto* c = new TDllConverter;
  c->Library = library;
  return c;
}

}  // namespace

TWavConverter* CreateWavConverter(TStream*, const WideString& name, const TMediaInfo& info) {
  switch (info.FormatCode) {
    case kFormatPcm: return new TWavConverter;
    case kFormatAdpcm: return new TAdpcmConverter;
    case kFormatMpeg: return new TMpegConverter;
    case kFormatWma: return OverLibrary(WmaDecoderDll);
    case kFormatOgg: return OverLibrary(OggDecoderDll);
    case kFormatApe: return OverLibrary(ApeDecoderDll);
    case kFormatAac: return OverLibrary(AacDecoderDll);
    // This converter is built from the source's name, not from a library pointer.
    case kFormatFFMpeg: return MusicFFMpegDll.load() ? new TFFMpegConverter(name) : nullptr;
    default: break;
  }
  AssertFailed("", ModulePathOf(__FILE__), 51);
}

namespace {

TUnitRegistration gWinWavConvertersUnit(6100, "winWavConverters", [] { WavConverterFactory = CreateWavConverter; },
                        [] { WavConverterFactory = nullptr; });

}  // namespace

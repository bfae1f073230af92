/*
 * Finds the format and duration of a music file through decoder libraries or FFmpeg, which it
 * keeps in process-wide atomic slots. ExternalMediaInfo, reached through ExternalMediaInfoHook,
 * picks a library by extension and falls back to FFmpeg when that library is absent or refuses the
 * file. Loaders fill a slot by compare-and-exchange, so racing threads end up sharing one library.
 * Shutdown unhooks the query first, then empties the slots.
 */
#include "ZoDir/Music/MusicConverterUnit.h"

#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"
#include "Platform/Win32/Win32Kernel.h"

#include <cmath>
#include <cstring>

std::atomic<TDllDec*> WmaDecoderDll{nullptr};
std::atomic<TDllDec*> OggDecoderDll{nullptr};
std::atomic<TDllDec*> ApeDecoderDll{nullptr};
std::atomic<TDllDec*> AacDecoderDll{nullptr};
std::atomic<TFFMpegDll*> MusicFFMpegDll{nullptr};

namespace {

// The exchange takes the pointer out before the library is freed, so later readers find an empty
// slot and a second call does not free the same object.
void FreeSlot(std::atomic<TDllDec*>& slot) {
  TDllDec* d = slot.exchange(nullptr);
  FreeObject(d);
}

bool LoadInstalled(const AnsiString& entry, const char* file, std::atomic<TDllDec*>& slot) {
  const AnsiString installed = InstalledLibraryPath(file);
  if (!entry.empty() && entry != installed && TraceLog)
    TraceLog->Add(u"Decoder library of the show ignored: " + Utf8ToUtf16(entry));
  return CreateDecoderDll(installed, slot);
}

bool SameExtension(const WideString& a, const char16_t* b) { return CompareText(a, b, true) == 0; }

bool FromLibrary(std::atomic<TDllDec*>& slot, uint8_t code, TStream* stream, TMediaInfo& info) {
  TDllDec* d = slot.load();
  if (!d) return false;
  StreamWrapper->Seek(stream, 0, 0);  // the libraries read from the current position
  if (!DllGetMediaInfo(d, stream, info, StreamCallbacks())) return false;
  info.FormatCode = code;
  return true;
}

}  // namespace

bool CreateDecoderDll(const AnsiString& path, std::atomic<TDllDec*>& slot) {
  if (slot.load()) return true;
  auto* d = new TDllDec(path);
  if (!d->Complete) {
    FreeObject(d);
    return false;
  }
  // Loading takes no lock, so two threads can both get here. The one whose exchange fails frees
  // its own copy, and both return true because the slot is filled.
  TDllDec* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, d)) FreeObject(d);  // filled meanwhile: keep the first
  return true;
}

bool LoadOggDecoder(const AnsiString& entry) { return LoadInstalled(entry, kOggLibraryFile, OggDecoderDll); }

bool LoadWmaDecoder(const AnsiString& entry) {
  if (!LoadInstalled(entry, kWmaLibraryFile, WmaDecoderDll)) return false;
  if (TDllDec* d = WmaDecoderDll.load()) d->BindIsFileProtected();
  return true;
}

void FreeOggDecoder() { FreeSlot(OggDecoderDll); }
void FreeWmaDecoder() { FreeSlot(WmaDecoderDll); }

// The slot holds one use of the shared wrapper, so a thread that loses the exchange gives its own
// use back. An exception while acquiring is swallowed, and the result then depends only on whether
// the slot is filled.
bool InitFFMpeg(const WideString& path) {
  if (!MusicFFMpegDll.load()) {
    try {
      TFFMpegDll* dll = AcquireFFMpegDll(path);
      TFFMpegDll* expected = nullptr;
      if (!MusicFFMpegDll.compare_exchange_strong(expected, dll)) ReleaseFFMpegDll(dll);
    } catch (...) {
    }
  }
  return MusicFFMpegDll.load() != nullptr;
}

bool ExternalMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info) {
  std::memset(&info, 0, sizeof info);
  bool ok = false;
  // The whole extension must match, index included: ".ogg" asks the OGG library, while ".ogg?1"
  // matches no branch and goes to FFmpeg as stream 1.
  if (SameExtension(extension, u".ape") || SameExtension(extension, u".mac"))
    ok = FromLibrary(ApeDecoderDll, kFormatApe, stream, info);
  else if (SameExtension(extension, u".ogg"))
    ok = FromLibrary(OggDecoderDll, kFormatOgg, stream, info);
  else if (SameExtension(extension, u".wma"))
    ok = FromLibrary(WmaDecoderDll, kFormatWma, stream, info);
  else if (SameExtension(extension, u".aac"))
    ok = FromLibrary(AacDecoderDll, kFormatAac, stream, info);
  if (ok) return true;

  TFFMpegDll* dll = MusicFFMpegDll.load();
  if (!dll) return false;
  // A library that failed may have left part of its answer in the record.
  std::memset(&info, 0, sizeof info);
  const AnsiString name = "qwe" + Utf16ToUtf8(StripStreamIndex(extension));
  StreamWrapper->Seek(stream, 0, 0);
  TLvxMediaRecord* media = dll->OpenMedia(name, stream);
  if (!media) return false;
  info.FormatCode = kFormatFFMpeg;
  TLvxAudioInfo audio{};
  dll->GetAudioInfo(media, StreamIndexOfName(extension), audio);
  // Thousandths of a millisecond become milliseconds, with halves rounded up: 2500 gives 3.
  info.Duration = int32_t(std::llround(double(media->MediaDuration) / 1000.0));
  info.WaveFormat = MixingFormat;
  dll->CloseMedia(media);
  return true;
}

namespace {

TUnitRegistration gMusicConverterUnit(
    6120, "MusicConverterUnit", [] { ExternalMediaInfoHook = ExternalMediaInfo; },
    [] {
      ExternalMediaInfoHook = nullptr;
      FreeSlot(WmaDecoderDll);
      FreeSlot(OggDecoderDll);
      FreeSlot(ApeDecoderDll);
      FreeSlot(AacDecoderDll);
      if (TFFMpegDll* dll = MusicFFMpegDll.exchange(nullptr)) ReleaseFFMpegDll(dll);
    });

}  // namespace


#include "LvxLib2/LvxViewer/ovLvxMusicLoader2.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovLog.h"

WideString WmaDecoderPath;
WideString OggDecoderPath;

namespace {

void InitOne(TIniStorage* project, const char16_t* key, const char* file, bool (*load)(const AnsiString&),
             const char16_t* failure, WideString& path) {
  if (!path.empty() || !project) return;
  const WideString entry = project->ReadString(u"main", key, u"");
  if (entry.empty()) return;  // the show carries no decoder of this format
  if (load(Utf16ToUtf8(entry))) {
    path = Utf8ToUtf16(InstalledLibraryPath(file));
  } else if (TraceLog) {
    TraceLog->Add(failure);
  }
}

}  // namespace

void InitDecoderDlls(TFileAccessor*, TIniStorage* project) {
  InitOne(project, u"opt_wmapath", kWmaLibraryFile, LoadWmaDecoder, u"WMA INITIALIZE FAILED", WmaDecoderPath);
  InitOne(project, u"opt_oggpath", kOggLibraryFile, LoadOggDecoder, u"OGG INITIALIZE FAILED", OggDecoderPath);
}

void FreeDecoderDlls() {
  if (!WmaDecoderPath.empty()) FreeWmaDecoder();
  if (!OggDecoderPath.empty()) FreeOggDecoder();
  WmaDecoderPath.clear();
  OggDecoderPath.clear();
}

namespace {

TUnitRegistration gUnit(6300, "ovLvxMusicLoader2", nullptr, [] { FreeDecoderDlls(); });

}  // namespace

// One audio decoder library loaded at run time (the OGG or WMA decoder): its five exports, called
// directly. Only the installed libraries load; every other path leaves the object incomplete.
//   TDllDec* d = new TDllDec(InstalledLibraryPath("lvxogg.so"));
//   if (d->Complete) { void* h = d->CreateDecoder(stream, &StreamCallbacks(), 0, user, write); ... }
#pragma once

#include "ZoDir/Music/MusicTypes.h"

class TDllDec : public TCommonObject {
  LVX_CLASS(TDllDec)
public:
  explicit TDllDec(const AnsiString& path);
  void Dispose() override;
  // Looks up the optional export of the WMA library (never called).
  void BindIsFileProtected();

  HMODULE Module = nullptr;
  bool Complete = false;
  TLvxGetMediaInfo GetMediaInfo = nullptr;
  TLvxCreateDecoder CreateDecoder = nullptr;
  TLvxDestroyDecoder DestroyDecoder = nullptr;
  TLvxDecode Decode = nullptr;
  TLvxSetPosition SetPosition = nullptr;
  void* isFileProtected = nullptr;
};

// The file names of the decoder libraries in the installed library folder.
inline constexpr const char* kOggLibraryFile = "lvxogg.so";
inline constexpr const char* kWmaLibraryFile = "lvxwma.so";

// Clears the record; on the library's answer (its low byte) fills Duration, DataOffset and
// WaveFormat.
bool DllGetMediaInfo(TDllDec* library, TStream* stream, TMediaInfo& info, const TStreamCallbacks& callbacks);

/*
 * Loads a decoder library, resolves its exports by name and asks it for a stream's media
 * information. The constructor keeps the module only when all five required exports are found, and
 * Complete tells callers so.
 */
#include "ZoDir/Music/DllDec.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"

#include <cstring>

namespace {

// Only the decoder libraries of the installed library folder are code the player runs.
bool IsInstalledDecoder(const AnsiString& path) {
  // The whole path is compared, so a file of the same name in another folder is refused.
  return path == InstalledLibraryPath(kOggLibraryFile) || path == InstalledLibraryPath(kWmaLibraryFile);
}

template <class F>
bool Bind(HMODULE module, F& f, const char* name) {
  f = reinterpret_cast<F>(GetProcAddress(module, name));
  return f != nullptr;
}

}  // namespace

TDllDec::TDllDec(const AnsiString& path) {
  Module = IsInstalledDecoder(path) ? LoadLibraryA(path.c_str()) : nullptr;
  if (!Module) return;
  // Using &= instead of && looks up every export even after one is missing.
  bool ok = Bind(Module, GetMediaInfo, "GetMediaInfo");
  ok &= Bind(Module, CreateDecoder, "CreateDecoder");
  ok &= Bind(Module, DestroyDecoder, "DestroyDecoder");
  ok &= Bind(Module, Decode, "Decode");
  ok &= Bind(Module, SetPosition, "SetPosition");
  isFileProtected = nullptr;
  Complete = ok;
  if (!ok) {
    FreeLibrary(Module);
    Module = nullptr;
  }
}

// Decoders must be destroyed before this, since DestroyDecoder is code inside the module.
void TDllDec::Dispose() {
  if (Module) {
    Sleep(0);
    FreeLibrary(Module);
    Module = nullptr;
  }
  TCommonObject::Dispose();
}

void TDllDec::BindIsFileProtected() {
  if (Module) isFileProtected = GetProcAddress(Module, "isFileProtected");
}

bool DllGetMediaInfo(TDllDec* library, TStream* stream, TMediaInfo& info, const TStreamCallbacks& callbacks) {
  std::memset(&info, 0, sizeof info);
  if (!library || !library->GetMediaInfo) return false;
  int32_t duration = 0, offset = 0;
  TLvxWaveFormat format{};
  // Only the low byte counts: 0x100 is a refusal, 0x101 a success.
  const bool ok = (library->GetMediaInfo(stream, &callbacks, &duration, &offset, &format) & 0xFF) != 0;
  // The format is copied even on a refusal, while Duration and DataOffset then stay 0.
  std::memcpy(&info.WaveFormat, &format, sizeof format);
  if (ok) {
    info.Duration = duration;
    info.DataOffset = uint32_t(offset);
  }
  return ok;
}

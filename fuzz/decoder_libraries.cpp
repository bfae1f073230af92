// Any bytes as a sound through the OGG and WMA decoder libraries, loaded as the player loads
// them: media information, a decoder, some blocks, a new position and more blocks. The first
// byte picks the library.
#include "ZoDir/Music/LvxDecoderAbi.h"
#include "tests/fixtures/MemoryCallbacks.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {


struct TLibrary {
  explicit TLibrary(const char* path) {
    void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m) abort();
    GetMediaInfo = reinterpret_cast<TLvxGetMediaInfo>(dlsym(m, "GetMediaInfo"));
    CreateDecoder = reinterpret_cast<TLvxCreateDecoder>(dlsym(m, "CreateDecoder"));
    DestroyDecoder = reinterpret_cast<TLvxDestroyDecoder>(dlsym(m, "DestroyDecoder"));
    Decode = reinterpret_cast<TLvxDecode>(dlsym(m, "Decode"));
    SetPosition = reinterpret_cast<TLvxSetPosition>(dlsym(m, "SetPosition"));
    if (!GetMediaInfo || !CreateDecoder || !DestroyDecoder || !Decode || !SetPosition) abort();
  }
  TLvxGetMediaInfo GetMediaInfo;
  TLvxCreateDecoder CreateDecoder;
  TLvxDestroyDecoder DestroyDecoder;
  TLvxDecode Decode;
  TLvxSetPosition SetPosition;
};

uint64_t gDelivered = 0;
void Count(void*, const void* data, uint32_t count) {
  // Touch the block so a bad address or length shows.
  if (count > 0) gDelivered += static_cast<const uint8_t*>(data)[count - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLibrary ogg(LVX_FUZZ_OGG_LIBRARY), wma(LVX_FUZZ_WMA_LIBRARY);
  if (size < 1) return 0;
  TLibrary& lib = data[0] & 1 ? wma : ogg;
  TMemoryBytes in(data + 1, int64_t(size - 1));
  int32_t duration = 0, offset = 0;
  TLvxWaveFormat format{};
  if ((lib.GetMediaInfo(&in, &kMemoryCallbacks, &duration, &offset, &format) & 0xFF) == 0) return 0;
  in.Position = 0;
  void* d = lib.CreateDecoder(&in, &kMemoryCallbacks, 0, nullptr, Count);
  if (!d) return 0;
  for (int i = 0; i < 8; ++i) lib.Decode(d);
  int32_t ms = int32_t(data[0]) * 37;
  lib.SetPosition(d, &ms);
  for (int i = 0; i < 8; ++i) lib.Decode(d);
  lib.DestroyDecoder(d);
  return 0;
}

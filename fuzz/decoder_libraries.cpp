// Any bytes as a sound through the OGG and WMA decoder libraries, loaded as the player loads
// them: media information, a decoder, some blocks, a new position and more blocks. The first
// byte picks the library.
#include "ZoDir/Music/LvxDecoderAbi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct TInput {
  const uint8_t* Data;
  int64_t Size, Position;
};
int64_t Read64(void* h, void* b, int64_t n) {
  auto* s = static_cast<TInput*>(h);
  n = std::max<int64_t>(0, std::min(n, s->Size - s->Position));
  if (n > 0) std::memcpy(b, s->Data + s->Position, size_t(n));
  s->Position += n;
  return n;
}
int64_t Tell64(void* h) { return static_cast<TInput*>(h)->Position; }
int64_t Seek64(void* h, int64_t o, int32_t w) {
  auto* s = static_cast<TInput*>(h);
  const int64_t t = w == 0 ? o : w == 1 ? s->Position + o : s->Size - o;
  if (t < 0 || t > s->Size) return -1;
  return s->Position = t;
}
int64_t Size64(void* h) { return static_cast<TInput*>(h)->Size; }
int32_t Read(void* h, void* b, uint32_t n) { return int32_t(Read64(h, b, n)); }
int32_t Tell(void* h) { return int32_t(Tell64(h)); }
int32_t Seek(void* h, int32_t o, int32_t w) { return int32_t(Seek64(h, o, w)); }
int32_t Size(void* h) { return int32_t(Size64(h)); }
const TStreamCallbacks kCallbacks = {Read, Tell, Seek, Size, Read64, Tell64, Seek64, Size64};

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
  TInput in{data + 1, int64_t(size - 1), 0};
  int32_t duration = 0, offset = 0;
  TLvxWaveFormat format{};
  if ((lib.GetMediaInfo(&in, &kCallbacks, &duration, &offset, &format) & 0xFF) == 0) return 0;
  in.Position = 0;
  void* d = lib.CreateDecoder(&in, &kCallbacks, 0, nullptr, Count);
  if (!d) return 0;
  for (int i = 0; i < 8; ++i) lib.Decode(d);
  int32_t ms = int32_t(data[0]) * 37;
  lib.SetPosition(d, &ms);
  for (int i = 0; i < 8; ++i) lib.Decode(d);
  lib.DestroyDecoder(d);
  return 0;
}

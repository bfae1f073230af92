// Audio stream plumbing: the one lock around every audio stream operation (StreamWrapper), the
// C-callable stream table handed to the decoder libraries, the media-information record, the
// mixing format and the name?index convention.
//   TStream* s = StreamWrapper->OpenStream(owner, u"song.mp3", nullptr);
//   int64_t n = StreamWrapper->Read(s, buffer, 4096);
//   StreamWrapper->CloseStream(owner, s, nullptr);
#pragma once

#include "Platform/Sound/DirectSound.h"
#include "ZoDir/Music/LvxDecoderAbi.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/ovStream.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Which decoder handles a source.
enum : uint8_t {
  kFormatNone = 0,
  kFormatPcm = 1,
  kFormatAdpcm = 2,
  kFormatMpeg = 3,
  kFormatWma = 4,
  kFormatOgg = 5,
  kFormatApe = 6,
  kFormatAac = 7,
  kFormatComposite = 8,
  kFormatFFMpeg = 9,
};

struct TMediaInfo {
  uint32_t DataOffset;
  uint32_t DataSize;
  int32_t Duration;  // ms
  uint32_t FrameSize;
  double FrameDuration;  // ms per MPEG audio frame
  uint8_t FormatCode;
  WAVEFORMATEX WaveFormat;
  uint8_t FormatExtension[32];  // directly behind WaveFormat: the whole ADPCM format together
  int32_t IsVbr;  // all bits set when true
};
static_assert(offsetof(TMediaInfo, FormatExtension) == offsetof(TMediaInfo, WaveFormat) + sizeof(WAVEFORMATEX),
              "WaveFormat and FormatExtension are contiguous");

inline constexpr WAVEFORMATEX MixingFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// ---- names -------------------------------------------------------------------------------------
WideString StripStreamIndex(const WideString& name);
int32_t StreamIndexOfName(const WideString& name);

// Clears the reference, then frees the object it held.
template <class T>
void FreeAndClear(T*& object) {
  T* o = object;
  object = nullptr;
  FreeObject(o);
}

// ---- the stream wrapper ------------------------------------------------------------------------
using OpenStreamCallback = std::function<TStream*(TCommonObject* owner, const WideString& name)>;
using CloseStreamCallback = std::function<void(TCommonObject* owner, TStream* stream)>;

// Names that have no stream (composite music); empty until that module starts.
using TVirtualNameHook = bool (*)(const WideString& name);
extern TVirtualNameHook VirtualNameHook;

class TStreamWrapperClass : public TCommonRefObject {
  LVX_CLASS(TStreamWrapperClass)
public:
  TStreamWrapperClass();
  void Dispose() override;

  TStream* OpenStream(TCommonObject* owner, const WideString& name, const OpenStreamCallback& open);
  void CloseStream(TCommonObject* owner, TStream* stream, const CloseStreamCallback& close);
  int64_t Read(TStream* stream, void* buffer, int64_t count);
  int64_t Seek(TStream* stream, int32_t whence, int64_t offset);
  int64_t Tell(TStream* stream);
  int64_t Size(TStream* stream);

  static TStream* DefaultOpen(const WideString& name);
  static void DefaultClose(TStream* stream);

  // The lock, for callers that must hold it across several operations.
  void Enter() { FLock->Enter(); }
  void Leave() { FLock->Leave(); }

private:
  TOwned<TSafeCriticalSection> FLock;
};

extern TStreamWrapperClass* StreamWrapper;

// ---- the C table for the decoder libraries ---------------------------------------------------
inline constexpr int64_t kMostBytesPerRead = 104857600;  // 100 MB

// TStreamCallbacks: the table of LvxDecoderAbi.h.

// Filled at start-up; its address is handed to the libraries. A failing call (a stream error,
// a count above 100 MB or below 0) returns 0 bytes read, or -1 as position or size.
const TStreamCallbacks& StreamCallbacks();

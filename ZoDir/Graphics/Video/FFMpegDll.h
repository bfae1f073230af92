// The FFmpeg wrapper library as the program uses it: loaded once per process from the installed
// library folder, its exports bound, media opened and closed under one lock, and the program's
// own logic on the media record: container kind, frame-rate corrections, frame count,
// frame-accurate video seeking, audio seeking and the interlace probe.
//   TFFMpegDll* dll = AcquireFFMpegDll(u"");          // throws when the library is missing
//   TLvxMediaRecord* m = dll->OpenMedia("qwe.avi", stream);
//   TLvxFrameBuffer* b = dll->Exports.AllocBuffer(m, LVX_PIXEL_YUV420P);
//   int32_t reached = dll->SeekToFrame(m, 120, false, b, 0);
//   dll->Exports.FreeBuffer(b);  dll->CloseMedia(m);  ReleaseFFMpegDll(dll);
#pragma once

#include "ZoDir/Music/LvxDecoderAbi.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/ovStream.h"

#include <cstdint>

// The wrapper's exports, in the library's order. All are required.
struct TFFMpegExports {
  TLvxMediaRecord* (*OpenMediaFile)(const char* name, void* stream, const TStreamCallbacks* callbacks);
  TLvxMediaRecord* (*OpenMediaFile2)(const char* name, void* stream, const TStreamCallbacks* callbacks, int32_t flags);
  void (*CloseMediaFile)(TLvxMediaRecord* media);
  TLvxFrameBuffer* (*AllocBuffer)(TLvxMediaRecord* media, int32_t format);
  TLvxFrameBuffer* (*AllocBufferWithData)(TLvxMediaRecord* media, int32_t format);
  void (*FreeBuffer)(TLvxFrameBuffer* buffer);
  int32_t (*ConvertFrame)(TLvxMediaRecord* media, TLvxFrameBuffer* source, TLvxFrameBuffer* target,
                          int32_t sourceFormat, int32_t targetFormat);
  int32_t (*GetNextVideoFrame)(TLvxMediaRecord* media, TLvxFrameBuffer* buffer, int32_t extra);
  int32_t (*SeekFile)(TLvxMediaRecord* media, int32_t stream, int64_t time, int32_t flags);
  int32_t (*GetFormatName)(TLvxMediaRecord* media, char* buffer, int32_t size, int32_t reserved);
  void (*Flush)(TLvxMediaRecord* media);
  void (*FlushVideo)(TLvxMediaRecord* media);
  void (*GetFrameInfo)(TLvxFrameBuffer* buffer);
  int32_t (*GetDtsPts)(TLvxMediaRecord* media, int64_t* dts, int64_t* pts);
  int32_t (*GetDtsPts2)(TLvxMediaRecord* media, int32_t stream, int64_t* dts, int64_t* pts);
  int32_t (*GetAudioInfo)(TLvxMediaRecord* media, int32_t index, TLvxAudioInfo* info);
  int32_t (*OpenAudioStream)(TLvxMediaRecord* media, int32_t index);
  void (*CloseAudioStream)(TLvxMediaRecord* media);
  int32_t (*GetNextAudioFrame)(TLvxMediaRecord* media, uint8_t* buffer, int32_t* bytes);
  int32_t (*AfterAudioSeek)(TLvxMediaRecord* media, int32_t reserved);
  int64_t (*GetCurrentPts)(TLvxMediaRecord* media, int32_t stream);
  void* (*CreateVideoFile)(const char*, int32_t, int32_t, int32_t, int32_t);
  void* (*CreateAudioFile)(const char*, int32_t, int32_t, int32_t);
  void* (*CreateVideoAudioFile)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
};

// Container kinds, by the wrapper's format name.
enum : uint8_t {
  kContainerOther = 0,
  kContainerAvi = 1,
  kContainerMatroska = 2,
  kContainerMp4 = 3,
  kContainerMpeg = 4,
  kContainerFlv = 5,
  kContainerMpegTs = 6,
};

// The program's own data about a media (the record's VideoData).
struct TVideoDataEx {
  uint8_t ContainerKind = kContainerOther;
  int64_t FirstFrameIndex = 0;
  uint8_t AudioSeekMode = 0;  // 0 undecided, 1 step-back search, 2 direct
  bool RateUntrusted = false;
  int32_t PtsTarget = 0;
  int32_t PtsFrame = 0;
  TLvxFrameBuffer* HeldBuffer = nullptr;  // the buffer that holds CurrentFrame's picture
};

inline TVideoDataEx* VideoDataOf(TLvxMediaRecord* media) { return static_cast<TVideoDataEx*>(media->VideoData); }

// The folder the player loads its run-time libraries from (fixed when the player is built), and
// the full path of one of them there.
AnsiString InstalledLibraryFolder();
AnsiString InstalledLibraryPath(const char* fileName);

// The default library setting: the wrapper beside the program's common files, which means the
// installed lvxffmpeg.so.
extern WideString FFMpegDllPath;

class TFFMpegDll : public TCommonObject {
  LVX_CLASS(TFFMpegDll)
public:
  // Loads the installed wrapper. path: empty for the default setting; the default name and the
  // installed library's own path are accepted, every other path is refused. Raises an
  // exception with an empty message when refused, not loaded or an export is missing.
  explicit TFFMpegDll(const WideString& path);
  // Over a table of exports already bound (no library is loaded or freed).
  explicit TFFMpegDll(const TFFMpegExports& exports);
  void Dispose() override;

  TLvxMediaRecord* OpenMedia(const AnsiString& name, TStream* stream);
  void CloseMedia(TLvxMediaRecord* media);
  AnsiString FormatName(TLvxMediaRecord* media);
  // Frame index reached, or -1.
  int32_t SeekToFrame(TLvxMediaRecord* media, int32_t frame, bool exact, TLvxFrameBuffer* buffer, int32_t extra);
  int32_t ConvertFrame(TLvxMediaRecord* media, TLvxFrameBuffer* source, TLvxFrameBuffer* target, int32_t sourceFormat,
                       int32_t targetFormat);
  // Whether the video is interlaced; fieldOrder 1 when the top field comes first.
  bool ProbeCodec(TLvxMediaRecord* media, int32_t& fieldOrder);
  void GetAudioInfo(TLvxMediaRecord* media, int32_t index, TLvxAudioInfo& info);
  int32_t OpenAudio(TLvxMediaRecord* media, int32_t index);
  void CloseAudio(TLvxMediaRecord* media);
  int32_t NextAudioFrame(TLvxMediaRecord* media);
  int32_t SeekAudioMs(TLvxMediaRecord* media, int64_t ms);
  // video: value is a frame; otherwise milliseconds of audio. The SeekFile result, -1 when
  // nothing was done.
  int32_t Seek(TLvxMediaRecord* media, bool video, bool backward, int64_t value);
  int32_t CurrentFrameIndex(TLvxMediaRecord* media);
  // Checks and corrects a media just opened; none (and closed) without any stream.
  TLvxMediaRecord* AnalyseMedia(TLvxMediaRecord* media);

  TFFMpegExports Exports{};

private:
  bool Decode(TLvxMediaRecord* media, TLvxFrameBuffer* buffer, int32_t extra);
  int64_t FrameTimestamp(TLvxMediaRecord* media, int64_t frame);
  int64_t AudioTimestamp(TLvxMediaRecord* media, int64_t us);
  HMODULE FModule = nullptr;
  bool FWrapperReferenced = false;
};

// The shared instance: the first call creates it (exceptions pass to the caller), every call
// adds one use.
TFFMpegDll* AcquireFFMpegDll(const WideString& path);
// Drops one use and clears the reference.
void ReleaseFFMpegDll(TFFMpegDll*& dll);

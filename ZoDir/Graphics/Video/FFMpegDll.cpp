/*
 * Binds an external FFmpeg wrapper library and adds the program's own logic for frame rates,
 * positions and audio on top of it. One shared, counted instance holds the exports, and OpenMedia
 * passes each record through AnalyseMedia, which attaches the data block and settles the rate that
 * later seeks calculate with. SeekToFrame then chooses between decoding forward and seeking, and
 * mostly reads where it landed from the wrapper's current pts. The instance count and the opening
 * and closing of media and audio have a lock each; SeekToFrame and NextAudioFrame take neither.
 */
#include "ZoDir/Graphics/Video/FFMpegDll.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/MusicTypes.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifndef LVX_LIBRARY_DIR
#error "LVX_LIBRARY_DIR names the folder of the run-time libraries"
#endif

WideString FFMpegDllPath = u"..\\Common\\FFmpeg.dll";

namespace {

constexpr const char* kWrapperFile = "lvxffmpeg.so";
// About 23.976 and 29.970 frames per second. AnalyseMedia writes them back as whole fractions over
// 1001, so that no rounding error builds up over a long video.
constexpr double kRate24 = 24000.0 / 1001.0;
constexpr double kRate30 = 30000.0 / 1001.0;
// Backward seeks of the frame search: each starts 20 frames earlier.
constexpr int kSeekTries = 21;
constexpr int kSeekStep = 20;
// A picture landing further than this from the frame asked for makes SeekToFrame drop the backward
// result and try a forward seek.
constexpr int kFarFrames = 400;
// Frames decoded forward at most instead of seeking.
constexpr int kDecodeAhead = 30;
// Each further try shortens the time by 1 percent, so the last one starts at about 37 percent of
// the first (0.99 to the power of 100).
constexpr int kAudioSearchTries = 101;

// Both locks exist only between the unit's start and its shutdown; outside that span they are null
// and TLock does no locking.
TSafeCriticalSection* gInstanceLock = nullptr;
TSafeCriticalSection* gMediaLock = nullptr;
TFFMpegDll* gInstance = nullptr;
// Counts the callers' uses plus one of the unit itself, which keeps the library loaded while no
// caller holds it.
int32_t gUseCount = 0;

struct TLock {
  explicit TLock(TSafeCriticalSection* lock) : FLock(lock) {
    if (FLock) FLock->Enter();
  }
  ~TLock() {
    if (FLock) FLock->Leave();
  }
  TSafeCriticalSection* FLock;
};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t Nearest(double v) { return int64_t(std::llround(v)); }

bool Near(double a, double b) { return std::fabs(a - b) < 0.001; }

// The whole name has to match. The MP4 family reports itself as one comma-separated list, so that
// list is compared as a single string.
uint8_t ContainerKindOf(const AnsiString& name) {
  if (name == "avi") return kContainerAvi;
  if (name == "matroska") return kContainerMatroska;
  if (name == "mov,mp4,m4a,3gp,3g2,mj2") return kContainerMp4;
  if (name == "mpeg" || name == "mpegvideo") return kContainerMpeg;
  if (name == "flv") return kContainerFlv;
  if (name == "mpegts") return kContainerMpegTs;
  return kContainerOther;
}

// The names the program may ask for: the default setting and the installed library itself.
bool IsInstalledWrapper(const WideString& path) {
  if (path.empty()) return true;
  if (CompareText(path, u"..\\Common\\FFmpeg.dll", true) == 0) return true;
  return Utf16ToUtf8(path) == InstalledLibraryPath(kWrapperFile);
}

template <class F>
bool Bind(HMODULE module, F& f, const char* name) {
  // The cast takes its type from the table's field, so the signature declared there has to agree
  // with the library's; nothing checks it at run time.
  f = reinterpret_cast<F>(GetProcAddress(module, name));
  return f != nullptr;
}

bool BindAll(HMODULE m, TFFMpegExports& e) {
  // The non-short-circuit &= goes on after a failed lookup, so every field is assigned, with null
  // for a missing export.
  bool ok = true;
  ok &= Bind(m, e.OpenMediaFile, "OpenMediaFile");
  ok &= Bind(m, e.OpenMediaFile2, "OpenMediaFile2");
  ok &= Bind(m, e.CloseMediaFile, "CloseMediaFile");
  ok &= Bind(m, e.AllocBuffer, "AllocBuffer");
  ok &= Bind(m, e.AllocBufferWithData, "AllocBufferWithData");
  ok &= Bind(m, e.FreeBuffer, "FreeBuffer");
  ok &= Bind(m, e.ConvertFrame, "ConvertFrame");
  ok &= Bind(m, e.GetNextVideoFrame, "GetNextVideoFrame");
  ok &= Bind(m, e.SeekFile, "SeekFile");
  ok &= Bind(m, e.GetFormatName, "GetFormatName");
  ok &= Bind(m, e.Flush, "Flush");
  ok &= Bind(m, e.FlushVideo, "FlushVideo");
  ok &= Bind(m, e.GetFrameInfo, "GetFrameInfo");
  ok &= Bind(m, e.GetDtsPts, "GetDtsPts");
  ok &= Bind(m, e.GetDtsPts2, "GetDtsPts2");
  ok &= Bind(m, e.GetAudioInfo, "GetAudioInfo");
  ok &= Bind(m, e.OpenAudioStream, "OpenAudioStream");
  ok &= Bind(m, e.CloseAudioStream, "CloseAudioStream");
  ok &= Bind(m, e.GetNextAudioFrame, "GetNextAudioFrame");
  ok &= Bind(m, e.AfterAudioSeek, "AfterAudioSeek");
  ok &= Bind(m, e.GetCurrentPts, "GetCurrentPts");
  ok &= Bind(m, e.CreateVideoFile, "CreateVideoFile");
  ok &= Bind(m, e.CreateAudioFile, "CreateAudioFile");
  ok &= Bind(m, e.CreateVideoAudioFile, "CreateVideoAudioFile");
  return ok;
}

}  // namespace

AnsiString InstalledLibraryFolder() { return LVX_LIBRARY_DIR; }

AnsiString InstalledLibraryPath(const char* fileName) {
  AnsiString folder = InstalledLibraryFolder();
  // An empty folder gets no slash, which leaves the bare file name for the loader's own search.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + fileName;
}

// ---- the instance ----------------------------------------------------------------------------

TFFMpegDll::TFFMpegDll(const WideString& path) {
  // Code carried by a show is never loaded: only the installed wrapper, whatever path a show
  // names for it.
  const WideString asked = path.empty() ? FFMpegDllPath : path;
  if (!IsInstalledWrapper(asked)) throw Exception();
  FModule = LoadLibraryA(InstalledLibraryPath(kWrapperFile).c_str());
  if (!FModule) throw Exception();
  if (!BindAll(FModule, Exports)) {
    // Dispose does not run for an object whose constructor throws, so the module has to be freed
    // here.
    FreeLibrary(FModule);
    throw Exception();
  }
  // The flag records that this object took the reference, so Dispose releases it only then. The
  // constructor over a ready table takes none.
  if (StreamWrapper) {
    StreamWrapper->_AddRef();
    FWrapperReferenced = true;
  }
}

TFFMpegDll::TFFMpegDll(const TFFMpegExports& exports) : Exports(exports) {}

void TFFMpegDll::Dispose() {
  if (FModule) FreeLibrary(FModule);
  FModule = nullptr;
  if (FWrapperReferenced && StreamWrapper) StreamWrapper->_Release();
  FWrapperReferenced = false;
  TCommonObject::Dispose();
}

TFFMpegDll* AcquireFFMpegDll(const WideString& path) {
  TLock lock(gInstanceLock);
  // The path matters only to the call that creates the instance. That call leaves the count at 2,
  // one for the unit and one for the caller. If the constructor throws, gInstance stays null and
  // the next call tries again.
  if (!gInstance) {
    gInstance = new TFFMpegDll(path);
    gUseCount = 1;  // the unit's own use, dropped at its shutdown
  }
  ++gUseCount;
  return gInstance;
}

void ReleaseFFMpegDll(TFFMpegDll*& dll) {
  if (!dll) return;
  LVX_ASSERT(dll == gInstance, "FFMpegDll");
  TFFMpegDll* freed = nullptr;
  {
    TLock lock(gInstanceLock);
    // After one acquire and one release the count is 1 and the instance stays; the unit's shutdown
    // brings it to 0. The object is only detached under the lock and is freed after the lock is
    // left.
    if (--gUseCount <= 0) {
      freed = gInstance;
      gInstance = nullptr;
      gUseCount = 0;
    }
  }
  dll = nullptr;
  FreeObject(freed);
}

// ---- media -----------------------------------------------------------------------------------

TLvxMediaRecord* TFFMpegDll::OpenMedia(const AnsiString& name, TStream* stream) {
  // The lock also covers the analysis, since that may close the record again.
  TLock lock(gMediaLock);
  TLvxMediaRecord* media = Exports.OpenMediaFile(name.c_str(), stream, &StreamCallbacks());
  return media ? AnalyseMedia(media) : nullptr;
}

void TFFMpegDll::CloseMedia(TLvxMediaRecord* media) {
  if (!media) return;
  TLock lock(gMediaLock);
  // The data block hangs on the record, so it goes first, while the record still exists.
  // AudioBuffer is not touched here; CloseAudio frees it.
  delete VideoDataOf(media);
  media->VideoData = nullptr;
  Exports.CloseMediaFile(media);
}

AnsiString TFFMpegDll::FormatName(TLvxMediaRecord* media) {
  // The first call, without a buffer, asks for the length and the second fills the text. The
  // second result is clamped, so a negative or larger count cannot resize the string wrongly.
  const int32_t n = Exports.GetFormatName(media, nullptr, 0, 0);
  if (n < 1) return AnsiString();
  AnsiString name(size_t(n), '\0');
  const int32_t got = Exports.GetFormatName(media, name.data(), n, 0);
  name.resize(size_t(std::clamp(got, 0, n)));
  return name;
}

TLvxMediaRecord* TFFMpegDll::AnalyseMedia(TLvxMediaRecord* m) {
  if (m->VideoStream == -1 && m->AudioStream == -1) {
    // The export is called directly because no data block is attached yet.
    Exports.CloseMediaFile(m);
    return nullptr;
  }
  m->AudioBuffer = nullptr;
  // The block has to be attached before any seek or decode, because those methods use VideoDataOf
  // without a null check.
  auto* data = new TVideoDataEx;
  m->VideoData = data;
  data->ContainerKind = ContainerKindOf(FormatName(m));

  if (m->CodecCode != 2)
    data->RateUntrusted = (m->RateDen > 0 && double(m->RateNum) / m->RateDen > 100) || m->CodecCode == 16;

  // A rate that is trusted and not already one of the two 1001 rates is compared with the average
  // rate, divided by the ticks per frame. An average of 60000/1001 with 2 ticks is 29.97, so the
  // rate becomes 30000/1001.
  if (!data->RateUntrusted) {
    const bool known = m->RateDen > 0 && (Near(double(m->RateNum) / m->RateDen, kRate24) ||
                                          Near(double(m->RateNum) / m->RateDen, kRate30));
    if (!known) {
      bool set = false;
      if (m->AvgRateDen > 0) {
        double a = double(m->AvgRateNum) / m->AvgRateDen;
        if (m->TicksPerFrame > 0) a /= m->TicksPerFrame;
        if (Near(a, kRate24)) {
          m->RateNum = 24000, m->RateDen = 1001, set = true;
        } else if (Near(a, kRate30)) {
          m->RateNum = 30000, m->RateDen = 1001, set = true;
        }
      }
      const uint8_t k = data->ContainerKind;
      // The product is formed in 64 bits and compared with INT32_MAX before it is narrowed. For
      // these three containers an average of 50/1 with 2 ticks becomes the rate 50/2, which is 25.
      const int64_t den = m->TicksPerFrame > 0 ? int64_t(m->AvgRateDen) * m->TicksPerFrame : m->AvgRateDen;
      if (!set && (k == kContainerMpeg || k == kContainerFlv || k == kContainerMpegTs) && m->AvgRateDen != 0 &&
          !(double(m->AvgRateNum) / m->AvgRateDen > 130) && den <= INT32_MAX) {
        m->RateNum = m->AvgRateNum;
        m->RateDen = int32_t(den);
      }
    }
  }
  // The duration is in microseconds: 10000000 at 25/1 gives 250 frames. This has to follow the
  // corrections above, because it uses the corrected rate.
  if (m->RateDen > 0)
    m->MediaFrameCount = Nearest(double(m->MediaDuration) / m->RateDen * m->RateNum / 1000000.0);
  // FrameTimestamp and AudioTimestamp add this value without checking it, so a negative one would
  // shift their results.
  if (m->StartTime < 0) m->StartTime = 0;  // also the no-value marker
  if (m->PictureWidth == 1440 && m->PictureHeight == 1080 && m->SampleAspectNum == 0 && m->SampleAspectDen == 1) {
    m->SampleAspectNum = 64;
    m->SampleAspectDen = 36;
  }
  return m;
}

// ---- positions -------------------------------------------------------------------------------

int32_t TFFMpegDll::CurrentFrameIndex(TLvxMediaRecord* m) {
  // Turns the pts into microseconds, takes off the start time and multiplies by the rate. With a
  // time base of 1/90000, a start of 1000000 and 25 frames per second, pts 180000 is 2 s, less 1
  // s, so frame 25.
  const int64_t p = Exports.GetCurrentPts(m, m->VideoStream);
  if (p == LVX_NO_PTS || m->VideoTimeBaseDen <= 0 || m->RateDen <= 0) return -1;
  double t = double(p) / m->VideoTimeBaseDen * m->VideoTimeBaseNum * 1000000.0;
  if (m->StartTime != LVX_NO_PTS) t -= double(m->StartTime);
  return int32_t(Nearest(t / 1000000.0 * m->RateNum / m->RateDen));
}

// The reverse way, from frame to stream ticks: frame 50 at 25/1 is 2000000 microseconds, or 180000
// ticks of 1/90000 with no start time. RateNum and VideoTimeBaseNum are divisors; Seek refuses
// zeros before it calls this.
int64_t TFFMpegDll::FrameTimestamp(TLvxMediaRecord* m, int64_t frame) {
  double us = double(frame) * m->RateDen / m->RateNum * 1000000.0;
  if (VideoDataOf(m)->ContainerKind != kContainerMpegTs) us += double(m->StartTime);
  return Nearest(us / 1000000.0 / m->VideoTimeBaseNum * m->VideoTimeBaseDen);
}

// Takes microseconds, so callers multiply milliseconds by 1000 first. They also have to rule out a
// zero AudioTimeBaseNum.
int64_t TFFMpegDll::AudioTimestamp(TLvxMediaRecord* m, int64_t us) {
  double t = double(us);
  if (VideoDataOf(m)->ContainerKind != kContainerMpegTs) t += double(m->StartTime);
  return Nearest(t / 1000000.0 / m->AudioTimeBaseNum * m->AudioTimeBaseDen);
}

// The backward flag affects video only; the audio branch does not read it.
int32_t TFFMpegDll::Seek(TLvxMediaRecord* m, bool video, bool backward, int64_t value) {
  TVideoDataEx* data = VideoDataOf(m);
  if (video) {
    if (m->RateNum == 0 || m->VideoTimeBaseNum == 0) return -1;
    return Exports.SeekFile(m, m->VideoStream, FrameTimestamp(m, value), backward ? 9 : 4);
  }
  // The way to seek audio is decided once per media and kept. Matroska goes straight to the
  // search; elsewhere a trial seek to time 0 decides, and a negative result selects the search.
  // The trial moves the position, which does no harm because the real seek follows.
  if (data->AudioSeekMode == 0) {
    if (data->ContainerKind == kContainerMatroska) {
      data->AudioSeekMode = 1;
    } else {
      const int32_t r = m->AudioTimeBaseNum != 0 ? Exports.SeekFile(m, m->AudioStream, AudioTimestamp(m, 0), 8) : -1;
      data->AudioSeekMode = r < 0 ? 1 : 2;
    }
  }
  if (m->AudioTimeBaseNum == 0) return -1;
  if (data->AudioSeekMode == 2) return Exports.SeekFile(m, m->AudioStream, AudioTimestamp(m, value * 1000), 8);

  // Step back from the time until the first audio packet is not behind the target, then step
  // forward packet by packet up to it.
  const int64_t target = AudioTimestamp(m, value * 1000);
  // Seeks on stream -1 are given microseconds, while target is in audio ticks, so the two are kept
  // apart.
  double us = double(value) * 1000.0;
  if (data->ContainerKind != kContainerMpegTs) us += double(m->StartTime);
  int32_t result = -1;
  int64_t p = LVX_NO_PTS;
  for (int i = 0; i < kAudioSearchTries; ++i) {
    result = Exports.SeekFile(m, -1, Nearest(us), 0);
    p = Exports.GetCurrentPts(m, m->VideoStream);
    if (p == LVX_NO_PTS) return result;
    if (p <= target) break;
    // The step grows with the time: from 100 s it goes to 99 s, then 98.01 s.
    us *= 0.99;
  }
  // Being within one tick of the target is close enough. Each pass has to raise p, so the loop
  // ends even when the packets stop advancing.
  while (p < target - 1) {
    if (!Exports.AfterAudioSeek(m, 0)) break;  // the end
    const int64_t next = Exports.GetCurrentPts(m, m->VideoStream);
    if (next == LVX_NO_PTS || next <= p) break;  // no value, no progress
    p = next;
  }
  return result;
}

// SeekToFrame decodes through here, so HeldBuffer names the buffer last filled. A failed decode
// leaves it unchanged.
bool TFFMpegDll::Decode(TLvxMediaRecord* m, TLvxFrameBuffer* buffer, int32_t extra) {
  if (Exports.GetNextVideoFrame(m, buffer, extra) == 0) return false;
  VideoDataOf(m)->HeldBuffer = buffer;
  return true;
}

// Tries the cheap cases first: the picture already held, the next frame, a short run forward, and
// only then seeks. CurrentFrame carries the position from call to call. The result is the index
// reached, which can differ from f, so callers have to compare it.
int32_t TFFMpegDll::SeekToFrame(TLvxMediaRecord* m, int32_t f, bool exact, TLvxFrameBuffer* buffer, int32_t extra) {
  TVideoDataEx* data = VideoDataOf(m);
  if (exact) {
    // One seek and one decode, with no walk forward. CurrentFrame is set to f even when the index
    // returned, read from the pts, is another one.
    Seek(m, true, true, f);
    if (!Decode(m, buffer, extra)) return -1;
    m->CurrentFrame = f;
    return CurrentFrameIndex(m);
  }
  // The frame already decoded: its picture is still in the buffer it was decoded into; another
  // buffer gets it decoded anew below.
  if (f == m->CurrentFrame && f > 0 && buffer == data->HeldBuffer) return f;

  if (data->RateUntrusted) {
    // By timestamps: the picture held covers the indexes from the one asked up to its own.
    if (data->PtsTarget <= f && f < data->PtsFrame && buffer == data->HeldBuffer) return data->PtsFrame;
    if (f == data->PtsFrame && buffer == data->HeldBuffer) {
      if (!Decode(m, buffer, extra)) return -1;
      data->PtsTarget = f;
      data->PtsFrame = CurrentFrameIndex(m);
      return data->PtsFrame;
    }
    // Decodes until a picture lies beyond f. With pictures at 90, 100 and 104 and f 100 it stops
    // at 104, and requests for 100 to 103 are then answered from that picture. The position is
    // kept in PtsTarget and PtsFrame, not in CurrentFrame.
    Seek(m, true, true, f);
    data->PtsTarget = f;
    int32_t reached = -1;
    while (reached <= f && Decode(m, buffer, extra)) {
      const int32_t index = CurrentFrameIndex(m);
      if (index < 0 || index <= reached) break;  // no progress
      reached = index;
    }
    data->PtsFrame = reached;
    return reached;
  }

  // Only rewinds; the picture itself is decoded by one of the cases below, depending on
  // CurrentFrame.
  if (f == 0) {
    Exports.FlushVideo(m);
    Seek(m, true, true, 0);
  }

  if (data->ContainerKind == kContainerMpeg && f > 0 && data->FirstFrameIndex > f) {
    Seek(m, true, true, 0);
    Exports.FlushVideo(m);
    m->CurrentFrame = 0;
    for (int64_t i = 0; i < data->FirstFrameIndex - f; ++i)
      if (!Decode(m, buffer, extra)) return -1;
    return f;
  }

  const int64_t current = m->CurrentFrame;  // indexes come from the file: no int32 overflow
  // No seek is needed here. Frame 0 arrives this way only when CurrentFrame was -1, and the index
  // of that first picture is then kept.
  if (f == current + 1) {
    if (!Decode(m, buffer, extra)) return -1;
    m->CurrentFrame = f;
    const int32_t r = CurrentFrameIndex(m);
    if (f == 0) data->FirstFrameIndex = r;
    return r;
  }

  // From 100 to 115 this decodes 101 up to 115. If 110 fails, the result is 109; if the very first
  // decode fails, it is -1 and CurrentFrame stays.
  if (current < f && f < current + kDecodeAhead) {
    for (int64_t i = current + 1; i <= f; ++i) {
      if (!Decode(m, buffer, extra)) return i - 1 > current ? (m->CurrentFrame = int32_t(i - 1)) : -1;
      m->CurrentFrame = int32_t(i);
    }
    return f;
  }

  // Backward seeks, each from further back, until the first frame decoded is not past f.
  int64_t s = f;
  // For f 500 the seeks go to 500, 480, 460 and so on, at most 400 frames back and not below 0. A
  // failed decode gives -1, which also ends the loop.
  int32_t r = -1;
  int tries = 0;
  do {
    Seek(m, true, true, s);
    Exports.FlushVideo(m);
    r = Decode(m, buffer, extra) ? CurrentFrameIndex(m) : -1;
    s -= kSeekStep;
  } while (r > f && s >= 0 && ++tries < kSeekTries);

  if (r < 0 || std::abs(int64_t(r) - f) > kFarFrames) {
    // Far from f: a forward seek to f, then forward to f when it landed before.
    Seek(m, true, false, f);
    r = Decode(m, buffer, extra) ? CurrentFrameIndex(m) : -1;
    while (r >= 0 && r < f) {
      if (!Decode(m, buffer, extra)) break;
      const int32_t next = CurrentFrameIndex(m);
      if (next <= r) break;  // no progress
      r = next;
    }
    m->CurrentFrame = r;
    // No frame was reached, so no later request may be answered from this buffer.
    if (r < 0) data->HeldBuffer = nullptr;
    return r;
  }
  while (r < f && Decode(m, buffer, extra)) ++r;
  // The walk above counts one per decode from the index first read: from 488 to 500 it takes 12. A
  // failed decode leaves r at the last picture obtained.
  m->CurrentFrame = r;
  return r;
}

int32_t TFFMpegDll::ConvertFrame(TLvxMediaRecord* media, TLvxFrameBuffer* source, TLvxFrameBuffer* target,
                                 int32_t sourceFormat, int32_t targetFormat) {
  return Exports.ConvertFrame(media, source, target, sourceFormat, targetFormat);
}

// Two codec names answer by themselves, and AVI and Matroska report no interlacing without
// decoding. Other media have up to three pictures examined, which moves the read position.
bool TFFMpegDll::ProbeCodec(TLvxMediaRecord* m, int32_t& fieldOrder) {
  const AnsiString codec = m->CodecName ? m->CodecName : "";
  if (codec == "Orvane_ITFA") {
    fieldOrder = 1;
    return true;
  }
  if (codec == "Orvane_ITFB") {
    fieldOrder = 0;
    return true;
  }
  TVideoDataEx* data = VideoDataOf(m);
  if (data->ContainerKind == kContainerAvi || data->ContainerKind == kContainerMatroska) {
    fieldOrder = 0;
    return false;
  }
  TLvxFrameBuffer* buffer = Exports.AllocBuffer(m, m->NativePixelFormat);
  if (!buffer) {
    fieldOrder = 0;
    return false;
  }
  // The pictures below go into a private buffer and bypass Decode, so the remembered position and
  // buffer are reset. With -1, a later request for frame 0 counts as the next frame.
  m->CurrentFrame = -1;
  data->HeldBuffer = nullptr;
  Seek(m, true, true, 0);
  bool interlaced = false;
  for (int i = 0; i < 3 && !interlaced; ++i) {
    Exports.GetNextVideoFrame(m, buffer, 0);
    Exports.GetFrameInfo(buffer);
    if (i > 0) data->FirstFrameIndex = CurrentFrameIndex(m);
    fieldOrder = buffer->FieldOrder;
    interlaced = buffer->Interlaced != 0;
  }
  Exports.FreeBuffer(buffer);
  if (!interlaced) fieldOrder = 0;
  return interlaced;
}

// ---- audio -----------------------------------------------------------------------------------

void TFFMpegDll::GetAudioInfo(TLvxMediaRecord* media, int32_t index, TLvxAudioInfo& info) {
  // Cleared first, so that a value the wrapper leaves unset can be recognised and replaced by 16.
  info.BitsPerSample = 0;
  Exports.GetAudioInfo(media, index, &info);
  if (info.BitsPerSample == 0) info.BitsPerSample = 16;
}

int32_t TFFMpegDll::OpenAudio(TLvxMediaRecord* m, int32_t index) {
  TLock lock(gMediaLock);
  const int32_t r = Exports.OpenAudioStream(m, index);
  // Only a positive result counts as opened. The buffer is kept when a stream is opened again, and
  // if its allocation fails NextAudioFrame returns 0.
  if (r > 0) {
    SeekAudioMs(m, 0);  // the beginning; the seek adds the start time itself
    if (!m->AudioBuffer) m->AudioBuffer = std::calloc(1, LVX_AUDIO_BUFFER_BYTES);
  }
  return r;
}

void TFFMpegDll::CloseAudio(TLvxMediaRecord* m) {
  TLock lock(gMediaLock);
  Exports.CloseAudioStream(m);
  std::free(m->AudioBuffer);
  // Null makes NextAudioFrame return 0 after closing and a repeated free harmless.
  m->AudioBuffer = nullptr;
}

int32_t TFFMpegDll::NextAudioFrame(TLvxMediaRecord* m) {
  int32_t bytes = 0;
  if (!m->AudioBuffer) return 0;
  Exports.GetNextAudioFrame(m, static_cast<uint8_t*>(m->AudioBuffer), &bytes);
  // The count stays within the buffer, so callers can use it as a length. 0 stands for no buffer
  // as well as for no data or a negative count.
  return std::clamp(bytes, 0, LVX_AUDIO_BUFFER_BYTES);
}

int32_t TFFMpegDll::SeekAudioMs(TLvxMediaRecord* m, int64_t ms) {
  Exports.Flush(m);
  return Seek(m, false, true, ms);
}

namespace {

TUnitRegistration gFFMpegDllUnit(
    6110, "FFMpegDll",
    [] {
      gInstanceLock = new TSafeCriticalSection;
      gMediaLock = new TSafeCriticalSection;
    },
    [] {
      if (gInstance) {
        // A copy is passed because the call clears its argument, and gInstance has to stay while
        // others still hold uses. The locks are deleted afterwards, since the release enters one
        // of them.
        TFFMpegDll* own = gInstance;
        ReleaseFFMpegDll(own);  // the unit's own use
      }
      FreeAndClear(gMediaLock);
      FreeAndClear(gInstanceLock);
    });

}  // namespace

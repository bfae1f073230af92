// A scripted stand-in for the FFmpeg wrapper's exports: one media of Frames video frames at
// frame timestamps (the video time base is one frame unless Pts is given), keyframes every
// Keyframe frames, scripted failures and landings, audio packets at AudioPts; every call counted.
#pragma once

#include "ZoDir/Graphics/Video/FFMpegDll.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Plays a media file from memory for code that drives the wrapper through its export table. A test
// fills a TFakeMedia and points Next() at it; the record then handed out carries that object's
// address in Library, through which FakeOf finds script and counters again. Seeks move Position or
// AudioPosition, decodes and audio steps go on from there, and GetCurrentPts reads the LastPts
// they leave behind. The record is a member of the media, so the media must outlive its use.
struct TFakeSeek {
  int32_t Stream;
  int64_t Time;
  int32_t Flags;
};

struct TFakeMedia {
  TLvxMediaRecord Record{};
  std::string FormatName = "avi";
  int32_t Frames = 1000;
  int32_t Keyframe = 50;
  // When filled it needs an entry for each of Frames, in ascending order: PtsOf indexes it
  // unchecked and FrameAt stops at the first later time.
  std::vector<int64_t> Pts;  // per frame; empty: the frame's index
  // Negative turns the failures off.
  int32_t FailDecodeFrom = -1;  // decodes of this frame and later fail
  // Where a video seek lands (the frame decoded next); none: the keyframe rule.
  std::function<int32_t(int64_t time, int32_t flags)> Land;
  int32_t Position = 0;  // the next frame decoded
  int64_t LastPts = LVX_NO_PTS;
  std::vector<int> Interlaced;  // per decode of the probe
  // audio
  std::vector<int64_t> AudioPts;
  int32_t AudioPosition = 0;
  int32_t DirectSeekResult = 0;
  // AfterAudioSeek then reports success while LastPts stays put, so a caller waiting for the time
  // to advance gets no progress.
  bool AudioPtsStuck = false;

  // counters
  int Decodes = 0, FlushVideos = 0, Flushes = 0, AfterAudioSeeks = 0, Closes = 0;
  std::vector<TFakeSeek> Seeks;
  std::vector<int32_t> Decoded;  // frames decoded, in order

  TFakeMedia() {
    Record.CurrentFrame = -1;
    Record.RateNum = 25;
    Record.RateDen = 1;
    Record.VideoStream = 0;
    Record.AudioStream = 1;
    // In microseconds: 1000 frames at 25 per second are 40 s. A test that changes Frames has to
    // change this with it.
    Record.MediaDuration = 40000000;
    Record.CodecCode = 12;
    Record.PictureWidth = 320;
    Record.PictureHeight = 240;
    Record.SampleAspectDen = 1;
    Record.VideoTimeBaseNum = 1;
    Record.VideoTimeBaseDen = 25;
    Record.AvgRateNum = 25;
    Record.AvgRateDen = 1;
    Record.AudioTimeBaseNum = 1;
    Record.AudioTimeBaseDen = 1000;
    // The way back for FakeOf. A copied TFakeMedia would still lead to the object it was copied
    // from.
    Record.Library = this;
  }
  int64_t PtsOf(int32_t frame) const { return Pts.empty() ? frame : Pts[size_t(frame)]; }
  // The last frame whose time is not after the given one; times before the start give frame 0,
  // times past the end the last frame.
  int32_t FrameAt(int64_t time) const {
    int32_t f = 0;
    while (f + 1 < Frames && PtsOf(f + 1) <= time) ++f;
    return f;
  }
};

namespace fake_wrapper {

inline TFakeMedia* FakeOf(TLvxMediaRecord* m) { return static_cast<TFakeMedia*>(m->Library); }
// Returned by reference so that tests assign through it. They put it back to null after opening,
// and a further open then fails.
inline TFakeMedia*& Next() {
  static TFakeMedia* next = nullptr;
  return next;
}

inline TLvxMediaRecord* OpenMediaFile(const char*, void*, const TStreamCallbacks*) {
  return Next() ? &Next()->Record : nullptr;
}
inline void CloseMediaFile(TLvxMediaRecord* m) { ++FakeOf(m)->Closes; }
inline TLvxFrameBuffer* AllocBuffer(TLvxMediaRecord*, int32_t) { return new TLvxFrameBuffer{}; }
inline void FreeBuffer(TLvxFrameBuffer* b) { delete b; }
inline int32_t ConvertFrame(TLvxMediaRecord*, TLvxFrameBuffer* s, TLvxFrameBuffer* t, int32_t, int32_t) {
  t->Reserved = s->Reserved;
  return 1;
}
inline int32_t GetNextVideoFrame(TLvxMediaRecord* m, TLvxFrameBuffer* b, int32_t) {
  TFakeMedia* f = FakeOf(m);
  ++f->Decodes;
  // A failed decode is counted but leaves Position and LastPts alone, so the same frame can be
  // decoded once the script allows it.
  if (f->Position >= f->Frames || (f->FailDecodeFrom >= 0 && f->Position >= f->FailDecodeFrom)) return 0;
  b->Reserved = f->Position;  // the picture: its frame's index
  // Decodes was raised above, so the first call reads entry 0. Failed calls use up entries too,
  // and seeks do not rewind the list.
  const size_t probe = size_t(f->Decodes - 1);
  b->FrameInterlaced = probe < f->Interlaced.size() ? f->Interlaced[probe] : 0;
  b->FrameFieldOrder = b->FrameInterlaced;
  f->LastPts = f->PtsOf(f->Position);
  f->Decoded.push_back(f->Position++);
  return 1;
}
inline int32_t SeekFile(TLvxMediaRecord* m, int32_t stream, int64_t time, int32_t flags) {
  TFakeMedia* f = FakeOf(m);
  f->Seeks.push_back({stream, time, flags});
  // No time is known after a seek until a picture is decoded; the audio search below sets one
  // itself.
  f->LastPts = LVX_NO_PTS;
  if (stream == m->VideoStream && (flags == 9 || flags == 4)) {
    if (f->Land) {
      f->Position = f->Land(time, flags);
    } else {
      const int32_t frame = f->FrameAt(time);
      // Integer division finds the keyframe at or before the target: frame 120 with a spacing of
      // 50 gives 100.
      int32_t k = frame / f->Keyframe * f->Keyframe;
      // Flag 4 goes up to the next keyframe, 150 for frame 120, but not past the last one: of 1000
      // frames, 970 lands back on 950.
      if (flags == 4 && k < frame) k = std::min(k + f->Keyframe, (f->Frames - 1) / f->Keyframe * f->Keyframe);
      f->Position = k;
    }
    return 0;
  }
  if (flags == 8) return f->DirectSeekResult;
  if (stream == -1 && flags == 0) {  // time in us; the first audio packet not before it
    f->AudioPosition = 0;
    // AudioPts are milliseconds, hence the factor 1000. With packets at 0, 100 and 200 a target of
    // 150000 stops at the packet of 100.
    while (f->AudioPosition + 1 < int32_t(f->AudioPts.size()) && f->AudioPts[size_t(f->AudioPosition + 1)] * 1000 <= time)
      ++f->AudioPosition;
    if (!f->AudioPts.empty()) f->LastPts = f->AudioPts[size_t(f->AudioPosition)];
  }
  return 0;
}
inline int32_t GetFormatName(TLvxMediaRecord* m, char* buffer, int32_t size, int32_t) {
  const std::string& n = FakeOf(m)->FormatName;
  // Without a buffer the call only tells the length; with one it copies at most size bytes and
  // adds no terminating zero.
  if (!buffer) return int32_t(n.size());
  const int32_t c = std::min(int32_t(n.size()), size);
  std::memcpy(buffer, n.data(), size_t(c));
  return c;
}
inline void Flush(TLvxMediaRecord* m) { ++FakeOf(m)->Flushes; }
inline void FlushVideo(TLvxMediaRecord* m) { ++FakeOf(m)->FlushVideos; }
inline void GetFrameInfo(TLvxFrameBuffer* b) {
  b->Interlaced = b->FrameInterlaced;
  b->FieldOrder = b->FrameFieldOrder;
}
inline int32_t GetAudioInfo(TLvxMediaRecord*, int32_t, TLvxAudioInfo* info) {
  info->SampleRate = 44100;
  info->Channels = 2;
  return 1;
}
inline int32_t OpenAudioStream(TLvxMediaRecord*, int32_t) { return 1; }
inline void CloseAudioStream(TLvxMediaRecord*) {}
// The audio has no end, so a loop that reads until no bytes come would not finish here.
inline int32_t GetNextAudioFrame(TLvxMediaRecord*, uint8_t*, int32_t* bytes) {
  *bytes = 4096;
  return 1;
}
inline int32_t AfterAudioSeek(TLvxMediaRecord* m, int32_t) {
  TFakeMedia* f = FakeOf(m);
  ++f->AfterAudioSeeks;
  if (f->AudioPtsStuck) return 1;
  // At the last packet the step fails and LastPts keeps its time.
  if (f->AudioPosition + 1 >= int32_t(f->AudioPts.size())) return 0;
  f->LastPts = f->AudioPts[size_t(++f->AudioPosition)];
  return 1;
}
inline int64_t GetCurrentPts(TLvxMediaRecord* m, int32_t) { return FakeOf(m)->LastPts; }

inline TFFMpegExports Exports() {
  // Returned by value, so a test can replace single entries before it builds its TFFMpegDll.
  TFFMpegExports e{};
  e.OpenMediaFile = OpenMediaFile;
  e.CloseMediaFile = CloseMediaFile;
  e.AllocBuffer = AllocBuffer;
  e.AllocBufferWithData = AllocBuffer;
  e.FreeBuffer = FreeBuffer;
  e.ConvertFrame = ConvertFrame;
  e.GetNextVideoFrame = GetNextVideoFrame;
  e.SeekFile = SeekFile;
  e.GetFormatName = GetFormatName;
  e.Flush = Flush;
  e.FlushVideo = FlushVideo;
  e.GetFrameInfo = GetFrameInfo;
  e.GetAudioInfo = GetAudioInfo;
  e.OpenAudioStream = OpenAudioStream;
  e.CloseAudioStream = CloseAudioStream;
  e.GetNextAudioFrame = GetNextAudioFrame;
  e.AfterAudioSeek = AfterAudioSeek;
  e.GetCurrentPts = GetCurrentPts;
  return e;
}

}  // namespace fake_wrapper

// Decodes the frames of one video source ahead of time on a worker thread. The extractor owns a
// small pool of frame images; the drawing thread takes the image nearest to the wanted time,
// shows it and gives it back, while the worker decodes the next frame into the least useful one.
//   TRef<TLvxVideoExtractor> x = TLvxVideoExtractor::Create(source, true);
//   x->AddImage(a); x->AddImage(b);
//   x->Request(true, t); x->TakeNearestFrame(frame, 60, t); ... x->ReturnFrame(frame);
//   x->Stop();
#pragma once

#include "ZoDir/Graphics/Video/ovVideoSource.h"

#include <atomic>
#include <utility>
#include <vector>

// The frame index of an image whose content was lost.
inline constexpr int32_t kStaleFrame = -2147483647;

struct TVideoFrameRecord {
  TYUVImage* FrameImage = nullptr;  // one reference, or none
  int32_t WantedFrame = -2;         // the index it was last taken for
  int32_t FrameIndex = -2;          // the frame its image holds; -2 empty
};

class TLvxVideoExtractor : public TActiveMonitor {
  LVX_CLASS(TLvxVideoExtractor)
public:
  // Starts the worker at once. The returned reference is the caller's; the worker holds its own.
  static TRef<TLvxVideoExtractor> Create(TFrameSource* source, bool ownsSource);
  void Dispose() override;

  // Ends the worker's loop and releases every pooled image.
  void Stop();
  // Hands an image (and the caller's reference to it) to the pool as an empty entry.
  void AddImage(TYUVImage* image);
  // Puts a taken frame back into the pool and clears the record.
  void ReturnFrame(TVideoFrameRecord& record);
  std::pair<double, double> FrameTimeRange(int32_t index) const;
  int32_t FrameIndexOfTime(double ms) const;
  // Asks the worker for the frame of time ms unless the pool holds it; with wait, until the
  // worker has served the request or cannot serve it.
  void Request(bool wait, double ms);
  // Moves the pooled frame nearest to time ms into record (image none when the pool is empty)
  // and asks for the frame of the next display tick at displayRate. True when exact.
  bool TakeNearestFrame(TVideoFrameRecord& record, double displayRate, double ms);

  const TFrameSourceInfo& SourceInfo() const { return FSourceInfo; }
  int32_t RequestedFrame();
  int32_t PoolCount();
  bool Stopped() const { return FStopped.load(); }

  // The pool entry nearest to frame c (ties: the one at or below c, first in order), the one
  // farthest from frame r (ties: the one above r, first in order); -1 for an empty pool.
  static int32_t NearestEntry(const TVideoFrameRecord* pool, int32_t count, int32_t c);
  static int32_t FarthestEntry(const TVideoFrameRecord* pool, int32_t count, int32_t r);

private:
  TLvxVideoExtractor(TFrameSource* source, bool ownsSource);
  void Work();
  void Append(const TVideoFrameRecord& record);
  void RemoveAt(size_t index);
  bool Pooled(int32_t frame) const;
  void ReleasePool();

  TFrameSource* FVideoSource = nullptr;
  bool FOwnsVideoSource = false;
  TFrameSourceInfo FSourceInfo;
  std::vector<TVideoFrameRecord> FFramePool;
  int32_t FFramePoolCount = 0;
  int32_t FRequestedFrame = -2;
  bool FDecoding = false;
  std::atomic<bool> FStopped{false};
};

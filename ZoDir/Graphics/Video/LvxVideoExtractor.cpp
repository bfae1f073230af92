/*
 * Decodes video frames ahead of their display on a worker thread, using a pool of images that
 * callers supply. A caller takes the pooled image nearest to its time and thereby names the next
 * frame wanted; the worker overwrites the image farthest from that frame and puts it back. While
 * both run, the pool and the single pending request are changed inside Enter and Leave, but
 * decoding happens outside. An image taken out belongs to whoever took it until it is returned.
 */
#include "ZoDir/Graphics/Video/LvxVideoExtractor.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

int64_t DistanceOf(const TVideoFrameRecord& entry, int32_t f) {
  // A stale image counts as infinitely far, so it is the last choice for display and the first to
  // be overwritten.
  if (entry.FrameIndex == kStaleFrame) return std::numeric_limits<int64_t>::max();
  return std::llabs(int64_t(f) - entry.FrameIndex);
}

}  // namespace

TRef<TLvxVideoExtractor> TLvxVideoExtractor::Create(TFrameSource* source, bool ownsSource) {
  auto x = TRef<TLvxVideoExtractor>::Adopt(new TLvxVideoExtractor(source, ownsSource));
  x->AfterConstruction();
  // The worker gets a plain pointer, which adds no reference to keep the extractor alive. It
  // starts one priority step lower and Work takes that back after the first decode.
  if (x->Start(false, [p = x.Get()] { p->Work(); })) {
    TThread* worker = x->Worker();
    worker->SetPriority(worker->GetPriority() - 1);
  }
  return x;
}

TLvxVideoExtractor::TLvxVideoExtractor(TFrameSource* source, bool ownsSource) {
  LVX_ASSERT(source != nullptr, "TLvxVideoExtractor.Create: no source");
  FVideoSource = source;
  FOwnsVideoSource = ownsSource;
  FSourceInfo = source->Info();
  // Any negative value means that nothing is requested, and the worker waits.
  FRequestedFrame = -2;
}

void TLvxVideoExtractor::Dispose() {
  if (FOwnsVideoSource) FreeObject(FVideoSource);
  FVideoSource = nullptr;
  ReleasePool();
  FFramePool.clear();
  FFramePool.shrink_to_fit();
  TActiveMonitor::Dispose();
}

void TLvxVideoExtractor::ReleasePool() {
  for (TVideoFrameRecord& e : FFramePool)
    if (TYUVImage* image = std::exchange(e.FrameImage, nullptr)) image->_Release();
  for (TVideoFrameRecord& e : FFramePool) e = TVideoFrameRecord{};
  FFramePoolCount = 0;
}

void TLvxVideoExtractor::Stop() {
  Enter();
  // Set under the lock before the pool is emptied. An image being decoded at that moment is
  // outside the pool, and the worker releases it when it sees the flag.
  FStopped.store(true);
  if (TThread* worker = Worker()) worker->Terminate();
  ReleasePool();
  Leave();
}

// Expects the lock to be held and takes over the caller's reference without adding one. Capacity
// goes 4, 8, 16 and so on.
void TLvxVideoExtractor::Append(const TVideoFrameRecord& record) {
  if (FFramePoolCount >= int32_t(FFramePool.size())) {
    const size_t grown = FFramePool.empty() ? 4 : FFramePool.size() * 2;
    LVX_ASSERT(grown > FFramePool.size(), "TLvxVideoExtractor: pool growth");
    FFramePool.resize(grown);
  }
  FFramePool[size_t(FFramePoolCount++)] = record;
}

void TLvxVideoExtractor::RemoveAt(size_t k) {
  for (size_t i = k; i + 1 < size_t(FFramePoolCount); ++i) FFramePool[i] = FFramePool[i + 1];
  // The vacated slot is cleared because ReleasePool walks the whole vector, spare slots included,
  // and would otherwise release the last image twice.
  FFramePool[size_t(--FFramePoolCount)] = TVideoFrameRecord{};
}

bool TLvxVideoExtractor::Pooled(int32_t frame) const {
  for (int32_t k = 0; k < FFramePoolCount; ++k)
    if (FFramePool[size_t(k)].FrameIndex == frame) return true;
  return false;
}

void TLvxVideoExtractor::AddImage(TYUVImage* image) {
  TVideoFrameRecord record{image, -2, -2};
  ReturnFrame(record);
}

void TLvxVideoExtractor::ReturnFrame(TVideoFrameRecord& record) {
  if (!record.FrameImage) return;
  Enter();
  // Checked under the lock, so no image can enter the pool after Stop has emptied it. The caller's
  // record is cleared either way, as its reference is gone.
  if (FStopped.load()) {
    record.FrameImage->_Release();  // a stopped extractor keeps no images
  } else {
    Append(record);
  }
  Leave();
  record = TVideoFrameRecord{};
}

std::pair<double, double> TLvxVideoExtractor::FrameTimeRange(int32_t i) const {
  const double rate = FSourceInfo.FrameRate;
  if (!(rate > 0)) return {0, 0};
  // Half a frame to each side: frame 10 at 25 frames per second covers 380 to 420 ms.
  return {(i - 0.5) * 1000 / rate, (i + 0.5) * 1000 / rate};
}

int32_t TLvxVideoExtractor::FrameIndexOfTime(double ms) const {
  const double rate = FSourceInfo.FrameRate;
  if (!(rate > 0) || FSourceInfo.FrameCount <= 0) return 0;
  const double f = std::nearbyint(ms * rate * 0.001);  // the default rounding: ties to even
  if (!(f >= 0)) return 0;  // also not a number
  // Compared as doubles before the cast, since a huge time would not fit an int32.
  if (f >= double(FSourceInfo.FrameCount)) return FSourceInfo.FrameCount - 1;
  return int32_t(f);
}

// On equal distance the frame not after c wins: for c 10, index 8 is preferred to 12. The result
// is -1 for an empty pool.
int32_t TLvxVideoExtractor::NearestEntry(const TVideoFrameRecord* pool, int32_t count, int32_t c) {
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t d = DistanceOf(pool[k], c);
    if (best < 0 || d < bestDistance || (d == bestDistance && pool[k].FrameIndex <= c)) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

// Ties go the other way, to the later frame: for r 10, index 12 is given up before 8.
int32_t TLvxVideoExtractor::FarthestEntry(const TVideoFrameRecord* pool, int32_t count, int32_t r) {
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t d = DistanceOf(pool[k], r);
    if (best < 0 || d > bestDistance || (d == bestDistance && pool[k].FrameIndex > r)) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void TLvxVideoExtractor::Request(bool wait, double ms) {
  Enter();
  for (int32_t k = 0; k < FFramePoolCount; ++k) {
    TVideoFrameRecord& e = FFramePool[size_t(k)];
    // A failed decode loses its index here, so Pooled no longer finds it and the frame can be
    // requested again.
    if (e.FrameImage && e.FrameImage->Lost.load()) e.FrameIndex = kStaleFrame;
  }
  const int32_t f = FrameIndexOfTime(ms);
  // There is one pending request, and a new one replaces it.
  if (!Pooled(f)) FRequestedFrame = f;
  // The worker serves a request only while it runs and has an image to decode into.
  while (wait && Worker() && !FStopped.load() && !Finished() && FRequestedFrame == f && (FFramePoolCount > 0 || FDecoding))
    Yield();
  Leave();
}

bool TLvxVideoExtractor::TakeNearestFrame(TVideoFrameRecord& record, double displayRate, double ms) {
  // The previous image goes back first, so it can be chosen again. ReturnFrame clears the record.
  ReturnFrame(record);
  const int32_t c = FrameIndexOfTime(ms);
  Enter();
  const int32_t k = NearestEntry(FFramePool.data(), FFramePoolCount, c);
  if (k < 0) {
    Leave();
    record.FrameImage = nullptr;
    return false;
  }
  record = FFramePool[size_t(k)];
  const bool exact = DistanceOf(record, c) == 0;
  RemoveAt(size_t(k));
  record.WantedFrame = c;
  int32_t n = c + 1;
  if (displayRate > 0) {
    // Looks one display interval ahead: at 25 source and 12.5 display frames per second, 400 ms
    // gives c 10 and n 12. A faster display lands on c again and gets the next frame instead.
    n = FrameIndexOfTime(ms + 1000 / displayRate);
    if (n == c) n = c + 1;
  }
  // The frame after the last is never asked for: it cannot be decoded.
  if (FSourceInfo.FrameCount > 0 && n >= FSourceInfo.FrameCount) n = FSourceInfo.FrameCount - 1;
  // The image just taken is no longer in the pool, so its index is compared separately.
  if (n != record.FrameIndex && !Pooled(n)) FRequestedFrame = n;
  Leave();
  return exact;
}

int32_t TLvxVideoExtractor::RequestedFrame() {
  Enter();
  const int32_t r = FRequestedFrame;
  Leave();
  return r;
}

int32_t TLvxVideoExtractor::PoolCount() {
  Enter();
  const int32_t n = FFramePoolCount;
  Leave();
  return n;
}

void TLvxVideoExtractor::Work() {
  bool first = true;
  for (;;) {
    Enter();
    while (!FStopped.load() && (FRequestedFrame < 0 || FFramePoolCount == 0)) Yield();
    Sleep(0);
    const int32_t r = FRequestedFrame;
    if (FStopped.load()) {
      Leave();
      break;
    }
    // The frame may have come back through ReturnFrame since it was requested; decoding it again
    // would waste an image.
    if (Pooled(r)) {
      FRequestedFrame = -2;
      Leave();
      continue;
    }
      const int32_t k = FarthestEntry(FFramePool.data(), FFramePoolCount, r);
    LVX_ASSERT(k >= 0, "TLvxVideoExtractor: no image to decode into");
    TVideoFrameRecord entry = FFramePool[size_t(k)];
    // Taken out before the lock is left, so nobody else can pick or release the image while it is
    // being written.
    RemoveAt(size_t(k));
    FDecoding = true;
    Leave();

    // A failed decode marks the image, so that whoever takes it asks again.
    const bool ok = FVideoSource->GetFrame(r, entry.FrameImage);
    entry.FrameImage->Lost.store(!ok);
    if (first) {
      first = false;
      if (TThread* self = TThread::CurrentThread()) self->SetPriority(self->GetPriority() + 1);
    }

    Enter();
    FDecoding = false;
    if (FStopped.load()) {
      entry.FrameImage->_Release();
    } else {
      Append({entry.FrameImage, entry.WantedFrame, r});
    }
    // Cleared only if unchanged, so a request made during the decode is not lost.
    if (FRequestedFrame == r) FRequestedFrame = -2;
    Leave();
  }
  Finish();
}

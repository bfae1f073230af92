// Video frame sources: an object that decodes frame i of a video file into a frame image the
// drawer shows, the frame image itself, and the opening function with its factory hook.
//   TFrameSource* s = OpenVideoSource(stream, true, u"clip.avi");   // null when it cannot open
//   s->GetFrame(12, image);   FreeObject(s);
#pragma once

#include "ZoDir/ovMonitors.h"
#include "ZoDir/ovStream.h"

#include <cstdint>

class TSysBitmap;

// One plane of a locked frame image: its rows, top first.
struct TYUVPlane {
  uint8_t* Bits = nullptr;
  intptr_t Pitch = 0;
  uint8_t* Row(int32_t y) const { return Bits + intptr_t(y) * Pitch; }
};

enum : int32_t { kPlaneY = 0, kPlaneU = 1, kPlaneV = 2, kPlaneGrey = 3 };

// A video frame image: Y, U and V planes (the chroma planes of half size), or one 16-bit grey
// plane when its maker sets GreyForm.
class TYUVImage : public TMonitor {
  LVX_CLASS(TYUVImage)
public:
  TYUVImage(int32_t width, int32_t height) : FrameWidth(width), FrameHeight(height) {}
  // False when the plane cannot be locked now.
  virtual bool LockPlane(int32_t plane, TYUVPlane& record) = 0;
  virtual bool UnlockPlane(int32_t plane, const TYUVPlane& record) = 0;
  // The planes were written.
  virtual void Changed() = 0;

  bool GreyForm = false;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  // The content was lost (or never written) and must be written again. Read and written by the
  // device side and the frame extractor, each under the image's lock or the extractor's.
  std::atomic<bool> Lost{false};
};

enum : uint8_t { kAspectSquare = 0, kAspect4x3 = 1, kAspect16x9 = 2 };

// What a source tells of its video; copied as a whole by the frame extractor.
struct TFrameSourceInfo {
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  uint8_t DisplayAspect = kAspectSquare;
  bool Interlaced = false;
  bool SecondFieldFirst = false;  // with Interlaced: the second field shows first
  uint8_t Filler = 0;
  double FrameRate = 0;
  int32_t FrameCount = 0;
  int32_t Reserved = 0;
};
static_assert(sizeof(TFrameSourceInfo) == 32, "source information block");

class TFrameSource : public TCommonObject {
  LVX_CLASS(TFrameSource)
public:
  // Decodes frame index into the image; false on failure.
  virtual bool GetFrame(int32_t index, TYUVImage* image) = 0;
  // Decodes frame index into a 24-bit bitmap of the frame's size.
  virtual bool GetFrame24(int32_t index, TSysBitmap* bitmap) = 0;
  const TFrameSourceInfo& Info() const { return FInfo; }

protected:
  TFrameSourceInfo FInfo;
};

// (stream, owns the stream, file name) -> a source or null.
using TVideoSourceFactory = TFrameSource* (*)(TStream* stream, bool ownsStream, const WideString& fileName);
extern TVideoSourceFactory VideoSourceFactory;

// Null when no factory is installed or it cannot open the file. With ownsStream the stream
// belongs to the call from then on (freed with the source, or at once when there is none).
TFrameSource* OpenVideoSource(TStream* stream, bool ownsStream, const WideString& fileName);

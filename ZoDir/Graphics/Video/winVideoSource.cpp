/*
 * Serves single video frames out of a stream, either as YUV or grey images or as 24-bit bitmaps,
 * by way of the FFmpeg wrapper. The constructor opens the media, fills the source information and
 * allocates the decode buffers. Both frame calls go through Seek, which leaves the picture in
 * those buffers and notes its index in FLastFrame, so asking for the same frame again decodes
 * nothing. Buffers and index are shared without a lock, so calls must not overlap. Registering the
 * unit installs the factory that OpenVideoSource uses.
 */
#include "ZoDir/Graphics/Video/winVideoSource.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cstring>

// Looks at the numerator of the sample aspect ratio alone: 16 gives 4:3, 64 gives 16:9, and 0 or 1
// falls to square.
uint8_t DisplayAspectOf(int32_t n) {
  switch (n) {
    case 8: case 10: case 16: case 59: case 256:
      return kAspect4x3;
    case 32: case 40: case 64: case 118:
      return kAspect16x9;
    default:
      return kAspectSquare;
  }
}

namespace {

// A media the source can show: a video stream, a positive rate and frame count, a picture
// within the caps. Anything else would divide by zero or map every time to no frame.
bool IsUsableVideo(const TLvxMediaRecord* m) {
  return m->VideoStream >= 0 && m->RateNum > 0 && m->RateDen > 0 && m->MediaFrameCount > 0 &&
         m->PictureWidth > 0 && m->PictureHeight > 0 && m->PictureWidth <= kMaxVideoSide &&
         m->PictureHeight <= kMaxVideoSide;
}

}  // namespace

TWinVideoSource::TWinVideoSource(TStream* stream, const WideString& fileName, bool ownsStream, TFFMpegDll* dll) {
  LVX_ASSERT(stream != nullptr, "TWinVideoSource.Create: no stream");
  FFileName = fileName;
  FStream = stream;
  FOwnsStream = ownsStream;
  // A wrapper passed in is only borrowed. One acquired here sets FSharedDll, which makes Dispose
  // release it.
  if (dll) {
    FDll = dll;
  } else {
    try {
      FDll = AcquireFFMpegDll(u"");
      FSharedDll = true;
    } catch (...) {
      FDll = nullptr;  // no wrapper: no media
    }
  }
  if (FDll) FMedia = FDll->OpenMedia(Utf16ToUtf8(fileName), stream);
  if (FMedia && !IsUsableVideo(FMedia)) {
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
  }
  if (FMedia) {
    FInfo.FrameWidth = FMedia->PictureWidth;
    FInfo.FrameHeight = FMedia->PictureHeight;
    FInfo.FrameRate = double(FMedia->RateNum) / double(FMedia->RateDen);
    FInfo.FrameCount = int32_t(uint32_t(uint64_t(FMedia->MediaFrameCount)));
    FInfo.DisplayAspect = DisplayAspectOf(FMedia->SampleAspectNum);
    // Starts at 1 so that SecondFieldFirst is set only when the probe itself answers 0.
    int32_t fieldOrder = 1;
    FInfo.Interlaced = FDll->ProbeCodec(FMedia, fieldOrder);
    FInfo.SecondFieldFirst = fieldOrder == 0;
    // FNativeBuffer exists only for media in another native format; Seek then decodes into it and
    // converts to YUV. For YUV media it stays null and frames are decoded straight into
    // FYuvBuffer.
    if (FMedia->NativePixelFormat == LVX_PIXEL_YUV420P) {
      FYuvBuffer = FDll->Exports.AllocBuffer(FMedia, LVX_PIXEL_YUV420P);
    } else {
      FYuvBuffer = FDll->Exports.AllocBufferWithData(FMedia, LVX_PIXEL_YUV420P);
      FNativeBuffer = FDll->Exports.AllocBuffer(FMedia, FMedia->NativePixelFormat);
    }
  }
  // Squeezes brightness 0..255 into 16..235 and packs it as 5-6-5 grey. For 255, d is 235 and the
  // parts are 29, 58 and 29, giving 0xEF5D; for 0, d is 16 and the result is 0x1082.
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t d = int32_t(i * 219.0 / 255.0 + 16.0);
    FGreyTable[size_t(i)] = uint16_t((d * 32 / 256) << 11 | (d * 64 / 256) << 5 | (d * 32 / 256));
  }
  FLastFrame = -1;
}

void TWinVideoSource::Dispose() {
  // The order matters: the media reads through the stream and must close before the stream is
  // freed, and the buffers are freed by the wrapper, which therefore goes last.
  if (FDll && FMedia) FDll->CloseMedia(FMedia);
  FMedia = nullptr;
  if (FOwnsStream) FreeObject(FStream);
  FStream = nullptr;
  for (TLvxFrameBuffer** b : {&FYuvBuffer, &FNativeBuffer, &FRgbBuffer})
    if (*b) {
      FDll->Exports.FreeBuffer(*b);
      *b = nullptr;
    }
  if (FSharedDll) ReleaseFFMpegDll(FDll);
  FDll = nullptr;
  TFrameSource::Dispose();
}

bool TWinVideoSource::Seek(int32_t i) {
  int32_t reached;
  if (FNativeBuffer) {
    reached = FDll->SeekToFrame(FMedia, i, false, FNativeBuffer, 0);
    if (reached >= 0 && FNativeBuffer->Planes[0])
      FDll->ConvertFrame(FMedia, FNativeBuffer, FYuvBuffer, FMedia->NativePixelFormat, LVX_PIXEL_YUV420P);
  } else {
    reached = FDll->SeekToFrame(FMedia, i, false, FYuvBuffer, 0);
  }
  // After a failure the buffers may hold any picture: nothing is known to be held.
  FLastFrame = reached < 0 ? -1 : i;
  return reached >= 0;
}

bool TWinVideoSource::GetFrame(int32_t i, TYUVImage* image) {
  LVX_ASSERT(FDll != nullptr, "TWinVideoSource.GetFrame: no wrapper");
  LVX_ASSERT(FYuvBuffer != nullptr, "TWinVideoSource.GetFrame: no buffer");
  LVX_ASSERT(FMedia != nullptr, "TWinVideoSource.GetFrame: no media");
  // The buffer still holds the frame served last, so repeating its index skips the seek.
  if (i != FLastFrame && !Seek(i)) {
    GetLog()->Add(u"GetFrame Error");
    return false;
  }
  const uint8_t* ys = FYuvBuffer->Planes[0];
  const uint8_t* us = FYuvBuffer->Planes[1];
  const uint8_t* vs = FYuvBuffer->Planes[2];
  if (!ys || !us || !vs) {
    GetLog()->Add(u"YUV data not found");
    return false;
  }
  const intptr_t yl = FYuvBuffer->LineSizes[0], ul = FYuvBuffer->LineSizes[1], vl = FYuvBuffer->LineSizes[2];
  // The image is made at the source's size; a smaller one is written only as far as it reaches.
  const int32_t w = std::min(FInfo.FrameWidth, image->FrameWidth);
  const int32_t h = std::min(FInfo.FrameHeight, image->FrameHeight);
  if (!image->GreyForm) {
    TYUVPlane planes[3];
    for (int32_t p = 0; p < 3; ++p)
      if (!image->LockPlane(p, planes[p])) {
        // A failure at plane 2 unlocks planes 0 and 1, so no lock stays behind.
        for (int32_t q = 0; q < p; ++q) image->UnlockPlane(q, planes[q]);
        return false;
      }
    // Each step copies two Y rows and the one U and V row they share: with h = 4, y = 0 fills Y
    // rows 0 and 1 and chroma row 0, y = 2 fills Y rows 2 and 3 and chroma row 1.
    for (int32_t y = 0; y < h - 1; y += 2) {
      std::memcpy(planes[0].Row(y), ys, size_t(w));
      ys += yl;
      std::memcpy(planes[1].Row(y / 2), us, size_t(w / 2));
      std::memcpy(planes[2].Row(y / 2), vs, size_t(w / 2));
      us += ul;
      vs += vl;
      std::memcpy(planes[0].Row(y + 1), ys, size_t(w));
      ys += yl;
    }
    for (int32_t p = 0; p < 3; ++p) image->UnlockPlane(p, planes[p]);
  } else {
    TYUVPlane grey;
    if (!image->LockPlane(kPlaneGrey, grey)) return false;
    // Grey needs only the Y plane; the table turns each byte into a 16-bit pixel.
    for (int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(grey.Row(y));
      for (int32_t x = 0; x < w; ++x) row[x] = FGreyTable[ys[x]];
      ys += yl;
    }
    image->UnlockPlane(kPlaneGrey, grey);
  }
  // Told only after the planes are unlocked, and not at all when the frame failed.
  image->Changed();
  return true;
}

bool TWinVideoSource::GetFrame24(int32_t i, TSysBitmap* bitmap) {
  LVX_ASSERT(FDll != nullptr, "TWinVideoSource.GetFrame24: no wrapper");
  LVX_ASSERT(FYuvBuffer != nullptr, "TWinVideoSource.GetFrame24: no buffer");
  LVX_ASSERT(FMedia != nullptr, "TWinVideoSource.GetFrame24: no media");
  const bool nativeRgb = FNativeBuffer && FMedia->NativePixelFormat == LVX_PIXEL_RGB24;
  // Allocated at the first bitmap request and kept until Dispose, so a source that only fills
  // images does without it.
  if (!nativeRgb && !FRgbBuffer) FRgbBuffer = FDll->Exports.AllocBufferWithData(FMedia, LVX_PIXEL_RGB24);
  TLvxFrameBuffer* rgb = nativeRgb ? FNativeBuffer : FRgbBuffer;
  if (i != FLastFrame && !Seek(i)) {
    GetLog()->Add(u"GetFrame24 Error");
    return false;
  }
  // Converted on every call, even for the frame already held, because GetFrame and Seek do not
  // fill FRgbBuffer.
  if (!nativeRgb && rgb) {
    TLvxFrameBuffer* from = FNativeBuffer ? FNativeBuffer : FYuvBuffer;
    const int32_t format = FNativeBuffer ? FMedia->NativePixelFormat : LVX_PIXEL_YUV420P;
    FDll->ConvertFrame(FMedia, from, rgb, format, LVX_PIXEL_RGB24);
  }
  if (!rgb || !rgb->Planes[0]) {
    GetLog()->Add(u"RGB data not found");
    return false;
  }
  const uint8_t* s = rgb->Planes[0];
  const int32_t w = std::min(FInfo.FrameWidth, bitmap->Width);
  const int32_t h = std::min(FInfo.FrameHeight, bitmap->Height);
  for (int32_t y = 0; y < h; ++y) {
    TFColor* row = bitmap->Row24(y);
    // Swaps the byte order: the buffer holds red, green, blue, while the colour is built from
    // blue, green, red. Pixel 1 takes bytes 5, 4 and 3.
    for (int32_t x = 0; x < w; ++x) row[x] = TFColor{s[3 * x + 2], s[3 * x + 1], s[3 * x]};
    // Rows may be padded, so the step is the line size and not 3 * w.
    s += rgb->LineSizes[0];
  }
  return true;
}

TFrameSource* CreateWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName, TFFMpegDll* dll) {
  if (!stream) return nullptr;
  auto* source = new TWinVideoSource(stream, fileName, ownsStream, dll);
  if (!source->HasMedia()) {
    // The source already holds the stream, so freeing it also frees a stream it owns.
    FreeObject(source);
    return nullptr;
  }
  return source;
}

namespace {
// Once the unit is shut down the hook is null again and OpenVideoSource returns null.
TUnitRegistration gWinVideoSourceUnit(
    6112, "winVideoSource",
    [] {
      VideoSourceFactory = [](TStream* stream, bool owns, const WideString& name) -> TFrameSource* {
        return CreateWinVideoSource(stream, owns, name);
      };
    },
    [] { VideoSourceFactory = nullptr; });
}  // namespace

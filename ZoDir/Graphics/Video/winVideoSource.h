// The video source over the FFmpeg wrapper: opens the media on its stream, keeps the frame
// buffers (the decoder's own format, YUV 4:2:0 and, on first use, RGB) and copies decoded
// pictures into frame images or 24-bit bitmaps. Used by one thread at a time.
#pragma once

#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Graphics/Video/ovVideoSource.h"

#include <array>

// The largest picture side a source takes.
inline constexpr int32_t kMaxVideoSide = 8192;

class TWinVideoSource : public TFrameSource {
  LVX_CLASS(TWinVideoSource)
public:
  // Takes one use of the shared wrapper, or works over dll when given (which the caller keeps).
  // Without a wrapper or a media the source has no media (HasMedia false).
  TWinVideoSource(TStream* stream, const WideString& fileName, bool ownsStream, TFFMpegDll* dll = nullptr);
  void Dispose() override;

  bool GetFrame(int32_t index, TYUVImage* image) override;
  bool GetFrame24(int32_t index, TSysBitmap* bitmap) override;

  // A media that opened and carries a usable video stream.
  bool HasMedia() const { return FMedia != nullptr; }
  const std::array<uint16_t, 256>& GreyTable() const { return FGreyTable; }
  int32_t LastFrame() const { return FLastFrame; }

private:
  // Brings frame index into the native buffer (or the YUV buffer); false when the seek failed.
  bool Seek(int32_t index);

  bool FOwnsStream = false;
  TStream* FStream = nullptr;
  WideString FFileName;
  TLvxFrameBuffer* FYuvBuffer = nullptr;
  TLvxFrameBuffer* FNativeBuffer = nullptr;
  TLvxFrameBuffer* FRgbBuffer = nullptr;
  TFFMpegDll* FDll = nullptr;
  bool FSharedDll = false;
  TLvxMediaRecord* FMedia = nullptr;
  int32_t FLastFrame = -1;
  std::array<uint16_t, 256> FGreyTable{};
};

// The display aspect code of a sample-aspect numerator.
uint8_t DisplayAspectOf(int32_t sampleAspectNum);

// Null without a stream or when the media does not open as a video (an owned stream is freed
// then); dll as for TWinVideoSource.
TFrameSource* CreateWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName,
                                   TFFMpegDll* dll = nullptr);

// MPEG audio streams (MPEG-1, MPEG-2, MPEG-2.5, layers I to III): frame headers, ID3v2 and
// ID3v1 tags, Xing and VBRI headers, the media information, positioning at a time and the
// frame chain check of freshly read data. Header searches run through a read buffer.
#pragma once

#include "ZoDir/Music/MusicTypes.h"

struct TMpegHeader {
  uint8_t Version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  uint8_t Layer = 0;    // 3 Layer I, 2 Layer II, 1 Layer III
  bool Crc = false;
  uint8_t BitrateIndex = 0;
  uint8_t SampleRateIndex = 0;
  bool Padding = false;
  bool Private = false;
  uint8_t ChannelMode = 0;  // 3 single channel
  uint8_t ModeExtension = 0;
  bool Copyright = false;
  bool Original = false;
  uint8_t Emphasis = 0;
};

struct TVbrHeader {
  bool Found = false;
  char Tag[5] = {};  // "Xing" or "VBRI"
  uint32_t Frames = 0;
  uint32_t Bytes = 0;
};

bool IsMpegFrameHeader(const uint8_t* bytes);
TMpegHeader ParseMpegHeader(const uint8_t* bytes);
int32_t MpegBitrate(const TMpegHeader& h);  // kbit/s
int32_t MpegSampleRate(const TMpegHeader& h);
int32_t MpegPaddingBytes(const TMpegHeader& h);
int32_t MpegSamplesPerFrame(const TMpegHeader& h);
int32_t MpegFrameLength(const TMpegHeader& h);
int32_t XingOffset(const TMpegHeader& h);
// frame holds the first TMpegInfo::kFirstFrameBytes bytes from the header (zero behind a short
// stream).
TVbrHeader ReadVbrHeader(const uint8_t* frame, int32_t offset);
uint32_t Id3v2TagSize(const uint8_t* first10);

void CopyRaw(void* dst, const void* src, size_t n);
bool SameBytes(const void* a, const void* b, size_t n);
int32_t CompareTextNoCase(const WideString& a, const WideString& b);

class TByteWindow;

class TMpegInfo : public TCommonObject {
  LVX_CLASS(TMpegInfo)
public:
  static constexpr int32_t kFirstFrameBytes = 1729;

  // knownBitrate in bits per second, 0 when unknown.
  bool ReadInfo(TStream* stream, TMediaInfo& info, uint64_t knownBitrate);
  int32_t SeekToTime(TStream* stream, int32_t ms, const TMediaInfo& info);
  // data[0, end) was just read and the stream stands behind it; garbage between frames is cut
  // out and the block refilled; offset becomes how far the last frame runs past end.
  static void Resync(TStream* stream, uint8_t* data, int32_t& offset, int32_t end);

  const TMpegHeader& Header() const { return FHeader; }
  const TVbrHeader& Vbr() const { return FVbr; }

private:
  bool CheckNextFrame(TByteWindow& w, int64_t pos, const TMediaInfo& info);
  TMpegHeader FHeader;
  TVbrHeader FVbr;
  int64_t FSize = 0;
  int64_t FOffset = 0;
  int64_t FDuration = 0;
};

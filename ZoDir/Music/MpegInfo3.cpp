/*
 * Finds and decodes MPEG audio frame headers, and from them measures a stream, seeks in it and
 * cuts garbage out of freshly read data. ReadInfo and SeekToTime search through a block window
 * over the stream, while Resync works in the caller's buffer and relies on the stream's current
 * position. Bytes must pass the header check before they are parsed; the parsed fields then select
 * the bit rate and sample rate, which give the frame length and so the step to the next frame.
 */
#include "ZoDir/Music/MpegInfo3.h"

#include "ZoDir/Win32/oxStringUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// Reads a stream through StreamWrapper in blocks, so that searches look at memory and take the
// stream lock once a block.
class TByteWindow {
public:
  static constexpr size_t kBlock = 65536;
  explicit TByteWindow(TStream* stream) : FStream(stream), FData(kBlock) {}

  // n bytes (n <= kBlock) at pos, or null when fewer exist there.
  const uint8_t* At(int64_t pos, size_t n) {
    if (pos < 0) return nullptr;
    // The pointer reaches into the one shared block, so it holds only until a later call refills
    // that block.
    if (pos >= FBase && pos + int64_t(n) <= FBase + int64_t(FLength)) return FData.data() + (pos - FBase);
    // FEnd stays -1 until a short read shows where the stream ends; from then on, requests past
    // the end fail without another read.
    if (FEnd >= 0 && pos + int64_t(n) > FEnd) return nullptr;
    Fill(pos);
    return FLength >= n ? FData.data() : nullptr;
  }
  // Copies up to n bytes at pos; returns the bytes copied.
  size_t Copy(int64_t pos, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      const uint8_t* p = At(pos + int64_t(got), 1);
      if (!p) break;
      // Takes what the block still holds from this position. With 100 bytes left of 1729 wanted,
      // the first pass copies 100 and the next refills the block for the other 1629.
      const size_t avail = std::min(n - got, size_t(FBase + int64_t(FLength) - (pos + int64_t(got))));
      memcpy(out + got, p, avail);
      got += avail;
    }
    return got;
  }
  // The first frame header at or after pos (found), else the first position with fewer than
  // 4 bytes behind it.
  int64_t FindHeader(int64_t pos, bool& found) {
    found = false;
    for (;;) {
      const uint8_t* p = At(pos, 4);
      if (!p) return pos;
      // A block of 10 bytes gives an end of 7: the last candidate is byte 6, whose header covers
      // bytes 6 to 9.
      const uint8_t* end = FData.data() + FLength - 3;  // last place a header fits in the block
      for (const uint8_t* q = p; q < end; ++q) {
        q = static_cast<const uint8_t*>(memchr(q, 0xFF, size_t(end - q)));
        if (!q) break;
        if (IsMpegFrameHeader(q)) {
          found = true;
          return FBase + (q - FData.data());
        }
      }
      // The last three bytes are looked at again, because a header may straddle two blocks: after
      // a full block at 0 the search goes on at 65533. Behind a short last block, At returns null
      // for this position and the search ends.
      pos = FBase + int64_t(FLength) - 3;
    }
  }
  int Reads() const { return FReads; }

private:
  void Fill(int64_t pos) {
    StreamWrapper->Seek(FStream, 0, pos);
    const int64_t got = StreamWrapper->Read(FStream, FData.data(), int64_t(kBlock));
    ++FReads;
    FBase = pos;
    FLength = size_t(std::max<int64_t>(0, got));
    if (FLength < kBlock) FEnd = pos + int64_t(FLength);
  }
  TStream* FStream;
  std::vector<uint8_t> FData;
  int64_t FBase = 0;
  size_t FLength = 0;
  int64_t FEnd = -1;
  int FReads = 0;
};

namespace {

// In kbit/s, indexed by MPEG-1 or not, then 3 - Layer, then the bit rate index. The header check
// refuses indexes 0 and 15, so the zeros at both ends are not reached from a checked header.
const int16_t kBitrates[2][3][16] = {
    // MPEG-1: Layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// In Hz. The row is the raw version field, so the reserved version 1 has a row of zeros.
const int32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int32_t ClampMs(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

// Tests the 11 sync bits, then refuses the reserved version, layer, sample rate and emphasis
// values and the bit rate indexes 0 and 15. FF FB 90 00 passes: MPEG-1 Layer III, 128 kbit/s,
// 44100 Hz. Sound data can pass by chance too, which is why seeking also checks the following
// frame.
bool IsMpegFrameHeader(const uint8_t* b) {
  if (b[0] != 0xFF || b[1] < 0xE0) return false;
  if (((b[1] >> 3) & 3) == 1 || ((b[1] >> 1) & 3) == 0) return false;
  if (b[2] < 0x10 || b[2] > 0xEF) return false;
  if (((b[2] >> 2) & 3) == 3) return false;
  return (b[3] & 3) != 2;
}

TMpegHeader ParseMpegHeader(const uint8_t* b) {
  TMpegHeader h;
  h.Version = (b[1] >> 3) & 3;
  h.Layer = (b[1] >> 1) & 3;
  h.Crc = (b[1] & 1) == 0;
  h.BitrateIndex = b[2] >> 4;
  h.SampleRateIndex = (b[2] >> 2) & 3;
  h.Padding = (b[2] >> 1) & 1;
  h.Private = b[2] & 1;
  h.ChannelMode = b[3] >> 6;
  h.ModeExtension = (b[3] >> 4) & 3;
  h.Copyright = (b[3] >> 3) & 1;
  h.Original = (b[3] >> 2) & 1;
  h.Emphasis = b[3] & 3;
  return h;
}

int32_t MpegBitrate(const TMpegHeader& h) {
  if (h.Layer == 0 || h.Version == 1) return 0;
  return kBitrates[h.Version == 3 ? 0 : 1][3 - h.Layer][h.BitrateIndex & 15];
}

int32_t MpegSampleRate(const TMpegHeader& h) {
  return h.SampleRateIndex < 3 ? kRates[h.Version & 3][h.SampleRateIndex] : 0;
}

int32_t MpegPaddingBytes(const TMpegHeader& h) { return h.Padding ? (h.Layer == 3 ? 4 : 1) : 0; }

int32_t MpegSamplesPerFrame(const TMpegHeader& h) {
  if (h.Layer == 3) return 384;
  if (h.Layer == 2) return 1152;
  return h.Version == 3 ? 1152 : 576;
}

int32_t MpegFrameLength(const TMpegHeader& h) {
  const int64_t rate = MpegSampleRate(h);
  if (rate == 0) return 0;
  const int64_t bitrate = MpegBitrate(h);
  if (h.Layer == 3) return int32_t(4 * (12 * bitrate * 1000 / rate) + MpegPaddingBytes(h));
  return int32_t(MpegSamplesPerFrame(h) / 8 * bitrate * 1000 / rate + MpegPaddingBytes(h));
}

// The tag follows the 4 header bytes and the Layer III side information, which takes 32 or 17
// bytes in MPEG-1 (stereo or mono) and 17 or 9 in the other versions.
int32_t XingOffset(const TMpegHeader& h) {
  const bool mono = h.ChannelMode == 3;
  if (h.Version == 3) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

// Reads up to 18 bytes from the offset, which the caller's buffer must hold. Without a tag, Found
// stays false and both counts stay 0.
TVbrHeader ReadVbrHeader(const uint8_t* frame, int32_t offset) {
  TVbrHeader v;
  const uint8_t* p = frame + offset;
  if (memcmp(p, "Xing", 4) == 0) {
    v.Found = true;
    memcpy(v.Tag, "Xing", 4);
    v.Frames = BigEndian32(p + 8);
    v.Bytes = BigEndian32(p + 12);
  } else if (memcmp(p, "VBRI", 4) == 0) {
    v.Found = true;
    memcpy(v.Tag, "VBRI", 4);
    v.Bytes = BigEndian32(p + 10);
    v.Frames = BigEndian32(p + 14);
  }
  return v;
}

uint32_t Id3v2TagSize(const uint8_t* b) {
  if (memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
  if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
  // The size has 7 bits in each byte and leaves out the 10-byte tag header: size bytes 0, 0, 2, 1
  // mean 2 * 128 + 1 = 257, so 267 is returned.
  return 10 + (uint32_t(b[6]) << 21 | uint32_t(b[7]) << 14 | uint32_t(b[8]) << 7 | b[9]);
}

void CopyRaw(void* dst, const void* src, size_t n) {
  // memmove allows overlapping ranges, and the test keeps null pointers away from it when there is
  // nothing to copy.
  if (n) memmove(dst, src, n);
}
bool SameBytes(const void* a, const void* b, size_t n) { return n == 0 || memcmp(a, b, n) == 0; }
int32_t CompareTextNoCase(const WideString& a, const WideString& b) { return CompareText(a, b, true); }

// ---- media information ----------------------------------------------------------------------

bool TMpegInfo::ReadInfo(TStream* stream, TMediaInfo& info, uint64_t knownBitrate) {
  const int64_t streamSize = StreamWrapper->Size(stream);
  if (streamSize <= 0) return false;
  TByteWindow w(stream);
  uint8_t first10[10] = {};
  w.Copy(0, first10, sizeof first10);
  // The search starts behind the ID3v2 tag, whose contents could look like a frame header. Without
  // a tag the size is 0 and the search starts at the first byte.
  const int64_t tag = Id3v2TagSize(first10);
  bool found;
  const int64_t at = w.FindHeader(tag, found);
  // The position is stored in the 32-bit DataOffset, so a first frame beyond that range is
  // refused.
  if (!found || at > int64_t(UINT32_MAX)) return false;
  FOffset = at;
  FHeader = ParseMpegHeader(w.At(at, 4));
  // bytes behind a short stream read as zero, never as what an earlier read left there
  uint8_t frame[kFirstFrameBytes] = {};
  w.Copy(at, frame, sizeof frame);
  FVbr = ReadVbrHeader(frame, XingOffset(FHeader));

  int64_t size = streamSize - at;
  // A closing ID3v1 tag takes 128 bytes and is not sound. It is looked for only where it would not
  // begin before the first frame.
  if (streamSize - 128 >= at) {
    uint8_t id3v1[4] = {};
    if (w.Copy(streamSize - 128, id3v1, 4) == 4 && memcmp(id3v1, "TAG", 3) == 0) size -= 128;
  }
  FSize = size;

  // Neither this rate nor the bit rate can be 0 below, as the header check has refused the fields
  // that would give 0.
  const int32_t rate = MpegSampleRate(FHeader);
  const int32_t spf = MpegSamplesPerFrame(FHeader);
  // A frame count is preferred: 1000 frames of 1152 samples at 44100 Hz last 26122 ms. Otherwise
  // bytes * 8 / kbit/s gives ms, so 1000000 bytes at 128 kbit/s last 62500. A known bit rate below
  // 1000 would become a divisor of 0 and yields a duration of 0 instead.
  int64_t duration;
  if (FVbr.Found && FVbr.Frames > 0)
    duration = int64_t(std::nearbyint(double(FVbr.Frames) * spf / rate * 1000));
  else if (knownBitrate != 0)
    duration = knownBitrate < 1000 ? 0 : size * 8 / int64_t(knownBitrate / 1000);
  else
    duration = size * 8 / MpegBitrate(FHeader);
  FDuration = ClampMs(duration);

  info.DataOffset = uint32_t(at);
  info.DataSize = uint32_t(std::min<int64_t>(size, UINT32_MAX));
  info.Duration = int32_t(FDuration);
  const WORD channels = FHeader.ChannelMode == 3 ? 1 : 2;
  // Describes the decoded sound, 16-bit PCM, and not the stream: 44100 Hz stereo gives 176400
  // bytes a second in blocks of 4.
  info.WaveFormat = {WAVE_FORMAT_PCM, channels, DWORD(rate), DWORD(rate) * channels * 2, WORD(channels * 2), 16, 0};
  info.FormatCode = kFormatMpeg;
  info.IsVbr = FVbr.Found ? -1 : 0;
  info.FrameSize = uint32_t(MpegFrameLength(FHeader));

  if (FVbr.Found) {
    info.FrameDuration = FVbr.Frames == 0 ? 26.0 : double(FDuration) / FVbr.Frames;
  } else if (size == 0) {
    info.FrameDuration = 26.0;
  } else {
    // Padding makes frame lengths vary, so the largest of the first three is kept: 417, 418, 417
    // gives 418. CheckNextFrame relies on this when it accepts FrameSize or one byte less.
    int64_t p = at;
    int32_t largest = 0;
    for (int i = 0; i < 3; ++i) {
      p = w.FindHeader(p, found);
      if (!found) break;
      const int32_t length = MpegFrameLength(ParseMpegHeader(w.At(p, 4)));
      largest = std::max(largest, length);
      p += length;
    }
    info.FrameSize = uint32_t(std::max<int32_t>(largest, int32_t(info.FrameSize)));
    info.FrameDuration = double(FDuration) / double(size) * info.FrameSize;
  }
  return true;
}

// Guards against sound data that looks like a header: the length has to fit the stream's frame
// size, and another header has to stand where the frame ends. A frame with nothing behind it
// therefore fails.
bool TMpegInfo::CheckNextFrame(TByteWindow& w, int64_t pos, const TMediaInfo& info) {
  const uint8_t* h = w.At(pos, 4);
  if (!h || !IsMpegFrameHeader(h)) return false;
  const int64_t length = MpegFrameLength(ParseMpegHeader(h));
  if (length < int64_t(info.FrameSize) - 1 || length > int64_t(info.FrameSize)) return false;
  const uint8_t* next = w.At(pos + length, 4);
  return next && IsMpegFrameHeader(next);
}

// Returns the wanted time minus the time of the position reached, so a negative result means the
// stream stands later than asked.
int32_t TMpegInfo::SeekToTime(TStream* stream, int32_t ms, const TMediaInfo& info) {
  TByteWindow w(stream);
  const int64_t start = info.DataOffset;
  if (info.IsVbr) {
    if (ms < info.FrameDuration) {
      StreamWrapper->Seek(stream, 0, start);
      return 0;
    }
    double t = ms;
    int64_t p = start;
    bool found;
    // Walks frame by frame from the start. For 100 ms and frames of 26 ms, t goes 74, 48, 22, -4:
    // the stream stands behind the fourth frame and -4 is returned. If the frames run out first, t
    // stays positive.
    while (t > 0) {
      p = w.FindHeader(p, found);
      if (!found) break;
      p += MpegFrameLength(ParseMpegHeader(w.At(p, 4)));
      t -= info.FrameDuration;
    }
    StreamWrapper->Seek(stream, 0, p);
    return int32_t(std::nearbyint(t));
  }
  // Without a duration there is nothing to measure by: the start of the data.
  if (info.Duration <= 0 || info.FrameSize == 0) {
    StreamWrapper->Seek(stream, 0, start);
    return 0;
  }
  // Bytes are taken as proportional to time: 160000 bytes lasting 10000 ms put 2500 ms at 40000
  // bytes behind the start. A negative time lands on the start.
  const int64_t target = start + std::max<int64_t>(0, int64_t(std::nearbyint(double(info.DataSize) / info.Duration * ms)));
  int64_t p = target;
  bool found;
  for (;;) {
    p = w.FindHeader(p, found);
    // Without a fitting frame, p ends where the search ran out, near the end of the stream.
    if (!found || CheckNextFrame(w, p, info)) break;
    ++p;
  }
  StreamWrapper->Seek(stream, 0, p);
  // A frame found 209 bytes behind the target, with 418 bytes and 26 ms to a frame, gives -13.
  return -int32_t(std::nearbyint(double(p - target) / info.FrameSize * info.FrameDuration));
}

void TMpegInfo::Resync(TStream* stream, uint8_t* data, int32_t& offset, int32_t end) {
  // The offset carried over from the previous block skips the rest of the frame that ran past its
  // end.
  int32_t a = std::max(offset, 0);
  while (a < end - 4) {
    if (IsMpegFrameHeader(data + a)) {
      const int32_t d = MpegFrameLength(ParseMpegHeader(data + a));
      // A length below 4 or above the whole block is treated as garbage, not followed.
      if (d >= 4 && d <= end) {
        a += d;
        continue;
      }
    }
    // garbage at a: cut it out up to the next header and refill the block behind a
    int32_t i = a + 1;
    while (i < end - 4 && !IsMpegFrameHeader(data + i)) ++i;
    if (i > end - 4) i = end - 4;
    // Steps back to the source position of data[i] and reads on from there to a, which drops the
    // bytes from a to i. With end 4096, a 1000 and i 1200 it goes back 2896 and reads 3096, the
    // last 200 of them new. The stream again stands behind the block, as the next round needs.
    StreamWrapper->Seek(stream, 1, -int64_t(end - i));
    const int64_t want = end - a;
    const int64_t got = std::max<int64_t>(0, StreamWrapper->Read(stream, data + a, want));
    // The source has ended: the rest is zeroed and no frame is carried over.
    if (got < want) {
      memset(data + a + got, 0, size_t(want - got));
      offset = 0;
      return;
    }
  }
  offset = a - end;
  // The last frame starts within the final four bytes, so its header may continue in the stream.
  // It is read from there and the stream put back where it stood. A frame of 417 bytes starting 2
  // before the end leaves an offset of 415.
  if (offset >= -4 && offset <= -1) {
    uint8_t h[4] = {};
    StreamWrapper->Seek(stream, 1, offset);
    const int64_t got = StreamWrapper->Read(stream, h, 4);
    StreamWrapper->Seek(stream, 1, -offset - std::max<int64_t>(0, got));
    if (got == 4 && IsMpegFrameHeader(h)) offset += MpegFrameLength(ParseMpegHeader(h));
  }
  if (offset < 0) offset = 0;
}

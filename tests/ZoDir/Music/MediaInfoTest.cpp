/*
 * Checks how media information is read from MPEG audio and RIFF/WAVE data, and how a time is
 * turned into a stream position. The helpers build headers, tags and chunks byte by byte; Extract
 * then wraps the bytes in a test source and passes them to ExtractMediaInfo with a file extension.
 * The expected offsets, sizes and durations follow from the bytes put in, except in the LAME test,
 * where mpg123 supplies the reference length. Several tests reuse one TMediaInfo, so a later call
 * must overwrite or clear what an earlier one left.
 */
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MpegInfo3.h"

#include "tests/fixtures/Mp3Encode.h"
#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes, 418 padded.
Bytes Frame128(bool padded = false, bool mono = false) {
  // 144 * 128000 / 44100 is 417.96, cut to 417, and padding adds one byte. The filler 0x55
  // contains no 0xFF, so no false frame start can be found inside a frame.
  Bytes f(padded ? 418 : 417, 0x55);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = uint8_t(0x90 | (padded ? 2 : 0));
  // The channel mode bits. Mono has less side information, which moves the place of a Xing tag
  // from 36 to 21.
  f[3] = mono ? 0xC0 : 0x00;
  return f;
}

void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// Builds a tag of `total` bytes including its 10-byte header, so `total` must be at least 10. The
// size field leaves out the header and holds 7 bits per byte: for 4106 it states 4096, stored as
// 0, 0, 32, 0.
Bytes Id3v2(uint32_t total) {
  const uint32_t n = total - 10;
  Bytes t(total, 0);
  memcpy(t.data(), "ID3", 3);
  t[3] = 4;
  t[6] = uint8_t(n >> 21 & 0x7F);
  t[7] = uint8_t(n >> 14 & 0x7F);
  t[8] = uint8_t(n >> 7 & 0x7F);
  t[9] = uint8_t(n & 0x7F);
  return t;
}

bool Extract(const Bytes& b, const char16_t* ext, TMediaInfo& info) {
  TTestSource s(b);
  return ExtractMediaInfo(&s, ext, info);
}

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
// Appends a chunk whose header may state a size other than that of its body. UINT32_MAX stands for
// the real size and so cannot itself be stated. The pad byte after an odd body is not counted in
// the size.
void Chunk(Bytes& b, const char* id, const Bytes& body, uint32_t statedSize = UINT32_MAX) {
  b.insert(b.end(), id, id + 4);
  Put32(b, statedSize == UINT32_MAX ? uint32_t(body.size()) : statedSize);
  Append(b, body);
  if (body.size() & 1) b.push_back(0);
}
// `extra` counts the bytes behind the basic 16, including the two of the size field itself, so it
// must be 0 or at least 2. With 34 the chunk has 50 bytes and states 32 extension bytes.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
  Bytes f;
  const uint16_t align = uint16_t(channels * bits / 8);
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * align);
  Put16(f, align);
  Put16(f, bits);
  if (extra) {
    Put16(f, uint16_t(extra - 2));
    // Each byte holds its own index, so the extension runs from 2 to 33 and a copy shifted by one
    // byte would show.
    for (size_t i = 2; i < extra; ++i) f.push_back(uint8_t(i));
  }
  return f;
}
Bytes Riff(const Bytes& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // The RIFF size counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size itself.
  Put32(b, uint32_t(chunks.size() + 4));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  Append(b, chunks);
  return b;
}

}  // namespace

TEST(MpegHeader, LengthsAndTags) {
  TMpegHeader h = ParseMpegHeader(Frame128().data());
  EXPECT_EQ(MpegBitrate(h), 128);
  EXPECT_EQ(MpegSampleRate(h), 44100);
  EXPECT_EQ(MpegFrameLength(h), 417);
  EXPECT_EQ(MpegFrameLength(ParseMpegHeader(Frame128(true).data())), 418);
  // A Xing tag follows the 4-byte header and the side information: 32 bytes in MPEG-1 stereo, 17
  // in mono, and 9 in MPEG-2 mono, which gives 36, 21 and 13.
  EXPECT_EQ(XingOffset(h), 36);
  EXPECT_EQ(XingOffset(ParseMpegHeader(Frame128(false, true).data())), 21);
  const uint8_t layer1[4] = {0xFF, 0xFF, 0x42, 0x00};  // MPEG-1 Layer I 128 kbit/s, padded
  EXPECT_EQ(MpegFrameLength(ParseMpegHeader(layer1)), 4 * (12 * 128000 / 44100) + 4);
  const uint8_t mpeg2[4] = {0xFF, 0xF3, 0x80, 0xC0};  // MPEG-2 Layer III 64 kbit/s 22050 mono
  EXPECT_EQ(MpegSamplesPerFrame(ParseMpegHeader(mpeg2)), 576);
  EXPECT_EQ(XingOffset(ParseMpegHeader(mpeg2)), 13);
  struct Bad {
    uint8_t B[4];
  };
  // Each header spoils one field of FF FB 90 00: the sync bits, the version, the layer, bitrate
  // index 0, bitrate index 15, the sample rate, and the emphasis.
  for (const Bad& b : {Bad{{0xFF, 0xDB, 0x90, 0}}, Bad{{0xFF, 0xEB, 0x90, 0}}, Bad{{0xFF, 0xF9, 0x90, 0}},
                       Bad{{0xFF, 0xFB, 0x00, 0}}, Bad{{0xFF, 0xFB, 0xF0, 0}}, Bad{{0xFF, 0xFB, 0x9C, 0}},
                       Bad{{0xFF, 0xFB, 0x90, 2}}})
    EXPECT_FALSE(IsMpegFrameHeader(b.B));
  EXPECT_EQ(Id3v2TagSize(Id3v2(4106).data()), 4106u);
  Bytes t = Id3v2(4106);
  // The size bytes of a tag must have their top bit clear. With it set the tag is not accepted and
  // its size reads as 0.
  t[7] |= 0x80;
  EXPECT_EQ(Id3v2TagSize(t.data()), 0u);
}

TEST(MpegInfo, TagsAndJunkAroundTheFrames) {
  Bytes b = Id3v2(4106);
  b.insert(b.end(), 100, 0x11);
  // Every third frame is padded, so the frame lengths have to be taken from each header and not
  // from the first alone.
  for (int i = 0; i < 20; ++i) Append(b, Frame128(i % 3 == 1));
  Bytes tag(128, 0);
  memcpy(tag.data(), "TAG", 3);
  Append(b, tag);
  TMediaInfo info;
  ASSERT_TRUE(Extract(b, u".MP3", info));
  EXPECT_EQ(info.FormatCode, kFormatMpeg);
  EXPECT_EQ(info.DataOffset, 4206u);
  EXPECT_EQ(info.DataSize, b.size() - 4206 - 128);
  EXPECT_EQ(uint32_t(info.WaveFormat.nChannels), 2u);
  // The format describes the decoded 16-bit stereo sound, 44100 * 4 bytes a second, not the 16000
  // bytes a second of the MPEG data.
  EXPECT_EQ(uint32_t(info.WaveFormat.nAvgBytesPerSec), 176400u);
  EXPECT_EQ(info.IsVbr, 0);
  EXPECT_FALSE(Extract(b, u".wav", info));  // no RIFF and not an MPEG extension
  EXPECT_EQ(info.FormatCode, 0);
}

TEST(MpegInfo, ConstantBitrateMillionBytes) {
  // Only the second frame, at 417, is padded. The third therefore starts at 835 and the later ones
  // follow every 417 bytes, which the seek check below relies on.
  Bytes b;
  while (b.size() + 418 <= 1000000) Append(b, Frame128(b.size() == 417));
  b.resize(1000000, 0);
  TMediaInfo info;
  ASSERT_TRUE(Extract(b, u".mp3", info));
  // 1000000 bytes * 8 / 128 kbit/s = 62500 ms.
  EXPECT_EQ(info.Duration, 62500);
  EXPECT_EQ(info.FrameSize, 418u);
  // The time that 418 bytes take at the average rate: 0.0625 ms a byte gives 26.125 ms, which is
  // why the correction below stays above -27.
  EXPECT_DOUBLE_EQ(info.FrameDuration, 62500.0 / 1000000 * 418);

  // Seek: lands on a frame boundary, the rest returned as a negative correction
  TTestSource s(b);
  TMpegInfo m;
  const int32_t rest = m.SeekToTime(&s, 1000, info);
  const int64_t at = s.Pos;
  EXPECT_TRUE(IsMpegFrameHeader(&b[size_t(at)]));
  EXPECT_LE(rest, 0);
  EXPECT_GT(rest, -27);
  // The integer division drops any remainder, so the two sides are equal only if `at` is 835 plus
  // a multiple of 417.
  EXPECT_EQ(at, 417 + 418 + 417 * ((at - 835) / 417));  // a real frame start
}

TEST(MpegInfo, XingAndVbriHeaders) {
  const Bytes first = Frame128();
  for (bool vbri : {false, true}) {
    // The header claims 1000 frames although only five follow, so a duration taken from the data
    // size would be far off.
    Bytes b = VbrInfoFrame(first.data(), 1000, 400000, vbri);
    for (int i = 0; i < 5; ++i) Append(b, Frame128());
    TMediaInfo info;
    ASSERT_TRUE(Extract(b, u".mp3", info)) << vbri;
    // 1000 frames of 1152 samples at 44100 Hz last 26122.4 ms. The frame duration is the whole
    // milliseconds divided by the frame count, hence 26.122.
    EXPECT_EQ(info.Duration, 26122);
    EXPECT_DOUBLE_EQ(info.FrameDuration, 26.122);
    EXPECT_EQ(info.IsVbr, -1);
  }
  // With a stated count of 0 frames the header gives no duration, so it comes from the data size
  // at 128 kbit/s instead.
  Bytes zero = VbrInfoFrame(first.data(), 0, 0);
  for (int i = 0; i < 5; ++i) Append(zero, Frame128());
  TMediaInfo info;
  ASSERT_TRUE(Extract(zero, u".mp3", info));
  EXPECT_DOUBLE_EQ(info.FrameDuration, 26.0);
  EXPECT_EQ(info.Duration, int32_t(zero.size() * 8 / 128));

  // SeekToTime below one frame stays at the first frame
  Bytes b = VbrInfoFrame(first.data(), 6, 6 * 417);
  for (int i = 0; i < 5; ++i) Append(b, Frame128());
  ASSERT_TRUE(Extract(b, u".mp3", info));
  TTestSource s(b);
  TMpegInfo m;
  // An arbitrary position, to show that SeekToTime sets the position itself even when it goes to
  // the very first frame.
  s.Pos = 99;
  EXPECT_EQ(m.SeekToTime(&s, 10, info), 0);
  EXPECT_EQ(s.Pos, 0);
  // two frames and a bit: stands on the third frame start past the time
  const double fd = info.FrameDuration;
  const int32_t rest = m.SeekToTime(&s, int32_t(2 * fd + 5), info);
  EXPECT_EQ(s.Pos, 417 * 3);
  // The requested time minus the start of the frame reached: roughly 57 ms against three frames of
  // 26 ms, so about -21.
  EXPECT_EQ(rest, int32_t(std::nearbyint(int32_t(2 * fd + 5) - 3 * fd)));
}

TEST(MpegInfo, ShortFilesAndFramelessData) {
  // a first frame cut short: what lies behind it reads as zero, never as a Xing tag
  Bytes small = Frame128();
  // 30 bytes end before offset 36, where a Xing tag would stand in this frame.
  small.resize(30);
  TMediaInfo info;
  ASSERT_TRUE(Extract(small, u".mp3", info));
  EXPECT_EQ(info.IsVbr, 0);
  // a CBR file too short for a duration: SeekToTime stands at the data
  Bytes tiny = {0, 0, 0xFF, 0xFB, 0x90, 0x00, 0, 0};
  ASSERT_TRUE(Extract(tiny, u".mp3", info));
  // Six bytes of data at 128 kbit/s last less than half a millisecond, so the duration is 0 and
  // SeekToTime has no time scale to work with.
  EXPECT_EQ(info.Duration, 0);
  TTestSource s(tiny);
  TMpegInfo m;
  EXPECT_EQ(m.SeekToTime(&s, 5000, info), 0);
  EXPECT_EQ(s.Pos, 2);
  // 16 MB without a frame: refused, reading in large blocks
  TTestSource zeros(Bytes(16 << 20, 0));
  EXPECT_FALSE(ExtractMediaInfo(&zeros, u".mp3", info));
  // Fewer than 300 reads for 16 MiB means more than 55000 bytes a read on average.
  EXPECT_LT(zeros.Reads.size(), 300u);
  EXPECT_FALSE(Extract(Bytes(7, 0xFF), u".mp3", info));
}

TEST(MpegInfo, ResyncCutsGarbageBetweenFrames) {
  // frame, 7 bytes of garbage, frame, frame; the block holds the first 900 bytes
  Bytes src = Frame128();
  src.insert(src.end(), 7, 0x00);
  Append(src, Frame128());
  Append(src, Frame128());
  TTestSource s(src);
  Bytes block(900);
  // The source stands where it would after the block had been read from it, since Resync goes on
  // reading from there.
  s.Pos = 900;
  memcpy(block.data(), src.data(), 900);
  int32_t offset = 0;
  TMpegInfo::Resync(&s, block.data(), offset, 900);
  EXPECT_TRUE(IsMpegFrameHeader(&block[417]));
  // The 7 bytes of garbage are cut out, the rest moves forward, and 7 more bytes from the source
  // fill the end; that is why the position becomes 907.
  EXPECT_EQ(memcmp(&block[417], &src[424], 900 - 417), 0);
  EXPECT_EQ(s.Pos, 907);
  // Three frames end at 1251 once the garbage is gone, which is 351 bytes into whatever is read
  // after this block.
  EXPECT_EQ(offset, 417 * 3 - 900);  // the third frame runs on past the block
}

TEST(MpegInfo, LameStreamsMatchMpg123) {
  if (!avcodec_find_encoder_by_name("libmp3lame")) GTEST_SKIP() << "no libmp3lame encoder";
  struct Case {
    int Rate, Channels, Kbps;
  };
  for (const Case& c : {Case{44100, 2, 128}, Case{44100, 2, 0}, Case{22050, 1, 0}, Case{48000, 1, 64}}) {
    TEncodedMp3 e = EncodeMp3(7000, c.Rate, c.Channels, c.Kbps);
    ASSERT_GT(e.Frames, 100u);
    Bytes file = Id3v2(300);
    // A rate of 0 marks the variable bitrate cases. Only they get an information frame, and IsVbr
    // is expected to be set for them alone.
    if (c.Kbps == 0) Append(file, VbrInfoFrame(e.Bytes.data(), e.Frames, uint32_t(e.Bytes.size())));
    Append(file, e.Bytes);
    long rate = 0;
    const int64_t samples = Mpg123Samples(file, &rate);
    ASSERT_GT(samples, 0);
    TMediaInfo info;
    ASSERT_TRUE(Extract(file, u".mp3", info));
    const double ms = double(samples) / rate * 1000;
    // The tolerance is one frame: 1152 samples at 44100 Hz or 576 at 22050 Hz last 26.1 ms, 1152
    // at 48000 Hz last 24 ms.
    const double frameMs = (c.Rate >= 32000 ? 1152.0 : 576.0) / c.Rate * 1000;
    EXPECT_NEAR(info.Duration, ms, frameMs) << c.Rate << " " << c.Kbps;
    EXPECT_EQ(uint32_t(info.WaveFormat.nSamplesPerSec), DWORD(c.Rate));
    EXPECT_EQ(uint32_t(info.WaveFormat.nChannels), uint32_t(c.Channels));
    EXPECT_EQ(info.IsVbr != 0, c.Kbps == 0);
  }
}

TEST(RiffInfo, ChunkWalk) {
  Bytes data(1000, 7);
  Bytes list(3, 'x');  // odd: one pad byte follows
  Bytes chunks;
  Chunk(chunks, "fmt ", Fmt(1, 2, 44100, 16));
  Chunk(chunks, "LIST", list);
  Chunk(chunks, "data", data);
  Bytes wav = Riff(chunks);
  TMediaInfo info;
  ASSERT_TRUE(Extract(wav, u".wav", info));
  EXPECT_EQ(info.FormatCode, kFormatPcm);
  // The RIFF header, the fmt chunk of 8 + 16, the LIST chunk of 8 + 3 and its pad byte, then the
  // header of the data chunk: 56.
  EXPECT_EQ(info.DataOffset, 12u + 24 + 12 + 8);
  EXPECT_EQ(info.DataSize, 1000u);
  // 5.67 ms, rounded to the nearest and not cut.
  EXPECT_EQ(info.Duration, 6);  // 1000 / 176400 s
  EXPECT_EQ(uint32_t(info.WaveFormat.nBlockAlign), 4u);

  // a data size beyond the stream is cut to it
  Bytes cut;
  Chunk(cut, "fmt ", Fmt(1, 1, 8000, 8));
  Chunk(cut, "data", data, 5000);
  ASSERT_TRUE(Extract(Riff(cut), u".wav", info));
  EXPECT_EQ(info.DataSize, 1000u);

  // a chunk claiming nearly 4 GB ends the walk at the stream's end
  Bytes huge;
  Chunk(huge, "fmt ", Fmt(1, 1, 8000, 8));
  Chunk(huge, "junk", Bytes(8), 0xFFFFFFF8u);
  Chunk(huge, "data", data);
  // The stated size plus the 8-byte chunk header is exactly 2^32, which wraps to 0 in 32 bits. The
  // walk must neither stand still there nor reach the data chunk behind.
  EXPECT_FALSE(Extract(Riff(huge), u".wav", info));
}

TEST(RiffInfo, FormatsAVoiceCannotPlayAreRefused) {
  struct Case {
    Bytes Fmt;
    bool Ok;
    const char* What;
  };
  Bytes shortFmt = Fmt(1, 2, 44100, 16);
  // 14 bytes end just before the bits per sample.
  shortFmt.resize(14);
  Bytes zeroAlign = Fmt(1, 2, 44100, 16);
  zeroAlign[12] = zeroAlign[13] = 0;
  // The limits are tested one at a time: 40 Hz mono 8-bit gives 40 bytes a second, while 50 Hz
  // stereo 16-bit gives 200 and fails on its rate alone. The ADPCM rows have 16 + 34 = 50 and 16 +
  // 4 = 20 format bytes.
  const Case cases[] = {
      {Fmt(1, 2, 44100, 16), true, "16-bit stereo"},
      {Fmt(1, 1, 8000, 8), true, "8-bit mono"},
      {Fmt(1, 2, 44100, 24), false, "24-bit"},
      {Fmt(1, 2, 44100, 32), false, "32-bit"},
      {Fmt(1, 0, 44100, 16), false, "0 channels"},
      {Fmt(1, 6, 44100, 16), false, "6 channels"},
      {Fmt(1, 1, 40, 8), false, "under 100 bytes a second"},
      {Fmt(1, 2, 50, 16), false, "under 100 Hz"},
      {Fmt(1, 1, 200001, 8), false, "over 200000 Hz"},
      {zeroAlign, false, "block align 0"},
      {shortFmt, false, "fmt shorter than 16"},
      {Fmt(3, 2, 44100, 32), false, "float"},
      {Fmt(2, 2, 22050, 4, 34), true, "ADPCM"},
      {Fmt(2, 2, 22050, 4, 4), false, "ADPCM fmt shorter than 50"},
  };
  for (const Case& c : cases) {
    Bytes chunks;
    Chunk(chunks, "fmt ", c.Fmt);
    Chunk(chunks, "data", Bytes(400, 1));
    TMediaInfo info;
    EXPECT_EQ(Extract(Riff(chunks), u".wav", info), c.Ok) << c.What;
    if (!c.Ok) {
      EXPECT_EQ(info.FormatCode, 0) << c.What;
    }
  }
  // ADPCM: the 32 extra bytes behind the format
  Bytes chunks;
  Chunk(chunks, "fmt ", Fmt(2, 2, 22050, 4, 34));
  Chunk(chunks, "data", Bytes(400, 1));
  TMediaInfo info;
  ASSERT_TRUE(Extract(Riff(chunks), u".wav", info));
  EXPECT_EQ(info.FormatCode, kFormatAdpcm);
  EXPECT_EQ(uint32_t(info.WaveFormat.cbSize), 32u);
  EXPECT_EQ(info.FormatExtension[0], 2);
  EXPECT_EQ(info.FormatExtension[31], 33);
  // fmt not first: left to the external hook
  Bytes late;
  Chunk(late, "LIST", Bytes(4));
  Chunk(late, "fmt ", Fmt(1, 2, 44100, 16));
  Chunk(late, "data", Bytes(400, 1));
  EXPECT_FALSE(Extract(Riff(late), u".wav", info));
  // The hook is global, so the one found here is put back at the end; otherwise later tests would
  // get this one.
  TExternalMediaInfoHook previous = ExternalMediaInfoHook;
  ExternalMediaInfoHook = [](TStream*, const WideString& ext, TMediaInfo& i) {
    i.FormatCode = kFormatFFMpeg;
    return ext == u".wav";
  };
  EXPECT_TRUE(Extract(Riff(late), u".wav", info));
  EXPECT_EQ(info.FormatCode, kFormatFFMpeg);
  ExternalMediaInfoHook = previous;
}

TEST(RiffInfo, MpegInsideWave) {
  // Zero bits per sample make Fmt compute a block align and a byte rate of 0, so the byte rate is
  // written over by hand below.
  Bytes fmt = Fmt(0x55, 2, 44100, 0);
  // MPEG layer 3 format: the byte rate is the bit rate / 8
  fmt[8] = 0x80;
  fmt[9] = 0x3E;
  fmt[10] = fmt[11] = 0;  // 16000 bytes per second
  // 30 bytes is the full length of the MPEG Layer 3 wave format: 18 for the general part and 12 of
  // its own, left at zero here.
  fmt.resize(30, 0);
  Bytes frames;
  for (int i = 0; i < 10; ++i) Append(frames, Frame128());
  Bytes chunks;
  Chunk(chunks, "fmt ", fmt);
  Chunk(chunks, "data", frames);
  Bytes wav = Riff(chunks);
  TMediaInfo info;
  ASSERT_TRUE(Extract(wav, u".wav", info));
  EXPECT_EQ(info.FormatCode, kFormatMpeg);
  // The offset points at the first frame inside the data chunk, so the RIFF headers do not count
  // as MPEG data.
  EXPECT_EQ(info.DataOffset, uint32_t(wav.size() - frames.size()));
  // 4170 bytes * 8 / 128 = 260.6, cut to 260 ms.
  EXPECT_EQ(info.Duration, int32_t(frames.size() * 8 / 128));
}

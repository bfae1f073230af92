/*
 * Makes short sounds with an encoder, runs them through the MPEG and MS ADPCM converters and
 * compares the samples with a reference decoder's. TOpenSource owns the source bytes, gets the
 * media information, lets the factory make a converter and opens it; Drain then pulls samples with
 * Fill and Consume. A target format or a seek comes after opening and before the Drain it should
 * affect. Seek results are looked up in a continuous decode with AlignedAt, and AllZero checks
 * padding and damaged parts for silence. The factory's choice by format code is tested separately.
 */
#include "Platform/Acm/MsAcm.h"
#include "ZoDir/Music/AdpcmConverter.h"
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/mpg123.h"
#include "ZoDir/Music/winMpegConverter.h"
#include "ZoDir/Music/winWavConverters.h"

#include "tests/fixtures/AdpcmEncode.h"
#include "tests/fixtures/DebugCapture.h"
#include "tests/fixtures/Mp3Encode.h"
#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// A source in memory with its media information and the factory's converter for it, opened.
struct TOpenSource {
  // Without media information no converter is made: Converter stays null and Opened false, so
  // Found has to hold before Drain or Seek is used.
  explicit TOpenSource(std::vector<uint8_t> bytes, const char16_t* extension) : Stream(std::move(bytes)) {
    Found = ExtractMediaInfo(&Stream, extension, Info);
    if (Found) Open();
  }
  // Takes the information as given, so a test can change fields before the converter sees them.
  // Nothing is extracted, and Found keeps its default of true.
  TOpenSource(std::vector<uint8_t> bytes, const TMediaInfo& info) : Stream(std::move(bytes)), Info(info) { Open(); }
  void Open() {
    Converter.reset(WavConverterFactory(&Stream, u"test", Info));
    // The converter points into this object from here on, so a TOpenSource has to stay at its
    // address while the converter lives.
    Converter->Stream = &Stream;
    // The result is kept and not asserted, because the tests with unusable formats go on to call
    // Fill after it.
    Opened = Converter->Open(Info);
  }
  // Fill by Fill until the converter reports the end; the silence behind is left out when
  // the last Fill was all silence.
  std::vector<int16_t> Drain(uint32_t piece, size_t most = SIZE_MAX) {
    // piece counts bytes while most counts samples, and the limit is checked before each Fill, so
    // the result can run past it. Drain(4000, 44100) adds 2000 samples a time: after 22 pieces it
    // has 44000, so a 23rd is taken and 46000 come back.
    std::vector<int16_t> out;
    while (out.size() < most && Converter->Fill(piece)) {
      const auto* s = reinterpret_cast<const int16_t*>(Converter->Output->Start());
      out.insert(out.end(), s, s + piece / 2);
      Converter->Output->Consume(piece);
    }
    return out;
  }
  // Declared before Converter and so destroyed after it; the converter never outlives the stream
  // it points to.
  TTestSource Stream;
  TMediaInfo Info{};
  bool Found = true;
  bool Opened = false;
  TOwned<TWavConverter> Converter;
};

// The first index in [from, to] at which want's samples [skip, skip + n) stand in got from
// skip on, frame by frame; none when nowhere.
std::optional<int64_t> AlignedAt(const std::vector<int16_t>& whole, const std::vector<int16_t>& got, int channels,
                                 int64_t from, int64_t to, size_t skip, size_t n) {
  // f counts frames and the vectors count samples. With two channels, f = 100 and skip = 176,
  // whole[376] is compared with got[176], and the result is still 100, the place of got's first
  // frame.
  for (int64_t f = std::max<int64_t>(from, 0); f <= to; ++f) {
    const size_t at = size_t(f) * size_t(channels);
    // A later frame would need even more of whole, so the search can stop here.
    if (at + skip + n > whole.size() || skip + n > got.size()) break;
    if (memcmp(&whole[at + skip], &got[skip], n * 2) == 0) return f;
  }
  return std::nullopt;
}

// True for n = 0, which lets the padding checks pass when the sound ends exactly with the last
// piece.
bool AllZero(const int16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i]) return false;
  return true;
}

}  // namespace

TEST(WavConverterFactory, PicksTheConverterByFormatCode) {
  // TOpenSource makes its converters through this pointer, so the other tests depend on it holding
  // the function examined here.
  ASSERT_EQ(WavConverterFactory, &CreateWavConverter);
  struct TCase {
    uint8_t Code;
    const char* ClassName;  // none: no converter
  };
  const TCase cases[] = {{kFormatPcm, "TWavConverter"}, {kFormatAdpcm, "TAdpcmConverter"},
                         {kFormatMpeg, "TMpegConverter"}, {kFormatWma, nullptr},
                         {kFormatOgg, nullptr},         {kFormatApe, nullptr},
                         {kFormatAac, nullptr},         {kFormatFFMpeg, nullptr}};
  TTestSource s({});
  // Known formats without a converter give null quietly; the codes in the second loop are refused
  // with an exception instead.
  for (const TCase& c : cases) {
    TMediaInfo info{};
    info.FormatCode = c.Code;
    TOwned<TWavConverter> made(CreateWavConverter(&s, u"x", info));
    if (c.ClassName) {
      ASSERT_TRUE(made) << int(c.Code);
      EXPECT_STREQ(made->ClassName(), c.ClassName);
    } else {
      EXPECT_FALSE(made) << int(c.Code);
    }
  }
  EXPECT_EQ(TMpg123::UseCount(), 0);  // the last MPEG converter gave up the shared decoder
  for (uint8_t code : {uint8_t(0), uint8_t(kFormatComposite), uint8_t(10)}) {
    // A new capture for each code, so that the count of one line below covers this call alone.
    TDebugCapture debug;
    TMediaInfo info{};
    info.FormatCode = code;
    EXPECT_THROW(CreateWavConverter(&s, u"x", info), EAbort) << int(code);
    ASSERT_EQ(debug.Lines().size(), 1u);
    // The text is matched literally, 51 included, so the message has to keep that number even if
    // the throwing line moves.
    EXPECT_NE(debug.Lines()[0].find("ZoDir\\Music\\winWavConverters, line: 51"), std::string::npos) << debug.Lines()[0];
  }
}

// ---- MPEG ---------------------------------------------------------------------------------------

TEST(MpegConverter, BlockSizeIsSixFramesUpTo4096) {
  const TEncodedMp3 mp3 = EncodeMp3(500, 44100, 2, 128);
  ASSERT_FALSE(mp3.Bytes.empty()) << "no libmp3lame encoder";
  struct TCase {
    uint32_t FrameSize;
    bool Vbr;
    uint32_t BlockSize;
  };
  // Six frames of 418 bytes make 2508. Six of 1044 would be 6264 and are cut to 4096, and VBR
  // takes 4096 whatever the frame size.
  for (const TCase& c : {TCase{418, false, 2508}, TCase{1044, false, 4096}, TCase{418, true, 4096}}) {
    TTestSource s(mp3.Bytes);
    TMediaInfo info{};
    ASSERT_TRUE(ExtractMediaInfo(&s, u".mp3", info));
    // Overrides what was extracted, so the expected sizes don't depend on the frames the encoder
    // really wrote.
    info.FrameSize = c.FrameSize;
    info.IsVbr = c.Vbr ? -1 : 0;
    TOpenSource src(mp3.Bytes, info);
    EXPECT_EQ(src.Converter->BlockSize, c.BlockSize) << c.FrameSize << " " << c.Vbr;
  }
}

TEST(MpegConverter, DecodesAsLibmpg123Does) {
  struct TCase {
    int Rate, Channels, Kbps;
  };
  for (const TCase& c : {TCase{44100, 2, 128}, TCase{22050, 1, 48}, TCase{48000, 2, 0}}) {
    const TEncodedMp3 mp3 = EncodeMp3(3000, c.Rate, c.Channels, c.Kbps);
    ASSERT_FALSE(mp3.Bytes.empty()) << "no libmp3lame encoder";
    const std::vector<int16_t> want = Mpg123Decode(mp3.Bytes, c.Rate, c.Channels);
    // Guards the comparison below, which would pass trivially with an empty reference.
    ASSERT_GT(want.size(), size_t(c.Rate));
    TOpenSource src(mp3.Bytes, u".mp3");
    ASSERT_TRUE(src.Found && src.Opened);
    const std::vector<int16_t> got = src.Drain(3000);
    // Fill delivers whole pieces, so the output may be longer than the reference by the padding of
    // the last one.
    ASSERT_GE(got.size(), want.size()) << c.Rate;
    EXPECT_EQ(memcmp(got.data(), want.data(), want.size() * 2), 0) << c.Rate;
    EXPECT_TRUE(AllZero(got.data() + want.size(), got.size() - want.size()));  // then silence
    // Position is in milliseconds and counts decoded sound without the padding: 132300 frames at
    // 44100 Hz would be 3000.
    EXPECT_NEAR(src.Converter->Position, double(want.size() / size_t(c.Channels)) * 1000 / c.Rate, 1e-6);
  }
}

TEST(MpegConverter, SeekRestartsOnAFrameAndDropsTheWarmUp) {
  struct TCase {
    int Rate, Channels, Kbps;
    bool Xing;  // VBR behind a Xing frame, which counts as a frame of the stream
  };
  for (const TCase& c : {TCase{44100, 2, 128, false}, TCase{22050, 1, 48, false}, TCase{44100, 2, 0, true}}) {
    const TEncodedMp3 mp3 = EncodeMp3(8000, c.Rate, c.Channels, c.Kbps);
    ASSERT_FALSE(mp3.Bytes.empty()) << "no libmp3lame encoder";
    std::vector<uint8_t> bytes = mp3.Bytes;
    if (c.Xing) {
      // The information frame goes in front of the encoded frames; the check of IsVbr below shows
      // that the extractor recognised it.
      bytes = VbrInfoFrame(mp3.Bytes.data(), mp3.Frames, uint32_t(mp3.Bytes.size()));
      bytes.insert(bytes.end(), mp3.Bytes.begin(), mp3.Bytes.end());
    }
    TOpenSource continuous(bytes, u".mp3");
    ASSERT_EQ(continuous.Info.IsVbr != 0, c.Xing);
    const std::vector<int16_t> whole = continuous.Drain(4000);
    // Whole frames per millisecond, rounded down: 44 at 44100 Hz and 22 at 22050 Hz.
    const int64_t perMs = c.Rate / 1000;
    for (uint32_t ms : {50u, 5000u}) {
      TOpenSource src(bytes, u".mp3");
      // Leaves the decoder with state and buffered output from the start of the sound, which must
      // not show up after the seek.
      src.Drain(4000, 20000);  // play a while first
      src.Converter->Seek(ms);
      // Read before draining, since Fill moves it on.
      const double position = src.Converter->Position;
      EXPECT_NEAR(position, ms, 30) << ms;  // within a frame of the time asked
      const std::vector<int16_t> got = src.Drain(4000, size_t(c.Rate));
      const int64_t at = std::llround(position * c.Rate / 1000);
      // equal to the continuous decode within 1 ms of the position; the small VBR frames may
      // reach back further than the warm-up into the bit reservoir, which shows in the first
      // two milliseconds
      const size_t skip = c.Xing && ms > 100 ? size_t(2 * perMs * c.Channels) : 0;
      const auto found = AlignedAt(whole, got, c.Channels, at - perMs, at + perMs, skip, got.size() - skip);
      ASSERT_TRUE(found) << c.Rate << " " << ms << " " << c.Xing;
      if (ms == 50) {
        // Integer division: frame 2205 at 44100 Hz, and 1102 at 22050 Hz, where the exact value is
        // 1102.5.
        EXPECT_EQ(*found, 50 * c.Rate / 1000);  // restarted at 0: exact
      }
    }
  }
}

TEST(MpegConverter, SeekWithATargetFormatDropsWholeOutputFrames) {
  // 22050 Hz mono played at the mixing format: the warm-up is dropped as output frames, so a
  // seek lands where the continuous output has the same samples.
  const TEncodedMp3 mp3 = EncodeMp3(7000, 22050, 1, 48);
  ASSERT_FALSE(mp3.Bytes.empty()) << "no libmp3lame encoder";
  TOpenSource whole(mp3.Bytes, u".mp3");
  whole.Converter->SetTargetFormat(MixingFormat);
  const std::vector<int16_t> all = whole.Drain(4000);
  TOpenSource src(mp3.Bytes, u".mp3");
  src.Converter->SetTargetFormat(MixingFormat);
  src.Converter->Seek(5000);
  // 44.1 output frames per millisecond, not the 22.05 of the source, because the samples are
  // compared after conversion: 5000 ms is frame 220500.
  const int64_t at = std::llround(src.Converter->Position * 44.1);
  const std::vector<int16_t> got = src.Drain(4000, 44100);
  // the resampler's history differs in the first frames only
  EXPECT_TRUE(AlignedAt(all, got, 2, at - 44, at + 44, 16, got.size() - 16));
}

// ---- MS ADPCM -----------------------------------------------------------------------------------

namespace {

TEncodedAdpcm Encoded(int ms, int rate, int channels, int blockAlign) {
  return EncodeAdpcmMs(AdpcmTestSignal(ms, rate, channels), rate, channels, blockAlign);
}

}  // namespace

TEST(AdpcmConverter, DecodesBitExactLikeLibavcodec) {
  struct TCase {
    int Channels, Rate, BlockAlign;
  };
  const TCase cases[] = {{1, 11025, 4096}, {2, 22050, 4096}, {2, 44100, 4096}, {1, 44100, 4096}, {2, 32000, 1024}};
  for (const TCase& c : cases) {
    const TEncodedAdpcm a = Encoded(1500, c.Rate, c.Channels, c.BlockAlign);
    ASSERT_EQ(a.BlockAlign, c.BlockAlign);
    // Every block starts with its own predictor state, so the reference can decode the bare data
    // without the WAVE header around it.
    const std::vector<int16_t> want = DecodeAdpcmMsWithAvcodec(a, a.Data.data(), a.Data.size());
    ASSERT_FALSE(want.empty());
    TOpenSource src(AdpcmWaveFile(a, a.Data), u".wav");
    ASSERT_TRUE(src.Found && src.Opened);
    ASSERT_EQ(src.Info.FormatCode, kFormatAdpcm);
    const std::vector<int16_t> got = src.Drain(3000);
    ASSERT_GE(got.size(), want.size()) << c.Rate;
    EXPECT_EQ(memcmp(got.data(), want.data(), want.size() * 2), 0) << c.Channels << " " << c.Rate;
    EXPECT_TRUE(AllZero(got.data() + want.size(), got.size() - want.size()));
    EXPECT_NEAR(src.Converter->Position, double(want.size() / size_t(c.Channels)) * 1000 / c.Rate, 1e-6);
  }
}

TEST(AdpcmConverter, ShortLastBlockGivesTheFirstSamplesOfTheFullBlock) {
  for (int channels : {1, 2}) {
    const TEncodedAdpcm a = Encoded(1500, 22050, channels, 4096);
    ASSERT_GE(a.Data.size(), 4u * 4096);
    const std::vector<int16_t> full = DecodeAdpcmMsWithAvcodec(a, a.Data.data(), 4 * 4096);
    // A block header takes 7 bytes per channel; 501 bytes of codes follow, giving 508 bytes for
    // mono and 515 for stereo.
    const size_t shortBytes = size_t(7 * channels + 501);
    const std::vector<uint8_t> data(a.Data.begin(), a.Data.begin() + 3 * 4096 + long(shortBytes));
    TOpenSource src(AdpcmWaveFile(a, data), u".wav");
    const std::vector<int16_t> got = src.Drain(2000);
    // Each byte holds two 4-bit codes and the header itself carries two samples per channel, so
    // the short block gives 501 * 2 + 2 = 1004 frames in mono and 501 + 2 = 503 in stereo.
    const size_t want = size_t(3 * a.SamplesPerBlock + (501 * 2 / channels + 2)) * size_t(channels);
    ASSERT_GE(got.size(), want);
    EXPECT_EQ(memcmp(got.data(), full.data(), want * 2), 0) << channels;
    EXPECT_TRUE(AllZero(got.data() + want, got.size() - want));
  }
}

TEST(AdpcmConverter, DamagedBlocksAndFormatsGiveSilence) {
  const TEncodedAdpcm a = Encoded(1000, 22050, 2, 1024);
  const std::vector<int16_t> want = DecodeAdpcmMsWithAvcodec(a, a.Data.data(), a.Data.size());
  const size_t block = size_t(a.SamplesPerBlock) * 2;  // samples of one block
  {
    // a predictor index of 7 in block 2 (second channel), and of 3 in block 4 where the
    // format stores only 3 coefficient pairs
    TEncodedAdpcm fewer = a;
    // Bytes 2 and 3 of the extension hold the number of coefficient pairs, low byte first. With 3
    // pairs the valid indexes are 0 to 2, so the undamaged blocks must not use a higher one.
    fewer.Extension[2] = 3;
    for (const bool threeCoefficients : {false, true}) {
      std::vector<uint8_t> data = a.Data;
      // The header begins with one predictor byte per channel: offset 1 is the second channel's,
      // offset 0 the first's.
      data[2 * 1024 + 1] = 7;
      if (threeCoefficients) data[4 * 1024] = 3;
      TOpenSource src(AdpcmWaveFile(threeCoefficients ? fewer : a, data), u".wav");
      const std::vector<int16_t> got = src.Drain(4096);
      ASSERT_GE(got.size(), want.size());
      for (size_t b = 0; b * block < want.size(); ++b) {
        const bool silent = b == 2 || (b == 4 && threeCoefficients);
        // The last block may hold fewer samples than a full one.
        const size_t n = std::min(block, want.size() - b * block);
        if (silent) {
          EXPECT_TRUE(AllZero(&got[b * block], n)) << b;
        } else {
          EXPECT_EQ(memcmp(&got[b * block], &want[b * block], n * 2), 0) << b << " " << threeCoefficients;
        }
      }
    }
  }
  // formats no stream opens for: nothing but silence
  struct TCase {
    WORD Channels, BlockAlign;
  };
  // No channels, too many channels, and blocks one byte too small for their headers: 13 against 14
  // for stereo, 6 against 7 for mono.
  for (const TCase& c : {TCase{0, 1024}, TCase{3, 1024}, TCase{2, 13}, TCase{1, 6}}) {
    TOpenSource src(AdpcmWaveFile(a, a.Data), u".wav");
    TMediaInfo info = src.Info;
    info.WaveFormat.nChannels = c.Channels;
    info.WaveFormat.nBlockAlign = c.BlockAlign;
    TOpenSource bad(AdpcmWaveFile(a, a.Data), info);
    // Fill reports the end at once and still leaves the 4000 bytes asked for in Output, read below
    // as 2000 samples.
    EXPECT_FALSE(bad.Converter->Fill(4000)) << c.Channels << " " << c.BlockAlign;
    EXPECT_TRUE(AllZero(reinterpret_cast<const int16_t*>(bad.Converter->Output->Start()), 2000));
  }
}

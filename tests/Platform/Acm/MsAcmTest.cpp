/*
 * Checks ACM decoding of MS ADPCM to 16-bit PCM against blocks whose samples can be worked out by
 * hand. Adpcm and Pcm16 build the two format headers, MonoBlock the compressed data. The first
 * test opens streams with good and bad format pairs; the second takes one stream through its life:
 * open, size, prepare, convert, unprepare, close. It converts three times with one prepared
 * header, and each conversion starts again at the beginning of the source.
 */
#include "Platform/Acm/MsAcm.h"
#include "Platform/Acm/MsAdpcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

ADPCMWAVEFORMAT Adpcm(WORD channels, DWORD rate, WORD blockAlign) {
  ADPCMWAVEFORMAT f{};
  // The extra size of 32 is two WORDs plus seven coefficient pairs of 4 bytes. The samples per
  // block are not filled in, so the tests work them out from blockAlign.
  f.wfx = {WAVE_FORMAT_ADPCM, channels, rate, 0, blockAlign, 4, 32};
  f.wNumCoef = 7;
  // Weights are in 1/256 units: pair 0 is (256, 0), so it predicts the previous sample unchanged.
  const int16_t c1[7] = {256, 512, 0, 192, 240, 460, 392}, c2[7] = {0, -256, 0, 64, 0, -208, -232};
  for (int i = 0; i < 7; ++i) f.aCoef[i] = {c1[i], c2[i]};
  return f;
}
WAVEFORMATEX Pcm16(WORD channels, DWORD rate) {
  return {WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, WORD(channels * 2), 16, 0};
}

// A block for one channel: predictor 0, delta 16, samples 1000 then 2000, codes of 1.
std::vector<uint8_t> MonoBlock(size_t bytes) {
  std::vector<uint8_t> b(bytes, 0x11);
  // After the predictor byte come delta, sample 1 and sample 2, little-endian: 0x07D0 is 2000 and
  // 0x03E8 is 1000. The copy needs a block of at least 7 bytes.
  const uint8_t header[7] = {0, 16, 0, 0xD0, 0x07, 0xE8, 0x03};
  memcpy(b.data(), header, 7);
  return b;
}

}  // namespace

TEST(MsAcm, OpensOnlyMsAdpcmToPcm16OfTheSameLayout) {
  struct TCase {
    WORD Channels;
    WORD BlockAlign;
    WAVEFORMATEX Destination;
    WORD SourceTag;
    MMRESULT Result;
  };
  // A block must hold its headers, 7 bytes a channel: mono opens at 7 and fails at 6, stereo needs
  // 14 and fails at 13. The later rows spoil one property each: channel count, matching channels,
  // rate, sample size or source tag.
  const TCase cases[] = {
      {2, 1024, Pcm16(2, 22050), WAVE_FORMAT_ADPCM, MMSYSERR_NOERROR},
      {1, 7, Pcm16(1, 22050), WAVE_FORMAT_ADPCM, MMSYSERR_NOERROR},  // headers only
      {1, 6, Pcm16(1, 22050), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {2, 13, Pcm16(2, 22050), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {0, 1024, Pcm16(0, 22050), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {3, 1024, Pcm16(3, 22050), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {2, 1024, Pcm16(1, 22050), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {2, 1024, Pcm16(2, 44100), WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {2, 1024, {WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0}, WAVE_FORMAT_ADPCM, ACMERR_NOTPOSSIBLE},
      {2, 1024, Pcm16(2, 22050), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE},
  };
  for (const TCase& c : cases) {
    ADPCMWAVEFORMAT f = Adpcm(c.Channels, 22050, c.BlockAlign);
    f.wfx.wFormatTag = c.SourceTag;
    HACMSTREAM s = nullptr;
    EXPECT_EQ(acmStreamOpen(&s, nullptr, &f.wfx, &c.Destination, nullptr, 0, 0, 0), c.Result)
        << c.Channels << " " << c.BlockAlign;
    // A refused open must leave the handle null, or the close below would run on it.
    EXPECT_EQ(s != nullptr, c.Result == MMSYSERR_NOERROR);
    if (s) {
      EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
    }
  }
  const ADPCMWAVEFORMAT f = Adpcm(1, 22050, 256);
  const WAVEFORMATEX d = Pcm16(1, 22050);
  HACMSTREAM s = nullptr;
  EXPECT_EQ(acmStreamOpen(&s, nullptr, &f.wfx, &d, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC), MMSYSERR_INVALFLAG);
  // A query only asks whether the formats fit, so it takes no stream pointer and leaves nothing to
  // close.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &f.wfx, &d, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
}

TEST(MsAcm, ConvertsWholeBlocksAndAShortLastOneOnlyWithoutBlockAlign) {
  const ADPCMWAVEFORMAT f = Adpcm(1, 22050, 64);  // 116 samples a block
  const WAVEFORMATEX d = Pcm16(1, 22050);
  HACMSTREAM s = nullptr;
  ASSERT_EQ(acmStreamOpen(&s, nullptr, &f.wfx, &d, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD n = 0;
  EXPECT_EQ(acmStreamSize(s, 150, &n, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(n, 3u * 116 * 2);  // a partial block counts whole
  // The opposite direction rounds down: 471 bytes hold two blocks of 232, and two blocks of source
  // are 128 bytes.
  EXPECT_EQ(acmStreamSize(s, 116 * 2 * 2 + 7, &n, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(n, 128u);
  std::vector<uint8_t> src = MonoBlock(64);
  const std::vector<uint8_t> tail = MonoBlock(20);  // 28 samples
  src.insert(src.end(), tail.begin(), tail.end());
  // 400 samples are more than the 144 decoded; the -1 filling shows where writing stopped.
  std::vector<int16_t> dst(400, -1);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  // Take the pointer only after the tail is inserted, since growing the vector can move its data.
  h.pbSrc = src.data();
  h.cbSrcLength = DWORD(src.size());
  h.pbDst = reinterpret_cast<BYTE*>(dst.data());
  h.cbDstLength = DWORD(dst.size() * 2);
  EXPECT_EQ(acmStreamConvert(s, &h, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(s, &h, 0), MMSYSERR_NOERROR);
  // With block align the 20-byte tail stays unread, for a caller to pass again with more data.
  ASSERT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, 64u);
  EXPECT_EQ(h.cbDstLengthUsed, 116u * 2);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
  // sample 2 comes first; pair 0 predicts sample 1 again (2000), the code adds 1 x 16
  EXPECT_EQ(dst[0], 1000);
  EXPECT_EQ(dst[1], 2000);
  EXPECT_EQ(dst[2], 2016);
  ASSERT_EQ(acmStreamConvert(s, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, 84u);
  EXPECT_EQ(h.cbDstLengthUsed, (116u + 28) * 2);
  EXPECT_EQ(memcmp(&dst[116], &dst[0], 28 * 2), 0);  // the short block starts as the full one
  EXPECT_EQ(dst[144], -1);
  // the destination too small for a block: nothing converted
  h.cbDstLength = 116 * 2 - 2;
  // Room for 115 samples is not an error: the call succeeds, and only the used length of 0 tells
  // that nothing was done.
  ASSERT_EQ(acmStreamConvert(s, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
}

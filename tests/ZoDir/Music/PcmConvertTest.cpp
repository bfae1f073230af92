/*
 * Checks the path that sound data takes from a stream to a requested PCM format. TPcmResampler
 * converts one block at a time and keeps state between blocks, TLocalBuffer holds bytes between a
 * Tail that is written and a Start that is consumed, and TWavConverter reads the stream and leaves
 * finished bytes in its Output. Several tests convert the same sound whole and in pieces and
 * compare the results, since state lost at a block border would be heard as a click.
 */
#include "ZoDir/Music/LocalBuffer.h"
#include "ZoDir/Music/PcmResample.h"
#include "ZoDir/Music/WavConverter.h"

#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
  const WORD align = WORD(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  memcpy(b.data(), s.data(), b.size());
  return b;
}
std::vector<int16_t> Samples16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

std::vector<uint8_t> Convert(TPcmResampler& r, const WAVEFORMATEX& src, const WAVEFORMATEX& dst,
                             const std::vector<uint8_t>& in) {
  // Prepare must come first: it fixes the formats and the input length and returns the output
  // size, which Process then relies on. Passing the same resampler again continues the sound where
  // the last block ended.
  std::vector<uint8_t> out(r.Prepare(src, dst, uint32_t(in.size())));
  r.Process(in.data(), out.data());
  return out;
}

}  // namespace

TEST(PcmResampler, MonoToStereoRepeatsAndLagsOneFrame) {
  auto r = MakeOwned<TPcmResampler>();
  const auto out = Samples16(Convert(*r, Pcm(1, 44100, 16), Pcm(2, 44100, 16), Bytes16({100, -200, 300, 400})));
  // The first output frame is the silence a fresh resampler starts from, and the last input, 400,
  // is held back until another block arrives.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 100, 100, -200, -200, 300, 300}));
}

TEST(PcmResampler, DoublingTheRateInTwoHalvesEqualsWhole) {
  std::vector<int16_t> in;
  // The samples jump about between -15000 and 14850, so a lost or repeated frame at the border
  // changes the result.
  for (int i = 0; i < 200; ++i) in.push_back(int16_t((i * 37 % 200 - 100) * 150));
  const auto bytes = Bytes16(in);
  auto whole = MakeOwned<TPcmResampler>();
  const auto all = Convert(*whole, Pcm(2, 22050, 16), Pcm(2, 44100, 16), bytes);
  EXPECT_EQ(all.size(), bytes.size() * 2);  // two output frames per input frame
  auto halves = MakeOwned<TPcmResampler>();
  // The 200 samples are 400 bytes or 100 stereo frames, and the cut at byte 200 falls after frame
  // 50. A cut inside a frame would swap the channels.
  auto a = Convert(*halves, Pcm(2, 22050, 16), Pcm(2, 44100, 16), {bytes.begin(), bytes.begin() + 200});
  const auto b = Convert(*halves, Pcm(2, 22050, 16), Pcm(2, 44100, 16), {bytes.begin() + 200, bytes.end()});
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(a, all);
  // and an uneven ratio, in uneven pieces
  auto wholeOdd = MakeOwned<TPcmResampler>();
  const auto odd = Convert(*wholeOdd, Pcm(2, 44100, 16), Pcm(2, 48000, 16), bytes);
  auto pieces = MakeOwned<TPcmResampler>();
  std::vector<uint8_t> joined;
  // 52 bytes are 13 frames, so there are seven full pieces and a last one of 36 bytes, or 9
  // frames.
  for (size_t at = 0; at < bytes.size(); at += 52) {
    const auto p = Convert(*pieces, Pcm(2, 44100, 16), Pcm(2, 48000, 16),
                           {bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 52)});
    joined.insert(joined.end(), p.begin(), p.end());
  }
  // the carry is a float: pieces may differ from the whole by rounding, never by a seam
  ASSERT_EQ(joined.size(), odd.size());
  const auto j = Samples16(joined), o = Samples16(odd);
  for (size_t i = 0; i < j.size(); ++i) ASSERT_NEAR(j[i], o[i], 1) << i;
}

TEST(PcmResampler, WidthsAndSixChannels) {
  {
    auto r = MakeOwned<TPcmResampler>();
    const auto out = Samples16(Convert(*r, Pcm(1, 8000, 8), Pcm(1, 8000, 16), std::vector<uint8_t>(5, 128)));
    EXPECT_EQ(out, std::vector<int16_t>(5, 0));
  }
  // These two values tell division towards zero from an arithmetic shift: -1 / 256 is 0 and gives
  // 128, while -256 / 256 is -1 and gives 127. A shift would make both 127.
  for (int16_t v : {int16_t(-1), int16_t(-256)}) {
    auto r = MakeOwned<TPcmResampler>();
    const auto out = Convert(*r, Pcm(1, 8000, 16), Pcm(1, 8000, 8), Bytes16(std::vector<int16_t>(4, v)));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 128);  // the first frame of a fresh resampler
    EXPECT_EQ(out[3], v == -1 ? 128 : 127);
  }
  {
    auto r = MakeOwned<TPcmResampler>();
    const auto out = Samples16(Convert(*r, Pcm(6, 48000, 16), Pcm(2, 48000, 16), Bytes16(std::vector<int16_t>(6 * 4, 10000))));
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[2], 32767);  // 40000 on both sides, clamped
    EXPECT_EQ(out[7], 32767);
  }
  {
    // stereo to mono: the mean of both sides
    auto r = MakeOwned<TPcmResampler>();
    const auto out = Samples16(Convert(*r, Pcm(2, 8000, 16), Pcm(1, 8000, 16), Bytes16({100, 301, 100, 301})));
    // The mean of 100 and 301 is 200.5, stored as 200 behind the usual silent first frame.
    EXPECT_EQ(out, (std::vector<int16_t>{0, 200}));
  }
  // layouts it does not know convert to nothing
  auto r = MakeOwned<TPcmResampler>();
  EXPECT_EQ(r->Prepare(Pcm(3, 8000, 16), Pcm(2, 8000, 16), 600), 0u);
  EXPECT_EQ(r->Prepare(Pcm(2, 8000, 16), Pcm(2, 0, 16), 600), 0u);
  // nor do rates no sound card plays: a 1 Hz block would become 44100 times larger
  EXPECT_EQ(r->Prepare(Pcm(2, 1, 16), Pcm(2, 44100, 16), 4096), 0u);
  EXPECT_EQ(r->Prepare(Pcm(2, 999, 16), Pcm(2, 44100, 16), 4096), 0u);
  EXPECT_EQ(r->Prepare(Pcm(2, 8000, 16), Pcm(2, 768001, 16), 4096), 0u);
  // 1000 Hz is accepted. One frame becomes 44.1 frames, rounded up to 45, and 45 * 4 = 180 bytes.
  EXPECT_EQ(r->Prepare(Pcm(2, 1000, 16), Pcm(2, 44100, 16), 4), 180u);
}

TEST(LocalBuffer, GrowConsumeAppend) {
  auto a = MakeOwned<TLocalBuffer>();
  auto b = MakeOwned<TLocalBuffer>();
  a->Grow(8);
  memcpy(a->Tail(), "abcdefgh", 8);
  // Writing at Tail does not change Count, so the writer has to set it.
  a->Count = 8;
  a->Consume(3);
  EXPECT_EQ(memcmp(a->Start(), "defgh", 5), 0);
  a->Reserve(10);
  EXPECT_EQ(a->FreeSpace(), 10u);
  b->Grow(4);
  memcpy(b->Tail(), "1234", 4);
  b->Count = 4;
  EXPECT_TRUE(a->Append(b.get()));
  EXPECT_EQ(b->Count, 0u);
  EXPECT_EQ(memcmp(a->Start(), "defgh1234", 9), 0);
  EXPECT_FALSE(a->Append(b.get()));
  b->Count = 4;
  // At most 2 bytes are left free for the 4 in b. Append must throw here and not write past the
  // end.
  a->Count = a->Capacity - 2;
  EXPECT_THROW(a->Append(b.get()), EAbort);  // "Buffer overrun"
}

TEST(WavConverter, FillEndsWithSilence) {
  std::vector<uint8_t> file(44, 0);
  // The data runs from 1 to 250 and is never 0, so silence cannot be mistaken for it.
  for (int i = 0; i < 6000; ++i) file.push_back(uint8_t(i % 250 + 1));
  TTestSource s(file);
  TMediaInfo info{};
  info.DataOffset = 44;
  info.DataSize = 6000;
  info.WaveFormat = Pcm(2, 44100, 16);
  auto c = MakeOwned<TWavConverter>();
  c->Stream = &s;
  ASSERT_TRUE(c->Open(info));
  ASSERT_TRUE(c->Fill(4096));
  EXPECT_EQ(memcmp(c->Output->Start(), &file[44], 4096), 0);
  c->Output->Consume(4096);
  ASSERT_TRUE(c->Fill(4096));  // 1904 real bytes left, then silence
  EXPECT_EQ(memcmp(c->Output->Start(), &file[44 + 4096], 1904), 0);
  EXPECT_EQ(c->Output->Start()[1904], 0);
  EXPECT_EQ(c->Output->Start()[4095], 0);
  c->Output->Consume(4096);
  // With no data left Fill still puts 4096 bytes of silence in Output, and only the result says
  // that the sound is over.
  EXPECT_FALSE(c->Fill(4096));
  EXPECT_EQ(c->Output->Count, 4096u);
  // Position counts the 6000 data bytes and not the silence, about 34 ms.
  EXPECT_NEAR(c->Position, 6000.0 * 1000 / 176400, 1e-9);

  // 8-bit silence is 128
  info.WaveFormat = Pcm(1, 8000, 8);
  info.DataSize = 10;
  auto e = MakeOwned<TWavConverter>();
  e->Stream = &s;
  e->Open(info);
  ASSERT_TRUE(e->Fill(100));
  EXPECT_EQ(e->Output->Start()[99], 128);
}

TEST(WavConverter, SeekPositionsOnWholeFrames) {
  TTestSource s(std::vector<uint8_t>(400000, 1));
  TMediaInfo info{};
  info.DataOffset = 44;
  info.DataSize = 350000;
  info.WaveFormat = Pcm(2, 44100, 16);
  auto c = MakeOwned<TWavConverter>();
  c->Stream = &s;
  c->Open(info);
  c->Seek(1000);
  EXPECT_EQ(s.Pos, 44 + 176400);
  EXPECT_EQ(c->Position, 1000);
  c->Seek(3);  // 529.2 bytes: 529 rounded down to a frame
  EXPECT_EQ(s.Pos, 44 + 528);
  // no byte rate: the buffers are emptied, the stream stays
  TMediaInfo bad = info;
  // Without a byte rate a time cannot be turned into an offset, so Seek has to leave the stream at
  // 7.
  bad.WaveFormat.nAvgBytesPerSec = 0;
  auto d = MakeOwned<TWavConverter>();
  d->Stream = &s;
  s.Pos = 7;
  d->Open(bad);
  d->Seek(500);
  EXPECT_EQ(s.Pos, 7);
}

TEST(WavConverter, TargetFormatResamplesAcrossBlocksWithoutSeams) {
  // 22050 Hz mono 16-bit to the mixing format, in many fills
  std::vector<int16_t> pcm(22050);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((int(i) * 91 % 2000 - 1000) * 7);
  std::vector<uint8_t> file(44, 0);
  const auto bytes = Bytes16(pcm);
  file.insert(file.end(), bytes.begin(), bytes.end());
  TTestSource s(file);
  TMediaInfo info{};
  info.DataOffset = 44;
  info.DataSize = uint32_t(bytes.size());
  info.WaveFormat = Pcm(1, 22050, 16);
  auto c = MakeOwned<TWavConverter>();
  c->Stream = &s;
  c->Open(info);
  c->SetTargetFormat(MixingFormat);
  std::vector<uint8_t> got;
  while (c->Fill(1000)) {
    got.insert(got.end(), c->Output->Start(), c->Output->Start() + 1000);
    c->Output->Consume(1000);
  }
  auto r = MakeOwned<TPcmResampler>();
  const auto whole = Convert(*r, info.WaveFormat, MixingFormat, bytes);
  // Fill hands out whole blocks of 1000 bytes, and the last one is padded with silence. The 176400
  // converted bytes therefore take at least 177 fills, and only the part up to whole.size() is
  // compared.
  ASSERT_GE(got.size(), whole.size());
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(whole.size())), whole);
  // Position follows the source: 44100 bytes at 44100 bytes a second are 1000 ms, whatever the
  // target format.
  EXPECT_NEAR(c->Position, 1000.0, 0.1);
}

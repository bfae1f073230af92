/*
 * Mixes described items into 16-bit stereo and checks samples, item lists and stream counts
 * against numbers worked out by hand. Describe turns items into a composite name, TMixer opens a
 * converter on that name, and Render takes the mixed bytes out of its Output. The waves are built
 * in memory by TSources, whose callbacks point back to it, so it is declared before the mixer and
 * outlives it. Times are in milliseconds, envelope levels in thousandths. The last test takes the
 * same name through a player's channel.
 */
#include "ZoDir/Music/CompositeDecoder.h"
#include "ZoDir/Music/MusicClasses.h"
#include "ZoDir/Music/winWaveOutDevice.h"

#include "Platform/Sound/SoundManual.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <map>

namespace {

// Stereo 16-bit 44100 Hz WAVE files made of a sample rule, opened by name through the callbacks
// a player would hand the mixer; every open and close is counted.
struct TSources {
  std::map<WideString, std::vector<uint8_t>> Files;
  std::atomic<int32_t> Opens{0}, Closes{0}, Refused{0};  // counted on the fill thread too

  void AddWave(const WideString& name, int32_t frames, const std::function<int16_t(int32_t frame, int ch)>& sample) {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    // A frame is two channels of 16 bits, 4 bytes. The RIFF size leaves out its own 8 bytes of the
    // 44-byte header, hence 36 + data below.
    const uint32_t data = uint32_t(frames) * 4;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2), put(2, 2), put(44100, 4), put(176400, 4), put(4, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (int32_t f = 0; f < frames; ++f)
      for (int ch = 0; ch < 2; ++ch) put(uint16_t(sample(f, ch)), 2);
    Files[name] = std::move(b);
  }
  // The right channel is the negative of the left, so swapped channels show in the samples. 10 ms
  // are 441 frames; other steps of ms are rounded down.
  void AddLevel(const WideString& name, int32_t ms, int16_t level) {
    AddWave(name, ms * 441 / 10, [level](int32_t, int ch) { return int16_t(ch ? -level : level); });
  }

  bool InjectConverter = true;  // false: the program's converter factory

  // The callbacks capture this object, and InjectConverter is read here, so it has to be set
  // before a TMixer is built. A stream from Open is freed when it comes back through Close; equal
  // counts mean that none was left behind.
  TCompositeOpeners Openers() {
    TCompositeOpeners o;
    o.Open = [this](TCommonObject*, const WideString& name) -> TStream* {
      const auto it = Files.find(name);
      if (it == Files.end()) {
        ++Refused;
        return nullptr;
      }
      ++Opens;
      return new TTestSource(it->second);
    };
    o.Close = [this](TCommonObject*, TStream* s) {
      ++Closes;
      FreeObject(s);
    };
    if (InjectConverter)
      o.MakeConverter = [](TStream*, const WideString&, const TMediaInfo& info) -> TWavConverter* {
        return info.FormatCode == kFormatPcm ? new TWavConverter : nullptr;
      };
    return o;
  }
};

// One item of a description: file, time line, begin time, duration, extra envelope points.
struct TItem {
  const char* File;
  int32_t TimeLine, BeginTime, Duration;
  std::vector<TVolumeItem> Points = {};
};
WideString Describe(int32_t duration, const std::vector<TItem>& items, std::vector<std::vector<TVolumeItem>> master = {}) {
  TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& p = *pOwned;
  p.Duration = duration;
  for (const TItem& s : items) {
    TCompositeItem* i = p.AddItem(Utf8ToUtf16(s.File), s.TimeLine);
    i->BeginTime = s.BeginTime;
    i->Duration = s.Duration;
    if (!s.Points.empty()) {
      TVolumeParams* e = i->AddEnvelope();
      for (const TVolumeItem& v : s.Points) e->AddPoint(v.Time, v.Level);
    }
  }
  for (const auto& m : master) {
    TVolumeParams* e = p.AddMainEnvelope();
    for (const TVolumeItem& v : m) e->AddPoint(v.Time, v.Level);
  }
  return p.GetName();
}

struct TMixer {
  TSources& Sources;
  TOwned<TCompositeConverter> C;
  TMixer(TSources& s, const WideString& name) : Sources(s), C(new TCompositeConverter(s.Openers(), name)) {
    // The result is not looked at: CompositeMediaInfo returns false for a description without
    // items or Duration, and such descriptions are mixed here too.
    TMediaInfo info{};
    CompositeMediaInfo(name, info);
    C->Open(info);
  }
  // The samples of the next ms milliseconds (left, right, left, ...).
  std::vector<int16_t> Render(int32_t ms) {
    // 1100 ms become 194040 bytes, 97020 samples. The copy needs all n bytes in Output, so ms must
    // not reach past the rest of the Duration. Consume lets the next call go on where this one
    // ended.
    const uint32_t n = uint32_t(MsToMixBytes(ms));
    C->Fill(n);
    std::vector<int16_t> s(n / 2);
    memcpy(s.data(), C->Output->Start(), n);
    C->Output->Consume(n);
    return s;
  }
};

int16_t Left(const std::vector<int16_t>& s, int64_t frame) { return s[size_t(2 * frame)]; }

}  // namespace

TEST(CompositeConverter, ItemStartsInsideABlockWithItsFadeIn) {
  TSources src;
  src.AddLevel(u"a.wav", 3000, 10000);
  TMixer m(src, Describe(3000, {{"a.wav", 1000, 0, 2000}}));
  const auto s = m.Render(1100);
  // 1000 ms = frame 44100 = frame 1600 of the block at byte 170000 (frame 42500)
  for (int64_t f : {0, 42500, 44099}) EXPECT_EQ(Left(s, f), 0) << f;
  // the envelope runs 0, 4, 8, ... there: the automatic fade rises over 441 frames
  for (int64_t o : {0, 1, 100, 300, 420}) EXPECT_NEAR(Left(s, 44100 + o), 10000.0 * (o + 1) / 441, 1.0) << o;
  // The block ends at frame 45000, so offsets 899 and 900 are its last frame and the first of the
  // next; the level must not jump between them.
  for (int64_t o : {441, 899, 900, 1500}) EXPECT_EQ(Left(s, 44100 + o), 10000) << o;
  EXPECT_EQ(s[2 * 46000 + 1], -10000);
}

TEST(CompositeConverter, FadeOutAtTheItemEndThenFinished) {
  TSources src;
  src.AddLevel(u"a.wav", 5000, 8000);
  TMixer m(src, Describe(2000, {{"a.wav", 0, 0, 1000}}));
  const auto s = m.Render(2000);
  const int64_t end = 44100;  // frames of the item
  // The fade takes the last 441 frames, so end - 442 is the last one at full level and end - 221
  // lies halfway. One frame changes the level by about 18, and the tolerance allows roughly two
  // frames.
  EXPECT_EQ(Left(s, end - 442), 8000);
  EXPECT_NEAR(Left(s, end - 221), 4000, 40);
  EXPECT_NEAR(Left(s, end - 2), 0, 40);
  for (int64_t f : {end, end + 10, int64_t(80000)}) EXPECT_EQ(Left(s, f), 0) << f;
  EXPECT_EQ(m.C->Playing->Count(), 0);
  EXPECT_EQ(m.C->Finished->Count(), 1);
}

TEST(CompositeConverter, SumsAreClampedAndSaturated) {
  // Levels are thousandths, so this is a gain of 32768. One item at 30000 gives 983040000, which
  // fits 32 bits, but three give 2949120000; a sum that wrapped would miss the 16-bit limit
  // expected below.
  const int32_t huge = 32768000;  // the largest level AddVolumeParams gives
  struct Case {
    const char* What;
    int16_t Level;
    std::vector<TVolumeItem> Points;
    std::vector<std::vector<TVolumeItem>> Master;
    int16_t Expected;
  };
  const Case cases[] = {
      {"full items", 30000, {}, {}, 32767},
      {"full items, negative", -30000, {}, {}, -32768},
      {"item gain overflows 32 bits", 30000, {{0, huge}}, {}, 32767},
      {"master gain overflows 32 bits", 30000, {}, {{{0, huge}}}, 32767},
      {"both, negative", -30000, {{0, huge}}, {{{0, huge}}, {{0, huge}}}, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TSources src;
    src.AddLevel(u"a.wav", 1000, c.Level);
    src.AddLevel(u"b.wav", 1000, c.Level);
    src.AddLevel(u"c.wav", 1000, c.Level);
    // three items at 32768 times 30000 pass 2^31 together
    TMixer m(src, Describe(1000, {{"a.wav", 0, 0, 1000, c.Points}, {"b.wav", 0, 0, 1000, c.Points},
                                  {"c.wav", 0, 0, 1000, c.Points}}, c.Master));
    const auto s = m.Render(1000);
    for (int64_t f : {2000, 20000, 40000}) EXPECT_EQ(Left(s, f), c.Expected) << f;
  }
}

TEST(CompositeConverter, MasterGainBands) {
  struct Case {
    int32_t Level;
    int16_t Expected;
  };
  // Scaled exactly, 995 and 1005 would give 19900 and 20100: gains this close to 1 leave the
  // samples unchanged. Further away the level counts, 500 giving 10000, until 3000 asks for 60000
  // and is clamped.
  const Case cases[] = {
      {0, 0}, {1, 20}, {500, 10000}, {995, 20000}, {1000, 20000}, {1005, 20000}, {1500, 30000}, {3000, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Level);
    TSources src;
    src.AddLevel(u"a.wav", 1000, 20000);
    TMixer m(src, Describe(1000, {{"a.wav", 0, 0, 1000}}, {{{0, c.Level}}}));
    const auto s = m.Render(1000);
    EXPECT_EQ(Left(s, 20000), c.Expected);
  }
  // below 0.001 the output is silent: half of that as a product of two envelopes
  TSources src;
  src.AddLevel(u"a.wav", 1000, 20000);
  // The product is 0.0005, which would still leave 10 of 20000; a level of 1 alone gives 20 in the
  // cases above.
  TMixer m(src, Describe(1000, {{"a.wav", 0, 0, 1000}}, {{{0, 1}}, {{0, 500}}}));
  EXPECT_EQ(Left(m.Render(1000), 20000), 0);
}

TEST(CompositeConverter, LastBlockIsDeliveredCutToTheDuration) {
  struct Case {
    int32_t Duration;
    std::vector<uint32_t> Blocks;  // bytes each Convert delivers before it reports the end
  };
  const Case cases[] = {
      {100, {10000, 7640}},          // 17640 bytes: the second block cut
      {1000, std::vector<uint32_t>(17, 10000)},  // 176400 bytes: the last block cut to 6400
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Duration);
    TSources src;
    src.AddLevel(u"a.wav", 2000, 1000);
    TMixer m(src, Describe(c.Duration, {{"a.wav", 0, 0, 5000}}));
    std::vector<uint32_t> blocks;
    // Output is not consumed, so its Count keeps growing and a block is the difference. The longer
    // case needs 18 blocks; the limit ends the loop if the end is never reported.
    for (int i = 0; i < 40; ++i) {
      const uint32_t before = m.C->Output->Count;
      if (!m.C->Convert(m.C->Input)) break;
      blocks.push_back(m.C->Output->Count - before);
    }
    std::vector<uint32_t> expected = c.Blocks;
    if (c.Duration == 1000) expected.push_back(6400);
    EXPECT_EQ(blocks, expected);
    EXPECT_DOUBLE_EQ(m.C->Position, c.Duration);
    // the cut block holds the music up to its last frame
    const uint32_t total = m.C->Output->Count;
    // 2000 samples are 1000 frames, and the even index picks the left channel. With 17640 bytes
    // this is frame 3410, inside the cut block that starts at frame 2500.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(m.C->Output->Start())[total / 2 - 2000], 1000);
    EXPECT_FALSE(m.C->Convert(m.C->Input));
  }
  // without items: silence up to the Duration, then the end
  {
    TSources src;
    TMixer silent(src, Describe(100, {}));
    EXPECT_TRUE(silent.C->Convert(silent.C->Input));
    EXPECT_TRUE(silent.C->Convert(silent.C->Input));
    EXPECT_FALSE(silent.C->Convert(silent.C->Input));
    ASSERT_EQ(silent.C->Output->Count, 17640u);
    const uint8_t* b = silent.C->Output->Start();
    EXPECT_TRUE(std::all_of(b, b + 17640, [](uint8_t x) { return x == 0; }));
  }
  // without a Duration the end comes at once
  TSources src;
  TMixer none(src, Describe(0, {}));
  EXPECT_FALSE(none.C->Convert(none.C->Input));
  EXPECT_FALSE(none.C->Fill(100));
}

TEST(CompositeConverter, SeekPlacesItemsAndMixesAtOnce) {
  TSources src;
  // each frame tells where it is: frame mod 30000
  const auto ramp = [](int32_t f, int ch) { return int16_t(ch ? -(f % 30000) : f % 30000); };
  src.AddWave(u"a.wav", 441 * 900, ramp);
  src.AddWave(u"b.wav", 441 * 500, ramp);
  src.AddWave(u"c.wav", 441 * 500, ramp);
  TMixer m(src, Describe(40000, {{"a.wav", 18000, 3000, 7000}, {"b.wav", 24000, 0, 3000}, {"c.wav", 26000, 0, 3000}}));
  // The position puts one item in each list: a.wav has been running since 18000, b.wav is due in 4
  // s and is opened ahead, c.wav is due in 6 s and stays unopened.
  m.C->Seek(20000);
  ASSERT_EQ(m.C->Playing->Count(), 1);
  ASSERT_EQ(m.C->Opened->Count(), 1);
  ASSERT_EQ(m.C->Waiting->Count(), 1);
  auto* a = m.C->Playing->At<TCompositeItem2>(0);
  EXPECT_EQ(a->FileName, u"a.wav");
  EXPECT_DOUBLE_EQ(a->Converter->Position, 5000);  // 20000 + 3000 - 18000
  EXPECT_EQ(m.C->Opened->At<TCompositeItem2>(0)->FileName, u"b.wav");
  EXPECT_EQ(m.C->Waiting->At<TCompositeItem2>(0)->FileName, u"c.wav");
  EXPECT_FALSE(m.C->Waiting->At<TCompositeItem2>(0)->IsOpened());
  EXPECT_DOUBLE_EQ(m.C->Position, 20000);
  const auto s = m.Render(100);
  // 5000 ms are source frame 220500, so the sample is 10500. The envelope moves with the source:
  // landing inside an item does not start its fade again.
  EXPECT_EQ(Left(s, 0), 220500 % 30000);  // source frame of 5000 ms, at full level
  EXPECT_EQ(Left(s, 1000), 221500 % 30000);
}

TEST(CompositeConverter, UnopenableItemsDoNotHoldBackLaterOnes) {
  TSources src;
  src.AddLevel(u"b.wav", 2000, 5000);
  src.Files[u"c.wav"] = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'};  // opens, not recognised
  // The capture comes before the mixer, because TMixer's constructor already opens the items and
  // their failures are logged then.
  TLogCapture log;
  TMixer m(src, Describe(4000, {{"gone.wav", 0, 0, 3000}, {"c.wav", 100, 0, 3000}, {"b.wav", 1000, 0, 2000}}));
  EXPECT_EQ(m.C->Finished->Count(), 2);
  EXPECT_TRUE(log.Contains("item not opened: gone.wav"));
  EXPECT_TRUE(log.Contains("item not opened: c.wav"));
  const auto s = m.Render(2000);
  EXPECT_EQ(Left(s, 44100 + 1000), 5000);  // b plays
  EXPECT_EQ(Left(s, 1000), 0);
  EXPECT_EQ(src.Refused, 1);
  EXPECT_EQ(src.Opens, 2);
  EXPECT_EQ(src.Closes, 1);  // c was closed at once
  // a Seek tries them again
  m.C->Seek(0);
  // gone.wav is refused again and c.wav opened again. Opens rises by just one, so the stream of
  // b.wav was kept.
  EXPECT_EQ(src.Refused, 2);
  EXPECT_EQ(src.Opens, 3);
  EXPECT_EQ(m.C->Finished->Count(), 2);
}

TEST(CompositeConverter, ItemWithoutDurationIsEnvelopedToTheEnd) {
  TSources src;
  src.AddLevel(u"a.wav", 4000, 6000);
  TMixer m(src, Describe(2000, {{"a.wav", 500, 0, 0}}));
  auto* item = m.C->Opened->At<TCompositeItem2>(0);
  ASSERT_NE(item, nullptr);
  // The automatic envelope stands last in the list. Without a Duration it is compiled for what the
  // description has left, 2000 - 500 = 1500 ms, so the fade out starts at 1490.
  TVolumeParams* fade = item->Envelopes->Get(item->Envelopes->Count() - 1);
  ASSERT_TRUE(fade->Automatic);
  ASSERT_EQ(fade->Points.size(), 4u);
  EXPECT_EQ(fade->Points[2].Time, 1490);
  EXPECT_EQ(fade->Points[3].Time, 1500);
  const auto s = m.Render(2000);
  EXPECT_EQ(Left(s, 44100), 6000);
  EXPECT_NEAR(Left(s, 88200 - 2), 0, 40);  // faded out at the end of the description
  EXPECT_EQ(item->EndTime(), 500 + 4000 + 10000);  // from the source once it is open
}

TEST(CompositeConverter, SeekIntoAnItemWithoutDurationFollowsItsSource) {
  TSources src;
  const auto ramp = [](int32_t f, int) { return int16_t(f % 30000); };
  src.AddWave(u"a.wav", 441 * 1500, ramp);  // 15 s
  TMixer m(src, Describe(60000, {{"a.wav", 15000, 0, 0}}));
  // The item ends at 15000 + 15000 + 10000 = 40000. Without the source's length that would be
  // 25000 and this position would count as past it. The later Seek to 40000 hits the end itself,
  // which already counts as finished.
  m.C->Seek(26000);  // past TimeLine + 10 s, inside the source
  ASSERT_EQ(m.C->Playing->Count(), 1);
  EXPECT_DOUBLE_EQ(m.C->Playing->At<TCompositeItem2>(0)->Converter->Position, 11000);
  EXPECT_EQ(Left(m.Render(10), 0), 485100 % 30000);
  m.C->Seek(40000);  // past the end of the source and the 10 s behind it
  EXPECT_EQ(m.C->Finished->Count(), 1);
}

TEST(CompositeConverter, StreamsAreClosedWithTheConverter) {
  TSources src;
  src.InjectConverter = false;
  src.AddLevel(u"a.wav", 1000, 100);
  src.AddLevel(u"b.wav", 1000, 100);
  {
    // b.wav is opened ahead but not reached by the 1000 ms rendered; its stream has to be closed
    // with the converter all the same.
    TMixer m(src, Describe(3000, {{"a.wav", 0, 0, 500}, {"b.wav", 2000, 0, 500}}));
    EXPECT_EQ(Left(m.Render(1000), 1000), 100);  // through the converter factory
    EXPECT_EQ(src.Opens, 2);  // b is due within 5 s
  }
  EXPECT_EQ(src.Closes, src.Opens);
}

TEST(CompositeConverter, AChannelPlaysACompositeNameThroughThePlayersCallbacks) {
  using namespace std::chrono_literals;
  TSources src;
  src.AddLevel(u"a.wav", 3000, 7000);
  src.AddLevel(u"b.wav", 3000, 1000);
  const WideString name = Describe(4000, {{"a.wav", 0, 0, 3000}, {"b.wav", 100, 0, 3000}});
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(true);
  ManualSoundAdvance(0);  // driven
  TOwned<TMusicPlayer> player(MusicPlayerFactory ? MusicPlayerFactory() : nullptr);
  ASSERT_TRUE(player);
  const TCompositeOpeners openers = src.Openers();
  // Set before CreateChannel, so that the files come from src. MakeConverter is not handed over,
  // which leaves the converters to the program's factory.
  player->SetOpenStreamCallback(openers.Open);
  player->SetCloseStreamCallback(openers.Close);
  TChannel* ch = player->CreateChannel(name, -1);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->GetDuration(), 4000);
  ASSERT_TRUE(ch->FadeIn(10));
  // until the voice's buffer plays
  auto* voice = static_cast<TChannelMusic*>(ch)->CurrentVoice();
  const auto playing = [voice] {
    auto* b = dynamic_cast<TwinWaveOutBuffer*>(voice->Buffer());
    DWORD status = 0;
    return b && b->SoundBuffer()->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING);
  };
  // The wait has a limit, so a voice that does not start fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!playing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(playing());
  ManualSoundRecord(true);
  for (int i = 0; i < 30; ++i) {
    ManualSoundAdvance(kManualSoundPeriodFrames);
    std::this_thread::sleep_for(2ms);
  }
  const std::vector<int16_t> played = ManualSoundTakePlayed();
  ManualSoundRecord(false);
  ASSERT_EQ(played.size(), size_t(30 * 441 * 2));
  // both items at full level once their fades are over
  EXPECT_EQ(played[2 * 6000], 8000);
  EXPECT_EQ(played[2 * 6000 + 1], -8000);
  EXPECT_EQ(src.Opens, 2);
  ManualSoundFollowClock();
  // The channel is freed before its player, and the counts are compared after both are gone.
  FreeObject(ch);
  player.reset();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  EXPECT_EQ(src.Closes, src.Opens);
}

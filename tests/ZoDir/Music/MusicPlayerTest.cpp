// The music player, its channels and voices, and the channel killer: the fade arithmetic on a
// voice whose output buffer the test drives by hand, and seeking, restarting and disposal on
// the manual sound backend.
#include "ZoDir/Music/ChannelKiller.h"
#include "ZoDir/Music/MusicClasses.h"
#include "ZoDir/Music/winWaveOutDevice.h"

#include "Platform/Sound/SoundManual.h"
#include "Platform/Win32/Win32Kernel.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

using Bytes = std::vector<uint8_t>;

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  const WORD align = WORD(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A PCM WAVE file around the given sample bytes.
Bytes Wave(const WAVEFORMATEX& f, const Bytes& data) {
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, uint32_t(4 + 24 + 8 + data.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, f.wFormatTag);
  Put16(b, f.nChannels);
  Put32(b, f.nSamplesPerSec);
  Put32(b, f.nAvgBytesPerSec);
  Put16(b, f.nBlockAlign);
  Put16(b, f.wBitsPerSample);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Stereo 16-bit 44100 Hz: a 200 Hz sine at quarter scale.
constexpr double kAmplitude = 8192;
int16_t Sine(uint64_t frame) { return int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * 200 * double(frame) / 44100))); }
Bytes SineData(uint32_t ms) {
  Bytes b;
  const uint64_t frames = uint64_t(ms) * 44100 / 1000;
  for (uint64_t i = 0; i < frames; ++i) {
    const int16_t s = Sine(i);
    Put16(b, uint16_t(s));
    Put16(b, uint16_t(s));
  }
  return b;
}

TWavConverter* PcmConverters(TStream*, const WideString&, const TMediaInfo& info) {
  return info.FormatCode == kFormatPcm ? new TWavConverter : nullptr;
}

// An output buffer the test drives: it records what the voice asks of it.
class TFakeBuffer : public TWaveOutBuffer {
  LVX_CLASS(TFakeBuffer)
public:
  explicit TFakeBuffer(const WAVEFORMATEX& f) : Format(f) {}
  float GetVolume() override { return Volume; }
  void SetVolume(float v) override { Volume = v; }
  void Start() override { ++Starts; }
  void RequestRefill() override { ++Refills; }
  uint32_t InitialFillSize() override { return Initial; }
  uint32_t BufferedBytes() override { return Buffered; }
  uint32_t PlayedTime() override { return Played; }
  WAVEFORMATEX Format;
  float Volume = 1.0f;
  int Starts = 0, Refills = 0;
  uint32_t Initial = 4096, Buffered = 0, Played = 0;
};

class TFakeDevice : public TWaveOutDevice {
  LVX_CLASS(TFakeDevice)
public:
  bool IsReady() override { return Ready; }
  TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX& f) override {
    Last = new TFakeBuffer(f);
    return Last;
  }
  TTimerChannel* CreateTimerChannel() override { throw Exception("no timer"); }
  bool Ready = true;
  TFakeBuffer* Last = nullptr;
};

// Serves in-memory files by name to the player's stream callbacks.
struct TFiles {
  std::map<WideString, Bytes> Files;
  std::atomic<int> Open{0};
  OpenStreamCallback Opener() {
    return [this](TCommonObject*, const WideString& name) -> TStream* {
      auto it = Files.find(name);
      if (it == Files.end()) return nullptr;
      ++Open;
      return new TTestSource(it->second);
    };
  }
  CloseStreamCallback Closer() {
    return [this](TCommonObject*, TStream* s) {
      if (s) --Open;
      FreeObject(s);
    };
  }
};

class MusicTest : public testing::Test {
protected:
  void SetUp() override {
    FPreviousFactory = WavConverterFactory;
    WavConverterFactory = PcmConverters;
    Files.Files[u"sine.wav"] = Wave(Pcm(2, 44100, 16), SineData(10000));
  }
  void TearDown() override { WavConverterFactory = FPreviousFactory; }

  TFiles Files;

private:
  TWavConverterFactory FPreviousFactory = nullptr;
};

// ---- voices on a driven buffer ---------------------------------------------------------------------

class Voices : public MusicTest {
protected:
  void SetUp() override {
    MusicTest::SetUp();
    FPreviousDevice = WaveOutDeviceFactory;
    WaveOutDeviceFactory = [] { return static_cast<TWaveOutDevice*>(new TFakeDevice); };
    Player.reset(new TMusicPlayerClass);
    Player->SetOpenStreamCallback(Files.Opener());
    Player->SetCloseStreamCallback(Files.Closer());
  }
  void TearDown() override {
    Player.reset();
    WaveOutDeviceFactory = FPreviousDevice;
    EXPECT_EQ(Files.Open, 0);
    MusicTest::TearDown();
  }
  TFakeDevice* Device() { return static_cast<TFakeDevice*>(Player->Device()); }
  TChannelMusic* Make(const WideString& name) { return static_cast<TChannelMusic*>(Player->CreateChannel(name, -1)); }

  TOwned<TMusicPlayerClass> Player;

private:
  TWaveOutDeviceFactory FPreviousDevice = nullptr;
};

// n frames of constant stereo 16-bit samples.
std::vector<int16_t> Constant16(uint32_t frames, int16_t v) { return std::vector<int16_t>(size_t(frames) * 2, v); }

std::vector<int16_t> Copy16(TMusicChannel* voice, const std::vector<int16_t>& in) {
  std::vector<int16_t> out(in.size());
  voice->CopyScaled(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()),
                    uint32_t(in.size() * 2));
  return out;
}

TEST_F(Voices, FadeInRisesOverItsFramesAndThenCopies) {
  struct TCase {
    uint32_t Ms, Frames;
  };
  for (const TCase c : {TCase{10, 441}, TCase{0, 1}, TCase{1000, 44100}}) {
    TOwned<TChannelMusic> ch(Make(u"sine.wav"));
    ASSERT_TRUE(ch);
    TMusicChannel* v = ch->CurrentVoice();
    v->Prepare(0);
    v->FadeIn(c.Ms);
    EXPECT_EQ(v->State, voice_Playing);
    EXPECT_EQ(Device()->Last->Starts, 1);
    EXPECT_FLOAT_EQ(v->GainStep, 1.0f / float(c.Frames)) << c.Ms;
    const std::vector<int16_t> out = Copy16(v, Constant16(c.Frames + 10, 10000));
    // frame k is written at gain k / n, the gain then steps; from frame n on it is 1
    float g = 0;
    for (uint32_t k = 0; k < c.Frames + 10; ++k) {
      ASSERT_EQ(out[2 * k], int16_t(std::nearbyint(g * 10000.0f))) << c.Ms << " frame " << k;
      ASSERT_EQ(out[2 * k + 1], out[2 * k]);
      g = std::min(1.0f, g + 1.0f / float(c.Frames));
    }
    if (c.Frames <= 441) {  // longer float sums stay a little below 1 for a few more frames
      EXPECT_FALSE(v->FadingIn);
      EXPECT_EQ(v->Gain, 1.0f);
    }
    ch->CurrentVoice()->State = voice_Prepared;  // freed at once on disposal
  }
}

TEST_F(Voices, FadeOutCutsAFadeInShortAndSchedulesTheRelease) {
  TOwned<TChannelMusic> ch(Make(u"sine.wav"));
  TMusicChannel* v = ch->CurrentVoice();
  v->FadeIn(1000);
  Copy16(v, Constant16(22050, 20000));  // halfway up
  EXPECT_NEAR(v->Gain, 0.5f, 1e-3f);
  Device()->Last->Buffered = 44100 * 4;  // one second queued
  v->FadeOut(100);
  EXPECT_EQ(v->State, voice_FadingOut);
  EXPECT_EQ(Device()->Last->Refills, 1);
  EXPECT_TRUE(v->FadePending);
  EXPECT_EQ(v->FadeOutFrames, 4410u);
  // the next copy falls from 0.5 at 1/4410 a frame: silent after about 2205 frames
  const std::vector<int16_t> out = Copy16(v, Constant16(3000, 20000));
  int lastSounding = -1;
  for (int k = 0; k < 3000; ++k)
    if (out[2 * size_t(k)] != 0) lastSounding = k;
  EXPECT_NEAR(lastSounding, 2205, 2);
  for (int k = 1; k < 2200; ++k) EXPECT_LE(out[2 * size_t(k)], out[2 * size_t(k - 1)]);
  EXPECT_TRUE(v->FadingOut);
  EXPECT_FALSE(v->FadingIn);
  // the release: the queued second plus the frames up to the silence, plus 20 ms
  EXPECT_GE(v->ReleaseTime, 1000 + 50 + 20 - 1);
  EXPECT_LE(v->ReleaseTime, 1000 + 51 + 20);
  EXPECT_FALSE(v->FadePending);
  EXPECT_FALSE(v->IsDue());
  // the killer frees it once due; until then the channel still lists it
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (ch->VoiceCount() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ch->VoiceCount(), 0);
}

TEST_F(Voices, EightBitSamplesScaleAroundTheMiddle) {
  Files.Files[u"bytes.wav"] = Wave(Pcm(1, 22050, 8), Bytes(22050, 128));
  TOwned<TChannelMusic> ch(Make(u"bytes.wav"));
  ASSERT_TRUE(ch);
  TMusicChannel* v = ch->CurrentVoice();
  EXPECT_EQ(v->FrameBytes, 1u);
  v->FadingIn = true;
  v->Gain = 0.5f;
  v->GainStep = 0.0f;
  const Bytes in = {255, 0, 128, 129, 127, 200};
  Bytes out(in.size());
  v->CopyScaled(out.data(), in.data(), uint32_t(in.size()));
  EXPECT_EQ(out, (Bytes{192, 64, 128, 128, 128, 164}));  // 0.5 and 63.5 round to even
  // in place, only while fading out
  Bytes place = in;
  v->ScaleInPlace(place.data(), uint32_t(place.size()));
  EXPECT_EQ(place, in);
  v->FadingOut = true;
  v->ScaleInPlace(place.data(), uint32_t(place.size()));
  EXPECT_EQ(place, (Bytes{192, 64, 128, 128, 128, 164}));
  v->FadingOut = false;
  v->FadingIn = false;
}

TEST_F(Voices, ReleaseDelays) {
  TOwned<TChannelMusic> ch(Make(u"sine.wav"));
  TMusicChannel* v = ch->CurrentVoice();
  EXPECT_EQ(v->ReleaseDelay(0), 2020u);
  EXPECT_EQ(v->ReleaseDelay(88), 2020u);  // rounds to 0 ms
  EXPECT_EQ(v->ReleaseDelay(480 * 1764 / 10), 500u);
  EXPECT_EQ(v->ReleaseDelay(176400), 1020u);
}

TEST_F(Voices, ChannelOperationsByVoiceState) {
  TOwned<TChannelMusic> ch(Make(u"sine.wav"));
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->GetDuration(), 10000);
  EXPECT_FALSE(ch->IsPlaying());
  EXPECT_FALSE(ch->FadeOut(10));  // prepared, not playing
  ch->SetPosition(3000);          // prepared: the same voice again
  EXPECT_EQ(ch->VoiceCount(), 1);
  EXPECT_EQ(ch->CurrentVoice()->StartPosition, 3000u);
  EXPECT_TRUE(ch->FadeIn(10));
  EXPECT_TRUE(ch->IsPlaying());
  EXPECT_FALSE(ch->FadeIn(10));  // already playing
  Device()->Last->Played = 250;
  EXPECT_EQ(ch->GetPosition(), 3250u);
  // a playing voice whose source ended still counts as playing
  ch->CurrentVoice()->SourceEnded = true;
  EXPECT_FALSE(ch->FadeIn(10));
  ch->CurrentVoice()->SourceEnded = false;
  // volumes act on the current voice's buffer: channel times player
  ch->SetVolume(0.5f);
  Player->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(Device()->Last->Volume, 0.25f);
  EXPECT_FLOAT_EQ(ch->GetPlayerVolume(), 0.5f);
  // fade-out remembers the position; fade-in then resumes there with a new voice
  EXPECT_TRUE(ch->FadeOut(10));
  EXPECT_EQ(ch->RememberedPosition, 3250u);
  EXPECT_TRUE(ch->FadeIn(10));
  EXPECT_EQ(ch->VoiceCount(), 2);
  EXPECT_EQ(ch->CurrentVoice()->StartPosition, 3250u);
  EXPECT_FLOAT_EQ(Device()->Last->Volume, 0.25f);
  // seeking a playing channel: the old voice falls, a new one rises over 10 ms
  ch->SetPosition(7000);
  ASSERT_EQ(ch->VoiceCount(), 3);
  EXPECT_EQ(ch->Voices[1]->State, voice_FadingOut);
  EXPECT_EQ(ch->Voices[1]->FadeOutFrames, 441u);
  EXPECT_EQ(ch->Voices[2]->State, voice_Playing);
  EXPECT_EQ(ch->Voices[2]->StartPosition, 7000u);
  EXPECT_FLOAT_EQ(ch->Voices[2]->GainStep, 1.0f / 441);
  // none of these voices is ever released by the fake buffer: hand them over by hand
  for (TMusicChannel* v : ch->Voices) v->State = voice_Prepared;
}

TEST_F(Voices, NoDeviceOrNoSourceMakesNothing) {
  EXPECT_EQ(Player->CreateChannel(u"missing.wav", -1), nullptr);
  Files.Files[u"noise.bin"] = Bytes(5000, 3);
  EXPECT_EQ(Player->CreateChannel(u"noise.bin", -1), nullptr);  // not recognised
  WavConverterFactory = [](TStream*, const WideString&, const TMediaInfo&) -> TWavConverter* { return nullptr; };
  EXPECT_EQ(Player->CreateChannel(u"sine.wav", -1), nullptr);  // no converter for it
  WavConverterFactory = PcmConverters;
  Device()->Ready = false;
  EXPECT_EQ(Player->CreateChannel(u"sine.wav", -1), nullptr);
  EXPECT_EQ(Player->GetTime(), 0.0);
  Device()->Ready = true;
  EXPECT_EQ(Player->ChannelCount(), 0);
  // a player whose device makes no timer channel is no player
  EXPECT_EQ(CreateMusicPlayer(), nullptr);
}

TEST_F(Voices, DisposalGivesUpOnAVoiceThatNeverEnds) {
  TLogCapture log;
  TChannelMusic* ch = Make(u"sine.wav");
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->FadeIn(10));
  EXPECT_EQ(Player->ChannelCount(), 1);
  const auto start = std::chrono::steady_clock::now();
  FreeObject(ch);  // the fake buffer never plays the fade out: no release comes
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(log.Contains("still had voices after 300 waits"));
  EXPECT_EQ(Player->ChannelCount(), 0);  // unlisted, left alive with its voice
  // its stream stays open while its voice lives
  Files.Open = 0;
}

// ---- the manual sound backend ----------------------------------------------------------------------

class Seeking : public MusicTest {
protected:
  void SetUp() override {
    MusicTest::SetUp();
    SelectSoundBackend(TSoundBackend::Manual);
    ManualSoundSetAvailable(true);
    ManualSoundAdvance(0);  // driven
    Player.reset(MusicPlayerFactory ? MusicPlayerFactory() : nullptr);
    ASSERT_TRUE(Player);
    Player->SetOpenStreamCallback(Files.Opener());
    Player->SetCloseStreamCallback(Files.Closer());
  }
  void TearDown() override {
    Player.reset();
    ManualSoundRecord(false);
    ManualSoundFollowClock();
    SelectSoundBackend(TSoundBackend::FromEnvironment);
    EXPECT_EQ(Files.Open, 0);
    MusicTest::TearDown();
  }
  static bool Playing(TMusicChannel* v) {
    auto* b = dynamic_cast<TwinWaveOutBuffer*>(v->Buffer());
    DWORD status = 0;
    return b && b->SoundBuffer()->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING);
  }
  template <class F>
  static bool WaitFor(F ready, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  TOwned<TMusicPlayer> Player;
};

// Installs a manual clock for its life; Step moves the device and the clock together by 10 ms,
// so releases fall due exactly when their sound has played.
class TLockStep {
public:
  TLockStep() : FPrevious(SetTimeSource(&Clock)) {}
  ~TLockStep() {
    // nobody may still sleep on this clock when it goes
    for (int i = 0; i < 10000 && Clock.Sleepers() > 0; ++i) Step();
    SetTimeSource(FPrevious);
  }
  void Step() {
    ManualSoundAdvance(441);
    Clock.Advance(10);
    std::this_thread::sleep_for(1ms);
  }
  TManualTimeSource Clock{100000};
private:
  ITimeSource* FPrevious;
};

TEST_F(Seeking, SetPositionCrossFadesWithoutAStep) {
  TLockStep lockStep;
  auto* ch = static_cast<TChannelMusic*>(Player->CreateChannel(u"sine.wav", -1));
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->FadeIn(10));
  TMusicChannel* first = ch->CurrentVoice();
  ASSERT_TRUE(WaitFor([&] { return Playing(first); }));
  ManualSoundRecord(true);
  for (int i = 0; i < 10; ++i) lockStep.Step();
  ch->SetPosition(2000);
  // one voice falling, one rising; the clock stands, so nothing is released yet
  ASSERT_EQ(ch->VoiceCount(), 2);
  TMusicChannel* second = ch->CurrentVoice();
  EXPECT_EQ(first->State, voice_FadingOut);
  EXPECT_EQ(second->State, voice_Playing);
  // the old voice rewrites what it has queued, falling to silence (its release is then
  // scheduled), before the device plays on
  ASSERT_TRUE(WaitFor([&] { return Playing(second) && first->ReleaseTime >= 0; }));
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 50; ++i) lockStep.Step();
  const std::vector<int16_t> played = ManualSoundTakePlayed();
  ManualSoundRecord(false);
  ASSERT_EQ(played.size(), size_t(4410 + 22050) * 2);
  // the first 10 ms rise, then the sine runs from 0
  for (uint64_t k = 441; k < 4410; ++k) ASSERT_EQ(played[2 * k], Sine(k)) << k;
  double largestStep = 0;
  for (uint64_t k = 1; k < 44100; ++k) largestStep = std::max(largestStep, std::abs(double(Sine(k)) - Sine(k - 1)));
  double worst = 0;
  for (size_t k = 1; k < played.size() / 2; ++k)
    worst = std::max(worst, std::abs(double(played[2 * k]) - played[2 * (k - 1)]));
  EXPECT_LE(worst, 3 * largestStep);
  // at the end only the new voice sounds, from 2000 ms on
  const size_t tail = played.size() / 2 - 1000;
  bool found = false;
  for (uint64_t d = 2000 * 441 / 10; d < 2000 * 441 / 10 + 44100 && !found; ++d) {
    bool same = true;
    for (size_t k = 0; k < 1000 && same; ++k) same = played[2 * (tail + k)] == Sine(d + k);
    found = same;
  }
  EXPECT_TRUE(found);
  // the killer frees the old voice once its queued sound has played
  for (int i = 0; i < 1000 && ch->VoiceCount() != 1; ++i) lockStep.Step();
  ASSERT_EQ(ch->VoiceCount(), 1);
  EXPECT_EQ(ch->CurrentVoice(), second);
  // disposing a playing channel fades it out and returns once the killer freed the voice
  // (only the clock moves: the killer frees the voice once its fade-out is due)
  std::atomic<bool> disposed{false};
  std::thread player([&] {
    while (!disposed) {
      lockStep.Clock.Advance(10);
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  FreeObject(ch);
  disposed = true;
  player.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(static_cast<TMusicPlayerClass*>(Player.get())->ChannelCount(), 0);
}

TEST_F(Seeking, ASourceThatEndsPlaysOnUntilItsVoiceIsFreed) {
  Files.Files[u"short.wav"] = Wave(Pcm(2, 44100, 16), SineData(200));
  auto* ch = static_cast<TChannelMusic*>(Player->CreateChannel(u"short.wav", -1));
  ASSERT_TRUE(ch);
  std::atomic<int> ends{0};
  ch->OnEnd = [&](TChannel* c) {
    EXPECT_EQ(c, ch);
    ++ends;
  };
  ASSERT_TRUE(ch->FadeIn(10));
  TMusicChannel* voice = ch->CurrentVoice();
  ASSERT_TRUE(WaitFor([&] { return voice->SourceEnded.load(); }));
  EXPECT_TRUE(ch->IsPlaying());  // until the killer has freed it
  EXPECT_FALSE(ch->FadeIn(10));
  ASSERT_TRUE(WaitFor([&] { return ch->VoiceCount() == 0; }));
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(ch->IsPlaying());
  FreeObject(ch);
}

TEST_F(Seeking, TheMusicClockRunsWithTheDevice) {
  EXPECT_TRUE(Player->IsReady());
  EXPECT_EQ(Player->GetTime(), 0.0);  // starts the timer channel
  EXPECT_TRUE(static_cast<TMusicPlayerClass*>(Player.get())->GetTimerChannel()->IsPlaying());
}

TEST(MusicPlayerFactoryTest, NoSoundDeviceNoPlayer) {
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(false);
  EXPECT_EQ(MusicPlayerFactory(), nullptr);
  ManualSoundSetAvailable(true);
  SelectSoundBackend(TSoundBackend::FromEnvironment);
}

}  // namespace

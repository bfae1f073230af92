/*
 * Drives the DirectSound output and the timer channel against a manual sound backend, so that what
 * plays can be recorded and compared byte by byte. Sound comes from the fill callbacks into a ring
 * buffer, which is topped up either by direct PeriodicFill calls or by the buffer's own thread.
 * The timer channel reads a play cursor and combines it with the program clock to give music time.
 * Backend, time source and trace log are global, so the helpers install them for a scope and put
 * the former ones back. Trace tests compare the exact text and order of the lines.
 */
#include "ZoDir/Music/winTimerChannel.h"
#include "ZoDir/Music/winWaveOutDevice.h"

#include "Platform/Sound/SoundManual.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovLog.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  const WORD align = WORD(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Keeps the trace lines while it lives.
class TTraceCapture {
public:
  // Lines can come from the clock thread as well as the test, so the list is touched only under
  // Lock.
  class TLines : public TLog {
    LVX_CLASS(TLines)
  public:
    void WriteRaw(const WideString& line) override {
      std::lock_guard<std::mutex> g(Lock);
      Lines.push_back(Utf16ToUtf8(line));
    }
    std::mutex Lock;
    std::vector<std::string> Lines;
  };
  TTraceCapture() : FPrevious(TraceLog), FLog(new TLines) { TraceLog = FLog; }
  ~TTraceCapture() {
    // The old log goes back before this one is freed, so that no later line is sent to a deleted
    // object.
    TraceLog = FPrevious;
    FreeObject(FLog);
  }
  std::vector<std::string> Lines() {
    // A copy is returned under the lock, so a caller can walk it while other threads keep adding
    // lines.
    std::lock_guard<std::mutex> g(FLog->Lock);
    return FLog->Lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(FLog->Lock);
    FLog->Lines.clear();
  }

private:
  TLog* FPrevious;
  TLines* FLog;
};

// Installs a manual clock for its life.
class TClockScope {
public:
  // Clock is declared before FPrevious and so is already built when its address is handed to
  // SetTimeSource. Swapping the two members would break that.
  explicit TClockScope(uint64_t start) : Clock(start), FPrevious(SetTimeSource(&Clock)) {}
  ~TClockScope() { SetTimeSource(FPrevious); }
  TManualTimeSource Clock;
private:
  ITimeSource* FPrevious;
};

// The byte stream a voice would deliver: byte i of the sound is Byte(i).
uint8_t Byte(uint64_t i) { return uint8_t((i * 7 + i / 251) % 255 + 1); }

// Fixture with a ready device on the manual backend. Written is the number of sound bytes
// delivered so far and is atomic because the fill thread adds to it while a test reads it.
class WaveOut : public testing::Test {
protected:
  void SetUp() override {
    SelectSoundBackend(TSoundBackend::Manual);
    ManualSoundSetAvailable(true);
    ManualSoundAdvance(0);  // driven
    Device.reset(static_cast<TwinWaveOutDevice*>(CreateWinWaveOutDevice()));
    ASSERT_TRUE(Device->IsReady());
  }
  void TearDown() override {
    // The device goes first, while the backend that made it is still selected.
    Device.reset();
    ManualSoundRecord(false);
    ManualSoundFollowClock();
    SelectSoundBackend(TSoundBackend::FromEnvironment);
  }
  TOwned<TwinWaveOutBuffer> Make(const WAVEFORMATEX& f) {
    return TOwned<TwinWaveOutBuffer>(static_cast<TwinWaveOutBuffer*>(Device->CreateBuffer(f)));
  }
  // Fill callbacks that write the sound stream in order.
  void Stream(TwinWaveOutBuffer* b) {
    auto write = [this](TWaveOutBuffer*, uint8_t* p, uint32_t n) {
      // Byte gives 1 to 255 and never 0, so a gap of zeros in the played sound is noticed. Its i /
      // 251 term shifts the pattern, which keeps a skip of 255 bytes from going unseen.
      for (uint32_t i = 0; i < n; ++i) p[i] = Byte(Written + i);
      Written += n;
    };
    // Both callbacks count on through the same Written, so the periodic fills continue exactly
    // where the initial fill stopped.
    b->InitialFillProc = write;
    b->FillProc = write;
  }
  TOwned<TwinWaveOutDevice> Device;
  std::atomic<uint64_t> Written{0};
};

}  // namespace

TEST_F(WaveOut, SizesOfTheBuffer) {
  auto b = Make(MixingFormat);
  ASSERT_TRUE(b);
  // The buffer holds two seconds, 2 * 176400 bytes. The initial fill is three quarters of it, and
  // one pass writes at most one quarter.
  EXPECT_EQ(b->BufferBytes(), 352800u);
  EXPECT_EQ(b->InitialFillSize(), 264600u);
  EXPECT_EQ(b->PassLimit, 88200u);
  auto m = Make(Pcm(1, 22050, 8));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->BufferBytes(), 44100u);
  EXPECT_EQ(m->InitialFillSize(), 33075u);
  EXPECT_EQ(m->PassLimit, 11025u);
  // a format DirectSound refuses makes no buffer
  EXPECT_EQ(Device->CreateBuffer(Pcm(2, 44100, 24)), nullptr);
  EXPECT_EQ(Device->CreateBuffer(Pcm(6, 44100, 16)), nullptr);
}

TEST_F(WaveOut, VolumeTable) {
  struct Case {
    float X;
    LONG V;
  };
  // The value is 600 * log2(x), so halving the factor costs 600. For 0.001 that is -5979.47,
  // stored as -5979; for 0.000001 it would be about -11958 and is held at -10000. Factors above 1
  // give 0, and zero or negative ones give the minimum.
  for (const Case& c : {Case{1.0f, 0}, Case{0.5f, -600}, Case{0.001f, -5979}, Case{0.000001f, -10000},
                        Case{0.0f, -10000}, Case{2.0f, 0}, Case{-1.0f, -10000}})
    EXPECT_EQ(TwinWaveOutBuffer::VolumeOfFactor(c.X), c.V) << c.X;
  auto b = Make(MixingFormat);
  EXPECT_EQ(b->GetVolume(), 1.0f);  // from the buffer: 0
  b->SetVolume(0.3f);
  EXPECT_EQ(b->GetVolume(), 0.3f);
  LONG v = 0;
  b->SoundBuffer()->GetVolume(&v);
  EXPECT_EQ(v, TwinWaveOutBuffer::VolumeOfFactor(0.3f));
  // A negative cache forces a read from the sound buffer. There 0.3 is stored as -1042, which
  // converts back to about 0.30006, so the exact 0.3 above can only have come from the cache.
  b->CachedVolume = -1;
  EXPECT_FLOAT_EQ(b->GetVolume(), float(std::pow(2.0, v / 600.0)));
}

TEST_F(WaveOut, SampleExactStreamingOverManyLaps) {
  auto b = Make(MixingFormat);
  Stream(b.get());
  ManualSoundRecord(true);
  b->InitialFill();
  EXPECT_EQ(Written.load(), 264600u);
  const uint64_t frames = 44100 * 7;  // three and a half laps
  // Each step plays 2205 * 4 = 8820 bytes, far less than the 88200 one pass may write, so the
  // fills keep up for all 140 steps.
  for (uint64_t done = 0; done < frames; done += 2205) {
    ManualSoundAdvance(2205);  // 50 ms between passes
    b->PeriodicFill();
  }
  const std::vector<int16_t> played = ManualSoundTakePlayed();
  ASSERT_EQ(played.size(), frames * 2);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(played.data());
  // A slip at the wrap of the ring would shift everything after it, so every byte of the seven
  // seconds is compared.
  for (uint64_t i = 0; i < frames * 4; ++i) ASSERT_EQ(bytes[i], Byte(i)) << i;
  // the played time extrapolates on the program clock, which runs on here
  EXPECT_NEAR(double(b->PlayedTime()), 7000.0, 100.0);
  // The fill level aims at three quarters of the buffer and may lag by one pass: 264600 - 88200 =
  // 176400 bytes.
  EXPECT_GE(b->BufferedBytes(), 352800u * 3 / 4 - 88200);
}

TEST_F(WaveOut, RefillRewritesFromTheWriteCursorOnToTheWritePosition) {
  auto b = Make(MixingFormat);
  Stream(b.get());
  std::vector<std::pair<uint32_t, uint32_t>> refills;  // fill mark, bytes
  b->RefillProc = [&](TWaveOutBuffer* w, uint8_t* p, uint32_t n) {
    refills.push_back({static_cast<TwinWaveOutBuffer*>(w)->FillMark.load(), n});
    memset(p, 0x7F, n);
  };
  b->InitialFill();
  ManualSoundAdvance(10000);
  DWORD play = 0, write = 0;
  b->SoundBuffer()->GetCurrentPosition(&play, &write);
  // The request only marks the work; the rewriting happens in the next PeriodicFill.
  b->RequestRefill();
  b->PeriodicFill();
  ASSERT_EQ(refills.size(), 1u);
  // 25 ms are 4410 bytes, rounded down to 4408 to stay on a whole frame. Sound closer to the write
  // cursor than this is left alone, as it may already be on its way out.
  EXPECT_EQ(refills[0].first, write + 4408);
  EXPECT_EQ(refills[0].second, 264600 - (write + 4408));
  // what plays from there on is the rewritten sound, right up to the old write position
  ManualSoundRecord(true);
  ManualSoundAdvance((264600 - play) / 4);
  const std::vector<int16_t> played = ManualSoundTakePlayed();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(played.data());
  // Recording began at the play cursor, so index k holds buffer offset play + k. The old sound
  // must end one byte before the fill mark and the new sound begin exactly on it.
  EXPECT_EQ(bytes[write + 4408 - play - 1], Byte(write + 4408 - 1));
  EXPECT_EQ(bytes[write + 4408 - play], 0x7F);
  EXPECT_EQ(bytes[264600 - play - 1], 0x7F);

  // across the wrap: two pieces, the second from 0 with fill mark 0
  auto c = Make(MixingFormat);
  c->RefillProc = b->RefillProc;
  c->InitialFill();
  ManualSoundRecord(false);
  ManualSoundAdvance(44100);
  // Two passes are needed because each writes at most 88200 bytes. The first goes from 264600 to
  // the end at 352800, the second from 0 to 88200.
  c->PeriodicFill();
  c->PeriodicFill();
  ASSERT_EQ(c->WritePosition, 88200u);
  c->SoundBuffer()->GetCurrentPosition(&play, &write);
  refills.clear();
  c->RequestRefill();
  c->PeriodicFill();
  ASSERT_EQ(refills.size(), 2u);
  EXPECT_EQ(refills[0], std::make_pair(write + 4408, 352800 - (write + 4408)));
  // A fill mark of 0 tells the callback that this piece starts at the beginning of the ring, not
  // after the first piece in memory.
  EXPECT_EQ(refills[1], std::make_pair(0u, 88200u));
}

TEST_F(WaveOut, RefillBeyondTheWritePositionRewritesNothing) {
  auto b = Make(MixingFormat);
  Stream(b.get());
  int refills = 0;
  b->RefillProc = [&](TWaveOutBuffer*, uint8_t*, uint32_t) { ++refills; };
  b->InitialFill();
  // drained nearly to the write position: write cursor + 25 ms lies past it
  ManualSoundAdvance(264600 / 4 - 500);
  b->RequestRefill();
  b->FillProc = nullptr;
  b->PeriodicFill();
  EXPECT_EQ(refills, 0);
  // the small format: 25 ms are 551 bytes
  auto m = Make(Pcm(1, 22050, 8));
  std::vector<uint32_t> marks;
  m->RefillProc = [&](TWaveOutBuffer* w, uint8_t*, uint32_t) { marks.push_back(static_cast<TwinWaveOutBuffer*>(w)->FillMark); };
  m->InitialFill();
  ManualSoundAdvance(1000);
  DWORD play = 0, write = 0;
  m->SoundBuffer()->GetCurrentPosition(&play, &write);
  m->RequestRefill();
  m->PeriodicFill();
  ASSERT_EQ(marks.size(), 1u);
  // 25 ms at 22050 bytes a second are 551.25. With one byte a frame, 551 needs no further
  // rounding.
  EXPECT_EQ(marks[0], write + 551);
}

TEST_F(WaveOut, FillThreadStreamsInLockStepWithTheManualClock) {
  // The scope outlives the inner block, so the fill thread never waits on a clock that is gone.
  TClockScope scope(100000);
  TManualTimeSource& clock = scope.Clock;
  // SetUp left the device driven by hand; here it has to follow the program clock that the fill
  // thread waits on.
  ManualSoundFollowClock();
  ManualSoundRecord(true);
  std::atomic<int> passes{0};
  {
    auto b = Make(MixingFormat);
    Stream(b.get());
    auto write = b->FillProc;
    // The old callback is captured by copy. The local write is destroyed before b, and until b
    // ends its thread may still call through it.
    b->FillProc = [&, write](TWaveOutBuffer* w, uint8_t* p, uint32_t n) {
      write(w, p, n);
      ++passes;
    };
    b->Start();
    // The deadline uses real time, since the program clock stands still unless the test moves it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Written.load() < 264600 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Forty steps of 100 ms are four seconds, two laps of the ring. Waiting for a pass after each
    // step keeps the clock from running past the 1.5 seconds of the initial fill.
    for (int step = 0; step < 40; ++step) {
      const int before = passes.load();
      clock.Advance(100);
      // a thread that began its wait after the advance needs one more
      for (int waited = 0; passes.load() == before && std::chrono::steady_clock::now() < until; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (waited % 100 == 99) clock.Advance(100);
      }
    }
    ASSERT_LT(std::chrono::steady_clock::now(), until);
  }
  const std::vector<int16_t> played = ManualSoundTakePlayed();
  // Extra advances may have played more than four seconds, so the size is a lower bound and just
  // the first four seconds are compared.
  ASSERT_GE(played.size(), 2u * 44100 * 4);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(played.data());
  for (uint64_t i = 0; i < 4u * 44100 * 4; ++i) ASSERT_EQ(bytes[i], Byte(i)) << i;
}

TEST(WaveOutDevice, NoDeviceIsNotReady) {
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(false);
  TTraceCapture trace;
  TOwned<TWaveOutDevice> d(WaveOutDeviceFactory());
  EXPECT_FALSE(d->IsReady());
  const auto lines = trace.Lines();
  // When DirectSoundCreate8 fails, the older DirectSoundCreate is tried. The object is still built
  // after both fail, and callers learn of it from IsReady.
  const std::vector<std::string> expected = {
      "-> DirectSoundCreate8 [MusicClasses, 158]", "<- DirectSoundCreate8 [MusicClasses, 160]",
      "-> DirectSoundCreate [MusicClasses, 167]",  "<- DirectSoundCreate [MusicClasses, 169]",
      "!!! FDirectSound = nil [MusicClasses, 173]"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(d->CreateBuffer(MixingFormat), nullptr);
  try {
    TOwned<TTimerChannel> t(d->CreateTimerChannel());
    ADD_FAILURE() << "a timer channel without a sound buffer";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SoundBuffer = nil");
  }
  EXPECT_EQ(trace.Lines().back(), "!!! SoundBuffer = nil [TimerChannel, 133]");
  ManualSoundSetAvailable(true);
  trace.Clear();
  // The new device is created before the old one is destroyed. The old one holds no DirectSound
  // object and traces no release, so the nil lines expected below belong to the new device.
  d.reset(WaveOutDeviceFactory());
  EXPECT_TRUE(d->IsReady());
  d.reset();
  const std::vector<std::string> ready = {
      "-> DirectSoundCreate8 [MusicClasses, 158]",         "<- DirectSoundCreate8 [MusicClasses, 160]",
      "DirectSound8 <> nil [MusicClasses, 163]",           "-> FDirectSound.SetCooperativeLevel [MusicClasses, 184]",
      "<- FDirectSound.SetCooperativeLevel [MusicClasses, 189]", "-> FDirectSound := nil [MusicClasses, 216]",
      "<- FDirectSound := nil [MusicClasses, 218]"};
  EXPECT_EQ(trace.Lines(), ready);
  SelectSoundBackend(TSoundBackend::FromEnvironment);
}

TEST(WaveOutDevice, OtherDevicesAreRefused) {
  // This device claims to be ready, so the refusal below can only come from its type.
  class TOther : public TWaveOutDevice {
  public:
    bool IsReady() override { return true; }
    TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX&) override { return nullptr; }
    TTimerChannel* CreateTimerChannel() override { return nullptr; }
  };
  TOwned<TOther> other(new TOther);
  try {
    TwinTimerChannel t(other.get());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "WaveOutDevice is not TwinWaveOutDevice");
  }
  EXPECT_THROW(TwinWaveOutBuffer(other.get(), 1000, MixingFormat), Exception);
}

namespace {

// A timer channel on a driven device with a manual clock; Step moves both by 10 ms (plus
// extra device frames) and waits for the clock thread's poll.
class TimerChannel : public WaveOut {
protected:
  void SetUp() override {
    WaveOut::SetUp();
    Channel.reset(static_cast<TwinTimerChannel*>(Device->CreateTimerChannel()));
  }
  void TearDown() override {
    // The channel plays on a buffer of the device, so it has to go before the base class releases
    // the device.
    Channel.reset();
    WaveOut::TearDown();
  }
  void Step(uint32_t frames = 441) {
    // The count is taken before the clock moves; read afterwards, it could already include the
    // poll being waited for.
    const uint32_t polls = Channel->Polls();
    // The cursor moves before the clock, because advancing the clock sets off the poll that must
    // see the new position. 441 frames at 44100 Hz are the same 10 ms.
    ManualSoundAdvance(frames);
    Scope.Clock.Advance(10);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Channel->Polls() == polls && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_GT(Channel->Polls(), polls);
  }
  // As a member, the manual clock is in place before SetUp creates the device and stays until
  // after TearDown. It must stand before Clock, which refers into it.
  TClockScope Scope{50000};
  TManualTimeSource& Clock = Scope.Clock;
  TOwned<TwinTimerChannel> Channel;
};

}  // namespace

TEST_F(TimerChannel, ClockStartsWithTheCursorAndContinuesAfterStop) {
  EXPECT_EQ(Channel->Elapsed(), 0u);
  Channel->Play();
  EXPECT_TRUE(Channel->IsPlaying());
  Step(0);
  Step(0);
  EXPECT_EQ(Channel->Elapsed(), 0u);  // the cursor has not moved
  for (int i = 0; i < 50; ++i) Step();
  // counted from the poll that saw the cursor move, 10 ms into the sound
  EXPECT_EQ(Channel->Elapsed(), 490u);
  Channel->Stop();
  EXPECT_FALSE(Channel->IsPlaying());
  const uint32_t reached = Channel->AudioTime();
  // AudioTime counts from the cursor itself and so includes the first 10 ms that Elapsed missed.
  EXPECT_EQ(reached, 500u);
  Clock.Advance(5000);  // stopped: no time passes for the music
  Channel->Play();
  EXPECT_EQ(Channel->Elapsed(), 0u);  // synchronising again
  for (int i = 0; i < 20; ++i) Step();
  // Time goes on from the 500 ms reached. The first of the 20 steps synchronises again and 19 add
  // 10 ms each, so the result is 690.
  EXPECT_EQ(Channel->Elapsed(), reached + 190);
}

TEST_F(TimerChannel, ClockIsPulledTowardTheAudioAtOneMsAPoll) {
  Channel->Play();
  for (int i = 0; i < 30; ++i) Step();
  const int64_t before = int64_t(Channel->Elapsed());
  Step(441 + 1323);  // the audio jumps 30 ms ahead
  // it is seen at the next 10th poll; then the clock gains 1 ms a poll until it catches up
  std::vector<int64_t> gaps;
  for (int i = 0; i < 60; ++i) {
    Step();
    // Subtracts the time a clock without correction would show. The jump was one step and this is
    // step i + 1 after it, hence 10 * (i + 2) ms, and what remains is the correction so far.
    gaps.push_back(int64_t(Channel->Elapsed()) - (before + 10 * (i + 2)));
  }
  // The correction may neither take time back nor jump: music time gains 0 or 1 ms from one poll
  // to the next.
  for (size_t i = 1; i < gaps.size(); ++i) {
    EXPECT_GE(gaps[i] - gaps[i - 1], 0) << i;
    EXPECT_LE(gaps[i] - gaps[i - 1], 1) << i;
  }
  // At most 10 polls to notice the jump and 30 to close it fit within the 60 steps.
  EXPECT_EQ(gaps.back(), 30);
  EXPECT_LT(gaps[25], 30);  // about 300 ms to close it
}

TEST(TimerChannelTrace, LinesOfItsCalls) {
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(true);
  ManualSoundFollowClock();
  TOwned<TWaveOutDevice> d(WaveOutDeviceFactory());
  // The capture starts after the device is made, so just the channel's own calls are in it.
  TTraceCapture trace;
  TOwned<TTimerChannel> t(d->CreateTimerChannel());
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{
                               "-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]",
                               "<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]",
                               "-> FDirectSoundBuffer.Lock [TimerChannel, 137]",
                               "<- FDirectSoundBuffer.Lock [TimerChannel, 139]",
                               "-> FDirectSoundBuffer.Unlock [TimerChannel, 143]",
                               "<- FDirectSoundBuffer.Unlock [TimerChannel, 145]"}));
  trace.Clear();
  // With its buffer lost, the first Play fails and the channel has to restore the buffer and play
  // again. The second attempt traces only its end.
  ManualSoundLoseBuffers();
  t->Play();
  auto lines = trace.Lines();
  // The clock thread may already have added cursor reads, so only the first five lines are fixed.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"-> FDirectSoundBuffer.Play [TimerChannel, 177]",
                                      "<- FDirectSoundBuffer.Play [TimerChannel, 179]",
                                      "-> FDirectSoundBuffer.Restore [TimerChannel, 181]",
                                      "<- FDirectSoundBuffer.Restore [TimerChannel, 183]",
                                      "<- FDirectSoundBuffer.Play [TimerChannel, 186]"}));
  // the clock thread: cursor reads while synchronising, then on every 10th poll
  auto has = [&](const std::string& l) {
    for (const auto& x : trace.Lines())
      if (x == l) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // This line ends the first regular cursor read, which follows the synchronising reads, so once
  // it is there the other three must be too.
  while (!has("<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 264]") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(has("-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 230]"));
  EXPECT_TRUE(has("<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 232]"));
  EXPECT_TRUE(has("-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 262]"));
  EXPECT_TRUE(has("<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 264]"));
  t->Stop();
  lines = trace.Lines();
  // How many cursor reads came before depends on timing, so only the last four lines are compared.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"-> FDirectSoundBuffer.Stop [TimerChannel, 326]",
                                      "<- FDirectSoundBuffer.Stop [TimerChannel, 328]",
                                      "-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]",
                                      "<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]"}));
  trace.Clear();
  t.reset();
  // Destroying the channel stops the buffer again even after an explicit Stop, and only then lets
  // go of it.
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"-> FDirectSoundBuffer.Stop [TimerChannel, 153]",
                                                     "<- FDirectSoundBuffer.Stop [TimerChannel, 155]",
                                                     "-> FDirectSoundBuffer := nil [TimerChannel, 161]",
                                                     "<- FDirectSoundBuffer := nil [TimerChannel, 163]"}));
  SelectSoundBackend(TSoundBackend::FromEnvironment);
}

TEST_F(WaveOut, AFillThreadThatDoesNotEndIsGivenUpAndItsBufferKept) {
  TLogCapture log;
  auto b = Make(MixingFormat);
  std::atomic<bool> release{false}, inside{false};
  // The callback holds the fill thread until release is set, so the destructor below cannot end it
  // in time.
  b->InitialFillProc = [&](TWaveOutBuffer*, uint8_t*, uint32_t) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  b->Start();
  while (!inside) std::this_thread::yield();
  const auto t0 = std::chrono::steady_clock::now();
  b.reset();  // waits 1000 ms, then gives the thread up: the destroying thread goes on
  // The limit is well above the 1000 ms wait but still fails if the destructor waits for the
  // thread without end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(log.Contains("Fill thread did not end within 1000 ms"));
  release = true;  // the thread finishes on the buffer it kept
  // The callback looks at release every 5 ms and refers to locals of this test. The pause lets it
  // return before they go out of scope.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

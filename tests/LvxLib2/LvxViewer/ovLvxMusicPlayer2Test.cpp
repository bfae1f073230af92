// The music sequencer driven pass by pass on a manual clock: without a sound device, comments
// placed by seeks, main-list sequences per loop, pauses in sync mode, the end limit, a show of
// length 0 and a plan that cannot be built; on the manual sound device, a WAV main list.
#include "LvxLib2/LvxViewer/ovLvxMusicPlayer2.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "Platform/Sound/DirectSound.h"
#include "Platform/Sound/SoundManual.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/IniText.h"
#include "fixtures/LogCapture.h"

#include "fixtures/ShowObjects.h"
#include "fixtures/WaveBytes.h"
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

class MusicSequencer : public testing::Test {
protected:
  MusicSequencer() : SavedFactory(MusicPlayerFactory), Previous(SetTimeSource(&Clock)) {
    MusicPlayerFactory = nullptr;  // no sound device: the program clock
  }
  ~MusicSequencer() override {
    SetTimeSource(Previous);  // stopping sleeps on the clock
    Player.reset();
    Show.reset();
    MusicPlayerFactory = SavedFactory;
  }

  void Open(const std::string& text) {
    Doc = MakeOwned<TIniFile>();
    ASSERT_TRUE(LoadIniText(Doc.get(), text));
    Show = MakeOwned<TLvxSource>(Files.get(), false, Doc.get());
    Player = MakeOwned<TLvxMusicPlayer>(Show.get(), false);
  }
  // The loader answers every request (no device: no channel), the player takes the answers.
  void Answer() {
    Player->Pass();
    Player->Loader()->Queue()->ProcessEvents();
    Player->Pass();
  }
  template <class T>
  std::vector<T*> Of() {
    std::vector<T*> out;
    for (TPlayItem* i : Player->Items)
      if (auto* t = dynamic_cast<T*>(i)) out.push_back(t);
    return out;
  }

  TMusicPlayerFactory SavedFactory;
  TManualTimeSource Clock{100000};
  ITimeSource* Previous;
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
  TOwned<TIniFile> Doc;
  TOwned<TLvxSource> Show;
  TOwned<TLvxMusicPlayer> Player;
};

const std::string Slides3 =
    "[main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=10000\nopt_synchpos3=15000\nopt_fx_enable=0\n"
    "opt_usemusic=1\n";

TEST_F(MusicSequencer, SeeksPlaceTheCommentInItsFile) {
  Open(Slides3 + "[Slide1]\n[Slide2]\nSound=talk.wav\nSoundLength=3000\n[Slide3]\n");
  struct TRow {
    double Seek;
    bool Planned;
    int32_t FilePosition;
    double Start, Stop;
    bool Plays;  // after a pass at the seek time
  } rows[] = {
      {0, true, 0, 5000, 8000, false},     // 5000 ms ahead reach the slide's start
      {500, true, 0, 5000, 8000, false},   // planned ahead, not yet begun
      {5000, true, 0, 5000, 8000, true},
      {6200.5, true, 1200, 6200.5, 8000, true},  // 1200.5 to the even neighbour
      {7995, true, 2995, 7995, 8000, false},     // ends within 10 ms: finished, never started
      {8000, false, 0, 0, 0, false},             // the skip reaches its length
  };
  for (const TRow& r : rows) {
    Player->Reset(true, r.Seek);
    Player->Pass();  // the old items go
    const auto comments = Of<TPlayComment>();
    ASSERT_EQ(comments.size(), r.Planned ? 1u : 0u) << r.Seek;
    if (!r.Planned) continue;
    TLvxChannel* h = comments[0]->Channel;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(U(h->FileName), "talk.wav");
    EXPECT_EQ(h->StartPosition, r.FilePosition) << r.Seek;
    EXPECT_EQ(h->TimeLine, r.Start) << r.Seek;
    EXPECT_EQ(h->EndTime, r.Stop) << r.Seek;
    Player->SetRunning(true);
    Answer();
    EXPECT_EQ(h->Playing, r.Plays) << r.Seek;
    if (r.Seek == 7995) {
      EXPECT_TRUE(Of<TPlayComment>().empty());
    }
    Player->SetRunning(false);
  }
}

TEST_F(MusicSequencer, RepeatingShowPlansTheMainListPerLoopAndPausesIt) {
  Open(Slides3 + "opt_syncmode=1\nopt_music_count=1\nopt_music1=a.wav\nopt_lengthlist1=20000\n"
                 "[Slide1]\n[Slide2]\n[Slide3]\n");
  Player->Reset(true, 12000);
  Player->Pass();  // the sequence planned at 0 goes
  auto starts = [this] {
    std::vector<double> s;
    for (TPlaySequence* q : Of<TPlaySequence>()) s.push_back(q->StartTime);
    return s;
  };
  EXPECT_EQ(starts(), (std::vector<double>{12000, 15000}));
  EXPECT_EQ(Of<TPlaySequence>()[0]->Offset, 12000);

  Player->SetRunning(true);
  Answer();
  TPlaySequence* first = Of<TPlaySequence>()[0];
  EXPECT_TRUE(first->Started);
  EXPECT_EQ(Player->CurrentSequence, first);
  ASSERT_EQ(first->Channels.size(), 1u);
  TLvxChannel* h = first->Channels[0];
  EXPECT_EQ(h->StartPosition, 12000);
  EXPECT_TRUE(h->Playing);

  // A pause in sync mode stops the channel; the next pass after resuming starts it again.
  Player->SetRunning(false);
  Player->Pass();
  EXPECT_FALSE(h->Playing);
  EXPECT_FALSE(first->Started);
  Player->SetRunning(true);
  Player->Pass();
  EXPECT_TRUE(h->Playing);

  // Into the next loop: the second sequence takes over, later loops are planned ahead.
  Clock.Advance(4000);
  Answer();
  EXPECT_EQ(starts(), (std::vector<double>{15000}));  // the first one finished and went
  ASSERT_NE(Player->CurrentSequence, nullptr);
  EXPECT_EQ(Player->CurrentSequence->StartTime, 15000);
  Clock.Advance(9000);
  Answer();
  EXPECT_EQ(starts(), (std::vector<double>{15000, 30000}));
}

TEST_F(MusicSequencer, TheClockStopsShortOfTheEndLimit) {
  Open(Slides3 + "[Slide1]\n[Slide2]\n[Slide3]\n");
  EXPECT_EQ(Player->GetTime(), 0);
  TTimeData limit(-1, 15000);
  bool handled = false;
  Player->EventFilter(Player->Queue(), mpev_PlayerSetTime, handled, &limit);
  Player->SetRunning(true);
  Clock.Advance(14000);
  EXPECT_EQ(Player->GetTime(), 14000);
  Clock.Advance(5000);
  EXPECT_EQ(Player->GetTime(), 15000);
  Player->Pass();
  TTimeData seek(3000, -1);
  Player->EventFilter(Player->Queue(), mpev_PlayerSetTime, handled, &seek);
  EXPECT_EQ(Player->GetTime(), 3000);  // a seek stops the clock there
  Clock.Advance(1000);
  EXPECT_EQ(Player->GetTime(), 3000);
  TDebugCapture quiet;
  EXPECT_ANY_THROW(Player->EventFilter(Player->Queue(), 99, handled, nullptr));
}

TEST_F(MusicSequencer, AShowOfLengthZeroPlansOneRoundOfComments) {
  Open("[main]\nopt_slidescount=3\nopt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\nopt_music1=a.wav\n"
       "opt_lengthlist1=20000\nopt_fullyplaysound=1\n[Slide1]\nSound=a.wav\nSoundLength=100\n[Slide2]\nSound=b.wav\nSoundLength=100\n"
       "[Slide3]\nSound=c.wav\nSoundLength=100\n");
  EXPECT_EQ(Show->TotalDuration, 0);
  Player->Reset(true, 0);
  Player->Pass();
  EXPECT_TRUE(Of<TPlaySequence>().empty());
  EXPECT_EQ(Of<TPlayComment>().size(), 3u);
  Player->SetRunning(true);
  for (int i = 0; i < 3; ++i) {
    Clock.Advance(50);
    Answer();
  }
  EXPECT_TRUE(Of<TPlaySequence>().empty());
  EXPECT_LE(Of<TPlayComment>().size(), 3u);
}

TEST_F(MusicSequencer, APlanThatCannotBeBuiltLeavesTheShowSilent) {
  TLogCapture log;
  TDebugCapture quiet;
  Open(Slides3 + "opt_music_count=1\nopt_music1=a.wav\nopt_lengthlist1=20000\n[Slide1]\n[Slide3]\n");
  EXPECT_EQ(Player->MusicSource(), nullptr);
  EXPECT_TRUE(log.Contains("Music plan not made, the show is silent"));
  EXPECT_TRUE(Player->Items.empty());
  Player->SetRunning(true);
  Clock.Advance(700);
  Player->Pass();
  EXPECT_EQ(Player->GetTime(), 700);
  EXPECT_TRUE(Player->Ready());
}

TEST_F(MusicSequencer, FreeRunningListSurvivesSeeksAndPauses) {
  Open(Slides3 + "opt_repeatmusic=0\nopt_music_count=2\nopt_music1=a.wav\nopt_lengthlist1=4000\nopt_music2=b.wav\n"
                 "opt_lengthlist2=4000\n[Slide1]\n[Slide2]\n[Slide3]\n");
  ASSERT_EQ(Of<TPlaySequence>().size(), 1u);
  TPlaySequence* main = Of<TPlaySequence>()[0];
  EXPECT_TRUE(main->FreeRunning);
  Player->SetRunning(true);
  Answer();
  EXPECT_TRUE(main->Started);
  ASSERT_EQ(main->Channels.size(), 2u);  // both within 5000 ms
  EXPECT_TRUE(main->Channels[0]->Playing);
  EXPECT_FALSE(main->Channels[1]->Playing);
  Player->Reset(true, 9000);
  Player->SetRunning(false);
  Clock.Advance(4500);
  Answer();
  ASSERT_EQ(Of<TPlaySequence>().size(), 1u);
  EXPECT_EQ(Of<TPlaySequence>()[0], main);
  ASSERT_EQ(main->Channels.size(), 1u);  // the first item is over on the list's own clock
  EXPECT_EQ(U(main->Channels[0]->FileName), "b.wav");
  EXPECT_TRUE(main->Channels[0]->Playing);
  Clock.Advance(4000);
  Answer();
  EXPECT_TRUE(Of<TPlaySequence>().empty());  // past the end of a list that does not repeat
}

}  // namespace

// ---- a WAV main list on the manual sound device --------------------------------------------------

namespace {

using TMemoryFiles = showobjects::TMemoryFileSource;

TEST(MusicSequencerSound, WavMainListPlaysPausesAndSeeks) {
  const TWavConverterFactory savedConverters = WavConverterFactory;
  WavConverterFactory = [](TStream*, const WideString&, const TMediaInfo& info) -> TWavConverter* {
    return info.FormatCode == kFormatPcm ? new TWavConverter : nullptr;
  };
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(true);
  ManualSoundAdvance(0);  // driven
  TManualTimeSource clock(100000);
  ITimeSource* previous = SetTimeSource(&clock);
  auto step = [&clock] {
    ManualSoundAdvance(kManualSoundPeriodFrames);
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };

  TRef<TMemoryFiles> files = MakeRef<TMemoryFiles>();
  files->Files[u"TUNE.WAV"] = RampWave();
  TOwned<TFileAccessor> accessor = MakeOwned<TFileAccessor>(files.Get());
  TOwned<TIniFile> doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(doc.get(), "[main]\nopt_slidescount=1\nopt_synchpos1=10000\nopt_usemusic=1\nopt_syncmode=1\n"
                                     "opt_music_count=1\nopt_music1=tune.wav\nopt_lengthlist1=3000\n[Slide1]\n"));
  TOwned<TLvxSource> show = MakeOwned<TLvxSource>(accessor.get(), false, doc.get());
  TOwned<TLvxMusicPlayer> player = MakeOwned<TLvxMusicPlayer>(show.get(), false);
  ASSERT_NE(player->Device(), nullptr);

  // Passes of the player with the loader's work between them, 10 ms of sound each.
  auto run = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      player->Pass();
      player->Loader()->Queue()->ProcessEvents();
      step();
    }
  };
  ManualSoundRecord(true);
  player->SetRunning(true);
  run(60);
  std::vector<int16_t> played = ManualSoundTakePlayed();
  const int64_t from0 = PlayedFrom(played);
  EXPECT_GE(from0, 0);
  EXPECT_LE(from0, 100);

  // A pause stops it: after its fade the device plays silence.
  player->SetRunning(false);
  run(20);
  ManualSoundTakePlayed();
  run(20);
  played = ManualSoundTakePlayed();
  ASSERT_FALSE(played.empty());
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t s) { return s == 0; }));

  // A seek restarts it at the new offset.
  player->Reset(true, 2000);
  player->SetRunning(true);
  run(60);
  played = ManualSoundTakePlayed();
  const int64_t from2000 = PlayedFrom(played);
  EXPECT_GE(from2000, 88200);
  EXPECT_LE(from2000, 88200 + 100);
  ManualSoundRecord(false);

  // Stopping sleeps on the clock: it is stepped until the player is gone.
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    player.reset();
    done = true;
  });
  while (!done) step();
  stopper.join();
  for (int i = 0; i < 10000 && clock.Sleepers() > 0; ++i) step();
  SetTimeSource(previous);
  ManualSoundFollowClock();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  WavConverterFactory = savedConverters;
}

}  // namespace

namespace {

// The caller's side against the running thread, on the program clock.
TEST(MusicSequencerThread, SetTimeWaitsAndPlayingRunsTheClock) {
  const TMusicPlayerFactory saved = MusicPlayerFactory;
  MusicPlayerFactory = nullptr;
  TOwned<TFileAccessor> files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
  TOwned<TIniFile> doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(doc.get(), Slides3 + "[Slide1]\n[Slide2]\nSound=talk.wav\nSoundLength=3000\n[Slide3]\n"));
  TOwned<TLvxSource> show = MakeOwned<TLvxSource>(files.get(), false, doc.get());
  TOwned<TLvxMusicPlayer> player = MakeOwned<TLvxMusicPlayer>(show.get(), false);
  ASSERT_TRUE(player->Start());
  player->SetTime(6000, 15000);
  EXPECT_EQ(player->GetTime(), 6000);
  EXPECT_EQ(player->CallerEndLimit(), 15000);
  player->SetPlaying(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player->GetTime() < 6050 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(player->GetTime(), 6050);
  player->SetEndLimit(6100);  // the position stays
  while (player->GetTime() < 6100 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(player->GetTime(), 6100);
  EXPECT_EQ(player->GetVolume(), 0.0f);  // no device
  player->Stop();
  player.reset();
  MusicPlayerFactory = saved;
}

}  // namespace

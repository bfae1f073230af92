// The show's decoder entries (the installed libraries load instead, with a trace line), and
// the music loader with its channel handles, on a fake player and on the manual sound device.
#include "LvxLib2/LvxViewer/ovLvxMusicLoader2.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovLog.h"
#include "Platform/Sound/DirectSound.h"
#include "Platform/Sound/SoundManual.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/ovStream.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/WaveBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Puts a log that collects lines in place of the global TraceLog, so that a test can compare what
// the decoder setup traces.
struct ShowDecoders : testing::Test {
  ShowDecoders() : Saved(TraceLog), Trace(new TLogCapture::TLinesLog) { TraceLog = Trace; }
  ~ShowDecoders() override {
    // The decoders are global to the process, so libraries left loaded would keep the next test's
    // InitDecoderDlls from doing its work. Trace is freed last, when TraceLog no longer points to
    // it.
    FreeDecoderDlls();
    TraceLog = Saved;
    FreeObject(Trace);
  }
  TLog* Saved;
  TLogCapture::TLinesLog* Trace;
  TOwned<TIniStorage> Project = MakeOwned<TIniStorage>();
};

TEST_F(ShowDecoders, EntriesGetTheInstalledLibraries) {
  // The two entries spell their section main and Main, and both are found: section names ignore
  // case.
  Project->WriteString(u"main", u"opt_wmapath", u"Common\\WmaDec.dll");
  Project->WriteString(u"Main", u"opt_oggpath", u"Common\\OggDec.dll");
  InitDecoderDlls(nullptr, Project.get());
  EXPECT_EQ(Trace->Lines, (std::vector<std::string>{"Decoder library of the show ignored: Common\\WmaDec.dll",
                                                     "Decoder library of the show ignored: Common\\OggDec.dll"}));
  // The show's path serves as a sign that a decoder is wanted; the path that gets loaded is that
  // of the installed library.
  EXPECT_EQ(Utf16ToUtf8(WmaDecoderPath), InstalledLibraryPath("lvxwma.so"));
  EXPECT_EQ(Utf16ToUtf8(OggDecoderPath), InstalledLibraryPath("lvxogg.so"));
  ASSERT_NE(WmaDecoderDll.load(), nullptr);
  ASSERT_NE(OggDecoderDll.load(), nullptr);
  // Once per process: a second show loads nothing again.
  InitDecoderDlls(nullptr, Project.get());
  EXPECT_EQ(Trace->Lines.size(), 2u);
  // The fixture's destructor calls this again, so freeing with nothing loaded has to be harmless.
  FreeDecoderDlls();
  EXPECT_EQ(WmaDecoderDll.load(), nullptr);
  EXPECT_EQ(OggDecoderDll.load(), nullptr);
  EXPECT_TRUE(OggDecoderPath.empty());
}

TEST_F(ShowDecoders, ShowWithoutEntriesLoadsNothing) {
  // An empty entry counts as none, and a null project is accepted as a show without entries.
  Project->WriteString(u"main", u"opt_oggpath", u"");
  InitDecoderDlls(nullptr, Project.get());
  InitDecoderDlls(nullptr, nullptr);
  EXPECT_EQ(WmaDecoderDll.load(), nullptr);
  EXPECT_EQ(OggDecoderDll.load(), nullptr);
  EXPECT_TRUE(WmaDecoderPath.empty());
  EXPECT_TRUE(Trace->Lines.empty());
}

}  // namespace

// ---- the music loader --------------------------------------------------------------------------

namespace {

using namespace std::chrono_literals;

// Names of the calls the fake channels and player received, in order.
struct TCalls {
  std::mutex Lock;
  std::vector<std::string> Names;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(Lock);
    Names.push_back(s);
  }
  // Returns the names and leaves the list empty, so the next check sees just the calls made since
  // this one.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(Lock);
    return std::exchange(Names, {});
  }
};

// A channel without sound that writes its fades and its end into the shared call list.
class TFakeChannel : public TChannel {
  LVX_CLASS(TFakeChannel)
public:
  TFakeChannel(TCalls* calls, std::string name, int32_t duration)
      : Calls(calls), Name(std::move(name)), Duration(duration) {}
  void Dispose() override {
    Calls->Add("free " + Name);
    FreedOn = GetCurrentThreadId();
    // FreedOn dies with the channel, so the thread id also goes to a variable of the test, which
    // can be read after the free.
    if (FreedOnOut) *FreedOnOut = FreedOn;
    TChannel::Dispose();
  }
  TMusicPlayer* GetPlayer() override { return nullptr; }
  WideString GetFileName() override { return Utf8ToUtf16(Name); }
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  int32_t GetDuration() override { return Duration; }
  uint32_t GetPosition() override { return 0; }
  void SetPosition(uint32_t) override {}
  bool FadeIn(uint32_t ms) override {
    Calls->Add("in " + Name + " " + std::to_string(ms));
    return true;
  }
  bool FadeOut(uint32_t ms) override {
    Calls->Add("out " + Name + " " + std::to_string(ms));
    return true;
  }
  // Stays false even after a fade in. The tests still expect a fade out when such a channel is
  // stopped, so that decision rests on the handle's own flags.
  bool IsPlaying() override { return false; }

  TCalls* Calls;
  std::string Name;
  int32_t Duration;
  DWORD FreedOn = 0;
  std::atomic<DWORD>* FreedOnOut = nullptr;
};

// Makes a fake channel of the given duration for every name except "broken.mp3".
class TFakePlayer : public TMusicPlayer {
  LVX_CLASS(TFakePlayer)
public:
  explicit TFakePlayer(TCalls* calls) : Calls(calls) {}
  bool IsReady() override { return true; }
  // Both stream callbacks are kept, so a test can open and close streams the way a real player
  // would.
  void SetCloseStreamCallback(const CloseStreamCallback& c) override { Close = c; }
  void SetOpenStreamCallback(const OpenStreamCallback& c) override { Open = c; }
  OpenStreamCallback GetOpenStreamCallback() override { return Open; }
  CloseStreamCallback GetCloseStreamCallback() override { return Close; }
  double GetTime() override { return 0; }
  TChannel* CreateChannel(const WideString& fileName, int32_t start) override {
    const std::string name = Utf16ToUtf8(fileName);
    // Recorded before the name is examined, so the failing broken.mp3 shows up in the list as
    // well.
    Calls->Add("create " + name + " " + std::to_string(start));
    if (name == "broken.mp3") return nullptr;
    return new TFakeChannel(Calls, name, Duration);
  }
  TCalls* Calls;
  int32_t Duration = 30000;
  OpenStreamCallback Open;
  CloseStreamCallback Close;
};

// Files from memory; records the names asked for.
class TNamedSource : public TFileSource {
  LVX_CLASS(TNamedSource)
public:
  std::map<WideString, std::string> Files;  // upper-cased names
  std::mutex Lock;
  std::vector<std::string> Asked;
  TOwned<TStream> OpenFileEx(const WideString& name, bool& exists) override {
    {
      std::lock_guard<std::mutex> g(Lock);
      Asked.push_back(Utf16ToUtf8(name));
    }
    auto it = Files.find(UpperCase(name));
    exists = it != Files.end();
    if (!exists) return nullptr;
    auto m = MakeOwned<TMemoryStream>();
    m->WriteData(it->second.data(), int32_t(it->second.size()));
    m->SetPosition(0);
    return m;
  }
};

// The answers (event 2) reaching the music player's queue: the handle of each, a reference
// taken.
struct TAnswers {
  // Takes the place of the player's own handling: the filter sees the messages first and marks
  // them as handled.
  explicit TAnswers(TThreadEventList* queue) {
    queue->MessageFilter = [this](TThreadEventList*, int32_t id, bool& handled, TCommonObject* data) {
      auto* c = dynamic_cast<TChannelContainer*>(data);
      ASSERT_EQ(id, mlev_Loaded);
      ASSERT_NE(c, nullptr);
      handled = true;
      // The container gives up its reference when the message is done, so the handle needs another
      // one to stay alive for the checks.
      TCommonRefObject::AddRef(c->Channel);
      Handles.push_back(c->Channel);
    };
  }
  ~TAnswers() {
    // Releases what is still listed. A test that gives back the answer's reference itself must
    // take the handle off the list first, or it would be released twice.
    for (TLvxChannel* h : Handles) TCommonRefObject::Release(h);
  }
  std::vector<TLvxChannel*> Handles;
};

// Joins a loader, a fake player and an answer queue. Unless a test calls Start, nothing runs in
// the background and Load drives both queues on the test's own thread.
struct MusicLoader : testing::Test {
  MusicLoader() : Saved(TraceLog), Trace(new TLogCapture::TLinesLog) {
    TraceLog = Trace;
    Source->Files[u"SONG.MP3"] = "bytes of the show";
  }
  ~MusicLoader() override {
    // The loader ends first, so that nothing it may still trace reaches the log freed below.
    Loader.reset();
    TraceLog = Saved;
    FreeObject(Trace);
  }
  // A handle as the sequencer fills it.
  TLvxChannel* Plan(const char16_t* name, int32_t item = 0, int32_t start = 0, double timeLine = 0,
                    double endTime = 1e9) {
    // The caller gets one reference and has to release it. The default end of 1e9 lies far behind
    // the 30000 ms of a fake channel.
    auto* h = new TLvxChannel(Operator.get());
    h->ItemId = item;
    h->FileName = name;
    h->StartPosition = start;
    h->TimeLine = timeLine;
    h->EndTime = endTime;
    return h;
  }
  // Event 1 for the handle, handled on the test's thread; the handle comes back answered.
  void Load(TLvxChannel* h) {
    Loader->Queue()->Post(mlev_Create, new TChannelContainer(h));
    // The loader has to go first: it makes the channel and posts the answer, which the next line
    // delivers to TAnswers.
    Loader->Queue()->ProcessEvents();
    Answers.Queue()->ProcessEvents();
    // Nobody else marks the handle as answered here, and Play ignores a handle until this is set.
    h->Loaded = true;
  }
  std::vector<std::string> TraceLines() {
    std::lock_guard<std::mutex> g(Trace->Lock);
    // Exchanged under the log's lock, as a started loader writes its lines from another thread.
    return std::exchange(Trace->Lines, {});
  }

  TLog* Saved;
  TLogCapture::TLinesLog* Trace;
  // Members are destroyed in reverse order, so Answered releases its handles while Operator and
  // Calls, which handles and channels use, still exist.
  TCalls Calls;
  TFakePlayer Player{&Calls};
  TRef<TNamedSource> Source = MakeRef<TNamedSource>();
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(Source.Get());
  TOwned<TChannelOperator> Operator = MakeOwned<TChannelOperator>();
  // Plays the part of the music player's thread: just a queue, pumped by the tests themselves.
  struct TPlayerQueue {
    TOwned<TThreadEventList> List = MakeOwned<TThreadEventList>();
    TThreadEventList* Queue() { return List.get(); }
  } Answers;
  TAnswers Answered{Answers.Queue()};
  // Declared last, so it is built after the accessor, the queue and the player it works with, and
  // destroyed before them.
  TOwned<TMusicLoader> Loader = MakeOwned<TMusicLoader>(Files.get(), Answers.Queue(), &Player);
};

// The trace lines without their measured milliseconds.
std::vector<std::string> WithoutTimes(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    // Finds the last character that is not a digit. In "Play Channel song.mp3 Time 12" that is the
    // space after Time, so the 12 is cut off and the space stays. Lines that do not end in digits
    // after "Time " are left alone.
    const size_t digits = l.find_last_not_of("0123456789");
    if (digits != std::string::npos && digits + 1 < l.size() && l.compare(digits - 4, 5, "Time ") == 0)
      l.erase(digits + 1);
  }
  return lines;
}

TEST_F(MusicLoader, EveryRequestIsAnsweredAndEndsWhereTheSourceEnds) {
  // The end becomes the smaller of the planned end and timeLine + duration - start, for example
  // 10000 + 30000 - 5000 = 35000 against 60000. Where no channel is made there is no duration to
  // go by, and the planned 60000 stays.
  struct Case {
    const char16_t* name;
    int32_t item;
    bool player;
    int32_t start;
    double timeLine, endTime;
    bool channel;
    double endAfter;
    std::vector<std::string> trace;
  };
  const std::vector<Case> cases = {
      // 30000 ms of source from show time 10000, 5000 ms in: the source ends at 35000
      {u"song.mp3", 7, true, 5000, 10000, 60000, true, 35000, {}},
      // an end before the source's end stays
      {u"song.mp3", 7, true, 5000, 10000, 20000, true, 20000, {}},
      {u"song.mp3", 7, true, 0, 0, 30000, true, 30000, {}},
      // cancelled before the loader reached it
      {u"song.mp3", -1, true, 0, 0, 60000, false, 60000, {}},
      {u"broken.mp3", 7, true, 0, 0, 60000, false, 60000, {"+++++++++++++++++++ Channel Create ERROR"}},
      // no sound device: answered, nothing made
      {u"song.mp3", 7, false, 0, 0, 60000, false, 60000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Utf16ToUtf8(c.name) << " item " << c.item << " end " << c.endTime);
    // Reset first, because the assignment alone would build the new loader while the old one is
    // still attached to the same player and queue.
    Loader.reset();
    Loader = MakeOwned<TMusicLoader>(Files.get(), Answers.Queue(), c.player ? &Player : nullptr);
    // Handles of earlier cases stay in the list until the fixture ends, so the check below looks
    // for one more and not for exactly one.
    const size_t before = Answered.Handles.size();
    TLvxChannel* h = Plan(c.name, c.item, c.start, c.timeLine, c.endTime);
    Load(h);
    ASSERT_EQ(Answered.Handles.size(), before + 1);
    EXPECT_EQ(Answered.Handles.back(), h);
    EXPECT_EQ(h->Channel != nullptr, c.channel);
    EXPECT_EQ(h->EndTime, c.endAfter);
    EXPECT_EQ(TraceLines(), c.trace);
    // the answer's and the plan's references remain
    EXPECT_EQ(h->RefCount(), 2);
    // Gives back the plan's reference; the answer's is left to TAnswers.
    TCommonRefObject::Release(h);
  }
  const std::vector<std::string> calls = Calls.Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "create song.mp3 5000"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "create broken.mp3 0"), 1);
  // Three for song.mp3, two of them at 5000 and one at 0, and one for broken.mp3. No channel has
  // been freed yet, as the answers still hold their handles.
  EXPECT_EQ(calls.size(), 4u);  // none for the cancelled handle or without a player
}

// Play marks a loaded handle and puts it in the operator's queue; the sound begins in StartAll,
// which fades in and empties the queue. Stop takes a waiting handle out again without a fade, or
// fades out one that was started. Stopped is set just in the second case, and a new Play clears
// it.
TEST_F(MusicLoader, PlayStopAndStartAllByState) {
  struct Case {
    const char* steps;  // P play, S stop, A start all, R release the last reference
    std::vector<std::string> calls;
    std::vector<std::string> trace;
    bool playing, stopped;
    int32_t queued;
  };
  const std::string P = "+++++++++++++++++++ ";
  // In PASPA, the second P clears Stopped and queues the handle again, so the second A fades it in
  // anew. Two P in a row leave a single queue entry.
  const std::vector<Case> cases = {
      {"P", {}, {}, true, false, 1},
      {"PP", {}, {}, true, false, 1},
      // queued, never started: only leaves the queue
      {"PS", {}, {}, false, false, 0},
      {"PA", {"in song.mp3 10"}, {P + "Play Channel song.mp3 Time "}, true, false, 0},
      {"PAS",
       {"in song.mp3 10", "out song.mp3 10"},
       {P + "Play Channel song.mp3 Time ", P + "Channel song.mp3 Stop Time "},
       false,
       true,
       0},
      {"PASS", {"in song.mp3 10", "out song.mp3 10"}, {P + "Play Channel song.mp3 Time ", P + "Channel song.mp3 Stop Time "}, false, true, 0},
      // played again after a stop: fades in anew
      {"PASPA",
       {"in song.mp3 10", "out song.mp3 10", "in song.mp3 10"},
       {P + "Play Channel song.mp3 Time ", P + "Channel song.mp3 Stop Time ", P + "Play Channel song.mp3 Time "},
       true,
       false,
       0},
      {"S", {}, {}, false, false, 0},
      // still sounding when the last reference goes: faded out, then freed
      {"PAR", {"in song.mp3 10", "out song.mp3 10", "free song.mp3"}, {P + "Play Channel song.mp3 Time ", P + "Destroy Channel song.mp3 Time "}, true, false, 0},
      // stopped before: no second fade
      {"PASR",
       {"in song.mp3 10", "out song.mp3 10", "free song.mp3"},
       {P + "Play Channel song.mp3 Time ", P + "Channel song.mp3 Stop Time ", P + "Destroy Channel song.mp3 Time "},
       false,
       true,
       0},
      // queued, never started, still counts as sounding when the last reference goes
      {"PR", {"out song.mp3 10", "free song.mp3"}, {P + "Destroy Channel song.mp3 Time "}, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    TLvxChannel* h = Plan(u"song.mp3");
    Load(h);
    TCommonRefObject::Release(h);  // the answer's reference stays
    // Drops the create call and the lines of the load, so the lists below hold nothing but the
    // effects of the steps.
    Calls.Take();
    TraceLines();
    bool released = false;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'P') h->Play();
      if (*s == 'S') h->Stop();
      if (*s == 'A') Operator->StartAll();
      if (*s == 'R') {
        // Compared before the release, because the handle no longer exists afterwards.
        EXPECT_EQ(h->Playing, c.playing);
        EXPECT_EQ(h->Stopped, c.stopped);
        // The queue holds bare pointers, so a handle that is still waiting has to leave it before
        // it is freed.
        Operator->ClearNoFree();
        // The handle loaded last is at the back. Taking it off the list makes the release below
        // the last one, and keeps TAnswers from touching it later.
        Answered.Handles.pop_back();
        TCommonRefObject::Release(h);
        released = true;
      }
    }
    EXPECT_EQ(Calls.Take(), c.calls);
    EXPECT_EQ(WithoutTimes(TraceLines()), c.trace);
    if (!released) {
      EXPECT_EQ(h->Playing, c.playing);
      EXPECT_EQ(h->Stopped, c.stopped);
      EXPECT_EQ(Operator->Count(), c.queued);
      // A handle left waiting here would be started by the StartAll of the next case.
      Operator->ClearNoFree();
    }
  }
}

TEST_F(MusicLoader, PlayWaitsForTheAnswerAndStartAllSkipsHandlesWithoutAChannel) {
  TLvxChannel* early = Plan(u"song.mp3");
  early->Play();  // not loaded yet
  // Play on an unanswered handle does nothing at all: it is not remembered, so the handle must be
  // played again once it is loaded.
  EXPECT_FALSE(early->Playing);
  EXPECT_EQ(Operator->Count(), 0);
  TLvxChannel* broken = Plan(u"broken.mp3");
  Load(broken);
  Load(early);
  // Answered but without a channel: it is accepted into the queue like the other one, and only
  // StartAll passes over it.
  broken->Play();
  early->Play();
  ASSERT_EQ(Operator->Count(), 2);
  Calls.Take();
  Operator->StartAll();
  EXPECT_EQ(Calls.Take(), std::vector<std::string>{"in song.mp3 10"});
  // The skipped handle has left the queue as well, so it is not tried again at the next start.
  EXPECT_EQ(Operator->Count(), 0);
  EXPECT_EQ(early->RefCount(), 2);  // the queue held no reference
  TCommonRefObject::Release(early);
  TCommonRefObject::Release(broken);
}

TEST_F(MusicLoader, OpensDiskNamesFromDiskAndOthersThroughTheShow) {
  TTempFolder folder;
  folder.WriteFile("a.mp3", "bytes on disk");
  // The folder of C:\Music\a.mp3 does not have to exist; its file part is looked for here.
  Files->BaseFolder = folder.Program(u"");
  ASSERT_TRUE(Player.Open);  // the loader is the player's stream opener
  struct Case {
    const char16_t* name;
    std::string bytes;  // empty: no stream
    // The names that reach the file source. It stays empty for the LoadFromDisk: names, even when
    // the file is missing: they do not fall back to the show.
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      // resolved by its file part in the show's folder
      {u"LoadFromDisk:C:\\Music\\a.mp3", "bytes on disk", {}},
      {u"song.mp3", "bytes of the show", {"song.mp3"}},
      // the prefix compares exactly
      {u"loadfromdisk:C:\\Music\\a.mp3", "", {"loadfromdisk:C:\\Music\\a.mp3"}},
      {u"LoadFromDisk:C:\\Music\\none.mp3", "", {}},
      {u"missing.mp3", "", {"missing.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // The list grows over the cases, so it is emptied to show this name alone.
    Source->Asked.clear();
    TStream* s = Player.Open(nullptr, c.name);
    EXPECT_EQ(Source->Asked, c.asked);
    if (c.bytes.empty()) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    std::string read(size_t(s->GetSize()), '\0');
    s->ReadData(read.data(), int32_t(read.size()));
    EXPECT_EQ(read, c.bytes);
    // The stream came out of the open callback and goes back through its counterpart, as a player
    // would return it.
    Player.Close(nullptr, s);
  }
  // A loader without a file accessor is refused at construction.
  EXPECT_THROW(TMusicLoader(nullptr, Answers.Queue(), &Player), EAbort);
}

TEST_F(MusicLoader, ReleaseFreesTheChannelOnTheLoaderThreadAndOtherIdsAreIgnored) {
  // From here on the loader's own thread works off its queue, so the test has to wait for results
  // and cannot call Load.
  ASSERT_TRUE(Loader->Start());
  TLvxChannel* h = Plan(u"song.mp3");
  Loader->Queue()->Post(mlev_Create, new TChannelContainer(h));
  // nobody answers those
  Loader->Queue()->Post(mlev_Loaded, new TChannelContainer(h));
  // An unknown id with null data must pass without harm, and no answer may come of it.
  Loader->Queue()->Post(9, nullptr);
  // The limit turns a lost answer into a failed check where the loop would otherwise run for good.
  // The test pumps the answer queue itself, as no thread stands behind it.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (Answered.Handles.empty() && std::chrono::steady_clock::now() < until) {
    Answers.Queue()->ProcessEvents();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(Answered.Handles.size(), 1u);
  ASSERT_NE(h->Channel, nullptr);
  std::atomic<DWORD> freedOn{0};
  // Has to be set before the release is posted, since the channel may be gone at any moment after
  // that.
  static_cast<TFakeChannel*>(h->Channel)->FreedOnOut = &freedOn;
  // Off the list first, as both references are given back by hand below.
  Answered.Handles.clear();
  TCommonRefObject::Release(h);  // the answer's
  // Posted while the plan's reference is still held. The container adds its own, so the count goes
  // from 1 to 2 and back to 1 with the release below, and the last one falls on the loader's
  // thread. Releasing before posting would free the channel here.
  Loader->Queue()->Post(mlev_Release, new TChannelContainer(h));
  TCommonRefObject::Release(h);  // the plan's: the loader's container holds the last
  const auto freed = std::chrono::steady_clock::now() + 10s;
  while (freedOn == 0 && std::chrono::steady_clock::now() < freed) std::this_thread::sleep_for(1ms);
  Loader->Stop();
  EXPECT_NE(freedOn, 0u);
  EXPECT_NE(freedOn, GetCurrentThreadId());
  // The one answer was consumed above; the release, the loaded event and the unknown id produced
  // none.
  EXPECT_EQ(Answers.Queue()->Count(), 0);
}

// The real player on the manual sound device: the loader opens the show's file for it, the
// channel plays after StartAll and goes on the loader's thread.
TEST_F(MusicLoader, RealPlayerOnTheManualDevice) {
  // 2000 ms of quiet stereo 16-bit 44100 Hz PCM
  const std::string wave = StereoWave16(2 * 44100, [](uint32_t) { return 0; });
  // Stored under an upper-cased key, as the source looks names up that way, and before the
  // loader's thread starts.
  Source->Files[u"TUNE.WAV"] = wave;

  // The factory is global, so it is put back at the end of the test.
  const TWavConverterFactory savedConverters = WavConverterFactory;
  WavConverterFactory = [](TStream*, const WideString&, const TMediaInfo& info) -> TWavConverter* {
    // PCM data gets a converter; other formats get null.
    return info.FormatCode == kFormatPcm ? new TWavConverter : nullptr;
  };
  // The backend is chosen before the player is made, so that the player opens the manual device.
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(true);
  ManualSoundFollowClock();
  // Without a registered factory this is null, and the next line ends the test before the player
  // is used.
  TOwned<TMusicPlayer> real(MusicPlayerFactory ? MusicPlayerFactory() : nullptr);
  ASSERT_TRUE(real);
  Loader = MakeOwned<TMusicLoader>(Files.get(), Answers.Queue(), real.get());
  ASSERT_TRUE(Loader->Start());

  TLvxChannel* h = Plan(u"tune.wav", 1, 500, 10000, 60000);
  Loader->Queue()->Post(mlev_Create, new TChannelContainer(h));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (Answered.Handles.empty() && std::chrono::steady_clock::now() < until) {
    Answers.Queue()->ProcessEvents();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(Answered.Handles.size(), 1u);
  ASSERT_NE(h->Channel, nullptr);
  EXPECT_EQ(h->Channel->GetDuration(), 2000);
  // The source starts 500 ms in at show time 10000, so it ends at 10000 + 2000 - 500 = 11500,
  // ahead of the planned 60000.
  EXPECT_EQ(h->EndTime, 11500);
  EXPECT_EQ(Source->Asked.at(0), "tune.wav");
  // Set by hand, because Load is not used here and Play would otherwise ignore the handle.
  h->Loaded = true;
  h->Play();
  // Play has only queued the handle; the device begins to play here.
  Operator->StartAll();
  EXPECT_TRUE(h->Channel->IsPlaying());
  h->Stop();
  EXPECT_TRUE(h->Stopped);

  // The same handover as with the fake player: list, answer's reference, posted release, then the
  // plan's reference, so that the loader holds the last one.
  Answered.Handles.clear();
  TCommonRefObject::Release(h);
  Loader->Queue()->Post(mlev_Release, new TChannelContainer(h));
  TCommonRefObject::Release(h);
  // The lines are read only after the loader has stopped and gone, when the posted release has
  // been dealt with and its Destroy line written.
  Loader->Stop();
  Loader.reset();
  const std::vector<std::string> lines = WithoutTimes(TraceLines());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "+++++++++++++++++++ Destroy Channel tune.wav Time "), lines.end());
  // The loader was built on this player, so the player goes after it, and the backend is switched
  // back once neither is left.
  real.reset();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  WavConverterFactory = savedConverters;
}

}  // namespace

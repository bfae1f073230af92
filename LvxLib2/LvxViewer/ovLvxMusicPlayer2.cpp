/*
 * Plays a slide show's music and voice comments on its own thread, in step with a show clock. A
 * Pass handles messages, plans the sequences and comments that begin within the next PlanAhead,
 * updates the unfinished items against the clock, starts the queued channels and frees finished
 * items. Items request their channels from the loader ahead of time and play them when their start
 * comes. Callers change time and play state through messages, while the clock's two fields are
 * shared under FLock. Finishing an item marks it and hands its channels back; deletion comes
 * later.
 */
#include "LvxLib2/LvxViewer/ovLvxMusicPlayer2.h"

#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

void Trace(const WideString& text) {
  if (TraceLog) TraceLog->Add(text);
}
void TraceFloat(const WideString& prefix, double value) {
  if (TraceLog) TraceLog->AddFloat(prefix, value, WideString());
}
void TraceFloats(const WideString& prefix, const std::vector<double>& values) {
  if (TraceLog) TraceLog->AddFloats(prefix, values, WideString());
}
// Logs the milliseconds since the tick when there were more than 1.
void TraceSlow(const WideString& prefix, uint32_t tick) {
  // The difference is taken in 32 bits, so it stays right when the tick count wraps.
  const uint32_t ms = ProgramTicks() - tick;
  if (ms > 1 && TraceLog) TraceLog->AddInt(prefix, ms, WideString());
}

class TLockGuard {
public:
  explicit TLockGuard(TSafeCriticalSection* lock) : FLock(lock) { FLock->Enter(); }
  ~TLockGuard() { FLock->Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TSafeCriticalSection* FLock;
};

}  // namespace

// ---- items -------------------------------------------------------------------------------------

TPlayItem::TPlayItem(TLvxMusicPlayer* player) : Player(player), Id(player->NewItemId()) {
  // The player's list owns the item from here on: FreeItems and FreeFinished free it, and Dispose
  // takes it out.
  Player->Items.push_back(this);
}

void TPlayItem::Dispose() {
  // Hands back the channels of an item freed while unfinished; for one finished earlier there is
  // nothing left to drop.
  Finish(true);
  auto& items = Player->Items;
  const auto it = std::find(items.begin(), items.end(), this);
  if (it != items.end()) items.erase(it);
  TCommonObject::Dispose();
}

TLvxChannel* TPlayItem::NewChannel(const WideString& name, double filePosition, double start, double stop) {
  auto* h = new TLvxChannel(Player->Operator());
  h->ItemId = Id;
  h->FileName = name;
  // Clamped before the cast, since converting a double outside the range of int32_t is undefined.
  h->StartPosition = int32_t(std::clamp(filePosition, 0.0, 2147483647.0));
  h->TimeLine = start;
  h->EndTime = stop;
  // The create message takes a reference of its own; the item keeps the first one until Drop.
  Player->LoadChannel(h);
  return h;
}

void TPlayItem::Drop(TLvxChannel* h, bool logStop, double x) {
  if (h->Playing) {
    h->Stop();
    if (logStop) {
      Trace(u"Stop Channel: " + h->FileName);
      if (x == x) TraceFloat(u"   IntTime: ", x);
    }
  } else {
    // The handle may still wait in the loader's queue: -1 tells the loader to make no channel, and
    // keeps a late answer from matching this item.
    h->ItemId = -1;
  }
  Player->ReleaseChannel(h);
}

// ---- voice comments ----------------------------------------------------------------------------

void TPlayComment::Dispose() {
  if (Player->CurrentComment == this) {
    Trace(u"Clear CurComment !!!!!!!!!!!");
    Player->CurrentComment = nullptr;
  } else {
    Trace(u"Dispose noncurrent channel !!!!!!!!!!!");
  }
  TPlayItem::Dispose();
}

void TPlayComment::Load(const WideString& name, int32_t filePosition, double start, double stop) {
  LVX_ASSERT(Channel == nullptr, "The comment has a channel");
  Channel = NewChannel(name, filePosition, start, stop);
}

void TPlayComment::Finish(bool) {
  Finished = true;
  if (!Channel) return;
  // Channel is emptied before the handle is given away, so a second Finish, as from Dispose, has
  // nothing to drop.
  Drop(std::exchange(Channel, nullptr), false, 0);
}

void TPlayComment::ChannelLoaded(TLvxChannel* channel) {
  LVX_ASSERT(channel == Channel, "Not the comment's channel");
  channel->Loaded = true;
  Loaded = true;
}

void TPlayComment::Update(bool running, double t) {
  if (Finished || !Loaded || !Channel) return;
  // The loader may have moved EndTime forward to the source's real end, so it is read afresh on
  // each update.
  if (t >= Channel->EndTime - 10) {
    Finish(true);
    return;
  }
  if (Channel->Playing) {
    // In sync mode a pause stops the voice, and with Playing false the branch below queues it
    // again on resume. Otherwise it sounds on through the pause.
    if (!running && SyncMode) Channel->Stop();
  } else if (running && t >= Channel->TimeLine) {
    Channel->Play();
    Player->CurrentComment = this;
  }
}

// ---- sequences ---------------------------------------------------------------------------------

TPlaySequence::TPlaySequence(TLvxMusicPlayer* player, TPlayList* list, bool syncMode, bool random)
    : TPlayItem(player), List(list), FreeRunning(!syncMode) {
  // The shuffled order goes into a list of this sequence's own; OwnsList makes Dispose free it,
  // while a list passed in is left alone.
  if (random && list) {
    List = new TPlayList(list->Repeat);
    List->AddShuffled(list, list->Repeat ? 7 : 1);
    OwnsList = true;
  }
  // With nothing to load it counts as loaded at once, or it would hold FReady false while the show
  // is paused.
  Loaded = !List || List->Count() == 0;
}

void TPlaySequence::Dispose() {
  if (Player->CurrentSequence == this) {
    Trace(u"Clear CurSequence");
    Player->CurrentSequence = nullptr;
  }
  Trace(u"TPlaySequence.Disposed");
  TPlayItem::Dispose();
  if (OwnsList) FreeObject(List);
  List = nullptr;
}

void TPlaySequence::Finish(bool force) {
  // Without force a free-running sequence ignores the call, which lets music outside sync mode
  // play on through a change of show time.
  if (Finished || !(force || !FreeRunning)) return;
  Finished = true;
  TraceFloat(u"Finally sequence stop ", Player->Clock() - StartClock);
  std::vector<TLvxChannel*> channels;
  channels.swap(Channels);
  for (TLvxChannel* h : channels) Drop(h, true, std::nan(""));
}

void TPlaySequence::ChannelLoaded(TLvxChannel* channel) {
  LVX_ASSERT(std::find(Channels.begin(), Channels.end(), channel) != Channels.end(), "Not the sequence's channel");
  channel->Loaded = true;
  Loaded = std::all_of(Channels.begin(), Channels.end(), [](TLvxChannel* h) { return h->Loaded; });
}

void TPlaySequence::AddChannel(const TMusicItemInfo& item, double o) {
  if (o > item.Length) return;
  // These times are list time, the x of Sync. An item with Start 30000, Length 20000 and Offset
  // 500, entered at o 5000, is read from 5500 and runs from 35000 to 50000.
  Channels.push_back(NewChannel(item.Name, std::trunc(o + item.Offset), item.Start + o, item.Start + item.Length));
  Loaded = false;
}

// Preloading runs whether or not the sequence has started; starting and dropping channels waits
// for Started.
void TPlaySequence::Sync(double x) {
  if (Finished || !List) return;
  if (!List->Repeat) {
    if (x > List->EndTime) {
      Finish(true);
      return;
    }
  } else if (List->Count() == 0 || !(List->EndTime > 0)) {
    return;  // nothing would ever come round
  }
  const int32_t count = List->Count();
  if (List->Repeat && x > List->EndTime) {
    // whole rounds before x are over: continue in the round that holds x
    const double round = std::floor(x / List->EndTime);
    // Cursor counts items across rounds. With EndTime 60000, 4 items and x 150000, round is 2 and
    // Cursor becomes at least 8; max keeps items already passed from being planned again. The test
    // keeps the cast within int32_t.
    if (round * count < 2147483647.0) Cursor = std::max(Cursor, int32_t(round) * count);
  }
  while (List->Repeat || Cursor < count) {
    TMusicItemInfo item;
    GetPlayItem(List, Cursor, item);
    // Cursor stays on the first item beyond the window, so the next call resumes there.
    if (item.Start >= x + TLvxMusicPlayer::PlanAhead) break;
    if (Cursor == 2147483647) break;
    ++Cursor;
    // Already over at x: passed without loading.
    if (x >= item.Start + item.Length) continue;
    Trace(u"Preload " + item.Name);
    TraceFloat(u"Preload to time start ", item.Start);
    AddChannel(item, std::max(0.0, x - item.Start));
  }
  if (!Started) return;
  const uint32_t tick = ProgramTicks();
  for (size_t i = 0; i < Channels.size();) {
    TLvxChannel* h = Channels[i];
    if (x < h->EndTime) {
      if (h->Loaded && !h->Playing && x >= h->TimeLine) {
        h->Play();
        Trace(u"Start Channel: " + h->FileName);
        TraceFloat(u"   IntTime: ", x);
      }
      ++i;
      continue;
    }
    // i stays put because the next channel moves into this slot.
    Channels.erase(Channels.begin() + ptrdiff_t(i));
    const uint32_t released = ProgramTicks();
    Drop(h, true, x);
    if (TraceLog) TraceLog->AddInt(u"Release Channel Time ", ProgramTicks() - released, WideString());
  }
  TraceSlow(u"|||||||||||||||||||||||||| Watch Synch Time ", tick);
}

void TPlaySequence::Update(bool running, double t) {
  if (Finished) return;
  if (Started) {
    if (!running && !FreeRunning) {
      for (TLvxChannel* h : Channels)
        if (h->Playing) h->Stop();
      // Control goes on to the StartTime branch below, which keeps preloading during the pause and
      // sets Started again once the clock runs.
      Started = false;
    }
    if (Started) {
      // A free-running list follows the player's raw clock, which a pause or seek of the show does
      // not touch. In sync mode it follows t: StartTime 70000 and Offset 10000 give 15000 at t
      // 75000.
      Sync(FreeRunning ? Player->Clock() - StartClock + Offset : t - StartTime + Offset);
      return;
    }
  }
  if (t >= StartTime) {
    if (running) {
      Started = true;
      if (FreeRunning) StartClock = Player->Clock();
      TraceFloat(u"Sequence started at abs Time ", t);
    }
    Sync(FreeRunning ? Offset : t - StartTime + Offset);
    if (running || !FreeRunning) {
      // The sequence whose time has come replaces the current one, with force so that a
      // free-running predecessor ends too. A free-running sequence takes over only once the clock
      // runs.
      if (Player->CurrentSequence && Player->CurrentSequence != this) Player->CurrentSequence->Finish(true);
      Player->CurrentSequence = this;
    }
    return;
  }
  // Before StartTime this only preloads, to have the first channels made when the time comes.
  Sync(Offset);
}

// ---- the player --------------------------------------------------------------------------------

TLvxMusicPlayer::TLvxMusicPlayer(TLvxSource* source, bool ownsSource)
    : OwnsSource(ownsSource), FSource(source), FLock(MakeOwned<TSafeCriticalSection>()) {
  LVX_ASSERT(source != nullptr, "No LvxSource for LvxMusicPlayer");
  FAccessor = source->Accessor()->Clone();
  try {
    FMusicSource = new TLvxMusicSource(source);
  } catch (const std::exception& e) {
    // the show plays without music
    FMusicSource = nullptr;
    Trace(u"Music plan not made, the show is silent: " + Utf8ToUtf16(e.what()));
    GetLog()->Add(u"Music plan not made, the show is silent: " + Utf8ToUtf16(e.what()));
  }
  SyncMode = FMusicSource && FMusicSource->SyncMode;
  InitDecoderDlls(FAccessor.get(), source->Document());
  FDevice = MusicPlayerFactory ? MusicPlayerFactory() : nullptr;
  if (FDevice && !FDevice->IsReady()) {
    FreeObject(FDevice);
    FDevice = nullptr;
  }
  FLoader = new TMusicLoader(FAccessor.get(), Queue(), FDevice);
  FOperator = new TChannelOperator;
  // In sync mode the plan makes the main list's sequences, one for each loop of the show.
  if (FMusicSource && FMusicSource->MainList() && !SyncMode)
    CurrentSequence = new TPlaySequence(this, FMusicSource->MainList(), false, FMusicSource->Random);
  // Comes last because planning needs the loader and the operator. The create messages wait in the
  // loader's queue until Start runs its thread.
  Reset(false, 0);
}

void TLvxMusicPlayer::Dispose() {
  if (!FStopped) Stop();
  // The order matters: freeing items posts to the loader's queue, the device's stream callbacks
  // call the loader, and the loader uses the accessor, so each goes before what it needs.
  FreeItems();
  FreeObject(FDevice);
  FDevice = nullptr;
  FreeObject(FLoader);
  FLoader = nullptr;
  FreeObject(FOperator);
  FOperator = nullptr;
  FreeObject(FMusicSource);
  FMusicSource = nullptr;
  FAccessor.reset();
  if (OwnsSource) FreeObject(FSource);
  FSource = nullptr;
  TLvxThread::Dispose();
}

bool TLvxMusicPlayer::Start() {
  FStopped = false;
  FLoader->Start();
  return TLvxThread::Start();
}

void TLvxMusicPlayer::Stop() {
  FStopped = true;
  if (FLoader->Running()) {
    FLoader->Stop();
  } else {
    FLoader->Terminate();
  }
  if (Running()) {
    TLvxThread::Stop();
  } else {
    Terminate();
  }
  FreeItems();
  Sleep(15);
  FreeObject(FDevice);
  FDevice = nullptr;
  Sleep(15);
}

void TLvxMusicPlayer::FreeItems() {
  while (!Items.empty()) FreeObject(Items.back());  // each leaves the list
  CurrentSequence = nullptr;
  CurrentComment = nullptr;
}

int32_t TLvxMusicPlayer::NewItemId() {
  const int32_t id = FItemIdCounter;
  // Wraps to 0 rather than running into negative ids, as -1 marks a cancelled handle.
  FItemIdCounter = id == 2147483647 ? 0 : id + 1;
  return id;
}

// Falls back to program ticks without a device, so a show without sound still advances.
double TLvxMusicPlayer::Clock() { return FDevice ? FDevice->GetTime() : double(ProgramTicks()); }

// ---- caller side -------------------------------------------------------------------------------

void TLvxMusicPlayer::SetPlaying(bool play) {
  if (play == FPlayingRequested) return;
  FPlayingRequested = play;
  Queue()->Post(play ? mpev_PlayerResume : mpev_PlayerPause, nullptr);
}

void TLvxMusicPlayer::SetTime(double position, double endLimit) {
  // A new position also stops the clock in Reset, so the request flag falls with it; otherwise the
  // next SetPlaying(true) would see no change and post nothing. A negative position or limit
  // leaves that value as it is.
  if (position >= 0) FPlayingRequested = false;
  FReady = false;
  if (endLimit >= 0) FCallerEndLimit = endLimit;
  TOwned<TTimeData> data = MakeOwned<TTimeData>(position, endLimit);
  // data is freed on return, so the message has to be handled before Send comes back.
  Queue()->Send(mpev_PlayerSetTime, data.get());
}

double TLvxMusicPlayer::GetTime() {
  double t;
  {
    TLockGuard guard(FLock.get());
    // FStart has two meanings: the clock reading at show time 0 while the clock runs, and the show
    // time itself while it stands.
    t = FClockRunning ? Clock() - FStart : FStart;
  }
  return std::min(t, FEndLimit.load());
}

float TLvxMusicPlayer::GetVolume() { return FDevice ? FDevice->GetVolume() : 0.0f; }

void TLvxMusicPlayer::SetVolume(float volume) {
  if (FDevice) FDevice->SetVolume(volume);
}

// ---- player side -------------------------------------------------------------------------------

void TLvxMusicPlayer::Reset(bool finishAll, double position) {
  {
    TLockGuard guard(FLock.get());
    FClockRunning = false;
    FStart = position;
  }
  // Finish only marks the items here; a later Pass frees them.
  if (finishAll)
    for (size_t i = 0; i < Items.size(); ++i) Items[i]->Finish(false);
  FPlannedUntil = position + PlanAhead;
  PlanItems(true, position, position + PlanAhead);
}

void TLvxMusicPlayer::SetRunning(bool run) {
  TLockGuard guard(FLock.get());
  if (run == FClockRunning) return;
  // One subtraction converts both ways. Resuming at show time 5000 with the clock at 100000 stores
  // 95000; pausing at clock 103000 stores 8000, the show time reached.
  FStart = Clock() - FStart;
  FClockRunning = run;
}

void TLvxMusicPlayer::EventFilter(TThreadEventList*, int32_t id, bool& handled, TCommonObject* data) {
  handled = true;
  switch (id) {
    // The loader posts mlev_Loaded to this queue, so the two ids must have the same value.
    case mpev_ChannelLoaded: {
      auto* container = dynamic_cast<TChannelContainer*>(data);
      TLvxChannel* h = container ? container->Channel : nullptr;
      if (!h) return;
      Trace(u"Receive Channel: " + h->FileName);
      // An answer for an item freed meanwhile matches none and is ignored.
      for (TPlayItem* item : Items)
        if (item->Id == h->ItemId) {
          item->ChannelLoaded(h);
          break;
        }
      return;
    }
    case mpev_PlayerResume:
      SetRunning(true);
      return;
    case mpev_PlayerPause:
      SetRunning(false);
      return;
    case mpev_PlayerSetTime: {
      auto* time = dynamic_cast<TTimeData*>(data);
      if (!time) return;
      TraceFloat(u"Set Time ", time->Position);
      if (time->EndLimit >= 0) FEndLimit = time->EndLimit;
      if (time->Position >= 0) Reset(true, time->Position);
      return;
    }
    default:
      LVX_ASSERT_FAIL("Unknown EventID");
  }
}

void TLvxMusicPlayer::MainLoop() {
  Pass();
  Sleep(5);
}

void TLvxMusicPlayer::Pass() {
  Queue()->ProcessEvents();
  double t = GetTime();
  const double limit = FEndLimit.load();
  if (t >= limit - 1) t = limit - 1;
  bool running;
  {
    TLockGuard guard(FLock.get());
    running = FClockRunning;
  }
  uint32_t tick = ProgramTicks();
  if (running) {
    // Picks up where the last window ended, so a start is not planned twice: passes at t 1000 and
    // 1005 meet at 1000 + PlanAhead.
    PlanItems(false, FPlannedUntil, t + PlanAhead);
    FPlannedUntil = t + PlanAhead;
  }
  TraceSlow(u"+++++++++++++++++++ Main Synch Time ", tick);
  tick = ProgramTicks();
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i]->Finished) Items[i]->Update(running, t);
  TraceSlow(u"+++++++++++++++++++ Total Synch Time ", tick);
  // Runs after the updates, so channels queued in this pass are faded in back to back.
  FOperator->StartAll();
  tick = ProgramTicks();
  FreeFinished();
  // While paused, ready means that the remaining items have their channels.
  FReady = running || std::all_of(Items.begin(), Items.end(), [](TPlayItem* i) { return i->Loaded; });
  TraceSlow(u"+++++++++++++++++++ Total Free and Pack Time ", tick);
}

void TLvxMusicPlayer::FreeFinished() {
  for (size_t i = 0; i < Items.size();) {
    if (Items[i]->Finished) {
      // Disposal erases the item from Items, so i already stands at the next one.
      FreeObject(Items[i]);  // leaves the list
    } else {
      ++i;
    }
  }
}

void TLvxMusicPlayer::LoadChannel(TLvxChannel* channel) {
  FLoader->Queue()->Post(mlev_Create, new TChannelContainer(channel));
}

void TLvxMusicPlayer::ReleaseChannel(TLvxChannel* channel) {
  // Posted before the release below: the message's reference keeps the handle alive, so the
  // channel is freed on the loader's thread and the wait for its voices does not hold up playback.
  FLoader->Queue()->Post(mlev_Release, new TChannelContainer(channel));
  TCommonRefObject::Release(channel);
}

// The index runs on across loops. With slides ending at 5000, 12000 and 20000 and x 47000, loop is
// 2, within is 7000 and k is 1, giving 2 * 3 + 1 = 7. A time equal to a slide's End belongs to the
// next slide.
int64_t TLvxMusicPlayer::SlideIndexAt(double x) {
  const TSlideInfoList& line = FSource->Timeline;
  const int64_t count = int64_t(line.size());
  if (count == 0) return 0;
  const double d = FSource->TotalDuration;
  if (!(d > 0)) return count - 1;  // every slide ends at 0: one round only
  if (!(x > 0)) return 0;
  const double loop = std::floor(x / d);
  // Keeps the product within int64_t, whose limit is about 9.2e18.
  if (loop * double(count) > 4e18) return 0;
  const double within = x - loop * d;
  const auto it = std::upper_bound(line.begin(), line.end(), within,
                                   [](double v, const TSlideInfo& s) { return v < s.End; });
  const int64_t k = it == line.end() ? count - 1 : int64_t(it - line.begin());
  return int64_t(loop) * count + k;
}

void TLvxMusicPlayer::PlanItems(bool initial, double from, double until) {
  if (!FMusicSource) return;
  const double d = FMusicSource->GetShowDuration();
  const bool repeats = FSource->RepeatMode == repeat_Repeat;

  // 1. the main list, once for each loop of the show (sync mode)
  if (SyncMode && FMusicSource->MainList() && d > 0) {
    // A later window leaves out the loop that holds from, as it was planned before: with d 60000,
    // from 59000 and until 64000, both bounds are 1 and one sequence starts at 60000. Without
    // repeat, last is 0 and no further loop is planned.
    const double first = std::trunc(from / d) + (initial ? 0 : 1);
    const double last = repeats ? std::trunc(until / d) : 0;
    for (double i = std::max(0.0, first); i <= last; ++i) {
      auto* s = new TPlaySequence(this, FMusicSource->MainList(), true, FMusicSource->Random);
      if (from < i * d) {
        s->StartTime = i * d;
      } else {
        // The first plan can begin inside a loop: from 70000 with d 60000 gives Offset 10000 and
        // StartTime 70000.
        s->Offset = from - i * d;
        s->StartTime = from;
      }
    }
  }

  // 2. the slides' comments and own lists
  const int64_t count = FMusicSource->SlideCount();
  if (count == 0) return;
  SlideCursor = SlideIndexAt(from);
  // The first plan looks back one round of slides, since a comment begun on an earlier slide may
  // still be sounding. Later windows begin after the slide that holds from, which is planned
  // already.
  const int64_t firstSlide = initial ? std::max<int64_t>(0, SlideCursor - count) : SlideCursor + 1;
  const int64_t lastSlide = SlideIndexAt(until);
  for (int64_t index = firstSlide; index <= lastSlide; ++index) {
    TSlideMusicInfo* slide = FMusicSource->SlideMusic(int32_t(index % count));
    // Index 7 of 3 slides is slide 1 in loop 2; with Start 5000 and d 20000 it begins at 45000.
    double at = slide->Timing.Start + double(index / count) * d;
    if (!slide->Sound.empty()) {
      Trace(u"New Comment begin " + slide->Sound);
      double skip = 0;
      if (from > at) {
        skip = from - at;
        at = from;
      }
      // A comment already over at from is left out. One due at 40000 with SoundLength 8000 and
      // SoundOffset 1000, entered at 43000, has skip 3000: it is read from 4000 and stops at
      // 48000, its original end.
      if (skip < slide->SoundLength) {
        const double position = std::nearbyint(skip + slide->SoundOffset);
        const double stop = at + slide->SoundLength - skip;
        TraceFloats(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params ", {at, position, stop});
        auto* c = new TPlayComment(this, SyncMode);
        c->Load(slide->Sound, int32_t(std::clamp(position, 0.0, 2147483647.0)), at, stop);
      }
    }
    // Slides before the cursor are visited for their comments alone; their own lists are not
    // started.
    if (index >= SlideCursor && slide->PlayList) {
      auto* s = new TPlaySequence(this, slide->PlayList, SyncMode, false);
      s->StartTime = at;
    }
  }
}

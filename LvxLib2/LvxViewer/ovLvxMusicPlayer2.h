// The music sequencer: a worker thread that turns a show's music plan into channels started
// and stopped at show times, planning 5000 ms ahead, and the music clock the engine runs on.
//   TOwned<TLvxMusicPlayer> m = MakeOwned<TLvxMusicPlayer>(source, false);
//   m->Start();
//   m->SetTime(0, show->TotalDuration);   // waits for the player thread
//   m->SetPlaying(true);
//   double t = m->GetTime();              // the device's audio clock, else the program clock
//   m->Stop();
// Channels are made and freed on the music loader's thread; the player itself never mixes.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxMusicSource2.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/LvxViewer/ovLvxMusicLoader2.h"

#include <atomic>
#include <vector>

class TLvxMusicPlayer;

// Player event ids (the loader answers with mlev_Loaded).
enum : int32_t {
  mpev_ChannelLoaded = mlev_Loaded,
  mpev_PlayerResume = 10,
  mpev_PlayerPause = 11,
  mpev_PlayerSetTime = 12,
};

// The payload of mpev_PlayerSetTime; a negative value leaves its setting unchanged.
class TTimeData : public TCommonObject {
  LVX_CLASS(TTimeData)
public:
  TTimeData(double position, double endLimit) : Position(position), EndLimit(endLimit) {}
  double Position;
  double EndLimit;
};

// A scheduled item of the player: it joins the player's items when made, leaves when freed.
class TPlayItem : public TCommonObject {
  LVX_CLASS(TPlayItem)
public:
  explicit TPlayItem(TLvxMusicPlayer* player);
  // Finishes (forced) and leaves the player's items.
  void Dispose() override;
  virtual void Finish(bool force) = 0;
  virtual void ChannelLoaded(TLvxChannel* channel) = 0;
  virtual void Update(bool running, double showTime) = 0;

  TLvxMusicPlayer* Player;
  int32_t Id;
  bool Loaded = false;
  bool Finished = false;

protected:
  // A new handle of this item, sent to the loader.
  TLvxChannel* NewChannel(const WideString& name, double filePosition, double start, double stop);
  // Stops a playing handle, else detaches it; then gives it back to the loader.
  void Drop(TLvxChannel* channel, bool logStop, double x);
};

// A voice comment of a slide.
class TPlayComment : public TPlayItem {
  LVX_CLASS(TPlayComment)
public:
  TPlayComment(TLvxMusicPlayer* player, bool syncMode) : TPlayItem(player), SyncMode(syncMode) {}
  void Dispose() override;
  // name, file position (ms), start and stop (show ms).
  void Load(const WideString& name, int32_t filePosition, double start, double stop);
  void Finish(bool force) override;
  void ChannelLoaded(TLvxChannel* channel) override;
  void Update(bool running, double showTime) override;

  TLvxChannel* Channel = nullptr;
  bool SyncMode;
};

// A play list on the show's (sync mode) or its own (free-running) time line.
class TPlaySequence : public TPlayItem {
  LVX_CLASS(TPlaySequence)
public:
  TPlaySequence(TLvxMusicPlayer* player, TPlayList* list, bool syncMode, bool random);
  void Dispose() override;
  void Finish(bool force) override;
  void ChannelLoaded(TLvxChannel* channel) override;
  void Update(bool running, double showTime) override;
  // Preloads, starts and stops the channels for x ms into the sequence.
  void Sync(double x);

  std::vector<TLvxChannel*> Channels;
  TPlayList* List;
  bool OwnsList = false;
  int32_t Cursor = 0;
  bool Started = false;
  bool FreeRunning;
  double StartClock = 0;
  double StartTime = 0;  // show ms at which the sequence begins
  double Offset = 0;     // ms into the sequence at its start

private:
  void AddChannel(const TMusicItemInfo& item, double o);
};

class TLvxMusicPlayer : public TLvxThread {
  LVX_CLASS(TLvxMusicPlayer)
public:
  static constexpr double PlanAhead = 5000;
  static constexpr double NoEndLimit = 2147483647;

  // The source must be given. A music plan that cannot be built leaves the show silent (logged).
  TLvxMusicPlayer(TLvxSource* source, bool ownsSource);
  void Dispose() override;

  // Starts the loader's thread, then its own.
  bool Start() override;
  // Stops the loader's thread, then its own; frees the items, then the device.
  void Stop() override;

  // Caller side.
  void SetPlaying(bool play);
  void SetTime(double position, double endLimit);
  void SetEndLimit(double ms) { SetTime(-2147483647, ms); }
  double GetTime();
  float GetVolume();
  void SetVolume(float volume);
  bool Ready() const { return FReady.load(); }
  double CallerEndLimit() const { return FCallerEndLimit.load(); }

  // Player side (the player thread, or a test driving the player without it).
  void MainLoop() override;
  void EventFilter(TThreadEventList* queue, int32_t id, bool& handled, TCommonObject* data) override;
  // One pass of the loop without its sleep.
  void Pass();
  void Reset(bool finishAll, double position);
  void SetRunning(bool run);
  void PlanItems(bool initial, double from, double until);
  // The device's clock when there is a device, else the program clock.
  double Clock();
  void LoadChannel(TLvxChannel* channel);
  void ReleaseChannel(TLvxChannel* channel);
  int32_t NewItemId();

  TLvxSource* Source() const { return FSource; }
  TLvxMusicSource* MusicSource() const { return FMusicSource; }
  TMusicPlayer* Device() const { return FDevice; }
  TMusicLoader* Loader() const { return FLoader; }
  TChannelOperator* Operator() const { return FOperator; }
  bool OwnsSource = false;
  bool SyncMode = false;
  std::vector<TPlayItem*> Items;  // owned, in creation order
  TPlaySequence* CurrentSequence = nullptr;
  TPlayComment* CurrentComment = nullptr;
  int64_t SlideCursor = 0;

private:
  // The unwrapped index of the slide at x (an end belongs to the next slide).
  int64_t SlideIndexAt(double x);
  void FreeFinished();
  void FreeItems();

  TLvxSource* FSource;
  TOwned<TFileAccessor> FAccessor;
  TLvxMusicSource* FMusicSource = nullptr;  // owned; none when the plan could not be built
  TMusicPlayer* FDevice = nullptr;          // owned
  TMusicLoader* FLoader = nullptr;          // owned
  TChannelOperator* FOperator = nullptr;    // owned
  bool FPlayingRequested = false;
  bool FClockRunning = false;
  TOwned<TSafeCriticalSection> FLock;
  double FStart = 0;
  double FPlannedUntil = 0;
  std::atomic<bool> FReady{false};
  std::atomic<double> FEndLimit{NoEndLimit};
  std::atomic<double> FCallerEndLimit{NoEndLimit};
  int32_t FItemIdCounter = 0;
  bool FStopped = false;
};

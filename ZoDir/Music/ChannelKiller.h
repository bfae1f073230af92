// The channel killer: one thread per process that frees spent voices once the sound queued in
// their buffers has played. Voices reach it through its queue (message 1026); 1025 ends it.
#pragma once

#include "ZoDir/Music/MusicChannel.h"
#include "ZoDir/Win32/oxThreads2.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

enum : int32_t {
  killer_Quit = 1025,
  killer_AddChannel = 1026,
};

class TAddChannelData : public TCommonObject {
  LVX_CLASS(TAddChannelData)
public:
  explicit TAddChannelData(TMusicChannel* voice) : Voice(voice) {}
  TMusicChannel* Voice;  // not owned
};

// The killer's queue: any thread posts, the killer drains. Posts after Close are freed.
class TMusicEventList : public TCommonObject {
  LVX_CLASS(TMusicEventList)
public:
  // (id, data, stop): the owner's handling of a message; setting stop ends the drain after it.
  using TFilter = std::function<void(int32_t id, TCommonObject* data, bool& stop)>;
  explicit TMusicEventList(TFilter filter) : FFilter(std::move(filter)) {}
  void Dispose() override;
  // The queue takes the data.
  void Post(int32_t id, TCommonObject* data);
  // Hands the messages in order to the filter, each freed after it; stops after the message
  // that set the stop flag.
  void ProcessEvents();
  void Close();

private:
  struct TItem {
    int32_t Id;
    TCommonObject* Data;
  };
  std::mutex FLock;
  std::deque<TItem> FItems;
  bool FClosed = false;
  TFilter FFilter;
};

class TChannelKiller : public TThread {
  LVX_CLASS(TChannelKiller)
public:
  // Starts the thread and returns once it runs.
  TChannelKiller();
  // Asks the thread to quit and waits up to 1000 ms; a thread still running then is logged
  // and left with its objects, which it frees when it ends.
  void Dispose() override;
  void Execute() override;
  void Add(TMusicChannel* voice);
  void EventFilter(int32_t id, TCommonObject* data, bool& stop);

private:
  TOwned<TMusicEventList> FQueue;
  TOwned<TEvent> FWake;
  std::atomic<bool> FStarted{false};
  bool FQuit = false;
  std::vector<TMusicChannel*> Pending;  // the killer thread's own
};

// The killer of the process, made on first use; none outside the module's life.
TChannelKiller* GetChannelKiller();

/*
 * Runs a background thread that removes voices from their channels once they are due. Add posts a
 * voice to the locked queue and sets the wake event; Execute drains the queue, where EventFilter
 * moves voices into Pending, and then polls Pending until it is empty. Only the queue and the
 * event are shared between threads, while Pending is touched by the killer thread alone. Dispose
 * ends the loop with a quit message.
 */
#include "ZoDir/Music/ChannelKiller.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Application2/ovEventList.h"
#include "ZoDir/Music/MusicClasses.h"

#include <algorithm>
#include <thread>

#if defined(LVX_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::mutex* gKillerLock = nullptr;
TChannelKiller* gKiller = nullptr;

}  // namespace

// ---- TMusicEventList -----------------------------------------------------------------------------

void TMusicEventList::Dispose() {
  Close();
  TCommonObject::Dispose();
}

// Data that arrives after Close is freed here, outside the lock, so the caller gives it up in
// either case.
void TMusicEventList::Post(int32_t id, TCommonObject* data) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (!FClosed) {
      FItems.push_back({id, data});
      return;
    }
  }
  FreeEventData(data);
}

void TMusicEventList::ProcessEvents() {
  for (;;) {
    TItem item;
    {
      // The lock covers only the removal, so the filter runs without it and other threads can post
      // meanwhile.
      std::lock_guard<std::mutex> g(FLock);
      if (FClosed || FItems.empty()) return;
      item = FItems.front();
      FItems.pop_front();
    }
    bool stop = false;
    try {
      if (FFilter) FFilter(item.Id, item.Data, stop);
    } catch (...) {
      FreeEventData(item.Data);
      throw;
    }
    FreeEventData(item.Data);
    if (stop) return;
  }
}

void TMusicEventList::Close() {
  std::deque<TItem> items;
  {
    std::lock_guard<std::mutex> g(FLock);
    FClosed = true;
    items.swap(FItems);
  }
  // The items were swapped out under the lock and are freed without it.
  for (const TItem& item : items) FreeEventData(item.Data);
}

// ---- TChannelKiller ------------------------------------------------------------------------------

TChannelKiller::TChannelKiller()
    : FQueue(MakeOwned<TMusicEventList>(
          [this](int32_t id, TCommonObject* data, bool& stop) { EventFilter(id, data, stop); })),
      FWake(MakeOwned<TEvent>()) {
  // The wait below also ends if the thread is no longer running, so a thread that ends early
  // cannot hang the constructor.
  Start();
  while (!FStarted && IsRunning()) std::this_thread::yield();
}

void TChannelKiller::EventFilter(int32_t id, TCommonObject* data, bool& stop) {
  if (id == killer_AddChannel) {
    if (auto* add = dynamic_cast<TAddChannelData*>(data); add && add->Voice) Pending.push_back(add->Voice);
  } else if (id == killer_Quit) {
    FQuit = true;
    stop = true;
  }
}

void TChannelKiller::Execute() {
  FQuit = false;
  Pending.clear();
  FStarted = true;
  for (;;) {
    FQueue->ProcessEvents();
    if (FQuit) break;
    if (!Pending.empty()) {
      // Walking backwards keeps the indexes still to be visited valid after an erase.
      for (size_t i = Pending.size(); i-- > 0;) {
        TMusicChannel* voice = Pending[i];
        if (!voice->IsDue()) continue;
        Pending.erase(Pending.begin() + ptrdiff_t(i));
        voice->Channel()->RemoveVoice(voice);
      }
      Sleep(10);
    } else {
      // Every post sets the event after queueing its message, and the event is reset before
      // the next drain: the idle wait needs no time limit (nor the clock, which tests swap).
      FWake->WaitInfinite();
      FWake->ResetEvent();
    }
  }
  const bool left = !Pending.empty();
  Pending.clear();
  if (left) AssertFailed("", ModulePathOf(__FILE__), 159);
}

void TChannelKiller::Add(TMusicChannel* voice) {
  FQueue->Post(killer_AddChannel, new TAddChannelData(voice));
  FWake->SetEvent();
}

void TChannelKiller::Dispose() {
  // The quit message queues behind earlier posts, so voices added before it still reach Pending.
  FQueue->Post(killer_Quit, nullptr);
  FWake->SetEvent();
  if (!WaitFor(1000)) {
    // No forced end: the thread is left running with its queue and event, and frees them
    // with this object when it ends.
    Kill();
#if defined(LVX_SANITIZED)
    __lsan_ignore_object(this);
#endif
    return;
  }
  TThread::Dispose();
  // The queue and the event go last because Execute uses them until the thread has ended.
  FQueue.reset();
  FWake.reset();
}

TChannelKiller* GetChannelKiller() {
  if (!gKillerLock) return nullptr;  // before start-up or after shut-down
  std::lock_guard<std::mutex> g(*gKillerLock);
  if (!gKiller) gKiller = new TChannelKiller;
  return gKiller;
}

namespace {

TUnitRegistration gChannelKillerUnit(
    6070, "ChannelKiller", [] { gKillerLock = new std::mutex; },
    [] {
      {
        std::lock_guard<std::mutex> g(*gKillerLock);
        // The killer is freed under the lock, and the lock is deleted only afterwards.
        FreeAndClear(gKiller);
      }
      delete gKillerLock;
      gKillerLock = nullptr;
    });

}  // namespace

// The cross-thread queue of the application: posted and sent events travel to the GUI thread
// through a private window message to the hidden window.
#pragma once

#include "ZoDir/Application2/ovEventList.h"
#include "ZoDir/Win32/winHooks.h"

#include <condition_variable>
#include <deque>

class TWinApplication;

// A manual-reset signal.
class TAppSignal {
public:
  void Set();
  void Reset();
  // True when signalled within the time (INFINITE_WAIT: no limit).
  bool WaitFor(DWORD ms);
  bool IsSet();
private:
  std::mutex FLock;
  std::condition_variable FCv;
  bool FSet = false;
};

class TEventItem : public TCommonRefObject {
  LVX_CLASS(TEventItem)
public:
  TEventItem(int32_t id, TCommonObject* data) : EventId(id), Data(data) {}
  void Dispose() override;
  int32_t EventId;
  TCommonObject* Data;  // owned while held
  TAppSignal Completion;
};

class TWinAppEventList : public TCommonObject {
  LVX_CLASS(TWinAppEventList)
public:
  TWinAppEventList(TWinApplication* application, TAppSignal* wake);
  void Post(HWND target, int32_t id, TCommonObject* data);
  void Send(HWND target, int32_t id, TCommonObject* data);
  // Delivers every pending item, sends first (they are queued at the front).
  void Drain();
  // From here on sends are refused: shut-down has begun.
  void BeginClosing();
  void Close();
  bool Closed();
  int32_t PendingCount();
  void Dispose() override;

private:
  void Deliver(HWND wnd, TWndMessage& msg, bool& handled);
  void DeliverItem(TEventItem* item);
  static void Complete(TEventItem* item);

  TWinApplication* FApplication;
  TAppSignal* FWake;
  std::recursive_mutex FLock;
  std::deque<TEventItem*> FPending;
  bool FClosing = false;
  bool FClosed = false;
  bool FHooked = false;
};

// The private message number of the queue: -1 until module start-up takes the first number.
extern int32_t AppEventMessage;

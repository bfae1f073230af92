/*
 * Carries application events to the thread of the hidden window. An event becomes a
 * reference-counted item in a locked list, and a window message carries the item's address; the
 * hook on that message takes the item off the list and fires it through the application. Post
 * returns to its caller at once, while Send waits on the item's own signal. During shut-down Drain
 * fires what messages no longer reach, so the list, not the message, decides whether an item is
 * still to be delivered.
 */
#include "ZoDir/Application2/winAppEventList.h"

#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>

int32_t AppEventMessage = -1;

namespace {
TUnitRegistration gWinAppEventListUnit(1410, "winAppEventList", [] {
  if (AppEventMessage == -1) AppEventMessage = int32_t(HookManager->NewMessageNumber());
});
}  // namespace

// ---- TAppSignal ------------------------------------------------------------------------------
void TAppSignal::Set() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FSet = true;
  }
  // Notified after the lock is released, so a woken waiter does not block on FLock at once.
  FCv.notify_all();
}
void TAppSignal::Reset() {
  std::lock_guard<std::mutex> g(FLock);
  FSet = false;
}
bool TAppSignal::IsSet() {
  std::lock_guard<std::mutex> g(FLock);
  return FSet;
}
bool TAppSignal::WaitFor(DWORD ms) {
  std::unique_lock<std::mutex> l(FLock);
  // Handled apart because wait_for would take the constant as a finite number of milliseconds.
  if (ms == INFINITE_WAIT) {
    FCv.wait(l, [&] { return FSet; });
    return true;
  }
  return FCv.wait_for(l, std::chrono::milliseconds(ms), [&] { return FSet; });
}

void TEventItem::Dispose() {
  // Frees the data of a posted event with its last reference; Send clears Data first, so sent data
  // stays with the sender.
  FreeEventData(std::exchange(Data, nullptr));
  TCommonRefObject::Dispose();
}

// ---- TWinAppEventList -----------------------------------------------------------------------
TWinAppEventList::TWinAppEventList(TWinApplication* application, TAppSignal* wake)
    : FApplication(application), FWake(wake) {
  if (HookManager && AppEventMessage != -1) {
    HookManager->AddMessageHooks(FApplication, {UINT(AppEventMessage)},
                                 MsgHandlerOf<TWinAppEventList, &TWinAppEventList::Deliver>(this));
    FHooked = true;
  }
}

void TWinAppEventList::Dispose() {
  if (FHooked && HookManager)
    HookManager->RemoveMessageHooks(FApplication, {UINT(AppEventMessage)},
                                    MsgHandlerOf<TWinAppEventList, &TWinAppEventList::Deliver>(this));
  FHooked = false;
  size_t pending;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    pending = FPending.size();
  }
  LVX_ASSERT(pending == 0, "Event queue destroyed with pending events");
  TCommonObject::Dispose();
}

void TWinAppEventList::Post(HWND target, int32_t id, TCommonObject* data) {
  TEventItem* item;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FClosed) {
      // The queue owns posted data from the call on, so a refused post has to free it.
      FreeEventData(data);
      return;
    }
    item = new TEventItem(id, data);
    FPending.push_back(item);
  }
  // Without a window (shut-down) the item waits in the list for the drain.
  if (target) PostMessageW(target, UINT(AppEventMessage), WPARAM(reinterpret_cast<uintptr_t>(item)), 0);
  // Wakes a Finalize that waits between drains, so the item need not sit out the rest of its 100
  // ms.
  FWake->Set();
}

void TWinAppEventList::Send(HWND target, int32_t id, TCommonObject* data) {
  TEventItem* item;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Once shut-down has begun the hidden window is going away: nothing is delivered and the
    // data stays the caller's.
    if (FClosed || FClosing) return;
    item = new TEventItem(id, data);
    TCommonRefObject::AddRef(item);  // the sender's reference
    FPending.push_front(item);
  }
  // Called without the lock. On the window's own thread the call runs Deliver before it returns,
  // so the wait below finds the signal already set.
  const bool sent = target && SendNotifyMessageW(target, UINT(AppEventMessage),
                                                 WPARAM(reinterpret_cast<uintptr_t>(item)), 0) != 0;
  if (!sent) {
    bool closing;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      closing = FClosing;
      if (!closing) {
        auto it = std::find(FPending.begin(), FPending.end(), item);
        if (it != FPending.end()) {
          // Withdrawn from the list first, or a later drain would fire an item already released.
          FPending.erase(it);
          TCommonRefObject::Release(item);  // the queue's reference
        }
      }
    }
    if (!closing) {
      item->Data = nullptr;
      TCommonRefObject::Release(item);
      LVX_ASSERT_FAIL("SendNotifyMessage failed");
    }
    // closing began after the item was queued: the drain delivers it
  }
  FWake->Set();
  item->Completion.WaitFor(INFINITE_WAIT);
  item->Completion.Reset();
  item->Data = nullptr;  // sent data is never freed by the queue
  item->Completion.Set();
  TCommonRefObject::Release(item);
}

void TWinAppEventList::Complete(TEventItem* item) {
  item->Completion.Set();
  TCommonRefObject::Release(item);
}

void TWinAppEventList::DeliverItem(TEventItem* item) {
  // The item is completed on the throwing path too; otherwise a sender would wait for ever.
  try {
    FApplication->Fire(this, item->EventId, item->Data);
  } catch (...) {
    Complete(item);
    throw;
  }
  Complete(item);
}

void TWinAppEventList::Deliver(HWND, TWndMessage& msg, bool& handled) {
  handled = true;
  auto* item = reinterpret_cast<TEventItem*>(msg.WParam);
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The address is looked up before it is dereferenced: after a drain the item may already be
    // freed.
    auto it = std::find(FPending.begin(), FPending.end(), item);
    if (it == FPending.end()) {
      // Delivered by a drain already (shut-down): nothing left to do.
      if (FClosing) return;
      LVX_ASSERT_FAIL("Delivered event is not pending");
    }
    FPending.erase(it);
  }
  msg.Result = LRESULT(reinterpret_cast<intptr_t>(item));
  DeliverItem(item);
}

void TWinAppEventList::Drain() {
  for (;;) {
    TEventItem* item;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      if (FPending.empty()) return;
      item = FPending.front();
      FPending.pop_front();
    }
    // Fired outside the lock, so a slow handler does not hold up posts from other threads.
    DeliverItem(item);
  }
}

void TWinAppEventList::BeginClosing() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FClosing = true;
}

void TWinAppEventList::Close() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FClosing = true;
  // From here Post frees its data instead of queueing it, so the list can no longer grow.
  FClosed = true;
}

bool TWinAppEventList::Closed() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FClosed;
}

int32_t TWinAppEventList::PendingCount() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return int32_t(FPending.size());
}

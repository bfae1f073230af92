// Timers: the abstract timer, the window timer base, and the multi-timer that runs any number
// of periodic events over one timer and counts the periods a slow tick skipped.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <functional>
#include <vector>

using TNotifyCode = void (*)(void* object, TCommonObject* sender);
struct TNotifyHandler {
  TNotifyCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TNotifyHandler&, const TNotifyHandler&) = default;
};
template <class T, void (T::*M)(TCommonObject*)>
TNotifyHandler NotifyHandlerOf(T* object) {
  return TNotifyHandler{[](void* o, TCommonObject* s) { (static_cast<T*>(o)->*M)(s); }, object};
}

class TCustomTimer : public TCommonObject {
  LVX_CLASS(TCustomTimer)
public:
  virtual bool Enabled() = 0;
  virtual uint32_t Interval() = 0;
  virtual void GetOnTimer(TNotifyHandler& handler) = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual void SetInterval(uint32_t ms) = 0;
  virtual void SetOnTimer(TNotifyCode code, void* object) = 0;
};

class TCustomWinTimer : public TCustomTimer {
  LVX_CLASS(TCustomWinTimer)
public:
  bool Enabled() override { return FEnabled; }
  uint32_t Interval() override { return FInterval; }
  void GetOnTimer(TNotifyHandler& handler) override { handler = FOnTimer; }
  void SetEnabled(bool value) override;
  void SetInterval(uint32_t ms) override;
  void SetOnTimer(TNotifyCode code, void* object) override;
  virtual void UpdateTimer() = 0;
  void Dispose() override;

protected:
  bool FEnabled = false;
  uint32_t FInterval = 1000;
  TNotifyHandler FOnTimer;
};

class TTimerEvent;
using TTimerEventCode = void (*)(void* object, TTimerEvent* event);
struct TTimerEventHandler {
  TTimerEventCode Code = nullptr;
  void* Object = nullptr;
};

class TTimerEvent : public TCommonObject {
  LVX_CLASS(TTimerEvent)
public:
  uint32_t Period = 0;
  int32_t Tag = 0;
  TTimerEventHandler Handler;
  uint32_t Total = 0;    // periods elapsed so far
  uint32_t Skipped = 0;  // periods beyond the first that elapsed before the last call
};

class TMultiTimerEvent : public TTimerEvent {
  LVX_CLASS(TMultiTimerEvent)
public:
  int32_t UseCount = 0;
  uint32_t Start = 0;
  uint32_t Due = 0;  // program clock
};

class TMultiTimer : public TCommonObject {
  LVX_CLASS(TMultiTimer)
public:
  TMultiTimer();
  TMultiTimerEvent* Add(uint32_t period, int32_t tag, const TTimerEventHandler& handler);
  void Release(TMultiTimerEvent* event);
  int32_t EventCount() const { return int32_t(FEvents.size()); }
  TCustomWinTimer* Timer() { return FTimer; }
  void Dispose() override;

private:
  void Tick(TCommonObject* sender);
  void ReleaseAt(TMultiTimerEvent* event, size_t& index);
  TCustomWinTimer* FTimer = nullptr;
  std::vector<TMultiTimerEvent*> FEvents;
  int64_t FNextDue = -1;  // when the timer fires next
};

// Makes the timer the multi-timer runs on; set by the application module.
extern std::function<TCustomWinTimer*()> CreateTimerHook;

// Nil when the period is below 1 or the handler has no code.
TMultiTimerEvent* AddMultiTimer(uint32_t period, int32_t tag, const TTimerEventHandler& handler);
// Releases the caller's use and clears the reference; nil does nothing.
void RemoveMultiTimer(TMultiTimerEvent*& event);
// The global multi-timer, or nil before the first AddMultiTimer.
TMultiTimer* GlobalMultiTimer();

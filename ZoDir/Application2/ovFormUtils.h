// The mouse monitor of a form: tells when the pointer enters or leaves the form's client area
// (the form's own mouse events do not report leaving) by polling every 20 ms while the pointer
// is inside, and hides the cursor after a time without movement, showing it again when the
// pointer moves more than 4 pixels from where it was when the cursor changed.
//   TMouseMonitor* m = new TMouseMonitor(form, true);   // freed with the form
//   m->OnLeave = [](TMouseMonitor*) { ... };
//   m->SetHideInterval(3000);
#pragma once

#include "ZoDir/Application2/ovForms.h"
#include "ZoDir/Application2/ovTimer2.h"

#include <functional>

class TMouseMonitor : public TCommonObject {
  LVX_CLASS(TMouseMonitor)
public:
  using TMonitorEvent = std::function<void(TMouseMonitor* monitor)>;

  // No form is an assertion failure.
  TMouseMonitor(TOvForm* form, bool freeWithForm);
  void Dispose() override;

  void Detach();
  void SetOnEnter(const TMonitorEvent& handler);
  void SetOnLeave(const TMonitorEvent& handler);
  bool IsInside();
  void SetHideInterval(int32_t ms);
  void SetCursorHidden(bool hide);
  void Poll();
  void CheckMove();

  TOvForm* Form() const { return FForm; }
  bool Inside() const { return FInside; }
  bool Hidden() const { return FHidden; }
  int32_t HideInterval() const { return FHideInterval; }
  bool Polling() const { return FPollTimer != nullptr; }

  TMonitorEvent OnCaptureLost;
  TMonitorEvent OnHiddenChanged;
  TMonitorEvent OnPoll;

private:
  void FormEvent(TCommonObject* sender, int32_t id, TCommonObject* data);
  static void TimerTick(void* object, TTimerEvent* event);

  TOvForm* FForm = nullptr;
  bool FFreeWithForm = false;
  TMultiTimerEvent* FPollTimer = nullptr;
  bool FInside = false;
  TMonitorEvent FOnEnter, FOnLeave;
  int32_t FHideInterval = 0;
  bool FHidden = false;
  int32_t FLastX = -2147483647, FLastY = -2147483647;
  uint32_t FLastChange = 0;
};

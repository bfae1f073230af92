// Draw controllers: one drawer bound to the main form's window. The engine thread draws
// through the controller and reads its state bits once per pass; every initialization and
// release of the drawer's device runs on the GUI thread (requested from elsewhere through an
// application event) with a rate limit: a new drawer gets three tries 100 ms apart, after a
// first success re-initializations retry every 50 ms. The controller tracks paint requests
// and resizes; the full-screen variants keep the window over its monitor, out of the topmost
// band while a child process runs, and the exclusive one drops to window mode when it loses
// the activation.
//   auto* c = new TWinDrawController(device, monitorIndex);
//   c->SetDrawer(drawer, false);  // GUI thread: the first try runs at once
//   if (c->GetState() & dcs_DeviceReady) c->Draw(root);  // engine thread
// Lock order: the controller's lock, then the window's backing store.
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "LvxLib2/DrawController/winFormDrawDevice.h"

#include <mutex>

class TWinDrawController : public TDrawController {
  LVX_CLASS(TWinDrawController)
public:
  static constexpr int32_t FirstTries = 3;
  static constexpr uint32_t FirstTryPause = 100;  // ms between the tries of a new drawer
  static constexpr uint32_t RetryPause = 50;      // ms between later re-initializations
  static constexpr uint32_t ResizePause = 100;    // ms after the last size change

  // The device must be given (not owned); monitor is an index of the screen's monitors.
  TWinDrawController(TWinDrawDevice* device, int32_t monitor);
  // Detaches the drawer (freeing it when owned), unsubscribes, clears the device's hooks.
  void Dispose() override;

  // Engine thread: the state bits; the re-initialised bit is cleared by the read, and a
  // request still pending is posted again.
  uint8_t GetState() override;
  void GetClientSize(int32_t& width, int32_t& height) override;
  // Not owned.
  void SetDrawer(TDeviceDrawer* drawer) override { SetDrawer(drawer, false); }
  virtual void SetDrawer(TDeviceDrawer* drawer, bool owns);
  // Engine thread: draws the root item when the device is ready; else requests an init.
  void Draw(TDrawItem* root) override;
  // Under the lock and only with the device ready; a failing job is handled like a failing
  // frame.
  bool RunWhenReady(const std::function<void(TDeviceDrawer* drawer)>& job) override;
  // GUI thread.
  virtual void ReleaseDevice();
  virtual void InitDevice();
  virtual void MessageHook(HWND wnd, TWndMessage& msg, bool& handled);
  virtual void AfterMessageHook(HWND wnd, TWndMessage& msg);
  virtual bool IsExclusiveNow() { return false; }
  virtual bool IsFullScreen() { return false; }

  // On the GUI thread at once, else requested.
  void Init();
  void Release();
  void RequestInit();
  void RequestRelease();

  TDeviceDrawer* Drawer() const { return FDrawer; }
  TWinDrawDevice* Device() const { return FDevice; }
  int32_t Monitor() const { return FMonitor; }
  int32_t TriesLeft() const { return FTriesLeft; }
  RECT DirtyRect() const { return FDirty; }
  int32_t EventId() const { return FEventId; }
  // The state without reading it (no bit changes).
  uint8_t PeekState();
  std::recursive_mutex& Lock() { return FLock; }

protected:
  // The rectangle of the controller's monitor.
  RECT MonitorRect();
  bool IsTopmost(HWND wnd);
  void OnGuiRequest(TCommonObject* sender, int32_t id, TCommonObject* data);
  void PostRequest();

  TWinDrawDevice* FDevice;
  TDeviceDrawer* FDrawer = nullptr;
  bool FOwnsDrawer = false;
  std::recursive_mutex FLock;
  uint8_t FState = dcs_RepaintAll | dcs_DeviceFailed;
  RECT FDirty{0, 0, 0, 0};
  int32_t FEventId = 0;
  bool FBusy = false;
  bool FInitRequested = false;
  bool FReleaseRequested = false;
  int32_t FTriesLeft = 0;
  uint32_t FNextTry = 0;
  int32_t FMonitor;

private:
  static void MessageHookThunk(void* self, HWND wnd, TWndMessage& msg, bool& handled);
  static void AfterMessageHookThunk(void* self, HWND wnd, TWndMessage& msg);
};

class TWinFullScrenDrawController : public TWinDrawController {
  LVX_CLASS(TWinFullScrenDrawController)
public:
  using TWinDrawController::TWinDrawController;
  void MessageHook(HWND wnd, TWndMessage& msg, bool& handled) override;
  bool IsFullScreen() override { return true; }
};

class TWinExclusiveDrawController : public TWinDrawController {
  LVX_CLASS(TWinExclusiveDrawController)
public:
  using TWinDrawController::TWinDrawController;
  uint8_t GetState() override;
  void MessageHook(HWND wnd, TWndMessage& msg, bool& handled) override;
  bool IsExclusiveNow() override { return !Deactivated; }
  bool IsFullScreen() override { return true; }

  bool Deactivated = false;
};

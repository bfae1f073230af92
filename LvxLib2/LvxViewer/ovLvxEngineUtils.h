// The engine's handle on the window draw controller and its drawer. The allocator makes,
// replaces and frees both; it runs on the GUI thread only: called there directly, and from
// any other thread through an application send while the caller waits (a send refused at
// shut-down answers false).
//   auto dc = MakeOwned<TLvxDrawController>(allocator->AllocProc(), allocator);
//   dc->Allocate(1, SIZE{640, 480}, true);   // reason 0
//   uint8_t state = dc->GetState();           // asks again (reason 1) while the device failed
//   if (state & dcs_DeviceReady) dc->Draw(root);
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"

#include <functional>
#include <mutex>

class TLvxDrawController;

// (user data, wrapper, var window controller, reason, var acceleration wish, draw mode,
// var size, var drawer) -> true when it produced a new controller or drawer. Reason 0: first
// allocation; 1: the device failed. Draw modes: 0 full screen, 1 framed window, 2 borderless.
using TControllerAllocProc = std::function<bool(void* userData, TLvxDrawController* wrapper,
                                                TDrawController*& controller, int32_t reason, bool& flag,
                                                int32_t mode, SIZE& size, TDeviceDrawer*& drawer)>;

inline constexpr int32_t allocFirst = 0;
inline constexpr int32_t allocRetry = 1;

class TLvxDrawController : public TCommonObject {
  LVX_CLASS(TLvxDrawController)
public:
  // The callback must be set.
  TLvxDrawController(TControllerAllocProc allocator, void* userData);
  // Frees the window controller, then the drawer.
  void Dispose() override;

  // Keeps mode and wish; the size is the given one for the window modes and the primary
  // screen's for full screen. Asks the allocator with reason 0.
  void Allocate(int32_t mode, const SIZE& size, bool flag);
  // 0 without a window controller; else its state, asking the allocator again (reason 1)
  // while the device-failed bit is set and the allocator answers true.
  uint8_t GetState();
  // (0, 0) without a window controller.
  void GetClientSize(int32_t& width, int32_t& height);
  void Draw(TDrawItem* root);
  // The window controller's RunWhenReady (a capture): false without a controller.
  bool RunWhenReady(const std::function<void(TDeviceDrawer* drawer)>& job);

  TDrawController* Controller() const { return FController; }
  TDeviceDrawer* Drawer() const { return FDrawer; }
  int32_t Mode() const { return FMode; }
  bool Flag() const { return FFlag; }
  SIZE Size() const { return FSize; }
  // Held while the allocator runs (it may replace or free the drawer) and while the drawer is
  // freed; whoever uses the drawer outside the engine thread (preloading on the loader thread)
  // holds it too.
  std::recursive_mutex& DrawerLock() { return FDrawerLock; }

private:
  bool CallAllocator(int32_t reason);
  bool RunAllocator(int32_t reason);
  void OnAllocRequest(TCommonObject* sender, int32_t id, TCommonObject* data);

  TControllerAllocProc FAllocator;
  void* FUserData;
  int32_t FMode = 0;
  TDrawController* FController = nullptr;  // owned
  TDeviceDrawer* FDrawer = nullptr;        // owned
  bool FFlag = false;
  SIZE FSize{0, 0};
  int32_t FEventId = 0;  // on the application; 0 without one
  std::recursive_mutex FDrawerLock;
};

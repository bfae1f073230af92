/*
 * Keeps one drawer attached to a window. Hooks on the window device turn paint and size messages
 * into state bits, a dirty rectangle and init requests. A call from another thread sets a flag
 * under the controller's lock and posts an application event, whose handler then initializes or
 * releases the device. Drawing goes on while the ready bit is set; a frame that throws clears the
 * bit and requests a new init. The two full-screen classes add z-order and activation handling to
 * the message hook.
 */
#include "LvxLib2/DrawController/winDrawController2.h"

#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/LvxViewer/winLvxRunApp.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Application2/ovApplication.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/winWndAPI.h"

#include <algorithm>

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

bool OnGuiThread() { return GetCurrentThreadId() == MainThreadId(); }
// True while now is before the tick (the ticks wrap).
bool Before(uint32_t now, uint32_t tick) { return int32_t(now - tick) < 0; }

void PlaceOver(HWND wnd, HWND after, const RECT& r, UINT flags) {
  SetWindowPos(wnd, after, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
}

}  // namespace

TWinDrawController::TWinDrawController(TWinDrawDevice* device, int32_t monitor) : FDevice(device), FMonitor(monitor) {
  LVX_ASSERT(device, "Assertion failure");
  // Both hooks carry a raw pointer to this object, so Dispose has to clear them before the object
  // goes away.
  FDevice->BeforeMessageHook = TMsgHandler{&TWinDrawController::MessageHookThunk, this};
  FDevice->AfterMessageHook = TPostDefaultHandler{&TWinDrawController::AfterMessageHookThunk, this};
  if (Application)
    FEventId = Application->SubscribeNew(EventHandlerOf<TWinDrawController, &TWinDrawController::OnGuiRequest>(this));
}

void TWinDrawController::Dispose() {
  {
    TGuard g(FLock);
    TDeviceDrawer* old = FDrawer;
    FDrawer = nullptr;
    if (old && FOwnsDrawer) FreeObject(old);
    FOwnsDrawer = false;
  }
  if (FEventId != 0 && Application)
    Application->Unsubscribe(FEventId, EventHandlerOf<TWinDrawController, &TWinDrawController::OnGuiRequest>(this));
  FEventId = 0;
  if (FDevice) {
    FDevice->BeforeMessageHook = TMsgHandler{};
    FDevice->AfterMessageHook = TPostDefaultHandler{};
  }
  TDrawController::Dispose();
}

void TWinDrawController::MessageHookThunk(void* self, HWND wnd, TWndMessage& msg, bool& handled) {
  static_cast<TWinDrawController*>(self)->MessageHook(wnd, msg, handled);
}

void TWinDrawController::AfterMessageHookThunk(void* self, HWND wnd, TWndMessage& msg) {
  static_cast<TWinDrawController*>(self)->AfterMessageHook(wnd, msg);
}

void TWinDrawController::SetDrawer(TDeviceDrawer* drawer, bool owns) {
  TGuard g(FLock);
  // Setting the same drawer again must not free it; only its ownership flag is replaced.
  if (FDrawer && FDrawer != drawer && FOwnsDrawer) FreeObject(FDrawer);
  FDrawer = drawer;
  FOwnsDrawer = owns;
  // Assigned rather than or-ed: this drops the ready and failed bits, and InitDevice refuses to
  // try while the failed bit is set.
  if (drawer) FState = dcs_RepaintAll;
  FTriesLeft = FirstTries;
  FNextTry = ProgramTicks();
  Init();
}

void TWinDrawController::Init() {
  if (OnGuiThread()) {
    TGuard g(FLock);
    // Set before the try, so that a call stopped by the rate limit leaves a request for GetState
    // to post again.
    FInitRequested = true;
    InitDevice();
  } else {
    RequestInit();
  }
}

void TWinDrawController::Release() {
  if (OnGuiThread()) ReleaseDevice();
  else RequestRelease();
}

void TWinDrawController::PostRequest() {
  if (FEventId != 0 && Application) Application->Post(FEventId, nullptr);
}

void TWinDrawController::RequestInit() {
  {
    TGuard g(FLock);
    FInitRequested = true;
  }
  PostRequest();
}

void TWinDrawController::RequestRelease() {
  {
    TGuard g(FLock);
    // A release withdraws an older init request. A RequestInit made afterwards sets the flag
    // again, and OnGuiRequest then does both, release first.
    FInitRequested = false;
    FReleaseRequested = true;
  }
  PostRequest();
}

void TWinDrawController::OnGuiRequest(TCommonObject*, int32_t, TCommonObject*) {
  TGuard g(FLock);
  if (FReleaseRequested) {
    FReleaseRequested = false;
    ReleaseDevice();
  }
  if (FInitRequested) InitDevice();
}

void TWinDrawController::ReleaseDevice() {
  TGuard g(FLock);
  FReleaseRequested = false;
  FState &= uint8_t(~dcs_DeviceReady);
  if (FDrawer) {
    try {
      FDrawer->close();
    } catch (...) {
      // nothing to report: the next init starts from scratch
    }
  }
}

uint8_t TWinDrawController::PeekState() {
  TGuard g(FLock);
  return FState;
}

uint8_t TWinDrawController::GetState() {
  bool repost;
  uint8_t result;
  {
    TGuard g(FLock);
    if (FDevice->FormActive()) FState |= dcs_WindowActive;
    else FState &= uint8_t(~dcs_WindowActive);
    result = FState;
    FState &= uint8_t(~dcs_DeviceReinited);
    repost = FInitRequested || FReleaseRequested;
  }
  // a request skipped by the rate limit is retried this way
  if (repost) PostRequest();
  return result;
}

void TWinDrawController::GetClientSize(int32_t& width, int32_t& height) {
  RECT r{};
  HWND wnd = FDevice->WindowHandle();
  if (!wnd || !GetClientRect(wnd, &r)) FDevice->DefaultRect(r);
  width = r.right - r.left;
  height = r.bottom - r.top;
}

void TWinDrawController::Draw(TDrawItem* root) {
  TGuard g(FLock);
  try {
    if ((FState & dcs_DeviceReady) && FDrawer) {
      if (FState & dcs_RepaintAll) {
        // The bit is cleared only after Invalidate returns; if that throws, the area stays pending
        // for the next good frame.
        FDrawer->Invalidate(FDirty);
        FState &= uint8_t(~dcs_RepaintAll);
      }
      FDrawer->DrawItem(root);
    } else {
      RequestInit();
    }
  } catch (...) {
    FState &= uint8_t(~dcs_DeviceReady);
    RequestInit();
  }
}

bool TWinDrawController::RunWhenReady(const std::function<void(TDeviceDrawer* drawer)>& job) {
  TGuard g(FLock);
  if (!(FState & dcs_DeviceReady) || !FDrawer) return false;
  try {
    job(FDrawer);
  } catch (...) {
    FState &= uint8_t(~dcs_DeviceReady);
    RequestInit();
    return false;
  }
  return true;
}

RECT TWinDrawController::MonitorRect() {
  RECT r{0, 0, 0, 0};
  if (TScreenMonitor* m = GetScreen()->Monitors(FMonitor)) m->BoundsRect(r);
  if (IsRectEmpty(r)) {
    int32_t w = 0, h = 0;
    GetScreen()->GetSize(w, h);
    r = RECT{0, 0, w, h};
  }
  return r;
}

bool TWinDrawController::IsTopmost(HWND wnd) { return (GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// Makes one try to initialize the drawer. A call that comes too early keeps its request, the
// failed bit drops it, success ends it, and a failed try leaves it set for the next round.
void TWinDrawController::InitDevice() {
  TGuard g(FLock);
  // SetWindowPos below can send messages that come back here on the same thread, which the
  // recursive lock lets through; this flag stops them.
  if (FBusy) return;
  if (FState & dcs_DeviceFailed) {
    FInitRequested = false;
    return;
  }
  FBusy = true;
  struct TBusyGuard {
    bool& Busy;
    ~TBusyGuard() { Busy = false; }
  } busy{FBusy};
  const uint32_t now = ProgramTicks();
  if (Before(now, FNextTry)) return;  // the request stays pending
  FState &= uint8_t(~dcs_DeviceReady);
  FNextTry = now + (FTriesLeft > 0 ? FirstTryPause : RetryPause);
  if (FDrawer) {
    try {
      if (HWND wnd = FDevice->WindowHandle()) {
        const RECT monitor = MonitorRect();
        const bool child = ChildProcessRunning.load();
        if (IsExclusiveNow() && !child) {
          PlaceOver(wnd, HWND_TOPMOST, monitor, SWP_NOACTIVATE | SWP_NOSENDCHANGING);
          // This device lives only to the end of the block, so a drawer that needs one later must
          // create its own, as TAffinnDrawer does from the handle.
          auto device = MakeOwned<TSysDevice>(wnd);
          FDrawer->init(device.get(), monitor, 1);
        } else {
          if (IsFullScreen() && GetForegroundWindow() == wnd && !child)
            PlaceOver(wnd, HWND_TOPMOST, monitor, SWP_NOACTIVATE | SWP_NOSENDCHANGING);
          RECT client{};
          GetClientRect(wnd, &client);
          client = RECT{client.left + monitor.left, client.top + monitor.top, client.right + monitor.left,
                        client.bottom + monitor.top};
          auto device = MakeOwned<TSysDevice>(wnd);
          FDrawer->init(device.get(), client, 0);
        }
        if (FDrawer->Initialized) FState |= dcs_DeviceReady | dcs_DeviceReinited;
      }
    } catch (...) {
      FState &= uint8_t(~dcs_DeviceReady);
    }
  }
  if (FState & dcs_DeviceReady) {
    FInitRequested = false;
    FTriesLeft = 0;
  } else {
    FInitRequested = true;
    // Three failures in a row take a new drawer's count from 3 to 0, and the last one sets the
    // failed bit, which stops further tries until a drawer is set again. A success sets the count
    // to 0, so later failures skip this test and go on retrying.
    if (FTriesLeft > 0 && --FTriesLeft == 0) FState |= dcs_DeviceFailed;
  }
}

void TWinDrawController::MessageHook(HWND wnd, TWndMessage& msg, bool& handled) {
  if (handled) return;
  switch (msg.Msg) {
    case WM_PAINT: {
      RECT update{0, 0, 0, 0};
      GetUpdateRect(wnd, &update, FALSE);
      // The update region is read first because validating empties it. Without this call Windows
      // would go on sending WM_PAINT, as no BeginPaint follows here.
      ValidateRect(wnd, nullptr);
      msg.Result = 0;
      handled = true;
      TGuard g(FLock);
      // With nothing pending the old rectangle has already been handed over and is replaced.
      // Otherwise the two are joined: 0, 0, 10, 10 and 50, 20, 60, 40 give 0, 0, 60, 40.
      if (!(FState & dcs_RepaintAll)) {
        FDirty = update;
        FState |= dcs_RepaintAll;
      } else if (IsRectEmpty(FDirty)) {
        FDirty = IsRectEmpty(update) ? RECT{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1} : update;
      } else if (!IsRectEmpty(update)) {
        FDirty = RECT{std::min(FDirty.left, update.left), std::min(FDirty.top, update.top),
                      std::max(FDirty.right, update.right), std::max(FDirty.bottom, update.bottom)};
      }
      break;
    }
    case WM_ERASEBKGND:
      msg.Result = 1;
      handled = true;
      break;
    default:
      break;
  }
}

void TWinDrawController::AfterMessageHook(HWND, TWndMessage& msg) {
  if (msg.Msg != WM_SIZE) return;
  TGuard g(FLock);
  if (!FDrawer) return;
  // Each size change moves the next try 100 ms ahead, so dragging a border doesn't rebuild at
  // every step. Init then returns early and the request waits for GetState to post it again.
  if (FState & dcs_DeviceReady) FNextTry = ProgramTicks() + ResizePause;
  Init();
}

// ---- full screen ------------------------------------------------------------------------------

void TWinFullScrenDrawController::MessageHook(HWND wnd, TWndMessage& msg, bool& handled) {
  TWinDrawController::MessageHook(wnd, msg, handled);
  const RECT r = MonitorRect();
  const bool child = ChildProcessRunning.load();
  switch (msg.Msg) {
    case WM_NCACTIVATE:
      if (msg.WParam != 0) {
        const bool topmost = IsTopmost(wnd);
        if (topmost && child) {
          // The first call leaves the topmost band; the second then raises the window among the
          // normal ones. HWND_TOP alone would keep the topmost style.
          PlaceOver(wnd, HWND_NOTOPMOST, r, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
          PlaceOver(wnd, HWND_TOP, r, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        } else if (!topmost) {
          PlaceOver(wnd, child ? HWND_TOP : HWND_TOPMOST, r, SWP_NOACTIVATE);
        }
      } else if (IsTopmost(wnd)) {
        PlaceOver(wnd, HWND_NOTOPMOST, r, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      }
      break;
    case WM_CANCELMODE:
      if (IsTopmost(wnd)) PlaceOver(wnd, HWND_NOTOPMOST, r, SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
      break;
    default:
      break;
  }
}

// ---- exclusive full screen ----------------------------------------------------------------------

uint8_t TWinExclusiveDrawController::GetState() {
  uint8_t s = TWinDrawController::GetState();
  TGuard g(FLock);
  // Only the returned copy is changed: for this class the activity follows Deactivated instead of
  // the form.
  if (Deactivated) s &= uint8_t(~dcs_WindowActive);
  else s |= dcs_WindowActive;
  return s;
}

void TWinExclusiveDrawController::MessageHook(HWND wnd, TWndMessage& msg, bool& handled) {
  TWinDrawController::MessageHook(wnd, msg, handled);
  if (handled) return;
  switch (msg.Msg) {
    case WM_ACTIVATE:
      if ((msg.WParam & 0xFFFF) != WA_INACTIVE) {
        TGuard g(FLock);
        if (!(FState & dcs_DeviceReady)) Init();
      }
      break;
    case WM_CANCELMODE: {
      TGuard g(FLock);
      if (IsExclusiveNow()) {
        // Must be set before Init, since InitDevice asks IsExclusiveNow to choose between
        // exclusive and window mode.
        Deactivated = true;
        if (IsTopmost(wnd)) PlaceOver(wnd, HWND_NOTOPMOST, MonitorRect(), SWP_NOACTIVATE);
        Init();  // the device comes back in window mode
      }
      break;
    }
    case WM_NCACTIVATE: {
      TGuard g(FLock);
      if (msg.WParam != 0 && !ChildProcessRunning.load()) {
        Deactivated = false;
        Init();  // exclusive again
      } else {
        if (IsTopmost(wnd))
          SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        // Skipped when WM_CANCELMODE has already switched the mode, so the device isn't released a
        // second time.
        if (!Deactivated) {
          Deactivated = true;
          Release();
          RequestInit();  // back in window mode
        }
      }
      break;
    }
    default:
      break;
  }
}

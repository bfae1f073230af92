/*
 * Decides which drawer and which window controller show a presentation on a Win32 form, and sizes
 * and places that form. Start-up puts WinAllocatorFactory into the allocator hook and keeps the
 * earlier hook for other forms. AllocateController works in a fixed order: the drawer comes first
 * because the choice of controller depends on its kind, then the controller with the form's border
 * and bounds, and last the drawer is handed over. The caller's drawer and controller pointers are
 * updated in place, and the objects they replace are freed here.
 */
#include "LvxLib2/LvxViewer/winLvxShowViewer.h"

#include "LvxLib2/GdiEngine/AffinnBridge2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxScreen.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winWndAPI.h"

#include <algorithm>
#include <cmath>

namespace {

TControllerAllocatorFactory gPreviousFactory = nullptr;

// The old hook is saved before it is overwritten; in the other order WinAllocatorFactory would
// call itself for each form it does not handle.
TUnitRegistration gWinLvxShowViewerUnit(3200, "winLvxShowViewer", [] {
  gPreviousFactory = AllocContollerAllocator;
  AllocContollerAllocator = &WinAllocatorFactory;
});

bool Switch(const char16_t* name) { return CommandLineSwitches && CommandLineSwitches->Exists(name); }

RECT MonitorRectOf(int32_t index) {
  RECT r{0, 0, 0, 0};
  if (TScreenMonitor* m = GetScreen()->Monitors(index)) m->BoundsRect(r);
  return r;
}

// A plain window controller (not one of the full-screen kinds).
bool IsPlainWindowController(TDrawController* c) {
  return c && dynamic_cast<TWinDrawController*>(c) && !dynamic_cast<TWinFullScrenDrawController*>(c) &&
         !dynamic_cast<TWinExclusiveDrawController*>(c);
}

// Nearest integer, halves to the even neighbour, kept inside the int32 range.
int32_t RoundEven(double v) {
  // Infinity and not-a-number become 0, and the clamp comes before the cast because converting an
  // out-of-range double is undefined. 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(v)) return 0;
  v = std::nearbyint(v);
  return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

bool GetD3DApp() { return false; }

bool IsD3DDrawer(TDeviceDrawer* drawer) { return drawer && !dynamic_cast<TAffinnDrawer*>(drawer); }

bool UseNoExclusive() {
  if (Switch(u"noexclusive")) return true;
  BOOL on = FALSE;
  // A failed query counts as composition off, so it does not rule out exclusive mode.
  return DwmIsCompositionEnabled(&on) == S_OK && on;
}

int32_t GetDisplayIndex() {
  TScreen* screen = GetScreen();
  const int32_t count = screen->MonitorCount();
  if (CommandLineSwitches) {
    if (TCommand* c = CommandLineSwitches->FindCommand(u"display")) {
      TCommandItem* item = c->GetItem(0);
      // The switch counts monitors from 1: display 2 gives index 1. A missing item gives -1, which
      // fails the range test and leads to the search for the primary monitor.
      const int32_t index = (item ? item->AsInteger(0) : 0) - 1;
      if (index >= 0 && index <= count - 1) return index;
    }
  }
  for (int32_t i = count - 1; i >= 1; --i)
    if (TScreenMonitor* m = screen->Monitors(i); m && m->Primary()) return i;
  return 0;
}

TControllerAllocator* WinAllocatorFactory(TOvForm* form) {
  if (form && dynamic_cast<TWinFormController*>(form->Controller())) return new TWinFormControllerAllocator(form);
  return gPreviousFactory ? gPreviousFactory(form) : nullptr;
}

TWinFormControllerAllocator::TWinFormControllerAllocator(TOvForm* form) : TControllerAllocator(form, true) {
  auto* controller = dynamic_cast<TWinFormController*>(form->Controller());
  LVX_ASSERT(controller, "Assertion failure");
  FDevice = new TOvDrawDevice(controller);
}

void TWinFormControllerAllocator::Dispose() {
  // The field is cleared before the device is freed, so a repeated Dispose cannot free it twice.
  if (FDevice) {
    TOvDrawDevice* d = FDevice;
    FDevice = nullptr;
    FreeObject(d);
  }
  TControllerAllocator::Dispose();
}

// Mode 0 is full screen, mode 1 a window with a frame, any other value a window without one. False
// is returned only when the GDI drawer itself has failed; controller and drawer are then both
// null. wish is cleared on every path that makes a GDI drawer.
bool TWinFormControllerAllocator::AllocateController(TLvxDrawController*, TDrawController*& controller,
                                                     TDeviceDrawer*& drawer, SIZE& size, int32_t mode, bool& wish,
                                                     int32_t reason) {
  // The windows and the drawers' devices belong to the GUI thread.
  LVX_ASSERT(GetCurrentThreadId() == MainThreadId(), "Assertion failure");
  TDeviceDrawer* const oldDrawer = drawer;
  TDrawController* const oldController = controller;
  TDeviceDrawer* replaced = nullptr;

  // 1. the drawer
  if (!drawer) {
    // GetD3DApp answers none: the GDI drawer from the start
    drawer = new TAffinnDrawer;
    wish = false;
  } else if (reason == allocFirst && (wish || !IsD3DDrawer(drawer))) {
    // the drawer stays (an upgrade of the GDI drawer to Direct3D needs GetD3DApp)
  } else {
    // Reached when a device failed, or on a first allocation that brings a Direct3D drawer which
    // is not wished.
    wish = false;
    if (!IsD3DDrawer(drawer)) {
      // the GDI drawer has failed too: the show is never drawn
      if (controller) FreeObject(controller);
      controller = nullptr;
      if (drawer) FreeObject(drawer);
      drawer = nullptr;
      // The flag outlives this call, so later failures of the same allocator are not reported
      // again.
      if (!FFailureReported) {
        FFailureReported = true;
        if (OnDrawFailed) OnDrawFailed();
      }
      return false;
    }
    // The old drawer is freed only in step 4, after the controller has received the new one.
    replaced = drawer;
    drawer = new TAffinnDrawer;  // fallback to GDI
  }

  // 2. and 3. the controller and the placement
  const int32_t display = GetDisplayIndex();
  auto replaceController = [&](TDrawController* made) {
    if (controller) FreeObject(controller);
    controller = made;
  };
  if (mode == 0) {
    // Exclusive mode needs both a Direct3D drawer and composition off. In either branch a
    // controller already of the right kind is kept.
    if (!UseNoExclusive() && IsD3DDrawer(drawer)) {
      if (!dynamic_cast<TWinExclusiveDrawController*>(controller))
        replaceController(new TWinExclusiveDrawController(FDevice, display));
      Form->SetBorderKind(0);
    } else {
      if (!dynamic_cast<TWinFullScrenDrawController*>(controller))
        replaceController(new TWinFullScrenDrawController(FDevice, display));
      Form->SetBorderKind(0);
      HideUntilFirstFrame = false;  // the form goes to its place at once
    }
    SetClientRect(MonitorRectOf(display));
  } else {
    if (!IsPlainWindowController(controller)) replaceController(new TWinDrawController(FDevice, display));
    const int32_t fw = mode == 1 ? FrameWidth : 0;
    const int32_t fh = mode == 1 ? FrameHeight : 0;
    int32_t width = size.cx + fw;
    int32_t height = size.cy + fh;
    RECT area{};
    if (Switch(u"desktopalign")) GetScreen()->DesktopRect(area);
    else area = MonitorRectOf(display);
    const int32_t areaWidth = area.right - area.left;
    const int32_t areaHeight = area.bottom - area.top;
    // Only the picture is scaled, not the frame, which keeps its proportions. A 1600 x 1200
    // picture with a 10 x 30 frame in a 1000 x 780 area gets the smaller of 990/1600 and 750/1200,
    // 0.61875, so the window is 1000 x 772. The tests for a positive size prevent a division by
    // zero.
    if ((areaWidth < width || areaHeight < height) && size.cx > 0 && size.cy > 0) {
      const double scale = std::min(double(areaWidth - fw) / size.cx, double(areaHeight - fh) / size.cy);
      width = RoundEven(size.cx * scale) + fw;
      height = RoundEven(size.cy * scale) + fh;
    }
    const int32_t left = area.left + (areaWidth - width) / 2;
    const int32_t top = area.top + (areaHeight - height) / 2;
    Form->SetBorderKind(mode == 1 ? (Switch(u"resize") ? 1 : 5) : 0);
    SetClientBounds(left, top, width, height);
  }

  // 4. hand the drawer to the controller
  if (drawer != oldDrawer || controller != oldController) {
    drawer->OwnerCallback = [](TDeviceDrawer*, TDrawItem*, int32_t) { return 0; };
    if (auto* c = dynamic_cast<TWinDrawController*>(controller)) c->SetDrawer(drawer, false);
    else if (controller) controller->SetDrawer(drawer);
    if (replaced) FreeObject(replaced);
  }
  return true;
}

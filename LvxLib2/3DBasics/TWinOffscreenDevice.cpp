/*
 * Builds a hidden-window device in two steps: the factory makes the small window and publishes its
 * handle as DeviceWindow, while Handle stays null until the first SetRect creates the target
 * window. Unit start-up puts the factory into the hook.
 */
#include "LvxLib2/3DBasics/TWinOffscreenDevice.h"

#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Application2/winDumbWindow.h"

TWinOffscreenDevice::TWinOffscreenDevice() : TSysDevice(nullptr) {}

void TWinOffscreenDevice::Dispose() {
  FreeAndNil(TargetWindow);
  FreeAndNil(SmallWindow);
  TSysDevice::Dispose();
}

void TWinOffscreenDevice::SetRect(const RECT& rect) {
  TSysDevice::SetRect(rect);
  // Later calls reuse this window and only change its bounds.
  if (!TargetWindow) TargetWindow = new TDumbWindow();
  TargetWindow->SetBounds(rect);
  Handle = TargetWindow->Handle;
}

TDrawDevice* MakeOffscreenDevice() {
  TWinOffscreenDevice* device = new TWinOffscreenDevice();
  device->SmallWindow = new TDumbWindow();
  device->SmallWindow->SetBounds(RECT{0, 0, 16, 16});
  device->DeviceWindow = device->SmallWindow->Handle;
  return device;
}

namespace {
const TUnitRegistration gRegistration(7100, "TWinOffscreenDevice", [] { CreateOffscreenDevice = &MakeOffscreenDevice; });
}  // namespace

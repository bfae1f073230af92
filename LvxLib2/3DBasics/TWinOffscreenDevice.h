// A draw device on two hidden windows: a 16 x 16 one that carries the shared device and one of
// the requested rectangle that every renderer made for the device draws into.
#pragma once

#include "LvxLib2/3DBasics/SysDrawDevice.h"

class TDumbWindow;

class TWinOffscreenDevice : public TSysDevice {
  LVX_CLASS(TWinOffscreenDevice)
public:
  TWinOffscreenDevice();
  // Frees TargetWindow, then SmallWindow, then the stores.
  void Dispose() override;
  // Creates TargetWindow on first use, then moves and sizes it; Handle becomes its window.
  void SetRect(const RECT& rect) override;

  TDumbWindow* TargetWindow = nullptr;  // owned
  TDumbWindow* SmallWindow = nullptr;   // owned
};

// The factory registered as CreateOffscreenDevice.
TDrawDevice* MakeOffscreenDevice();

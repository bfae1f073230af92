// The window-bound draw device: the window drawn into (also its identity for the drawers), an
// optional second window that carries the shared device's own swap chain, and the target
// rectangle.
#pragma once

#include "LvxLib2/3DBasics/Dev3DCore.h"

class TSysDevice : public TDrawDevice {
  LVX_CLASS(TSysDevice)
public:
  explicit TSysDevice(HWND handle);
  virtual void SetRect(const RECT& rect);

  HWND Handle = nullptr;
  HWND DeviceWindow = nullptr;  // none
  RECT Rect{};
};

// The display: monitors and where they lie, the primary screen, the work area, the union of
// all monitors, the logical DPI and the colour depth. The monitor list is refreshed when the
// display changes and may be read from any thread.
#pragma once

#include "Platform/User/UserWindows.h"
#include "ZoDir/Win32/oxTypes.h"

#include <mutex>
#include <vector>

class TScreenMonitor {
public:
  TScreenMonitor(HMONITOR handle, int32_t number) : Handle(handle), Number(number) {}
  // The monitor rectangle; the empty rectangle when the query fails.
  void BoundsRect(RECT& rect) const;
  bool Primary() const;
  HMONITOR Handle;
  int32_t Number;
};

class TScreen : public TCommonObject {
  LVX_CLASS(TScreen)
public:
  TScreen();
  void Refresh();
  int32_t MonitorCount();
  // Nil outside 0..count-1. The object stays valid until the next refresh.
  TScreenMonitor* Monitors(int32_t index);
  void GetSize(int32_t& width, int32_t& height);
  bool GetWorkArea(RECT& rect);
  void CenterInWorkArea(int32_t width, int32_t height, RECT& rect);
  void DesktopRect(RECT& rect);
  void GetDPI(int32_t& x, int32_t& y);
  void Dispose() override;

private:
  std::recursive_mutex FLock;
  std::vector<TScreenMonitor*> FMonitors;
  std::vector<TScreenMonitor*> FRetired;
  int FListener = 0;
};

TScreen* GetScreen();
void GetMonitorRect(HMONITOR monitor, RECT& rect);
int32_t GetScreenBitsPerPixel();
// The union of two rectangles by the rules of the desktop rectangle (empty ones are left out;
// two empty ones give the empty rectangle).
RECT UnionMonitorRect(const RECT& accumulator, const RECT& monitor);

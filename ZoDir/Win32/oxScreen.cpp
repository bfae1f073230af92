/*
 * Keeps a list of the system's monitors and answers questions about screen geometry. GetScreen
 * creates the single shared TScreen on first use; its constructor fills the list and registers a
 * listener that calls Refresh again when the display changes. FLock guards the lists, while sizes,
 * work area and DPI are asked from the system at the time of the call. Replaced monitor objects
 * move to FRetired and are deleted in Dispose.
 */
#include "ZoDir/Win32/oxScreen.h"

#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>

namespace {
TScreen* gScreen = nullptr;
std::mutex gScreenLock;
// There is no start-up callback, because GetScreen creates the object on demand. Exceptions are
// swallowed here so that they cannot leave the callback.
TUnitRegistration gOxScreenUnit(1420, "oxScreen", nullptr, [] {
  try {
    FreeAndNil(gScreen);
  } catch (...) {
  }
});

BOOL AddMonitor(HMONITOR monitor, void*, RECT*, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<TScreenMonitor*>*>(data);
  // The list size before the insertion becomes the number, so monitors count from 0 in enumeration
  // order. Returning TRUE keeps the enumeration going.
  list->push_back(new TScreenMonitor(monitor, int32_t(list->size())));
  return TRUE;
}

BOOL UniteMonitor(HMONITOR, void*, RECT* rect, LPARAM data) {
  auto* acc = reinterpret_cast<RECT*>(data);
  *acc = UnionMonitorRect(*acc, *rect);
  return TRUE;
}
}  // namespace

RECT UnionMonitorRect(const RECT& acc, const RECT& m) {
  // Empty rectangles add nothing; the union of none is the empty rectangle.
  if (IsRectEmpty(m)) return acc;
  if (IsRectEmpty(acc)) return m;
  return RECT{std::min(acc.left, m.left), std::min(acc.top, m.top), std::max(acc.right, m.right),
              std::max(acc.bottom, m.bottom)};
}

void TScreenMonitor::BoundsRect(RECT& rect) const { GetMonitorRect(Handle, rect); }

bool TScreenMonitor::Primary() const {
  MONITORINFO info;
  if (!GetMonitorInfoA(Handle, &info)) return false;
  return (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
}

void GetMonitorRect(HMONITOR monitor, RECT& rect) {
  MONITORINFOEXA info;
  rect = GetMonitorInfoA(monitor, &info) ? info.rcMonitor : RECT{};
}

TScreen::TScreen() {
  Refresh();
  FListener = AddDisplayChangeListener([this] { Refresh(); });
}

void TScreen::Dispose() {
  // The listener goes first because its callback captures this and would otherwise call Refresh on
  // a screen being torn down.
  RemoveDisplayChangeListener(FListener);
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (auto* m : FMonitors) delete m;
  for (auto* m : FRetired) delete m;
  FMonitors.clear();
  FRetired.clear();
  TCommonObject::Dispose();
}

void TScreen::Refresh() {
  std::vector<TScreenMonitor*> fresh;
  // The enumeration fills a local list without holding FLock, so readers wait only for the
  // exchange below.
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, LPARAM(reinterpret_cast<intptr_t>(&fresh)));
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Another thread may still hold a monitor of the old list: they go with the screen.
  FRetired.insert(FRetired.end(), FMonitors.begin(), FMonitors.end());
  // After the swap the local vector holds the old pointers and drops them without deleting;
  // FRetired already owns them.
  FMonitors.swap(fresh);
}

int32_t TScreen::MonitorCount() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return int32_t(FMonitors.size());
}

TScreenMonitor* TScreen::Monitors(int32_t index) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The list can shrink between a call of MonitorCount and this one, so callers looping over the
  // count still need to check for null.
  if (index < 0 || size_t(index) >= FMonitors.size()) return nullptr;
  return FMonitors[size_t(index)];
}

void TScreen::GetSize(int32_t& width, int32_t& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
}

bool TScreen::GetWorkArea(RECT& rect) { return SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0) != 0; }

void TScreen::CenterInWorkArea(int32_t width, int32_t height, RECT& rect) {
  RECT work;
  if (!GetWorkArea(work)) work = RECT{};
  // In a work area of 1920 by 1040 at the origin, an 800 by 600 window gets left 560, top 220,
  // right 1360, bottom 820. A window larger than the area sticks out on both sides: width 2000
  // gives left -40.
  rect.left = work.left + (work.right - work.left - width) / 2;
  rect.top = work.top + (work.bottom - work.top - height) / 2;
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
}

void TScreen::DesktopRect(RECT& rect) {
  // Starts empty, so the first non-empty monitor replaces it. Coordinates can be negative, as
  // monitors may lie left of or above the primary one.
  RECT acc{};
  if (EnumDisplayMonitors(nullptr, nullptr, UniteMonitor, LPARAM(reinterpret_cast<intptr_t>(&acc)))) {
    rect = acc;
    return;
  }
  if (!GetWindowRect(GetDesktopWindow(), &rect)) rect = RECT{};
}

void TScreen::GetDPI(int32_t& x, int32_t& y) { x = y = ScreenLogicalDpi(); }

TScreen* GetScreen() {
  // The lock keeps two threads making their first call together from creating two screens.
  std::lock_guard<std::mutex> g(gScreenLock);
  if (!gScreen) gScreen = new TScreen;
  return gScreen;
}

int32_t GetScreenBitsPerPixel() { return ScreenBitsPerPixel(); }

// Monitors and screen metrics: the backend's monitor set (read once, again after a change),
// monitor handles, the monitor nearest a point, rectangle or window, and display-change
// listeners.
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include <atomic>

#include <algorithm>
#include <cstring>
#include <string>

namespace UserCore {

// Answers monitor queries from one list that CurrentMonitors keeps in the shared state, guarded by
// its Lock together with the MonitorsRead flag. Each query works on its own copy, so neither a
// backend call nor a callback runs under that lock here. Handles encode positions in the list,
// which MonitorFromRect picks and GetMonitorInfoA turns back into a description.
// UserInputMonitorsChanged drops the flag, so the backend is asked again, then runs the listeners
// and tells the top-level windows.
std::vector<TMonitorDesc> CurrentMonitors() {
  auto& s = S();
  {
    TGuard g(s.Lock);
    if (s.MonitorsRead) return s.Monitors;
  }
  std::vector<TMonitorDesc> m = Backend().Monitors();
  // The list is never left empty, which callers rely on when they index it with PrimaryIndex and
  // no check.
  if (m.empty()) m.push_back(TMonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, true});
  TGuard g(s.Lock);
  s.Monitors = m;
  s.MonitorsRead = true;
  return m;
}

bool TouchesMonitor(const RECT& r) {
  const RECT test = AtLeastOnePixel(r);
  for (const auto& m : CurrentMonitors())
    if (!Empty(Intersect(test, m.Bounds))) return true;
  return false;
}

}  // namespace UserCore

using namespace UserCore;

namespace {
// The offset keeps the first monitor's handle from being null: index 0 gives 0x4D0000, index 1
// gives 0x4D0001. A handle names a position, so after a change it may refer to a different
// monitor.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(0x4D0000 + index)); }
bool MonitorIndex(HMONITOR m, size_t count, size_t& index) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(m);
  // With two monitors only 0x4D0000 and 0x4D0001 pass; null and stale handles beyond the list fail
  // and leave index unset.
  if (v < 0x4D0000 || v >= 0x4D0000 + count) return false;
  index = v - 0x4D0000;
  return true;
}
size_t PrimaryIndex(const std::vector<TMonitorDesc>& m) {
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i].Primary) return i;
  // With no monitor flagged primary the first one stands in; the list must not be empty.
  return 0;
}
}  // namespace

BOOL EnumDisplayMonitors(void*, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  const auto monitors = CurrentMonitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r = monitors[i].Bounds;
    if (clip) {
      // The callback receives only the part inside the clip rectangle, and monitors wholly outside
      // it are skipped.
      r = Intersect(r, *clip);
      if (Empty(r)) continue;
    }
    // A callback that returns FALSE ends the enumeration, yet the function still reports TRUE.
    if (!proc(MonitorHandle(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  const auto monitors = CurrentMonitors();
  size_t i;
  if (!MonitorIndex(monitor, monitors.size(), i)) return FALSE;
  info->rcMonitor = monitors[i].Bounds;
  info->rcWork = monitors[i].WorkArea;
  info->dwFlags = monitors[i].Primary ? MONITORINFOF_PRIMARY : 0;
  // cbSize tells which structure the caller passed, so the cast and the name are only for callers
  // that declared the larger one.
  if (info->cbSize >= sizeof(MONITORINFOEXA)) {
    auto* ex = static_cast<MONITORINFOEXA*>(info);
    std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    memset(ex->szDevice, 0, sizeof ex->szDevice);
    // Copies at most one byte less than the buffer, so the zero fill above always leaves a
    // terminator.
    memcpy(ex->szDevice, name.data(), std::min(name.size(), sizeof ex->szDevice - 1));
  }
  return TRUE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  const auto monitors = CurrentMonitors();
  int64_t bestArea = 0;
  size_t best = 0;
  bool found = false;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT r = Intersect(AtLeastOnePixel(*rect), monitors[i].Bounds);
    const int64_t area = int64_t(r.right - r.left) * (r.bottom - r.top);
    // The strict comparison lets the earlier monitor win when two overlap the rectangle equally.
    if (!Empty(r) && area > bestArea) {
      bestArea = area;
      best = i;
      found = true;
    }
  }
  if (found) return MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(PrimaryIndex(monitors));
  int64_t bestDist = INT64_MAX;
  // Widened to 64 bits before adding, since the sum of two large coordinates can overflow a LONG.
  const int64_t cx = (int64_t(rect->left) + rect->right) / 2, cy = (int64_t(rect->top) + rect->bottom) / 2;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& b = monitors[i].Bounds;
    // Distance is zero inside the monitor's span. The right edge is exclusive, hence the extra 1:
    // for bounds 0 to 1920, a centre at 2000 is 2000 - 1920 + 1 = 81 away from the last column,
    // 1919.
    const int64_t dx = cx < b.left ? b.left - cx : (cx >= b.right ? cx - b.right + 1 : 0);
    const int64_t dy = cy < b.top ? b.top - cy : (cy >= b.bottom ? cy - b.bottom + 1 : 0);
    if (dx * dx + dy * dy < bestDist) {
      bestDist = dx * dx + dy * dy;
      best = i;
    }
  }
  return MonitorHandle(best);
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  // A point becomes a one-pixel rectangle. Where screens meet at x = 1920, the point 1920 covers
  // 1920 to 1921 and so belongs to the right one.
  const RECT r{p.x, p.y, p.x + 1, p.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND wnd, DWORD flags) {
  RECT r;
  // A window without a rectangle gets the monitor holding the origin, or the primary one if none
  // does, whichever non-null default was asked for.
  if (!GetWindowRect(wnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{}, MONITOR_DEFAULTTOPRIMARY);
  return MonitorFromRect(&r, flags);
}

int GetSystemMetrics(int index) {
  const auto monitors = CurrentMonitors();
  const TMonitorDesc& primary = monitors[PrimaryIndex(monitors)];
  RECT all{};
  // The virtual screen spans all monitors: 0 to 1920 beside 1920 to 3840 gives a width of 3840,
  // and a monitor left of the primary makes the left edge negative.
  for (const auto& m : monitors) all = Union(all, m.Bounds);
  switch (index) {
    case SM_CXSCREEN: return primary.Bounds.right - primary.Bounds.left;
    case SM_CYSCREEN: return primary.Bounds.bottom - primary.Bounds.top;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return int(monitors.size());
    // Windows 10 at 96 DPI
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME: case SM_CYFIXEDFRAME: return 3;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXSIZEFRAME: case SM_CYSIZEFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 23;
    case SM_CXPADDEDBORDER: return 4;
    default: return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  if (action != SPI_GETWORKAREA || !data) return FALSE;
  const auto monitors = CurrentMonitors();
  *static_cast<RECT*>(data) = monitors[PrimaryIndex(monitors)].WorkArea;
  return TRUE;
}

namespace {
// Atomic because it is read and set without taking the state lock.
std::atomic<int> gLogicalDpi{96};
}  // namespace

int ScreenLogicalDpi() { return gLogicalDpi.load(); }
void SetScreenLogicalDpi(int dpi) { gLogicalDpi = dpi > 0 ? dpi : 96; }

DWORD GetSysColor(int index) {
  // The Windows 10 defaults, 0x00BBGGRR.
  static constexpr DWORD kColors[31] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
      0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
      0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
      0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};
  // An index out of range gives 0, which is also a valid entry, so callers can't tell the two
  // apart.
  return index >= 0 && index < 31 ? kColors[index] : 0;
}
int ScreenBitsPerPixel() { return 32; }

int AddDisplayChangeListener(std::function<void()> listener) {
  auto& s = S();
  TGuard g(s.Lock);
  // Ids come from a rising counter, so removing a listener doesn't change the ids of the others.
  const int id = s.NextListener++;
  s.DisplayListeners.emplace_back(id, std::move(listener));
  return id;
}

void RemoveDisplayChangeListener(int id) {
  auto& s = S();
  TGuard g(s.Lock);
  auto& l = s.DisplayListeners;
  std::erase_if(l, [&](const auto& e) { return e.first == id; });
}

void UserInputMonitorsChanged() {
  auto& s = S();
  std::vector<std::function<void()>> listeners;
  std::vector<HWND> tops;
  {
    TGuard g(s.Lock);
    s.MonitorsRead = false;
    // Copied so that listeners run without the lock and may add or remove listeners themselves;
    // such changes count from the next round.
    for (auto& l : s.DisplayListeners) listeners.push_back(l.second);
    tops = s.ZOrder;
  }
  const auto monitors = CurrentMonitors();
  for (auto& l : listeners) l();
  for (HWND h : tops) {
    // A listener or an earlier window's handler may have destroyed this window since the handles
    // were copied.
    if (auto w = Find(h)) {
      SyncNative(w);
      // lParam carries the primary monitor's new size, not that of the whole virtual screen.
      SendMessageW(h, WM_DISPLAYCHANGE, WPARAM(ScreenBitsPerPixel()),
                   MakeLParam(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    }
  }
}


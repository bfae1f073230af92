// The null backend (LVX_PLATFORM=null): windows and monitors in memory, no native events.
// Tests set its monitors and inject input through the same core entries the sdl backend
// feeds from its event queue.
#include "Platform/User/UserState.h"
#include "Platform/User/UserTesting.h"

#include <cstring>
#include <unordered_map>

namespace UserCore {
namespace {

// The monitors tests set; empty means the default one.
struct TNullMonitors {
  std::mutex Lock;
  std::vector<TMonitorDesc> List;
};
TNullMonitors& NullMonitors() {
  static TNullMonitors* monitors = new TNullMonitors;  // outlives static destructors
  return *monitors;
}

// What the backend was last told of each native window: where it is on the screen.
struct TNullNatives {
  std::mutex Lock;
  std::unordered_map<HWND, TNativeWindowState> Windows;
};
TNullNatives& NullNatives() {
  static TNullNatives* natives = new TNullNatives;  // outlives static destructors
  return *natives;
}

class TNullBackend final : public IUserBackend {
public:
  // With false here, Fetch sleeps on the queue's condition variable instead of calling Wait, and
  // waking a queue skips the backend's Wake.
  bool HasEvents() const override { return false; }
  void SyncWindow(const TNativeWindowState& state) override {
    auto& n = NullNatives();
    std::lock_guard<std::mutex> l(n.Lock);
    auto& kept = n.Windows[state.Wnd];
    kept = state;
    // Drops the Store member from the kept copy, so this map doesn't hold on to it;
    // ReadNativeWindow needs only Rect and Visible.
    kept.Store.reset();
  }
  void DestroyNative(HWND wnd) override {
    auto& n = NullNatives();
    std::lock_guard<std::mutex> l(n.Lock);
    n.Windows.erase(wnd);
  }
  void Pump() override {}
  void Wait(uint32_t) override {}
  void Wake() override {}
  std::vector<TMonitorDesc> Monitors() override {
    auto& m = NullMonitors();
    std::lock_guard<std::mutex> l(m.Lock);
    // May be empty; CurrentMonitors then substitutes a single 1920 by 1080 primary monitor.
    return m.List;
  }
};

}  // namespace
}  // namespace UserCore

std::unique_ptr<IUserBackend> CreateNullBackend() { return std::make_unique<UserCore::TNullBackend>(); }

using namespace UserCore;

void SetNullMonitors(const std::vector<TNullMonitor>& monitors) {
  {
    auto& m = NullMonitors();
    std::lock_guard<std::mutex> l(m.Lock);
    m.List.clear();
    for (const auto& n : monitors) m.List.push_back(TMonitorDesc{n.Bounds, n.WorkArea, n.Primary});
  }
  // Runs after the block above has released the list's mutex: the change handler reads the
  // monitors again through the backend, which locks that same non-recursive mutex and would
  // deadlock.
  OnGui([] { UserInputMonitorsChanged(); });
}

void InjectKey(UINT vk, bool down) {
  OnGui([&] { UserInputKey(vk, down, false); });
}
void InjectChar(char16_t ch) { UserInputChar(ch); }
void InjectMouseMove(int x, int y) {
  OnGui([&] { UserInputMouseMove(POINT{x, y}); });
}
void InjectMouseButton(int button, bool down, int x, int y) {
  OnGui([&] { UserInputMouseButton(button, down, POINT{x, y}); });
}
void InjectWheel(int delta, int x, int y) { UserInputWheel(delta, POINT{x, y}); }
void InjectActivate(HWND wnd, bool active) {
  OnGui([&] { UserInputActivate(wnd, active); });
}
void InjectClose(HWND wnd) { UserInputClose(wnd); }

// Coordinates count from the top-left corner of the top-level window, even when a child is passed,
// because the store belongs to the top-level window. Returns 0 without a store or outside it, the
// same as for a pixel whose value is 0.
uint32_t ReadWindowPixel(HWND wnd, int x, int y) {
  TWindowSurface s;
  if (!GetWindowBackingStore(wnd, s)) return 0;
  s.Store->Lock();
  uint32_t v = 0;
  // Pixels lie row by row: in a store 100 wide, x = 5 and y = 2 read element 2 * 100 + 5 = 205.
  // The size is checked under the store's lock because Resize changes it there.
  if (x >= 0 && y >= 0 && x < s.Store->Width() && y < s.Store->Height())
    v = s.Store->Pixels()[size_t(y) * size_t(s.Store->Width()) + size_t(x)];
  s.Store->Unlock();
  return v;
}

bool ReadNativeWindow(HWND wnd, RECT& rect, bool& visible) {
  auto& n = NullNatives();
  std::lock_guard<std::mutex> l(n.Lock);
  auto it = n.Windows.find(wnd);
  // On failure rect and visible keep the caller's values.
  if (it == n.Windows.end()) return false;
  rect = it->second.Rect;
  visible = it->second.Visible;
  return true;
}

void ResetUserState() {
  SetDesktopComposition(true);
  auto& s = S();
  std::vector<HWND> all;
  {
    TGuard g(s.Lock);
    // Handles are gathered first and destroyed after the lock is released, so the slots aren't
    // walked while windows go away.
    for (auto& slot : s.Slots)
      if (slot.Window && !slot.Window->Dead && !slot.Window->Parent) all.push_back(slot.Window->Handle);
  }
  for (HWND h : all) DestroyWindow(h);
  {
    auto& m = NullMonitors();
    std::lock_guard<std::mutex> l(m.Lock);
    m.List.clear();
  }
  SetScreenLogicalDpi(96);
  TGuard g(s.Lock);
  s.Timers.clear();
  s.KeyboardHooks.clear();
  // Together with the emptied list this brings back the default monitor at the next query.
  s.MonitorsRead = false;
  s.Focus = s.Active = s.Capture = nullptr;
  memset(s.Keys, 0, sizeof s.Keys);
  s.Cursor = POINT{};
  s.LastClick = TClick{};
  // Clears posted messages, input and a pending quit for the calling thread only; other threads'
  // queues keep theirs.
  ClearOwnQueue();
}

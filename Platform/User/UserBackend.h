// Inside the window services: what a backend does for the core, and the core's entries for
// the input a backend reads from its windowing system.
#pragma once

#include "Platform/User/UserWindows.h"

#include <memory>
#include <string>
#include <vector>

struct TMonitorDesc {
  RECT Bounds;
  RECT WorkArea;
  bool Primary = false;
};

// What the backend must know of a top-level window to mirror it.
struct TNativeWindowState {
  HWND Wnd = nullptr;
  RECT Rect;             // screen coordinates; the native window's client area
  DWORD Style = 0;
  DWORD ExStyle = 0;
  bool Owned = false;    // has an owner window
  bool Visible = false;  // shown and touching a monitor
  bool Resizable = false;  // WS_THICKFRAME, and its corner answers WM_NCHITTEST as a sizing border
  std::u16string Title;
  std::shared_ptr<TBackingStore> Store;
};

class IUserBackend {
public:
  virtual ~IUserBackend() = default;
  // True when the backend has its own event source that the GUI thread must read.
  virtual bool HasEvents() const = 0;
  // Creates, updates, maps or unmaps the native window (GUI thread).
  virtual void SyncWindow(const TNativeWindowState& state) = 0;
  virtual void DestroyNative(HWND wnd) = 0;
  virtual void RaiseNative(HWND) {}
  virtual void SetMouseCapture(bool) {}
  // Reads pending native events into the core and presents dirty backing stores (GUI thread).
  virtual void Pump() = 0;
  // Waits for a native event or Wake, at most the time given (GUI thread).
  virtual void Wait(uint32_t ms) = 0;
  // Any thread: ends a Wait.
  virtual void Wake() = 0;
  virtual std::vector<TMonitorDesc> Monitors() = 0;
  virtual bool CursorPos(POINT&) { return false; }
  // The cursor the program set, and whether it is shown (GUI thread, before each pump).
  virtual void ApplyCursor(HCURSOR, bool) {}
  // The desktop's text clipboard (UTF-8); the base keeps it in memory.
  virtual bool SetClipboardText(const std::string& utf8) {
    FClipboardText = utf8;
    return true;
  }
  virtual bool GetClipboardText(std::string& utf8) {
    utf8 = FClipboardText;
    return !utf8.empty();
  }
  // Whether the desktop's screensaver may start while the program runs.
  virtual void AllowScreenSaver(bool) {}

private:
  std::string FClipboardText;
};

// Null when SDL's video cannot start.
std::unique_ptr<IUserBackend> CreateSdlBackend();
// Windows and monitors in memory (UserNull.cpp); its monitors are the ones tests set.
std::unique_ptr<IUserBackend> CreateNullBackend();

// ---- core entries used by backends (GUI thread) ------------------------------------------------
void UserInputKey(UINT vk, bool down, bool extended);
void UserInputChar(char16_t ch);
void UserInputMouseMove(POINT screen);
void UserInputMouseButton(int button, bool down, POINT screen);
void UserInputWheel(int delta, POINT screen);
void UserInputActivate(HWND wnd, bool active);
void UserInputClose(HWND wnd);
// The native window was moved or resized by the user: rect in screen coordinates.
void UserInputBounds(HWND wnd, const RECT& rect);
void UserInputMonitorsChanged();
// Every top-level window that has a native window to present (GUI thread).
std::vector<std::pair<HWND, std::shared_ptr<TBackingStore>>> UserTopLevelStores();

// The window services: a handle table with generation counts, window classes, windows with
// their procedures and longs, per-thread message queues with cross-thread sends, timers, focus,
// capture, key state, the cursor, low-level keyboard hooks, monitors and each top-level
// window's backing store.
//
// The GUI thread (the thread that started the modules) owns every window. A window operation
// made from another thread runs on the GUI thread while the caller waits, and the caller's own
// queue keeps delivering the messages sent to it meanwhile, so two threads sending to each
// other never deadlock.
//
// Two backends: sdl (native windows, the default) and null (LVX_PLATFORM=null: windows and
// monitors in memory, input injected by tests through Platform/User/UserTesting.h).
#pragma once

#include "Platform/User/UserTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---- classes and windows ----------------------------------------------------------------------
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(const char16_t* className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, const char16_t* className, WNDCLASSW* wc);
HINSTANCE GetModuleInstance();

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, void* menu,
                     HINSTANCE instance, void* param);
// Safe from inside the window's own procedure: the window's record lives until the running
// calls have returned.
BOOL DestroyWindow(HWND wnd);
BOOL IsWindow(HWND wnd);
BOOL IsWindowVisible(HWND wnd);
BOOL IsIconic(HWND wnd);
BOOL IsZoomed(HWND wnd);
BOOL IsWindowUnicode(HWND wnd);
HWND GetParent(HWND wnd);
// The parent's children (the desktop's: the top-level windows) in sibling order, front first,
// starting after childAfter; class names compare case-insensitively, null matches all.
HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName);
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND wnd, UINT command);
BOOL IsChild(HWND parent, HWND wnd);
// A child moved to another parent goes to the front of its new siblings and keeps its
// position; a null or desktop parent makes it a top-level window at its screen position.
HWND SetParent(HWND wnd, HWND newParent);
// The visible, enabled window under a screen point, descending into children front first.
HWND WindowFromPoint(POINT point);
HWND GetDesktopWindow();
DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId);
BOOL ShowWindow(HWND wnd, int command);
BOOL GetWindowPlacement(HWND wnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND wnd, const WINDOWPLACEMENT* placement);
BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND wnd, RECT* rect);
BOOL GetClientRect(HWND wnd, RECT* rect);
BOOL ClientToScreen(HWND wnd, POINT* point);
BOOL ScreenToClient(HWND wnd, POINT* point);
LONG_PTR GetWindowLongPtrW(HWND wnd, int index);
// Style changes send WM_STYLECHANGING (the handler may change STYLESTRUCT::styleNew) and
// WM_STYLECHANGED; the stored style is the truth and the native window follows it.
LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value);
int GetWindowTextLengthW(HWND wnd);
int GetWindowTextW(HWND wnd, char16_t* buffer, int size);
BOOL SetWindowTextW(HWND wnd, const char16_t* text);
BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- painting ----------------------------------------------------------------------------------
BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND wnd, const RECT* rect);
BOOL GetUpdateRect(HWND wnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND wnd);

// ---- messages ----------------------------------------------------------------------------------
BOOL GetMessageW(MSG* msg, HWND wnd, UINT first, UINT last);
BOOL PeekMessageW(MSG* msg, HWND wnd, UINT first, UINT last, UINT removeFlags);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL InSendMessage();
UINT RegisterWindowMessageW(const char16_t* name);
DWORD GetMessageTime();

// The GUI thread: the one that owns every window.
DWORD GuiThreadId();
// Waits until ready() is true or the time-out passes (INFINITE_WAIT waits without limit),
// delivering the messages sent to the calling thread meanwhile. Wakes are signalled with
// WakeThreadWait. Returns ready().
inline constexpr DWORD INFINITE_WAIT = 0xFFFFFFFFu;
bool WaitDeliveringSentMessages(const std::function<bool()>& ready, DWORD timeoutMs);
void WakeThreadWait(DWORD threadId);

// ---- timers --------------------------------------------------------------------------------------
// Intervals below USER_TIMER_MINIMUM are raised to it. One WM_TIMER per timer at a time, made
// only when nothing else is pending. A timer procedure is not supported (must be null).
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, const void* timerProc);
BOOL KillTimer(HWND wnd, UINT_PTR id);

// ---- focus, activation, capture --------------------------------------------------------------------
HWND SetFocus(HWND wnd);
HWND GetFocus();
HWND SetActiveWindow(HWND wnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND wnd);
HWND SetCapture(HWND wnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- keyboard and mouse state ---------------------------------------------------------------------
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
UINT GetDoubleClickTime();
// The system cursors by their IDC_ numbers (module null) and the program's own cursors by
// resource number (the module instance): distinct handles, the same on every call.
inline const char16_t* MakeIntResource(uintptr_t id) { return reinterpret_cast<const char16_t*>(id); }
inline const char16_t* const IDC_ARROW = reinterpret_cast<const char16_t*>(uintptr_t(32512));
inline const char16_t* const IDC_IBEAM = reinterpret_cast<const char16_t*>(uintptr_t(32513));
inline const char16_t* const IDC_WAIT = reinterpret_cast<const char16_t*>(uintptr_t(32514));
inline const char16_t* const IDC_CROSS = reinterpret_cast<const char16_t*>(uintptr_t(32515));
inline const char16_t* const IDC_UPARROW = reinterpret_cast<const char16_t*>(uintptr_t(32516));
inline const char16_t* const IDC_SIZENWSE = reinterpret_cast<const char16_t*>(uintptr_t(32642));
inline const char16_t* const IDC_SIZENESW = reinterpret_cast<const char16_t*>(uintptr_t(32643));
inline const char16_t* const IDC_SIZEWE = reinterpret_cast<const char16_t*>(uintptr_t(32644));
inline const char16_t* const IDC_SIZENS = reinterpret_cast<const char16_t*>(uintptr_t(32645));
inline const char16_t* const IDC_SIZEALL = reinterpret_cast<const char16_t*>(uintptr_t(32646));
inline const char16_t* const IDC_NO = reinterpret_cast<const char16_t*>(uintptr_t(32648));
inline const char16_t* const IDC_HAND = reinterpret_cast<const char16_t*>(uintptr_t(32649));
inline const char16_t* const IDC_APPSTARTING = reinterpret_cast<const char16_t*>(uintptr_t(32650));
inline const char16_t* const IDC_HELP = reinterpret_cast<const char16_t*>(uintptr_t(32651));
// The cursor set by the last SetCursor.
HCURSOR GetCursor();

// ---- hooks --------------------------------------------------------------------------------------------
// Only WH_KEYBOARD_LL: the layer runs the chain on each key event before it is queued; a
// non-zero answer swallows the event.
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- monitors and metrics --------------------------------------------------------------------------
BOOL EnumDisplayMonitors(void* dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
// MONITORINFO (40 bytes) or MONITORINFOEXA (72 bytes) by cbSize.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND wnd, DWORD flags);
// Frame, caption and control metrics are the fixed values of Windows 10 at 96 DPI.
int GetSystemMetrics(int index);
// True when windows reach a screen (the native backend started), false when they are kept in
// memory only: headless on purpose, or no display could be opened.
bool UserNativeDisplay();
// The Windows 10 default colours (COLORREF: 0x00BBGGRR).
DWORD GetSysColor(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT winIni);
// The screen's logical DPI (fixed) and colour depth.
int ScreenLogicalDpi();
int ScreenBitsPerPixel();
// Called (on the GUI thread) after the monitor set changed; returns an id for removal.
int AddDisplayChangeListener(std::function<void()> listener);
void RemoveDisplayChangeListener(int id);

// ---- desktop composition ---------------------------------------------------------------------------
// Composition is on, as on every desktop the program runs on; tests switch it off
// (SetDesktopComposition in Platform/User/UserTesting.h). S_OK, or E_INVALIDARG without a target.
HRESULT DwmIsCompositionEnabled(BOOL* enabled);

// ---- backing stores -----------------------------------------------------------------------------------
// Each top-level window has an XRGB, top-down pixel buffer of its client size. Drawing may
// happen on any thread under the store's lock; marking rectangles dirty wakes the GUI thread,
// which presents them.
class TBackingStore {
public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  // The same lock, for drawing code that guards pixels with a mutex of its own kind.
  std::recursive_mutex& Mutex() { return FLock; }
  // Valid while locked.
  uint32_t* Pixels() { return FPixels.data(); }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Stride() const { return FWidth * 4; }
  // Clipped to the store; any thread.
  void MarkDirty(const RECT& rect);
  // The dirty rectangles so far, emptied (presenting side).
  std::vector<RECT> TakeDirty();
  // Resizes, keeping the overlapping pixels (GUI thread, under the lock).
  void Resize(int32_t width, int32_t height);
private:
  std::recursive_mutex FLock;
  std::vector<uint32_t> FPixels;
  int32_t FWidth = 0, FHeight = 0;
  std::mutex FDirtyLock;
  std::vector<RECT> FDirty;
};

struct TWindowSurface {
  std::shared_ptr<TBackingStore> Store;
  // Screen position of the store's top-left pixel at the time of the query.
  POINT Origin;
};
// The backing store of a top-level window, or of the top-level window that holds a child
// (then Origin and the child's client position tell where the child lies in it).
bool GetWindowBackingStore(HWND wnd, TWindowSurface& surface);

// Where a window's drawing lands: its client area in the backing store that holds it, and the
// part of that area its drawing may reach (its visible region), as rectangles that do not
// overlap, in client coordinates. The visible region is the client area within every
// ancestor's client area, less the windows in front of it among its siblings where it (or the
// ancestor in question) has WS_CLIPSIBLINGS, less its visible children when it has
// WS_CLIPCHILDREN; a hidden child or a child of a hidden window has none.
struct TWindowDrawArea {
  std::shared_ptr<TBackingStore> Store;
  POINT Offset;  // the client area's top-left pixel in the store
  int32_t Width = 0, Height = 0;  // the client area (the store may be smaller)
  std::vector<RECT> Visible;
};
bool GetWindowDrawArea(HWND wnd, TWindowDrawArea& area);

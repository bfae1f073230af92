// The window services as tests drive them: the backend choice, the null backend's monitors
// and injected input, a pixel of a backing store, and a clean state between tests. Only tests
// and their fixtures include this header.
#pragma once

#include "Platform/User/UserWindows.h"

#include <functional>
#include <vector>

// ---- backends ------------------------------------------------------------------------------------
enum class TUserBackendKind { Null, Sdl };
// The backend in use; chosen at first use (null when LVX_PLATFORM=null). Selecting is possible
// only before the first window exists; false when the backend cannot start (null is used).
TUserBackendKind UserBackendKind();
bool SelectUserBackend(TUserBackendKind kind);

// ---- null backend: monitors and input injection ------------------------------------------------------
struct TNullMonitor {
  RECT Bounds;
  RECT WorkArea;
  bool Primary = false;
};
void SetNullMonitors(const std::vector<TNullMonitor>& monitors);
// Key events go to the focus window; mouse events to the capture window or the window under
// the point (screen coordinates). The low-level keyboard hooks see key events first.
void InjectKey(UINT vk, bool down);
void InjectChar(char16_t ch);
void InjectMouseMove(int x, int y);
// Button 0 left, 1 right, 2 middle.
void InjectMouseButton(int button, bool down, int x, int y);
void InjectWheel(int delta, int x, int y);
void InjectActivate(HWND wnd, bool active);
void InjectClose(HWND wnd);
// The pixel at client (x, y) of a top-level window's backing store; 0 outside.
uint32_t ReadWindowPixel(HWND wnd, int x, int y);
// Where the null backend's native window of a top-level window lies on the screen and whether
// it is mapped, as last mirrored; false when it has none.
bool ReadNativeWindow(HWND wnd, RECT& rect, bool& visible);
// The logical DPI the screen reports (96 unless a test sets 120 or 144); 0 restores 96.
void SetScreenLogicalDpi(int dpi);
// Headless dialogs: the responder runs on the GUI thread each time a shown modal dialog's
// queue runs dry (round 0, 1, ...) and answers it with injected input (keys, characters,
// clicks); key input goes to the focus of the moment, so a step that moves the focus ends a
// round. It returns false when it has nothing more to inject; a dialog then still open ends
// with IDCANCEL.
using TDialogResponder = std::function<bool(HWND dialog, int round)>;
TDialogResponder SetDialogResponder(TDialogResponder responder);
// What DwmIsCompositionEnabled answers (on until switched; ResetUserState switches it on).
void SetDesktopComposition(bool on);
// Drops every window, queue entry and timer and restores the default monitor.
void ResetUserState();

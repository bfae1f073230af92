// The sdl backend: one SDL window per shown top-level window, events translated into the
// core's input, backing stores presented through the window surface.
#include "Platform/User/UserBackend.h"
#include "Platform/User/UserCursors.h"

#include "Platform/Win32/Win32Kernel.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// SDL's own log lines go to the program's debug output, not straight to standard error.
void SdlLogOutput(void*, int, SDL_LogPriority, const char* message) {
  OutputDebugStringA((std::string("SDL: ") + (message ? message : "")).c_str());
}

bool EnvSet(const char* name) {
  // A variable that is set but empty counts as not set.
  const char* v = getenv(name);
  return v && *v;
}

bool EnvAbsolute(const char* name) {
  // A relative value does not count: such a display name is looked up inside XDG_RUNTIME_DIR,
  // which is tested on its own.
  const char* v = getenv(name);
  return v && v[0] == '/';
}

// The wayland driver reaches its compositor through WAYLAND_SOCKET, an absolute
// WAYLAND_DISPLAY or a socket in XDG_RUNTIME_DIR. Without any of them it cannot connect, and
// its client library says so on standard error when SDL tries it; SDL is then given its other
// drivers in their usual order. A choice made in SDL_VIDEODRIVER is left alone.
void SkipUnreachableWayland() {
  if (EnvSet("SDL_VIDEODRIVER") || EnvSet("WAYLAND_SOCKET") || EnvAbsolute("WAYLAND_DISPLAY") ||
      EnvAbsolute("XDG_RUNTIME_DIR"))
    return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    // The other names stay in SDL's order, joined with commas; SDL tries such a list from left to
    // right.
    if (!name || SDL_strcasecmp(name, "wayland") == 0) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  // Takes effect only before the video subsystem starts. The default priority is the lowest, so a
  // hint set elsewhere with a higher one stays.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
}

// Video drivers without a windowing system, so without a pointer of their own.
bool DriverWithoutPointer() {
  // SDL returns null until video is initialized, so Start asks only after that has succeeded.
  const char* d = SDL_GetCurrentVideoDriver();
  return d && (SDL_strcasecmp(d, "dummy") == 0 || SDL_strcasecmp(d, "offscreen") == 0 ||
               SDL_strcasecmp(d, "evdev") == 0);
}

// Translates by the key's meaning first, so letters follow the user's layout, and falls back to
// the physical key for punctuation. Zero means no equivalent, and Translate drops the key.
UINT VirtualKeyOf(const SDL_Keysym& k) {
  const SDL_Keycode sym = k.sym;
  // Virtual keys for letters are the upper-case ASCII codes, while SDL's keycodes are the
  // lower-case ones.
  if (sym >= SDLK_a && sym <= SDLK_z) return UINT('A' + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return UINT('0' + (sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return VK_F1 + UINT(sym - SDLK_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, so they need a range of their own; F13
  // becomes VK_F1 + 12.
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return VK_F1 + 12 + UINT(sym - SDLK_F13);
  // SDL numbers the keypad 1 to 9 and then 0, so zero cannot be part of this range and is handled
  // in the switch.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return VK_NUMPAD0 + 1 + UINT(sym - SDLK_KP_1);
  switch (sym) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_CLEAR: return VK_CLEAR;
    // Both Enter keys give the same virtual key; IsExtended is what tells them apart.
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_SELECT: return VK_SELECT;
    case SDLK_EXECUTE: return VK_EXECUTE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HELP: return VK_HELP;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_SLEEP: return VK_SLEEP;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    case SDLK_AC_BACK: return VK_BROWSER_BACK;
    case SDLK_AC_FORWARD: return VK_BROWSER_FORWARD;
    case SDLK_AC_REFRESH: return VK_BROWSER_REFRESH;
    case SDLK_AC_STOP: return VK_BROWSER_STOP;
    case SDLK_AC_SEARCH: return VK_BROWSER_SEARCH;
    case SDLK_AC_BOOKMARKS: return VK_BROWSER_FAVORITES;
    case SDLK_AC_HOME: return VK_BROWSER_HOME;
    case SDLK_AUDIOMUTE: case SDLK_MUTE: return VK_VOLUME_MUTE;
    case SDLK_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDLK_VOLUMEUP: return VK_VOLUME_UP;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDLK_MAIL: return VK_LAUNCH_MAIL;
    case SDLK_MEDIASELECT: return VK_LAUNCH_MEDIA_SELECT;
    case SDLK_COMPUTER: return VK_LAUNCH_APP1;
    case SDLK_CALCULATOR: return VK_LAUNCH_APP2;
    default: break;
  }
  // Punctuation by key position (US layout).
  switch (k.scancode) {
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
  }
}

// Marks the keys a PC keyboard reports with an extended code. This separates keys whose virtual
// key is shared, such as the keypad Enter, which is extended, from the main one, which is not.
bool IsExtended(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_RCTRL: case SDLK_RALT: case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME:
    case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_LEFT: case SDLK_RIGHT:
    case SDLK_UP: case SDLK_DOWN: case SDLK_KP_DIVIDE: case SDLK_KP_ENTER: case SDLK_NUMLOCKCLEAR:
      return true;
    default:
      return false;
  }
}

// What SDL was last told about one window. SyncWindow compares the wanted state with it and passes
// on only the differences, so a field must change here whenever the native window does.
struct TNative {
  SDL_Window* Window = nullptr;
  DWORD Style = 0, ExStyle = 0;
  bool Shown = false;
  bool Resizable = false;
  // True only after SDL accepted the change, so a refused one is tried again at the next sync.
  bool FullScreen = false;  // SDL_WINDOW_FULLSCREEN_DESKTOP
  RECT Rect;
  std::u16string Title;
  // Shared ownership keeps the pixels alive for Present for as long as this record refers to them.
  std::shared_ptr<TBackingStore> Store;
  // The whole client area, in the window's own coordinates.
  RECT Client() const { return RECT{0, 0, Rect.right - Rect.left, Rect.bottom - Rect.top}; }
};

// Owns the SDL windows and cursors. FWindows and FById are two views of the same windows and have
// to change together: SyncWindow adds to both and DestroyNative removes from both. Pump drives the
// rest, handing queued events to the core and then copying dirty areas to the screen. Wake can run
// beside it because it touches only an atomic flag and SDL's own event queue.
class TSdlBackend final : public IUserBackend {
public:
  bool Start() {
    // Set before SDL starts, so that messages from its search for a driver are caught as well.
    SDL_LogSetOutputFunction(&SdlLogOutput, nullptr);
    SkipUnreachableWayland();
    // SDL holds the screensaver off for every window unless told otherwise; the program
    // switches it off itself while a show plays.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // Set as soon as the subsystems run, so the destructor shuts them down even when Start fails
    // further on.
    FStarted = true;
    FWakeEvent = SDL_RegisterEvents(1);
    if (FWakeEvent == Uint32(-1)) {
      // without its wake event the GUI thread would not hear other threads' messages
      OutputDebugStringA("SDL: no user event left for waking the GUI thread; native windows are off");
      return false;
    }
    FWithoutPointer = DriverWithoutPointer();
    // Typed characters come as SDL_TEXTINPUT events, apart from key presses, and SDL sends them
    // only while text input is on.
    SDL_StartTextInput();
    return true;
  }
  ~TSdlBackend() override {
    // Windows and cursors go before the subsystem that made them is shut down.
    for (auto& [wnd, n] : FWindows)
      if (n.Window) SDL_DestroyWindow(n.Window);
    for (SDL_Cursor* c : FCursors)
      if (c) SDL_FreeCursor(c);
    if (FStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  bool HasEvents() const override { return true; }

  void SyncWindow(const TNativeWindowState& st) override {
    auto it = FWindows.find(st.Wnd);
    if (it == FWindows.end()) {
      // A window that has not yet been visible gets no SDL window; one that is hidden later keeps
      // its own and is only hidden.
      if (!st.Visible) return;
      it = FWindows.emplace(st.Wnd, TNative{}).first;
    }
    TNative& n = it->second;
    // SDL needs a size of at least one pixel, while a window's rectangle may be empty.
    const int w = std::max<int>(1, st.Rect.right - st.Rect.left);
    const int h = std::max<int>(1, st.Rect.bottom - st.Rect.top);
    const std::string title = Utf16ToUtf8(st.Title);
    // WS_CAPTION is made of two bits, so both have to be present; a window with only the border
    // bit is borderless here.
    const bool borderless = (st.Style & WS_POPUP) || (st.Style & WS_CAPTION) != WS_CAPTION;
    const bool resizable = st.Resizable;
    const bool topmost = (st.ExStyle & WS_EX_TOPMOST) != 0;
    // A topmost borderless window that covers a monitor is shown full screen on the desktop.
    const bool fullScreen = topmost && borderless && CoversMonitor(st.Rect);
    if (!n.Window) {
      // Created hidden and shown at the end of the function, once full screen and the backing
      // store are settled, so no half-prepared window appears.
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (borderless) flags |= SDL_WINDOW_BORDERLESS;
      if (resizable) flags |= SDL_WINDOW_RESIZABLE;
      if (topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      if (st.Owned || (st.ExStyle & WS_EX_TOOLWINDOW)) flags |= SDL_WINDOW_SKIP_TASKBAR;
      n.Window = SDL_CreateWindow(title.c_str(), st.Rect.left, st.Rect.top, w, h, flags);
      if (!n.Window) {
        // The empty record is taken out again, so the next sync of a visible window makes a new
        // attempt.
        FWindows.erase(it);
        return;
      }
      // SDL's events name a window only by this id.
      FById[SDL_GetWindowID(n.Window)] = st.Wnd;
    } else {
      // a window that leaves full screen first, so that its own place and size apply again
      if (n.FullScreen && !fullScreen) {
        SDL_SetWindowFullscreen(n.Window, 0);
        n.FullScreen = false;
      }
      // The exclusive or leaves just the bits that differ, so SDL is called only when one of these
      // styles has changed.
      if ((n.Style ^ st.Style) & (WS_POPUP | WS_CAPTION))
        SDL_SetWindowBordered(n.Window, borderless ? SDL_FALSE : SDL_TRUE);
      if (n.Resizable != resizable) SDL_SetWindowResizable(n.Window, resizable ? SDL_TRUE : SDL_FALSE);
      if ((n.ExStyle ^ st.ExStyle) & WS_EX_TOPMOST)
        SDL_SetWindowAlwaysOnTop(n.Window, topmost ? SDL_TRUE : SDL_FALSE);
      if (n.Title != st.Title) SDL_SetWindowTitle(n.Window, title.c_str());
      // The old rectangle also takes in moves made by the user, which Translate records. When the
      // core sends such a move back, it compares equal and the window is not moved again.
      if (n.Rect.left != st.Rect.left || n.Rect.top != st.Rect.top)
        SDL_SetWindowPosition(n.Window, st.Rect.left, st.Rect.top);
      if (n.Rect.right - n.Rect.left != w || n.Rect.bottom - n.Rect.top != h) SDL_SetWindowSize(n.Window, w, h);
    }
    if (fullScreen && !n.FullScreen) n.FullScreen = SDL_SetWindowFullscreen(n.Window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    // Recorded only now, because every comparison above needs the former values.
    n.Style = st.Style;
    n.Resizable = resizable;
    n.ExStyle = st.ExStyle;
    n.Title = st.Title;
    n.Rect = st.Rect;
    n.Store = st.Store;
    if (st.Visible != n.Shown) {
      if (st.Visible) SDL_ShowWindow(n.Window);
      else SDL_HideWindow(n.Window);
      n.Shown = st.Visible;
      // Nothing was presented while the window was hidden, so the whole client area is due, not
      // just what has changed since.
      if (st.Visible && n.Store) n.Store->MarkDirty(n.Client());
    }
  }

  void DestroyNative(HWND wnd) override {
    auto it = FWindows.find(wnd);
    if (it == FWindows.end()) return;
    if (it->second.Window) {
      // The id has to be read while the SDL window still exists.
      FById.erase(SDL_GetWindowID(it->second.Window));
      SDL_DestroyWindow(it->second.Window);
    }
    FWindows.erase(it);
  }

  void RaiseNative(HWND wnd) override {
    auto it = FWindows.find(wnd);
    // Shown is set only after a window was created, so the pointer is valid here. A hidden window
    // is left as it is.
    if (it != FWindows.end() && it->second.Shown) SDL_RaiseWindow(it->second.Window);
  }

  // With the capture on, SDL reports the mouse outside the program's windows too, which a drag
  // needs.
  void SetMouseCapture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

  // SDL's system cursors for the system shapes, the drawn ones for the program's own; made once.
  void ApplyCursor(HCURSOR cursor, bool shown) override {
    if (shown != FCursorShown) {
      SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
      FCursorShown = shown;
    }
    const TCursorShape shape = CursorShapeOf(cursor);
    // FCursorShape starts as the arrow, so without FCursorSet a first request for the arrow would
    // be taken as already done.
    if (FCursorSet && shape == FCursorShape) return;
    // A reference into the cache: assigning to it below stores the new cursor for later calls and
    // for the destructor.
    SDL_Cursor*& made = FCursors[size_t(shape)];
    if (!made) {
      TCursorBits data, mask;
      if (ResourceCursorBits(shape, data, mask))
        made = SDL_CreateCursor(data.data(), mask.data(), kResourceCursorSide, kResourceCursorSide,
                                kResourceCursorHotSpot, kResourceCursorHotSpot);
      else
        made = SDL_CreateSystemCursor(SystemCursorOf(shape));
    }
    if (made) SDL_SetCursor(made);
    // Recorded even if no cursor could be made. The former cursor then stays on screen, and
    // creation is tried again only after another shape was asked for.
    FCursorShape = shape;
    FCursorSet = true;
  }

  static SDL_SystemCursor SystemCursorOf(TCursorShape shape) {
    switch (shape) {
      case TCursorShape::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
      case TCursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
      case TCursorShape::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
      case TCursorShape::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
      case TCursorShape::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
      case TCursorShape::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
      case TCursorShape::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
      case TCursorShape::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
      case TCursorShape::No: return SDL_SYSTEM_CURSOR_NO;
      case TCursorShape::Hand: return SDL_SYSTEM_CURSOR_HAND;
      case TCursorShape::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
      default: return SDL_SYSTEM_CURSOR_ARROW;  // also the up arrow and help, which SDL lacks
    }
  }

  // Events go first, so an area they mark dirty is presented in the same call.
  void Pump() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
    Present();
  }

  // With a null event SDL leaves what arrived in the queue, where Pump finds it. A value of
  // 0xFFFFFFFF becomes -1, SDL's wait without limit.
  void Wait(uint32_t ms) override { SDL_WaitEventTimeout(nullptr, int(ms)); }

  void Wake() override {
    // At most one wake event is outstanding: further calls return here until Translate has taken
    // it and cleared the flag. Many posted messages thus cannot fill SDL's queue.
    if (FWakePending.exchange(true)) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = FWakeEvent;
    SDL_PushEvent(&e);
  }

  // Asks for an exact match: a window that fills only the work area, or reaches beyond the
  // monitor, does not count.
  bool CoversMonitor(const RECT& r) {
    for (const TMonitorDesc& m : Monitors())
      if (m.Bounds == r) return true;
    return false;
  }

  std::vector<TMonitorDesc> Monitors() override {
    std::vector<TMonitorDesc> out;
    // A negative count, SDL's sign of an error, skips the loop and gives an empty list.
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect b, u;
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      // The usable area leaves out taskbars and the like; if it is not known, the full bounds
      // stand in for it.
      if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
      // SDL gives sizes and RECT wants edges: a display at x 1920 that is 1280 wide ends at 3200.
      // The last field is true just for the first display that is listed.
      out.push_back(TMonitorDesc{RECT{b.x, b.y, b.x + b.w, b.y + b.h}, RECT{u.x, u.y, u.x + u.w, u.y + u.h},
                                 out.empty()});
    }
    return out;
  }

  // The windowing system's pointer, wherever it is (the top-left pixel of the screen too).
  // Drivers without one leave the position to the core's record of the mouse events.
  bool CursorPos(POINT& p) override {
    // The point is left untouched when false is returned.
    if (FWithoutPointer) return false;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    p = POINT{x, y};
    return true;
  }

  bool SetClipboardText(const std::string& utf8) override {
    return SDL_SetClipboardText(utf8.c_str()) == 0;
  }
  bool GetClipboardText(std::string& utf8) override {
    // Cleared first, so a failed call does not leave the caller with older text.
    utf8.clear();
    if (!SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    utf8 = text;
    // SDL allocated the text and it has to go back through SDL's own free.
    SDL_free(text);
    // SDL reports a failed read as an empty string, so empty text counts as none.
    return !utf8.empty();
  }
  void AllowScreenSaver(bool allow) override {
    if (allow)
      SDL_EnableScreenSaver();
    else
      SDL_DisableScreenSaver();
  }

private:
  HWND WndOf(Uint32 id) {
    // Queued events can outlive their window, so an unknown id is normal and gives null.
    auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
  }

  POINT ScreenPoint(Uint32 windowId, int x, int y) {
    HWND wnd = WndOf(windowId);
    RECT r{};
    // SDL's coordinates are relative to the window, and the core's rectangle turns them into
    // screen ones: 5, 7 in a window at 100, 200 is 105, 207. For an unknown window the origin
    // stays at zero and the point passes unchanged.
    if (wnd) GetWindowRect(wnd, &r);
    return POINT{r.left + x, r.top + y};
  }

  void Translate(const SDL_Event& e) {
    // The type is assigned at run time, so it cannot be a case label below. The event carries no
    // data; its arrival has already ended the wait.
    if (e.type == FWakeEvent) {
      FWakePending = false;
      return;
    }
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const UINT vk = VirtualKeyOf(e.key.keysym);
        if (vk) UserInputKey(vk, e.type == SDL_KEYDOWN, IsExtended(e.key.keysym));
        break;
      }
      case SDL_TEXTINPUT: {
        const std::u16string text = Utf8ToUtf16(e.text.text);
        // The core gets UTF-16 units, so a character outside the basic plane, such as an emoji,
        // arrives as two calls.
        for (char16_t c : text) UserInputChar(c);
        break;
      }
      case SDL_MOUSEMOTION:
        UserInputMouseMove(ScreenPoint(e.motion.windowID, e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // The core counts left, right and middle as 0, 1 and 2. Other buttons keep -1 and are
        // dropped.
        int button = -1;
        if (e.button.button == SDL_BUTTON_LEFT) button = 0;
        if (e.button.button == SDL_BUTTON_RIGHT) button = 1;
        if (e.button.button == SDL_BUTTON_MIDDLE) button = 2;
        if (button >= 0)
          UserInputMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN,
                               ScreenPoint(e.button.windowID, e.button.x, e.button.y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        int steps = e.wheel.y;
        // SDL marks a wheel whose direction the system has reversed; negating undoes that, so up
        // is positive either way.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        POINT p;
        GetCursorPos(&p);
        // A purely horizontal movement has no vertical steps and is dropped. Two notches become 2
        // * WHEEL_DELTA, or 240.
        if (steps) UserInputWheel(steps * WHEEL_DELTA, p);
        break;
      }
      case SDL_WINDOWEVENT: {
        HWND wnd = WndOf(e.window.windowID);
        if (!wnd) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: UserInputActivate(wnd, true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: UserInputActivate(wnd, false); break;
          case SDL_WINDOWEVENT_CLOSE: UserInputClose(wnd); break;
          case SDL_WINDOWEVENT_MOVED:
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            auto it = FWindows.find(wnd);
            if (it == FWindows.end() || !it->second.Window) break;
            int x, y, w, h;
            // Position and size are both read from the window, because either event carries only
            // one of them.
            SDL_GetWindowPosition(it->second.Window, &x, &y);
            SDL_GetWindowSize(it->second.Window, &w, &h);
            const RECT r{x, y, x + w, y + h};
            // Recorded before the core hears of it, so a sync that follows from UserInputBounds
            // sees nothing to change and does not push the bounds back to SDL.
            it->second.Rect = r;
            UserInputBounds(wnd, r);
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED: {
            auto it = FWindows.find(wnd);
            // Only marks the area; Present copies it after the event queue is empty.
            if (it != FWindows.end() && it->second.Store) it->second.Store->MarkDirty(it->second.Client());
            break;
          }
          default: break;
        }
        break;
      }
      case SDL_DISPLAYEVENT:
        UserInputMonitorsChanged();
        break;
      default:
        break;
    }
  }

  void Present() {
    for (auto& [wnd, n] : FWindows) {
      // A hidden window's dirty areas are not taken; SyncWindow marks everything when it is shown.
      if (!n.Shown || !n.Store || !n.Window) continue;
      std::vector<RECT> dirty = n.Store->TakeDirty();
      if (dirty.empty()) continue;
      SDL_Surface* surface = SDL_GetWindowSurface(n.Window);
      if (!surface) continue;
      std::vector<SDL_Rect> rects;
      n.Store->Lock();
      // Surface and store can differ in size while a resize is under way, so copying is limited to
      // what both have.
      const int sw = std::min(surface->w, n.Store->Width());
      const int sh = std::min(surface->h, n.Store->Height());
      // These masks mean the surface has the store's own 32-bit layout, so rows can be copied as
      // they are; any other format goes through SDL's conversion.
      const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000 &&
                          surface->format->Gmask == 0x0000FF00 && surface->format->Bmask == 0x000000FF;
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      for (const RECT& d : dirty) {
        const int l = std::max<int>(0, d.left), t = std::max<int>(0, d.top);
        const int r = std::min<int>(sw, d.right), b = std::min<int>(sh, d.bottom);
        // A dirty area wholly outside the common part is empty after clipping and would give
        // negative sizes below.
        if (l >= r || t >= b) continue;
        // The source advances in pixels and the destination in bytes. With l 10, t 2, a store 800
        // wide and a 4-byte surface of pitch 3200, that is 1610 pixels into the one and 6440 bytes
        // into the other.
        const uint32_t* src = n.Store->Pixels() + size_t(t) * size_t(n.Store->Width()) + size_t(l);
        auto* dst = static_cast<uint8_t*>(surface->pixels) + size_t(t) * size_t(surface->pitch) +
                    size_t(l) * surface->format->BytesPerPixel;
        if (direct) {
          for (int y = t; y < b; ++y) {
            // Copied row by row, since the two buffers may have rows of different length.
            memcpy(dst, src, size_t(r - l) * 4);
            src += n.Store->Width();
            dst += surface->pitch;
          }
        } else {
          SDL_ConvertPixels(r - l, b - t, SDL_PIXELFORMAT_RGB888, src, n.Store->Stride(),
                            surface->format->format, dst, surface->pitch);
        }
        rects.push_back(SDL_Rect{l, t, r - l, b - t});
      }
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
      n.Store->Unlock();
      // Comes after the surface is unlocked, as SDL requires, and passes only the areas that were
      // really copied.
      if (!rects.empty()) SDL_UpdateWindowSurfaceRects(n.Window, rects.data(), int(rects.size()));
    }
  }

  bool FStarted = false;
  bool FWithoutPointer = false;
  Uint32 FWakeEvent = 0;
  // Atomic because Wake sets it from other threads while Translate clears it.
  std::atomic<bool> FWakePending{false};
  // Indexed by the shape's value, with Split135 as the highest. A shape added after it needs this
  // bound moved.
  SDL_Cursor* FCursors[size_t(TCursorShape::Split135) + 1] = {};
  TCursorShape FCursorShape = TCursorShape::Arrow;
  bool FCursorSet = false;
  bool FCursorShown = true;
  std::unordered_map<HWND, TNative> FWindows;
  std::unordered_map<Uint32, HWND> FById;
};

}  // namespace

std::unique_ptr<IUserBackend> CreateSdlBackend() {
  auto b = std::make_unique<TSdlBackend>();
  // On failure the destructor undoes whatever Start had already set up, and the caller gets null
  // instead of a half-working backend.
  if (!b->Start()) return nullptr;
  return b;
}

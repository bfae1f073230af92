// The sdl backend under SDL's dummy (or offscreen) video driver: no display needed.
#include "fixtures/DebugCapture.h"
#include "fixtures/DialogTemplate.h"
#include "fixtures/UserFixture.h"
#include "fixtures/Xvfb.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// SDL's x11 driver brings in D-Bus (input methods, screen saver), whose connection keeps
// memory it never frees; that is D-Bus's own, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Starts the sdl backend on a video driver that needs no display.
bool StartHeadlessSdl() {
  for (const char* driver : {"dummy", "offscreen"}) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (SelectUserBackend(TUserBackendKind::Sdl)) return true;
  }
  return false;
}

// The one native window there is.
SDL_Window* OnlyNativeWindow() {
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

// The XRGB value of a pixel of a native window's surface.
uint32_t SurfacePixel(SDL_Window* native, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  if (!surface) return 0;
  Uint32 px;
  memcpy(&px, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel, 4);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(px, surface->format, &r, &g, &b);
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

void PushWindowEvent(SDL_Window* native, Uint8 event) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  e.window.windowID = SDL_GetWindowID(native);
  SDL_PushEvent(&e);
}

class TSdlBackendTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(StartHeadlessSdl()) << "no SDL video driver without a display"; }
  void TearDown() override {
    ResetUserState();
    EXPECT_TRUE(SelectUserBackend(TUserBackendKind::Null));
  }
};

TEST_F(TSdlBackendTest, WindowPresentsItsBackingStoreAndReceivesKeys) {
  ASSERT_EQ(UserBackendKind(), TUserBackendKind::Sdl);
  TRecordingClass cls(u"SdlSmokeClass");
  HWND w = cls.Create(WS_POPUP, RECT{0, 0, 64, 48});
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  PumpAll();
  SDL_Window* native = OnlyNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_BORDERLESS, Uint32(SDL_WINDOW_BORDERLESS));

  // a blit into the backing store reaches the native surface
  TWindowSurface s;
  ASSERT_TRUE(GetWindowBackingStore(w, s));
  s.Store->Lock();
  for (int y = 10; y < 20; ++y)
    for (int x = 5; x < 25; ++x) s.Store->Pixels()[y * s.Store->Width() + x] = 0x0012A4F0;
  s.Store->Unlock();
  s.Store->MarkDirty(RECT{5, 10, 25, 20});
  PumpAll();
  EXPECT_EQ(SurfacePixel(native, 10, 15), 0x0012A4F0u);

  // an exposed window gets its whole client area back from the store
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, 0);
  ASSERT_EQ(SurfacePixel(native, 10, 15), 0u);
  PushWindowEvent(native, SDL_WINDOWEVENT_EXPOSED);
  PumpAll();
  EXPECT_EQ(SurfacePixel(native, 10, 15), 0x0012A4F0u);

  // an Escape from the native event queue arrives as WM_KEYDOWN 27
  cls.Clear();
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(native);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_ESCAPE;
  e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&e);
  PumpAll();
  std::vector<WPARAM> keys;
  for (auto& m : cls.Messages())
    if (m.Msg == WM_KEYDOWN) keys.push_back(m.WParam);
  EXPECT_EQ(keys, (std::vector<WPARAM>{27}));
  EXPECT_GE(GetSystemMetrics(SM_CMONITORS), 1);
  const Uint32 id = SDL_GetWindowID(native);
  DestroyWindow(w);
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

// A password-style dialog on the native backend: its text typed and Enter pressed through
// the native event queue while the modal loop runs.
struct TNativeAnswer {
  TWndProcRecord Record{&TNativeAnswer::Proc, this};
  std::u16string Text;
  bool Pushed = false;
  static void Push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
  }
  static LRESULT Proc(void* context, HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    auto* self = static_cast<TNativeAnswer*>(context);
    if (msg == WM_INITDIALOG && !self->Pushed) {
      self->Pushed = true;
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_TEXTINPUT;
      strcpy(e.text.text, "s\xC3\xA9same");
      Push(e);
      SDL_zero(e);
      e.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.keysym.sym = SDLK_RETURN;
      e.key.keysym.scancode = SDL_SCANCODE_RETURN;
      Push(e);
      e.type = SDL_KEYUP;
      e.key.state = SDL_RELEASED;
      Push(e);
    }
    if (msg == WM_COMMAND && (wParam & 0xFFFF) == IDOK) {
      char16_t buf[32] = {};
      GetWindowTextW(GetDlgItem(dlg, 10), buf, 32);
      self->Text = buf;
      EndDialog(dlg, IDOK);
      return 1;
    }
    return 0;
  }
};

TEST_F(TSdlBackendTest, PasswordDialogIsTypedIntoAndConfirmed) {
  TNativeAnswer answer;
  const auto bytes = PasswordTemplate().Bytes();
  EXPECT_EQ(DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), nullptr, &answer.Record, 0), IDOK);
  EXPECT_EQ(answer.Text, u"s\u00E9same");
  EXPECT_EQ(OnlyNativeWindow(), nullptr);  // the dialog's native window is gone
}

TEST_F(TSdlBackendTest, NativeResizeGoesThroughSizingAndSizingBordersDecideResizability) {
  TRecordingClass cls(u"SdlSizingClass");
  bool bordersAreClient = false;
  cls.OnMessage = [&](HWND, UINT msg, WPARAM, LPARAM l, LRESULT& r) {
    if (msg == WM_SIZING) {
      auto* rect = reinterpret_cast<RECT*>(l);
      rect->right = std::min<LONG>(rect->right, rect->left + 100);  // at most 100 wide
      return true;
    }
    if (msg == WM_NCHITTEST && bordersAreClient) {
      r = HTCLIENT;
      return true;
    }
    return false;
  };
  HWND w = cls.Create(WS_POPUP | WS_THICKFRAME, RECT{0, 0, 80, 60});
  ShowWindow(w, SW_SHOW);
  PumpAll();
  SDL_Window* native = OnlyNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(native) & SDL_WINDOW_RESIZABLE, 0u);
  SDL_SetWindowSize(native, 300, 90);
  PushWindowEvent(native, SDL_WINDOWEVENT_SIZE_CHANGED);
  PumpAll();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 90);
  int nw = 0, nh = 0;
  SDL_GetWindowSize(native, &nw, &nh);
  EXPECT_EQ(nw, 100);  // set back
  DestroyWindow(w);
  // borders that answer as client area make the native window fixed
  bordersAreClient = true;
  HWND fixed = cls.Create(WS_POPUP | WS_THICKFRAME, RECT{0, 0, 80, 60});
  ShowWindow(fixed, SW_SHOW);
  PumpAll();
  native = OnlyNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_RESIZABLE, 0u);
  DestroyWindow(fixed);
}

// A windowing system's pointer at the top-left pixel of the screen is a pointer there.
TEST(TSdlBackendX11, PointerAtTheScreenOriginIsWhereTheCursorIs) {
  TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start (setup.sh installs it)";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(SelectUserBackend(TUserBackendKind::Sdl));
  SetCursorPos(7, 7);  // the core's record, which a pointer must not be mistaken for
  for (POINT at : {POINT{0, 0}, POINT{30, 40}}) {
    SDL_WarpMouseGlobal(at.x, at.y);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p, at) << at.x << "," << at.y;
  }
  ResetUserState();
  EXPECT_TRUE(SelectUserBackend(TUserBackendKind::Null));
}

// Standard error, as the descriptor, for the life of the object.
class TStderrCapture {
public:
  TStderrCapture() {
    fflush(stderr);
    FFile = tmpfile();
    FSaved = dup(2);
    dup2(fileno(FFile), 2);
  }
  ~TStderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    rewind(FFile);
    for (int c; (c = fgetc(FFile)) != EOF;) text += char(c);
    return text;
  }
private:
  void Restore() {
    if (FSaved < 0) return;
    fflush(stderr);
    dup2(FSaved, 2);
    close(FSaved);
    FSaved = -1;
  }
  FILE* FFile;
  int FSaved;
};

// A player started from a plain shell (no display, no wayland runtime folder, no driver
// chosen) writes nothing of the platform's own to standard error; SDL's log lines go to the
// debug output.
TEST(TSdlBackendStart, PlatformNoiseStaysOffStandardError) {
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"})
    unsetenv(name);
  TDebugCapture debug;
  std::string noise;
  {
    TStderrCapture err;
    SelectUserBackend(TUserBackendKind::Sdl);
    SDL_LogCritical(SDL_LOG_CATEGORY_VIDEO, "probe %d", 7);
    noise = err.Text();
  }
  EXPECT_EQ(noise, "");
  bool logged = false;
  for (const auto& line : debug.Lines()) logged |= line.find("SDL: probe 7") != std::string::npos;
  EXPECT_TRUE(logged);
  ResetUserState();
  EXPECT_TRUE(SelectUserBackend(TUserBackendKind::Null));
}

// Kept last: it uses up SDL's user events for the rest of the process.
TEST(TSdlBackendStart, NoUserEventLeftFailsCleanlyToTheNullBackend) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  while (SDL_RegisterEvents(1) != Uint32(-1)) {
  }
  TDebugCapture debug;
  EXPECT_FALSE(SelectUserBackend(TUserBackendKind::Sdl));
  EXPECT_EQ(UserBackendKind(), TUserBackendKind::Null);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  bool logged = false;
  for (const auto& line : debug.Lines()) logged |= line.find("no user event left") != std::string::npos;
  EXPECT_TRUE(logged);
  TRecordingClass cls(u"SdlFallbackClass");
  EXPECT_NE(cls.Create(), nullptr);
  ResetUserState();
}

}  // namespace

namespace {

TEST_F(TSdlBackendTest, ATopmostBorderlessWindowOverItsMonitorIsFullScreenOnTheDesktop) {
  TRecordingClass cls(u"SdlFullScreenClass");
  HWND w = cls.Create(WS_POPUP, RECT{0, 0, 64, 48});
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  PumpAll();
  SDL_Window* native = OnlyNativeWindow();
  ASSERT_NE(native, nullptr);
  MONITORINFO info;
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &info));
  const RECT m = info.rcMonitor;
  const auto fullScreen = [&] { return (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP; };
  // over the monitor but not topmost: a window
  SetWindowPos(w, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOZORDER | SWP_NOACTIVATE);
  PumpAll();
  EXPECT_FALSE(fullScreen());
  SetWindowPos(w, HWND_TOPMOST, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOACTIVATE);
  PumpAll();
  EXPECT_TRUE(fullScreen());
  // dropping topmost makes it a window again
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  PumpAll();
  EXPECT_FALSE(fullScreen());
  SetWindowPos(w, HWND_TOPMOST, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOACTIVATE);
  PumpAll();
  EXPECT_TRUE(fullScreen());
  // and so does leaving the monitor's rectangle
  SetWindowPos(w, nullptr, 10, 10, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  PumpAll();
  EXPECT_FALSE(fullScreen());
}

}  // namespace

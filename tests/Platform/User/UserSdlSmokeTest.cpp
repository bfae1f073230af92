// The sdl backend under SDL's dummy (or offscreen) video driver: no display needed.
#include "fixtures/UserFixture.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace {

TEST(TSdlBackendSmoke, WindowPresentsItsBackingStoreAndReceivesKeys) {
  bool started = false;
  for (const char* driver : {"dummy", "offscreen"}) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (SelectUserBackend(TUserBackendKind::Sdl)) {
      started = true;
      break;
    }
  }
  ASSERT_TRUE(started) << "no SDL video driver without a display";
  ASSERT_EQ(UserBackendKind(), TUserBackendKind::Sdl);
  {
    TRecordingClass cls(u"SdlSmokeClass");
    HWND w = cls.Create(WS_POPUP, RECT{0, 0, 64, 48});
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);
    PumpAll();
    SDL_Window* native = SDL_GetWindowFromID(1);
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
    SDL_Surface* surface = SDL_GetWindowSurface(native);
    ASSERT_NE(surface, nullptr);
    Uint8 r = 0, g = 0, b = 0;
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + 15 * surface->pitch;
    Uint32 px;
    memcpy(&px, row + 10 * surface->format->BytesPerPixel, 4);
    SDL_GetRGB(px, surface->format, &r, &g, &b);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0xA4);
    EXPECT_EQ(b, 0xF0);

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
    DestroyWindow(w);
    EXPECT_EQ(SDL_GetWindowFromID(1), nullptr);
  }
  ResetUserState();
  EXPECT_TRUE(SelectUserBackend(TUserBackendKind::Null));
}

}  // namespace

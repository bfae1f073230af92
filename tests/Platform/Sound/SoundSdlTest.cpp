// The SDL backend on SDL's dummy audio driver: a buffer plays and its cursors move.
#include "Platform/Sound/DirectSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(SdlSound, ABufferPlaysOnTheDummyDriver) {
  // The driver name has to be in the environment before the backend opens its device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SelectSoundBackend(TSoundBackend::Sdl);
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(reinterpret_cast<HWND>(intptr_t(1)), DSSCL_PRIORITY), DS_OK);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  // 352800 bytes are two seconds of sound, and looping keeps it playing for as long as the test
  // waits.
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME, 352800, 0, &f, {}};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD play = 0, write = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // This device runs in real time, so the test polls until the cursor moves and gives up after
  // five seconds instead of hanging.
  while (play == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b->GetCurrentPosition(&play, &write);
  }
  EXPECT_GT(play, 0u);
  // The cursor must stop on whole 4-byte frames.
  EXPECT_EQ(play % 4, 0u);
  EXPECT_NE(write, play);  // one mixer period ahead
  b->Release();
  ds->Release();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  unsetenv("SDL_AUDIODRIVER");
}

// The SDL backend: the default output device in the mixing format; SDL's callback pulls the
// mixer. A device that goes away (unplugged) is replaced by a silent sink that keeps the
// cursors moving in real time, so the program's audio clock goes on.
#include "Platform/Sound/SoundDevice.h"

#include "Platform/Win32/Win32Kernel.h"

#include <SDL.h>

#include <string>

namespace {

void Pull(void*, Uint8* stream, int len) {
  SoundMixFrames(reinterpret_cast<int16_t*>(stream), uint32_t(len) / 4);
}

class TSdlSink final : public TSoundSink {
public:
  TSdlSink(SDL_AudioDeviceID device, uint32_t period) : FDevice(device), FPeriod(period) {}
  ~TSdlSink() override {
    SDL_CloseAudioDevice(FDevice);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  uint32_t PeriodFrames() const override { return FPeriod; }
  void Catch() override {
    if (!FRemoved && SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED) {
      FRemoved = true;
      OutputDebugStringA("Sound device removed: playing on to a silent sink");
      FClock.Due();  // starts the clock now
    }
    if (FRemoved) FClock.MixDue([](const int16_t*, uint32_t) {});
  }

private:
  SDL_AudioDeviceID FDevice;
  uint32_t FPeriod;
  bool FRemoved = false;
  TClockFollower FClock;
};

}  // namespace

std::unique_ptr<TSoundSink> OpenSdlSoundSink() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{};
  want.freq = int(kMixRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = Pull;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    OutputDebugStringA((std::string("Sound device not opened: ") + SDL_GetError()).c_str());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  auto sink = std::make_unique<TSdlSink>(device, have.samples ? have.samples : 512);
  SDL_PauseAudioDevice(device, 0);
  return sink;
}

// What the music player uses of the sound output: the device, its streaming buffers (each kept
// topped up from three fill callbacks of its voice, with a played-time clock) and the audio
// timer channel whose play position is the music clock.
#pragma once

#include "ZoDir/Music/MusicTypes.h"

#include <functional>

class TWaveOutBuffer;
class TTimerChannel;

// (buffer, memory, bytes): writes that many bytes of sound.
using TWaveFillProc = std::function<void(TWaveOutBuffer* buffer, uint8_t* memory, uint32_t bytes)>;

class TWaveOutDevice : public TCommonObject {
  LVX_CLASS(TWaveOutDevice)
public:
  virtual bool IsReady() = 0;
  // None when no sound buffer can be made for the format.
  virtual TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX& format) = 0;
  virtual TTimerChannel* CreateTimerChannel() = 0;
};

class TWaveOutBuffer : public TCommonObject {
  LVX_CLASS(TWaveOutBuffer)
public:
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void Start() = 0;
  virtual void RequestRefill() = 0;
  virtual uint32_t InitialFillSize() = 0;
  virtual uint32_t BufferedBytes() = 0;
  virtual uint32_t PlayedTime() = 0;

  // Installed by the owner before Start.
  TWaveFillProc InitialFillProc;
  TWaveFillProc RefillProc;
  TWaveFillProc FillProc;
};

class TTimerChannel : public TCommonObject {
  LVX_CLASS(TTimerChannel)
public:
  virtual uint32_t Elapsed() = 0;
  virtual void SetPosition(uint32_t ms) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
};

// Set at start-up to CreateWinWaveOutDevice.
using TWaveOutDeviceFactory = TWaveOutDevice* (*)();
extern TWaveOutDeviceFactory WaveOutDeviceFactory;

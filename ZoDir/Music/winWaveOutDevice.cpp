/*
 * Plays sound through DirectSound: a device owns the interface and creates looping buffers and
 * timer channels on it. Each streaming buffer has a fill thread that writes the first audio,
 * starts playback and then tops up behind the play cursor, rewriting queued audio on request.
 * FBufferLock keeps periodic fills and disposal apart, while FClockLock guards only the cursor
 * sample behind PlayedTime, so reading the time does not wait for a fill.
 */
#include "ZoDir/Music/winWaveOutDevice.h"

#include "ZoDir/Application2/winDumbWindow.h"
#include "ZoDir/Music/winTimerChannel.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"
#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovLog.h"

#include <cmath>
#include <cstring>

#if defined(LVX_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

TWaveOutDeviceFactory WaveOutDeviceFactory = nullptr;

namespace {

using TCreateProc = HRESULT (*)(const GUID*, IDirectSound8**, void*);
// Set at unit start-up; a device made before that has no DirectSound object.
TCreateProc gDirectSoundCreate8 = nullptr;
TCreateProc gDirectSoundCreate = nullptr;
// Shared by all devices and freed at unit shutdown.
TDumbWindow* gHiddenWindow = nullptr;

void Trace(const std::string& line) {
  if (TraceLog) TraceLog->Add(Utf8ToUtf16(line));
}

}  // namespace

// Gives lines such as "-> DirectSoundCreate8 [MusicClasses, 158]".
void DSTrace(const char* prefix, const char* call, const char* unit, int line) {
  Trace(std::string(prefix) + call + " [" + unit + ", " + std::to_string(line) + "]");
}

// ---- the device ---------------------------------------------------------------------------------

TwinWaveOutDevice::TwinWaveOutDevice() {
  CoInitialize(nullptr);
  // The window outlives devices; made again when the window system it lived in was reset.
  if (gHiddenWindow && !IsWindow(gHiddenWindow->Handle)) {
    FreeObject(gHiddenWindow);
    gHiddenWindow = nullptr;
  }
  if (!gHiddenWindow) {
    gHiddenWindow = new TDumbWindow;
    gHiddenWindow->SetBounds(RECT{-16, -16, 12, 12});
  }
  if (!gDirectSoundCreate8) return;
  DSTrace("-> ", "DirectSoundCreate8", "MusicClasses", 158);
  gDirectSoundCreate8(nullptr, &FDirectSound, nullptr);
  DSTrace("<- ", "DirectSoundCreate8", "MusicClasses", 160);
  if (FDirectSound) {
    Trace("DirectSound8 <> nil [MusicClasses, 163]");
  } else if (gDirectSoundCreate) {
    DSTrace("-> ", "DirectSoundCreate", "MusicClasses", 167);
    gDirectSoundCreate(nullptr, &FDirectSound, nullptr);
    DSTrace("<- ", "DirectSoundCreate", "MusicClasses", 169);
  }
  if (!FDirectSound) {
    Trace("!!! FDirectSound = nil [MusicClasses, 173]");
    return;
  }
  DSTrace("-> ", "FDirectSound.SetCooperativeLevel", "MusicClasses", 184);
  // FReady is set only on success; after a failure the interface is still held until Dispose.
  if (FDirectSound->SetCooperativeLevel(gHiddenWindow->Handle, DSSCL_PRIORITY) == DS_OK) {
    DSTrace("<- ", "FDirectSound.SetCooperativeLevel", "MusicClasses", 189);
    FReady = true;
  } else {
    Trace("<- !!! FDirectSound.SetCooperativeLevel [MusicClasses, 186]");
  }
}

void TwinWaveOutDevice::Dispose() {
  if (FDirectSound) {
    DSTrace("-> ", "FDirectSound := nil", "MusicClasses", 216);
    FDirectSound->Release();
    FDirectSound = nullptr;
    DSTrace("<- ", "FDirectSound := nil", "MusicClasses", 218);
  }
  TWaveOutDevice::Dispose();
}

TWaveOutBuffer* TwinWaveOutDevice::CreateBuffer(const WAVEFORMATEX& format) {
  // Two seconds of audio, 352800 bytes at 44100 Hz 16-bit stereo. UpdateClock counts 2000 ms a lap
  // and depends on this size.
  auto* b = new TwinWaveOutBuffer(this, 2 * format.nAvgBytesPerSec, format);
  if (!b->SoundBuffer()) {
    FreeObject(b);
    return nullptr;
  }
  return b;
}

TTimerChannel* TwinWaveOutDevice::CreateTimerChannel() { return new TwinTimerChannel(this); }

TWaveOutDevice* CreateWinWaveOutDevice() { return new TwinWaveOutDevice; }

// ---- the streaming buffer ---------------------------------------------------------------------

TwinWaveOutBuffer::TwinWaveOutBuffer(TWaveOutDevice* device, uint32_t bufferBytes, const WAVEFORMATEX& format)
    : FBufferBytes(bufferBytes), FFormat(format), FClockLock(MakeOwned<TSafeCriticalSection>()) {
  InitializeCriticalSection(&FBufferLock);
  if (FFormat.nBlockAlign == 0) FFormat.nBlockAlign = 1;
  // One top-up writes at most half a second.
  PassLimit = AlignDown(format.nAvgBytesPerSec / 2);
  FDevice = dynamic_cast<TwinWaveOutDevice*>(device);
  if (!FDevice) throw Exception("WaveOutDevice is not TwinWaveOutDevice");
  FDirectSound = FDevice->DirectSound();
  // Leaves SoundBuffer null, which CreateBuffer turns into a null result.
  if (!FDirectSound || FBufferBytes == 0) return;
  // The buffer's own reference keeps the interface alive if the device is disposed first.
  FDirectSound->AddRef();
  WAVEFORMATEX f = format;
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = 0x18088;  // GETCURRENTPOSITION2 | GLOBALFOCUS | CTRLVOLUME | LOCSOFTWARE
  d.dwBufferBytes = FBufferBytes;
  d.lpwfxFormat = &f;
  if (FDirectSound->CreateSoundBuffer(&d, &FBuffer, nullptr) != DS_OK) FBuffer = nullptr;
}

void TwinWaveOutBuffer::Dispose() {
  EnterCriticalSection(&FBufferLock);
  if (FBuffer) FBuffer->Stop();
  // Set under the lock, so a periodic pass has either finished or will see it. The lock is left
  // before the wait because the thread may need it to end.
  Closed = true;
  LeaveCriticalSection(&FBufferLock);
  if (FThread && !FThread->StopAndWait(1000)) {
    // The thread still runs on this object: it keeps the object, its buffer and its locks.
    FAbandoned = true;
#if defined(LVX_SANITIZED)
    __lsan_ignore_object(this);
    __lsan_ignore_object(FThread);
#endif
    return;
  }
  FreeAndClear(FThread);
  if (FBuffer) FBuffer->Release();
  FBuffer = nullptr;
  if (FDirectSound) FDirectSound->Release();
  FDirectSound = nullptr;
  DeleteCriticalSection(&FBufferLock);
  FClockLock.reset();
  TWaveOutBuffer::Dispose();
}

LONG TwinWaveOutBuffer::VolumeOfFactor(float x) {
  if (x <= 0) return DSBVOLUME_MIN;
  // DirectSound counts hundredths of a decibel, and halving the factor costs about 6 dB: 0.5 gives
  // -600, 1 gives 0, and anything louder is clamped to 0.
  const double v = std::nearbyint(600.0 * std::log2(double(x)));
  return LONG(std::clamp<double>(v, DSBVOLUME_MIN, 0));
}

void TwinWaveOutBuffer::SetVolume(float x) {
  CachedVolume = x;
  if (FBuffer) FBuffer->SetVolume(VolumeOfFactor(x));
}

float TwinWaveOutBuffer::GetVolume() {
  // A negative cache means no volume was set here, so the buffer is asked and the scale inverted:
  // -600 gives 0.5.
  if (CachedVolume >= 0) return CachedVolume;
  LONG v = 0;
  if (!FBuffer || FBuffer->GetVolume(&v) != DS_OK) return 1.0f;
  if (v == 0) return 1.0f;
  if (v <= DSBVOLUME_MIN) return 0.0f;
  return float(std::pow(2.0, double(v) / 600.0));
}

void TwinWaveOutBuffer::Start() {
  if (FThread || !FBuffer) return;
  // Both callbacks use this object, so Dispose ends the thread before releasing what they touch.
  FThread = new TDSEventThread([this] { InitialFill(); }, [this] { PeriodicFill(); });
  FThread->Start();
}

void TwinWaveOutBuffer::RequestRefill() {
  // Set before the wake, so the woken pass finds the request.
  RefillRequested = true;
  if (FThread) FThread->Wake();
}

uint32_t TwinWaveOutBuffer::BufferedBytes() {
  DWORD play = 0;
  if (FBuffer) FBuffer->GetCurrentPosition(&play, nullptr);
  const uint32_t mark = FillMark;
  // With 352800 bytes, a mark of 10000 and the cursor at 350000, 12800 bytes remain. Equal
  // positions count as a full buffer.
  return play >= mark ? mark + FBufferBytes - play : mark - play;
}

uint32_t TwinWaveOutBuffer::PlayedTime() {
  FClockLock->Enter();
  int64_t t = PlayedLaps;
  if (LastPlayCursor >= 0) {
    // At least 1, so byte rates below 100 do not divide by zero.
    const uint32_t perTenMs = std::max<uint32_t>(1, FFormat.nAvgBytesPerSec / 100);
    // Laps, plus the sampled cursor in milliseconds, plus the time since that sample. At 176400
    // bytes a second a cursor of 88200 adds 500.
    t += int64_t(ProgramTicks()) + LastPlayCursor * 10 / perTenMs - int64_t(LastClockTick);
  }
  FClockLock->Leave();
  return uint32_t(t);
}

void TwinWaveOutBuffer::PlayLooping() {
  while (FBuffer->Play(0, 0, DSBPLAY_LOOPING) == DSERR_BUFFERLOST) {
    FBuffer->Restore();
    Sleep(10);
  }
}

void TwinWaveOutBuffer::InitialFill() {
  // Runs before any periodic pass, outside the buffer lock: destruction can always stop it.
  if (!FBuffer) return;
  const uint32_t n = InitialFillSize();
  // The first top-up continues right behind the initial audio.
  WritePosition = n;
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (n > 0 && FBuffer->Lock(0, n, &p1, &n1, &p2, &n2, 0) == DS_OK) {
    FillMark = 0;
    try {
      if (InitialFillProc) InitialFillProc(this, static_cast<uint8_t*>(p1), n1);
    } catch (...) {
      // A throwing callback must not leave the buffer locked.
      FBuffer->Unlock(p1, n1, p2, n2);
      throw;
    }
    FBuffer->Unlock(p1, n1, p2, n2);
  }
  // Disposal may have stopped the buffer during the fill; playing now would start it again.
  if (!Closed) PlayLooping();
}

void TwinWaveOutBuffer::PeriodicFill() {
  if (Closed || !FBuffer) return;
  EnterCriticalSection(&FBufferLock);
  struct TLeave {
    CRITICAL_SECTION* S;
    ~TLeave() { LeaveCriticalSection(S); }
  } leave{&FBufferLock};
  // Checked again because Dispose may have closed the buffer while this pass waited for the lock.
  if (Closed) return;

  // A range that crosses the buffer's end is locked as two pieces, the second starting at offset
  // 0. The callback runs once per piece, and secondLength tells the caller how far the range
  // wrapped.
  auto fillPieces = [this](uint32_t start, uint32_t length, uint32_t firstMark, const TWaveFillProc& proc,
                           DWORD* secondLength) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FBuffer->Lock(start, length, &p1, &n1, &p2, &n2, 0) != DS_OK) return false;
    try {
      FillMark = firstMark;
      if (proc) proc(this, static_cast<uint8_t*>(p1), n1);
      if (p2 && n2) {
        FillMark = 0;
        if (proc) proc(this, static_cast<uint8_t*>(p2), n2);
      }
    } catch (...) {
      FBuffer->Unlock(p1, n1, p2, n2);
      throw;
    }
    FBuffer->Unlock(p1, n1, p2, n2);
    if (secondLength) *secondLength = p2 ? n2 : 0;
    return true;
  };

  // Refill: rewrite in place what is queued behind the write cursor and 25 ms more. Only a
  // start inside the queued part [play cursor, WritePosition) has anything to rewrite.
  if (RefillRequested.exchange(false)) {
    DWORD play = 0, write = 0;
    if (FBuffer->GetCurrentPosition(&play, &write) == DS_OK) {
      // At 44100 Hz 16-bit stereo this is 4 * 1102 = 4408 bytes.
      const uint32_t ahead = (FFormat.wBitsPerSample / 8) * FFormat.nChannels * (FFormat.nSamplesPerSec / 40);
      const uint32_t start = WrapPosition(write + ahead);
      uint32_t queued = (WritePosition + FBufferBytes - play) % FBufferBytes;
      if (queued == 0) queued = FBufferBytes;  // full
      const uint32_t fromPlay = (start + FBufferBytes - play) % FBufferBytes;
      // With 352800 bytes, play at 340000 and WritePosition 20000, 32800 bytes are queued. A write
      // cursor of 342000 gives start 346408, which is 6408 past play and so inside; the length is
      // 26392.
      if (start != WritePosition && fromPlay < queued) {
        const uint32_t length = start < WritePosition ? WritePosition - start : WritePosition + FBufferBytes - start;
        fillPieces(start, length, start, RefillProc, nullptr);
      }
    }
  }

  // Top-up: from the write position forward to the play cursor, at most a pass limit.
  DWORD play = 0;
  // Equal cursors mean a full buffer, so there is nothing to top up.
  if (FBuffer->GetCurrentPosition(&play, nullptr) == DS_OK && play != WritePosition) {
    const uint32_t free = (play + FBufferBytes - WritePosition) % FBufferBytes;
    const uint32_t n = AlignDown(std::min(PassLimit, free));
    DWORD second = 0;
    // After a wrap the new position is the second piece's length: 88200 bytes from 300000 fill
    // 52800 to the end and 35400 from the start, leaving WritePosition at 35400.
    if (n > 0 && fillPieces(WritePosition, n, WritePosition + n, FillProc, &second))
      WritePosition = WrapPosition(second ? second : WritePosition + n);
  }
  UpdateClock();
}

void TwinWaveOutBuffer::UpdateClock() {
  DWORD play = 0;
  if (FBuffer->GetCurrentPosition(&play, nullptr) != DS_OK) return;
  FClockLock->Enter();
  LastClockTick = ProgramTicks();
  // A cursor behind the last sample has wrapped once. This holds as long as samples are less than
  // one lap apart, which the fill thread's 100 ms wait provides for.
  if (LastPlayCursor >= 0 && int64_t(play) < LastPlayCursor) PlayedLaps += 2000;
  LastPlayCursor = play;
  FClockLock->Leave();
}

namespace {

TUnitRegistration gWinWaveOutDeviceUnit(
    6050, "winWaveOutDevice",
    [] {
      gDirectSoundCreate8 = DirectSoundCreate8;
      gDirectSoundCreate = DirectSoundCreate;
      WaveOutDeviceFactory = CreateWinWaveOutDevice;
    },
    [] {
      // The factory is withdrawn before the window that its devices use is freed.
      WaveOutDeviceFactory = nullptr;
      FreeAndClear(gHiddenWindow);
    });

}  // namespace

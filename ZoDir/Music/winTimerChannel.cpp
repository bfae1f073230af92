/*
 * Keeps music time by looping a silent DirectSound buffer and following its play cursor. Play
 * starts the buffer and a clock thread that polls every 10 ms; each poll nudges ClockBase toward
 * the audio time, and Elapsed reads only the system timer and ClockBase. FLock guards the cursor
 * sample that AudioTime extrapolates from. Stop saves the position, so the next Play resumes
 * there.
 */
#include "ZoDir/Music/winTimerChannel.h"

#include "ZoDir/Music/winWaveOutDevice.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovLog.h"

#include <cstring>

#if defined(LVX_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
constexpr const char* kUnit = "TimerChannel";
}

class TClockThread : public TThread {
  LVX_CLASS(TClockThread)
public:
  explicit TClockThread(TwinTimerChannel* channel) : FChannel(channel) {}
  void Execute() override { FChannel->PollLoop(); }
private:
  TwinTimerChannel* FChannel;
};

TwinTimerChannel::TwinTimerChannel(TWaveOutDevice* device) {
  InitializeCriticalSection(&FLock);
  ClockBase = timeGetTime();
  auto* d = dynamic_cast<TwinWaveOutDevice*>(device);
  if (!d) throw Exception("WaveOutDevice is not TwinWaveOutDevice");
  FDirectSound = d->DirectSound();
  if (FDirectSound) FDirectSound->AddRef();
  WAVEFORMATEX f = MixingFormat;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = 0x18008;  // GETCURRENTPOSITION2 | GLOBALFOCUS | LOCSOFTWARE
  desc.dwBufferBytes = kBufferBytes;
  desc.lpwfxFormat = &f;
  DSTrace("-> ", "FDirectSound.CreateSoundBuffer", kUnit, 129);
  if (!FDirectSound || FDirectSound->CreateSoundBuffer(&desc, &FBuffer, nullptr) != DS_OK) FBuffer = nullptr;
  DSTrace("<- ", "FDirectSound.CreateSoundBuffer", kUnit, 131);
  if (!FBuffer) {
    if (TraceLog) TraceLog->Add(u"!!! SoundBuffer = nil [TimerChannel, 133]");
    if (FDirectSound) FDirectSound->Release();
    FDirectSound = nullptr;
    DeleteCriticalSection(&FLock);
    throw Exception("SoundBuffer = nil");
  }
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  DSTrace("-> ", "FDirectSoundBuffer.Lock", kUnit, 137);
  const bool locked = FBuffer->Lock(0, kBufferBytes, &p1, &n1, &p2, &n2, 0) == DS_OK;
  DSTrace("<- ", "FDirectSoundBuffer.Lock", kUnit, 139);
  if (locked) {
    // The buffer is played as it stands, so it must hold silence; a second part exists only if the
    // locked range wraps.
    memset(p1, 0, n1);
    if (p2) memset(p2, 0, n2);
    DSTrace("-> ", "FDirectSoundBuffer.Unlock", kUnit, 143);
    FBuffer->Unlock(p1, n1, p2, n2);
    DSTrace("<- ", "FDirectSoundBuffer.Unlock", kUnit, 145);
  }
}

// The clock thread must have ended before the buffer and the lock go, since Poll uses both.
void TwinTimerChannel::Dispose() {
  if (FBuffer) {
    DSTrace("-> ", "FDirectSoundBuffer.Stop", kUnit, 153);
    FBuffer->Stop();
    DSTrace("<- ", "FDirectSoundBuffer.Stop", kUnit, 155);
  }
  StopPolling();
  if (FAbandoned) return;  // the clock thread still runs on this object: it stays
  if (FBuffer) {
    DSTrace("-> ", "FDirectSoundBuffer := nil", kUnit, 161);
    FBuffer->Release();
    FBuffer = nullptr;
    DSTrace("<- ", "FDirectSoundBuffer := nil", kUnit, 163);
  }
  if (FDirectSound) FDirectSound->Release();
  FDirectSound = nullptr;
  DeleteCriticalSection(&FLock);
  TTimerChannel::Dispose();
}

uint32_t TwinTimerChannel::Elapsed() {
  if (Synchronising) return 0;
  // Unsigned subtraction stays right when the millisecond timer wraps past 32 bits.
  return timeGetTime() - ClockBase.load();
}

void TwinTimerChannel::SetPosition(uint32_t ms) {
  LapTime = ms;
  SavedPosition = ms;
  // At tick 10000, a position of 3000 sets the base to 7000, so Elapsed gives 3000.
  ClockBase = timeGetTime() - ms;
}

void TwinTimerChannel::Play() {
  if (!FBuffer) return;
  Playing = true;
  DSTrace("-> ", "FDirectSoundBuffer.Play", kUnit, 177);
  // A lost buffer cannot play until its memory is restored, so this retries every 10 ms.
  while (FBuffer->Play(0, 0, DSBPLAY_LOOPING) == DSERR_BUFFERLOST) {
    DSTrace("<- ", "FDirectSoundBuffer.Play", kUnit, 179);
    DSTrace("-> ", "FDirectSoundBuffer.Restore", kUnit, 181);
    FBuffer->Restore();
    DSTrace("<- ", "FDirectSoundBuffer.Restore", kUnit, 183);
    Sleep(10);
  }
  DSTrace("<- ", "FDirectSoundBuffer.Play", kUnit, 186);
  FPollCounter = 0;
  Synchronising = false;
  SetPosition(SavedPosition);
  Poll();
  // From here Elapsed gives 0 until a poll finds the cursor off zero and ties the clock to it.
  Synchronising = true;
  if (FThread) return;  // still polling
  // Set before the thread starts, because PollLoop takes its first deadline from it.
  FNextPoll = timeGetTime() + 10;
  FStopEvent = CreateEventA(nullptr, 0, 0, nullptr);
  FThread = new TClockThread(this);
  FThread->Start();
}

void TwinTimerChannel::PollLoop() {
  // a fixed 10 ms schedule on the time source, from the start of play
  uint32_t next = FNextPoll;
  for (;;) {
    // The signed difference is negative when the thread is late; the wait is then 0, and overdue
    // polls run back to back until the schedule is met.
    const int32_t wait = int32_t(next - timeGetTime());
    if (WaitForSingleObject(FStopEvent, DWORD(wait > 0 ? wait : 0)) != WAIT_TIMEOUT) return;
    Poll();
    next += 10;
  }
}

void TwinTimerChannel::Stop() {
  if (!FBuffer) return;
  // Must come before Playing is cleared, since AudioTime then just returns SavedPosition.
  SavedPosition = AudioTime();
  Playing = false;
  // Called without FLock: a poll in progress needs that lock to finish, and holding it here would
  // stall the wait.
  StopPolling();
  EnterCriticalSection(&FLock);
  DSTrace("-> ", "FDirectSoundBuffer.Stop", kUnit, 326);
  FBuffer->Stop();
  DSTrace("<- ", "FDirectSoundBuffer.Stop", kUnit, 328);
  DSTrace("-> ", "FDirectSoundBuffer.SetCurrentPosition", kUnit, 330);
  FBuffer->SetCurrentPosition(0);
  DSTrace("<- ", "FDirectSoundBuffer.SetCurrentPosition", kUnit, 332);
  // -1 means no cursor sample, which stops AudioTime from extrapolating.
  FLastPlayCursor = -1;
  LeaveCriticalSection(&FLock);
}

void TwinTimerChannel::StopPolling() {
  if (!FThread) return;
  SetEvent(FStopEvent);
  if (!FThread->WaitFor(1000)) {
    if (TLog* log = GetLog()) log->Add(u"Clock thread did not end within 1000 ms");
    FThread->Kill();
    FAbandoned = true;  // thread object, event and channel stay for the running thread
#if defined(LVX_SANITIZED)
    __lsan_ignore_object(this);
    __lsan_ignore_object(FThread);
#endif
    FThread = nullptr;
    return;
  }
  FreeAndClear(FThread);
  CloseHandle(FStopEvent);
  FStopEvent = nullptr;
}

uint32_t TwinTimerChannel::AudioTime() {
  if (!FBuffer) return 0;
  if (!Playing) return SavedPosition;
  EnterCriticalSection(&FLock);
  int64_t t = LapTime;
  // 176400 bytes a second is 1764 per 10 ms. With LapTime 2000, a cursor of 88200 (500 ms) and a
  // sample 30 ms old, the time is 2530.
  if (FLastPlayCursor >= 0) t += int64_t(timeGetTime()) + FLastPlayCursor * 10 / 1764 - int64_t(FCursorTick);
  LeaveCriticalSection(&FLock);
  return uint32_t(t);
}

void TwinTimerChannel::Poll() {
  if (!FBuffer) return;
  struct TCount {
    std::atomic<uint32_t>& N;
    ~TCount() { N.fetch_add(1); }
  } count{FPolls};  // counted once the poll is over, lock released
  EnterCriticalSection(&FLock);
  struct TLeave {
    CRITICAL_SECTION* S;
    ~TLeave() { LeaveCriticalSection(S); }
  } leave{&FLock};
  if (Synchronising) {
    DWORD play = 0;
    DSTrace("-> ", "FDirectSoundBuffer.GetCurrentPosition", kUnit, 230);
    FBuffer->GetCurrentPosition(&play, nullptr);
    DSTrace("<- ", "FDirectSoundBuffer.GetCurrentPosition", kUnit, 232);
    if (play == 0) return;  // not moving yet
    Synchronising = false;
    FLastPlayCursor = play;
    FCursorTick = timeGetTime();
    ClockBase = timeGetTime() - SavedPosition;
    // Removes the head start the cursor already has. Saved at 5000 with the cursor at 3528 (20
    // ms), AudioTime gives 5020 and the offset is 20, so both clocks begin at 5000. AudioTime
    // enters FLock again here, which a critical section allows its owner.
    AudioOffset = int64_t(AudioTime()) - SavedPosition;
  }
  const int64_t a = int64_t(AudioTime()) - AudioOffset;
  const int64_t e = Elapsed();
  // Lowering the base moves Elapsed forward, raising it holds Elapsed back.
  if (a > e) ClockBase -= 1;
  if (a < e) ClockBase += 1;
  // The cursor is sampled on every tenth poll; in between, AudioTime extrapolates from the last
  // sample.
  if (++FPollCounter >= 10) {
    FPollCounter = 0;
    DWORD play = 0;
    DSTrace("-> ", "FDirectSoundBuffer.GetCurrentPosition", kUnit, 262);
    FBuffer->GetCurrentPosition(&play, nullptr);
    DSTrace("<- ", "FDirectSoundBuffer.GetCurrentPosition", kUnit, 264);
    // A cursor behind the last sample has wrapped, and one lap of the 352800-byte buffer lasts
    // 2000 ms.
    if (FLastPlayCursor >= 0 && int64_t(play) < FLastPlayCursor) LapTime += 2000;
    FLastPlayCursor = play;
    FCursorTick = timeGetTime();
  }
}

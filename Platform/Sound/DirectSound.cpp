/*
 * Implements the DirectSound device and buffer objects over a software mixer. Creating a device
 * opens the sink that all devices share, and each buffer a device creates joins one list.
 * SoundMixFrames walks that list: a playing buffer resamples and scales its frames into a 32-bit
 * sum, which is then clamped to 16 bits. Calls that report or move a cursor, or that start or stop
 * play, first let the sink catch up, so they act on the present moment. A buffer keeps its device
 * alive, and a device needs a cooperative level before it creates buffers.
 */
#include "Platform/Sound/DirectSound.h"

#include "Platform/Sound/SoundDevice.h"
#include "Platform/Sound/SoundManual.h"
#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

class TSoundBuffer;

// The mixer lock guards the buffer list, every cursor and play state, and the sink.
std::recursive_mutex gMix;
// Pointers without ownership: CreateSoundBuffer adds a buffer and its last Release takes it out
// before deleting it. The mutex above must be recursive, since a sink's Catch runs under it and
// may call SoundMixFrames, which locks it again.
std::vector<TSoundBuffer*> gBuffers;
std::unique_ptr<TSoundSink> gSink;
// Live TDirectSound objects; the sink is closed when this falls to zero.
int gDeviceObjects = 0;
std::atomic<TSoundBackend> gBackend{TSoundBackend::FromEnvironment};

// ---- the manual backend ---------------------------------------------------------------------
struct TManualState {
  bool Available = true;
  bool Driven = false;
  bool Recording = false;
  std::vector<int16_t> Played;
  TClockFollower Clock;
} gManual;

// n counts stereo frames, hence 2 * n samples. Frames skipped by a null mix do not come through
// here and are not recorded.
void KeepPlayed(const int16_t* frames, uint32_t n) {
  if (gManual.Recording) gManual.Played.insert(gManual.Played.end(), frames, frames + 2 * n);
}

// While driven, Catch does nothing, so reading a cursor does not move it and only
// ManualSoundAdvance does.
class TManualSink final : public TSoundSink {
public:
  uint32_t PeriodFrames() const override { return kManualSoundPeriodFrames; }
  void Catch() override {
    if (!gManual.Driven) gManual.Clock.MixDue(KeepPlayed);
  }
};

bool UseManual() {
  switch (gBackend.load()) {
    case TSoundBackend::Manual: return true;
    case TSoundBackend::Sdl: return false;
    default: return PlatformHeadless();
  }
}

// ---- buffers --------------------------------------------------------------------------------
int32_t GainOfVolume(LONG volume) {
  // The formula would still give 1 at -10000 (65536 * 0.00001 = 0.66, rounded), so the minimum is
  // made true silence here.
  if (volume <= DSBVOLUME_MIN) return 0;
  // A 16.16 factor from hundredths of a decibel: 0 gives 65536, which leaves samples unchanged,
  // and -600 gives 32846, about half the amplitude.
  return int32_t(std::lround(65536.0 * std::pow(10.0, double(volume) / 2000.0)));
}

class TDirectSound;

class TSoundBuffer final : public IDirectSoundBuffer {
public:
  TSoundBuffer(TDirectSound* owner, const DSBUFFERDESC& desc);
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override;

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    std::lock_guard<std::recursive_mutex> g(gMix);
    if (gSink) gSink->Catch();
    if (playCursor) *playCursor = FPlay;
    if (writeCursor) *writeCursor = WriteCursor();
    return DS_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(gMix);
    // A one-shot buffer is found to have ended only by mixing, so without this a finished sound
    // could still be reported as playing.
    if (gSink) gSink->Catch();
    *status = (FPlaying ? DSBSTATUS_PLAYING : 0) | (FPlaying && FLooping ? DSBSTATUS_LOOPING : 0) |
              (FLost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
  }
  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(FFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *volume = FVolume.load();
    return DS_OK;
  }
  HRESULT SetVolume(LONG volume) override {
    if (!(FFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    // No mixer lock is needed: the mixer reads only FGain, once per MixInto call, so a new volume
    // is heard from the next mixed block.
    FVolume.store(volume);
    FGain.store(GainOfVolume(volume));
    return DS_OK;
  }
  // Hands out pointers straight into FData, which keeps its size for the buffer's life. A region
  // past the end continues at the start: with 1000 bytes, offset 900 and length 300 give pieces of
  // 100 and 200 bytes.
  HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
               DWORD flags) override {
    if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
    const DWORD size = DWORD(FData.size());
    {
      std::lock_guard<std::recursive_mutex> g(gMix);
      if (FLost) return DSERR_BUFFERLOST;
      if (flags & DSBLOCK_FROMWRITECURSOR) {
        if (gSink) gSink->Catch();
        offset = WriteCursor();
      }
    }
    // Only the length is replaced. The offset stays, so the whole buffer can be locked from the
    // write cursor onward, in two pieces.
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    const DWORD first = std::min(bytes, size - offset);
    *audio1 = FData.data() + offset;
    *bytes1 = first;
    if (first < bytes) {
      // The second pair of pointers is required only when the region wraps.
      if (!audio2 || !bytes2) return DSERR_INVALIDPARAM;
      *audio2 = FData.data();
      *bytes2 = bytes - first;
    } else {
      if (audio2) *audio2 = nullptr;
      if (bytes2) *bytes2 = 0;
    }
    return DS_OK;
  }
  HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override {
    auto inside = [this](void* p, DWORD n) {
      // Accepts the null second piece with zero length that Lock returns for a region that does
      // not wrap.
      if (!p) return n == 0;
      const uint8_t* b = static_cast<uint8_t*>(p);
      return b >= FData.data() && b + n <= FData.data() + FData.size();
    };
    // Taking the mixer's lock hands the written bytes over to the mixer thread.
    std::lock_guard<std::recursive_mutex> g(gMix);
    return inside(audio1, bytes1) && inside(audio2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard<std::recursive_mutex> g(gMix);
    if (FLost) return DSERR_BUFFERLOST;
    if (gSink) gSink->Catch();
    // The cursor is left alone, so play resumes where Stop left it; on a buffer already playing
    // only the looping flag changes.
    FPlaying = true;
    FLooping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    std::lock_guard<std::recursive_mutex> g(gMix);
    if (position >= FData.size()) return DSERR_INVALIDPARAM;
    if (gSink) gSink->Catch();
    // Rounds down to a whole frame, as Frame reads a full frame from here: with 4-byte frames,
    // 1003 becomes 1000.
    FPlay = position - position % FFormat.nBlockAlign;
    FFrac = 0;
    return DS_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> g(gMix);
    if (gSink) gSink->Catch();
    FPlaying = false;
    return DS_OK;
  }
  HRESULT Restore() override {
    std::lock_guard<std::recursive_mutex> g(gMix);
    // Only lifts the mark. The bytes and cursor were kept, but Lose stopped play, so the caller
    // must call Play again.
    FLost = false;
    return DS_OK;
  }

  // Mixer side (under the mixer lock).
  void MixInto(int32_t* acc, uint32_t frames);
  void Skip(uint32_t frames);
  void Lose() {
    FLost = true;
    FPlaying = false;
  }

private:
  DWORD WriteCursor() const {
    if (!FPlaying) return FPlay;
    const uint32_t period = gSink ? gSink->PeriodFrames() : 0;
    // The sink's period in source frames, rounded up so the lead is not short: 441 mixer frames at
    // 22050 Hz are 220.5, so 221.
    const uint64_t lead = (uint64_t(period) * FFormat.nSamplesPerSec + kMixRate - 1) / kMixRate;
    return DWORD((FPlay + lead * FFormat.nBlockAlign) % FData.size());
  }
  // Moves by whole source frames; false when a one-shot buffer reached its end (it stops).
  bool StepFrames(uint64_t n) {
    const uint64_t frames = FData.size() / FFormat.nBlockAlign;
    const uint64_t at = FPlay / FFormat.nBlockAlign + n;
    // With 100 frames, standing at 98 and moving 3 gives 101: a one-shot buffer stops and rewinds
    // to 0, a looping one goes on at frame 1.
    if (at >= frames && !FLooping) {
      FPlay = 0;
      FPlaying = false;
      return false;
    }
    FPlay = DWORD((at % frames) * FFormat.nBlockAlign);
    return true;
  }
  void Frame(int32_t& left, int32_t& right) const {
    const uint8_t* p = FData.data() + FPlay;
    auto sample = [this](const uint8_t* s) -> int32_t {
      // 8-bit samples are unsigned around 128; this brings them to the 16-bit range, 0 to -32768
      // and 255 to 32512.
      if (FFormat.wBitsPerSample == 8) return (int32_t(s[0]) - 128) * 256;
      return int16_t(uint16_t(s[0] | (s[1] << 8)));
    };
    left = sample(p);
    right = FFormat.nChannels == 2 ? sample(p + FFormat.wBitsPerSample / 8) : left;
  }

  std::atomic<int32_t> FRefs{1};
  // Holds a reference, taken in CreateSoundBuffer and given back in Release.
  TDirectSound* FOwner;
  std::vector<uint8_t> FData;
  WAVEFORMATEX FFormat;
  DWORD FFlags;
  std::atomic<LONG> FVolume{0};
  std::atomic<int32_t> FGain{65536};
  // Byte offset of the next frame to play, a multiple of nBlockAlign and below the data size.
  DWORD FPlay = 0;
  uint64_t FFrac = 0;  // source-rate remainder toward the next frame, in units of 1/kMixRate
  bool FPlaying = false;
  bool FLooping = false;
  bool FLost = false;
};

// Adds to acc without clearing it. Resampling repeats or drops source frames without
// interpolating: at 22050 Hz FFrac reaches 44100 on every second output frame, so each source
// frame is heard twice; at 88200 Hz every other one is dropped.
void TSoundBuffer::MixInto(int32_t* acc, uint32_t frames) {
  if (!FPlaying) return;
  const int64_t gain = FGain.load();
  const uint32_t rate = FFormat.nSamplesPerSec;
  for (uint32_t j = 0; j < frames; ++j) {
    int32_t l, r;
    Frame(l, r);
    acc[2 * j] += int32_t((int64_t(l) * gain) >> 16);
    acc[2 * j + 1] += int32_t((int64_t(r) * gain) >> 16);
    FFrac += rate;
    if (FFrac >= kMixRate) {
      const uint64_t n = FFrac / kMixRate;
      FFrac %= kMixRate;
      // The one-shot buffer has ended; the rest of the block gets nothing from it.
      if (!StepFrames(n)) return;
    }
  }
}

// Moves the cursor in one step by the same arithmetic as MixInto: 3 frames at 22050 Hz from FFrac
// 0 total 66150, which is one source frame with 22050 left over.
void TSoundBuffer::Skip(uint32_t frames) {
  if (!FPlaying) return;
  const uint64_t total = FFrac + uint64_t(frames) * FFormat.nSamplesPerSec;
  FFrac = total % kMixRate;
  StepFrames(total / kMixRate);
}

// ---- the device object --------------------------------------------------------------------------
class TDirectSound final : public IDirectSound8 {
public:
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override {
    const int32_t left = --FRefs;
    if (left == 0) {
      // The sink is moved out under the lock, so a device created meanwhile finds none and opens
      // its own.
      std::unique_ptr<TSoundSink> closing;
      {
        std::lock_guard<std::recursive_mutex> g(gMix);
        if (--gDeviceObjects == 0) closing = std::move(gSink);
      }
      closing.reset();  // outside the lock: a closing device may wait for its callback
      delete this;
    }
    return ULONG(left);
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOINTERFACE;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (FLevel == 0) return DSERR_PRIOLEVELNEEDED;
    if (desc->dwFlags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D)) return DSERR_INVALIDPARAM;
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    const HRESULT format = CheckBufferFormat(desc->lpwfxFormat);
    if (format != DS_OK) return format;
    const DWORD bytes = desc->dwBufferBytes;
    // Whole frames only: StepFrames counts in frames, and Frame would otherwise read past the end
    // at the last one.
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes % desc->lpwfxFormat->nBlockAlign != 0)
      return DSERR_INVALIDPARAM;
    TSoundBuffer* b = new (std::nothrow) TSoundBuffer(this, *desc);
    if (!b) return DSERR_OUTOFMEMORY;
    AddRef();
    {
      std::lock_guard<std::recursive_mutex> g(gMix);
      gBuffers.push_back(b);
    }
    *buffer = b;
    return DS_OK;
  }
  HRESULT SetCooperativeLevel(HWND wnd, DWORD level) override {
    if (!wnd || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    FLevel = level;
    return DS_OK;
  }

private:
  std::atomic<int32_t> FRefs{1};
  // Zero until SetCooperativeLevel succeeds; CreateSoundBuffer refuses until then.
  DWORD FLevel = 0;
};

// Starts the data as silence, which is 128 for 8-bit samples and 0 for 16-bit. The format is
// copied, so the caller's structure need not outlive the call.
TSoundBuffer::TSoundBuffer(TDirectSound* owner, const DSBUFFERDESC& desc)
    : FOwner(owner), FData(desc.dwBufferBytes, desc.lpwfxFormat->wBitsPerSample == 8 ? 128 : 0),
      FFormat(*desc.lpwfxFormat), FFlags(desc.dwFlags) {
  FFormat.cbSize = 0;
}

ULONG TSoundBuffer::Release() {
  const int32_t left = --FRefs;
  if (left == 0) {
    {
      // Leaving the list under the lock ensures that the mixer is not using the buffer when it is
      // deleted.
      std::lock_guard<std::recursive_mutex> g(gMix);
      gBuffers.erase(std::find(gBuffers.begin(), gBuffers.end(), this));
    }
    // Read before the delete destroys the field. The owner is released last and outside the lock,
    // since this may close the sink.
    TDirectSound* owner = FOwner;
    delete this;
    owner->Release();
  }
  return ULONG(left);
}

HRESULT CreateDevice(const GUID* device, IDirectSound8** out, void* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOINTERFACE;
  if (device && !(*device == GUID_NULL)) return DSERR_NODRIVER;
  std::unique_lock<std::recursive_mutex> g(gMix);
  if (UseManual() && !gManual.Available) return DSERR_NODRIVER;
  if (!gSink) {
    if (UseManual()) {
      gSink = std::make_unique<TManualSink>();
    } else {
      g.unlock();  // SDL starts its audio thread, which pulls the mixer
      std::unique_ptr<TSoundSink> sink = OpenSdlSoundSink();
      g.lock();
      // Another thread may have opened a sink while the lock was released; that one then serves,
      // even if this open failed.
      if (!sink && !gSink) return DSERR_NODRIVER;
      if (!gSink) gSink = std::move(sink);
    }
  }
  ++gDeviceObjects;
  *out = new TDirectSound;
  return DS_OK;
}

}  // namespace

// ---- the mixer ----------------------------------------------------------------------------------

void SoundMixFrames(int16_t* out, uint32_t frames) {
  std::lock_guard<std::recursive_mutex> g(gMix);
  if (!out) {
    for (TSoundBuffer* b : gBuffers) b->Skip(frames);
    return;
  }
  // Longer requests are mixed in pieces, so the sums fit a fixed array on the stack.
  constexpr uint32_t kBlock = 1024;
  int32_t acc[2 * kBlock];
  while (frames > 0) {
    const uint32_t n = std::min(frames, kBlock);
    std::fill(acc, acc + 2 * n, 0);
    for (TSoundBuffer* b : gBuffers) b->MixInto(acc, n);
    // Clamped only after all buffers are added: 30000 + 30000 becomes 32767 instead of wrapping to
    // a negative sample.
    for (uint32_t i = 0; i < 2 * n; ++i) out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
    out += 2 * n;
    frames -= n;
  }
}

HRESULT CheckBufferFormat(const WAVEFORMATEX* f) {
  if (!f) return DSERR_INVALIDPARAM;
  if (f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  if (f->nChannels < 1 || f->nChannels > 2) return DSERR_BADFORMAT;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return DSERR_BADFORMAT;
  if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000) return DSERR_BADFORMAT;
  // The mixer divides by nBlockAlign and steps by it, so it must match the samples: 2 channels of
  // 16 bits give 4.
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return DSERR_BADFORMAT;
  if (f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) return DSERR_BADFORMAT;
  return DS_OK;
}

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer) {
  return CreateDevice(device, out, outer);
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, void* outer) {
  return CreateDevice(device, out, outer);
}

void SelectSoundBackend(TSoundBackend backend) { gBackend.store(backend); }

// ---- manual control -------------------------------------------------------------------------------

void ManualSoundSetAvailable(bool available) {
  std::lock_guard<std::recursive_mutex> g(gMix);
  // Affects later device creation only; an open device plays on.
  gManual.Available = available;
}

void ManualSoundAdvance(uint32_t frames) {
  std::lock_guard<std::recursive_mutex> g(gMix);
  gManual.Driven = true;
  // One block serves every pass, sized for the largest: 100 frames need 200 samples. Zero frames
  // mix nothing but still make the device driven.
  std::vector<int16_t> block(2 * size_t(std::min<uint32_t>(frames, 65536)));
  while (frames > 0) {
    const uint32_t n = std::min<uint32_t>(frames, 65536);
    SoundMixFrames(block.data(), n);
    KeepPlayed(block.data(), n);
    frames -= n;
  }
}

void ManualSoundFollowClock() {
  std::lock_guard<std::recursive_mutex> g(gMix);
  gManual.Driven = false;
  // A fresh follower starts from the time of its first call, so time that passed while driven is
  // not played afterwards.
  gManual.Clock = TClockFollower();
}

void ManualSoundRecord(bool on) {
  std::lock_guard<std::recursive_mutex> g(gMix);
  gManual.Recording = on;
  // Switching off discards what was not taken, so take the frames first.
  if (!on) gManual.Played.clear();
}

std::vector<int16_t> ManualSoundTakePlayed() {
  std::lock_guard<std::recursive_mutex> g(gMix);
  // Leaves the record empty and recording as it was, so successive calls return successive
  // stretches of sound.
  return std::exchange(gManual.Played, {});
}

void ManualSoundLoseBuffers() {
  std::lock_guard<std::recursive_mutex> g(gMix);
  // Lost buffers stay in the list, silent because Lose also stops them.
  for (TSoundBuffer* b : gBuffers) b->Lose();
}

/*
 * Checks the DirectSound layer on a manual device that moves only when a test tells it to, or when
 * a replaced clock does. Buffers are created, filled through Lock and Unlock and played, then
 * cursors and recorded output are compared with exact numbers. The backend choice, the device's
 * availability and its driven mode are shared by the whole process, so the order of set-up and
 * clean-up matters. One device frame is a pair of 16-bit samples at 44100 Hz.
 */
#include "Platform/Sound/DirectSound.h"
#include "Platform/Sound/SoundManual.h"
#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds a consistent format, deriving the block size first because the byte rate depends on it: 2
// channels of 16 bits give 4 bytes a frame, and at 44100 Hz 176400 bytes a second. Tests that want
// a bad format spoil one field afterwards.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Any non-null value serves, as SetCooperativeLevel refuses a null window.
HWND Wnd() { return reinterpret_cast<HWND>(intptr_t(0x1234)); }

// A driven manual device with one DirectSound object.
class ManualSound : public testing::Test {
protected:
  // The backend must be chosen and available before the object is created, and the cooperative
  // level set before any buffer is made.
  void SetUp() override {
    SelectSoundBackend(TSoundBackend::Manual);
    ManualSoundSetAvailable(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &DS, nullptr), DS_OK);
    ASSERT_EQ(DS->SetCooperativeLevel(Wnd(), DSSCL_PRIORITY), DS_OK);
    ManualSoundAdvance(0);  // driven from here on
    ManualSoundRecord(true);
  }
  // Buffers are released before the object that made them, and only then is the device handed back
  // to the clock and the backend to the environment.
  void TearDown() override {
    ManualSoundRecord(false);
    for (IDirectSoundBuffer* b : Buffers) b->Release();
    DS->Release();
    ManualSoundFollowClock();
    SelectSoundBackend(TSoundBackend::FromEnvironment);
  }
  // The fixture keeps each buffer made here and releases it in TearDown, so a test must not
  // release it itself. By default it has volume control; pass other flags to go without.
  IDirectSoundBuffer* Make(WAVEFORMATEX f, DWORD bytes, DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(DS->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    if (b) Buffers.push_back(b);
    return b;
  }
  // Copies samples in at a byte offset. A range past the buffer's end comes back as two pieces,
  // and the second continues n1 bytes into the source. A failed assertion leaves only this helper,
  // not the calling test.
  static void Write(IDirectSoundBuffer* b, DWORD offset, const std::vector<int16_t>& samples) {
    void *p1, *p2;
    DWORD n1, n2;
    const DWORD bytes = DWORD(samples.size() * 2);
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    memcpy(p1, samples.data(), n1);
    if (p2) memcpy(p2, reinterpret_cast<const uint8_t*>(samples.data()) + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  IDirectSound8* DS = nullptr;
  std::vector<IDirectSoundBuffer*> Buffers;
};

}  // namespace

TEST(DirectSoundFormat, TheChecksOfABufferFormat) {
  struct Case {
    WAVEFORMATEX F;
    HRESULT Expected;
  };
  // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the other fields.
  WAVEFORMATEX badAlign = Pcm(2, 44100, 16);
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX badRate = Pcm(2, 44100, 16);
  badRate.nAvgBytesPerSec = 1000;
  WAVEFORMATEX adpcm = Pcm(2, 44100, 16);
  adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
  const Case cases[] = {
      {Pcm(2, 44100, 16), DS_OK},       {Pcm(1, 22050, 8), DS_OK},
      {Pcm(1, 100, 8), DS_OK},          {Pcm(2, 200000, 16), DS_OK},
      {Pcm(1, 99, 8), DSERR_BADFORMAT}, {Pcm(2, 200001, 16), DSERR_BADFORMAT},
      {Pcm(3, 44100, 16), DSERR_BADFORMAT}, {Pcm(0, 44100, 16), DSERR_BADFORMAT},
      {Pcm(2, 44100, 24), DSERR_BADFORMAT}, {Pcm(2, 44100, 32), DSERR_BADFORMAT},
      {badAlign, DSERR_BADFORMAT},      {badRate, DSERR_BADFORMAT},
      {adpcm, DSERR_BADFORMAT},
  };
  // Rates from 100 to 200000 pass with both ends included; 99 and 200001 fail.
  for (const Case& c : cases)
    EXPECT_EQ(CheckBufferFormat(&c.F), c.Expected) << c.F.nChannels << " " << c.F.nSamplesPerSec << " " << c.F.wBitsPerSample;
  EXPECT_EQ(CheckBufferFormat(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(ManualSound, BadFormatsAndSizesMakeNoBuffer) {
  // Block size and byte rate agree with 24 bits, so the sample width alone is at fault.
  WAVEFORMATEX f = Pcm(2, 44100, 24);
  f.nBlockAlign = 6;
  f.nAvgBytesPerSec = 44100 * 6;
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwBufferBytes = 44100 * 6;
  d.lpwfxFormat = &f;
  // Starting from a non-null pointer shows that a failed creation clears it.
  IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
  EXPECT_EQ(DS->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  EXPECT_EQ(b, nullptr);
  f = Pcm(2, 44100, 16);
  // With 4-byte frames, 0 holds nothing, 2 and 4002 end inside a frame, and the last is one byte
  // above the maximum.
  for (DWORD bytes : {DWORD(0), DWORD(2), DWORD(4 * 1000 + 2), DSBSIZE_MAX + 1}) {
    d.dwBufferBytes = bytes;
    EXPECT_EQ(DS->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM) << bytes;
    EXPECT_EQ(b, nullptr);
  }
  d.dwBufferBytes = 4000;
  // Format and byte count are valid by now, so only the structure size can cause the refusal.
  d.dwSize = 36 - 1;
  EXPECT_EQ(DS->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(ManualSound, LocksWrapInTwoPieces) {
  IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), 4000);
  void *p1, *p2;
  DWORD n1, n2;
  // 3000 + 1500 passes the end at 4000: 1000 bytes fit before it and 500 go to the buffer's start.
  ASSERT_EQ(b->Lock(3000, 1500, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 500u);
  // The second piece begins at the buffer's first byte, 3000 below the first piece.
  EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 3000);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_EQ(b->Lock(0, 4000, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4000u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  // The flag overrides the byte count, so asking for 0 still locks all 4000 bytes.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n1, 4000u);
  // An offset must lie below the buffer size and a length may not exceed it.
  EXPECT_EQ(b->Lock(4000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 4004, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(ManualSound, CursorsFollowTheDevice) {
  IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), 8000);
  DWORD play = 1, write = 1;
  ManualSoundAdvance(100);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 0u);  // stopped: nothing consumed
  EXPECT_EQ(write, 0u);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  b->GetCurrentPosition(&play, &write);
  // While playing, the write cursor leads by one device period; at 4 bytes a frame that is the
  // 1764 bytes expected below.
  EXPECT_EQ(write, play + kManualSoundPeriodFrames * 4);
  ManualSoundAdvance(1500);
  b->GetCurrentPosition(&play, &write);
  // 1500 frames of 4 bytes.
  EXPECT_EQ(play, 6000u);
  ManualSoundAdvance(600);  // wraps
  b->GetCurrentPosition(&play, &write);
  // 6000 + 600 * 4 = 8400, less one lap of 8000.
  EXPECT_EQ(play, 400u);
  EXPECT_EQ(write, 400u + 1764u);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  b->Stop();
  ManualSoundAdvance(100);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 400u);
  // The position must lie inside the buffer, so its own size is already too far.
  EXPECT_EQ(b->SetCurrentPosition(8000), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetCurrentPosition(1002), DS_OK);
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 1000u);  // whole frames

  // 22050 Hz 8-bit mono consumes one byte per two device frames
  IDirectSoundBuffer* m = Make(Pcm(1, 22050, 8), 1000);
  m->Play(0, 0, DSBPLAY_LOOPING);
  ManualSoundAdvance(300);
  m->GetCurrentPosition(&play, &write);
  // 300 device frames take 150 bytes, and the period of 441 frames takes 220.5, rounded up to 221.
  EXPECT_EQ(play, 150u);
  EXPECT_EQ(write, 150u + 221u);
}

TEST_F(ManualSound, PlayedPcmEqualsWhatWasWrittenOverSeveralLaps) {
  // 1000 frames a lap; the writer fills up to the play cursor after each device step
  IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), 4000);
  std::vector<int16_t> source(2 * 5000);
  // 7919 is odd, so the 16-bit values repeat only after 65536 samples. All 10000 here differ, and
  // a lost, doubled or shifted frame cannot go unnoticed.
  for (size_t i = 0; i < source.size(); ++i) source[i] = int16_t(i * 7919 % 65536 - 32768);
  Write(b, 0, std::vector<int16_t>(source.begin(), source.begin() + 2 * 900));
  size_t written = 900;
  // Drops what was recorded so far, so that the recording begins with the first played frame.
  ManualSoundTakePlayed();
  b->Play(0, 0, DSBPLAY_LOOPING);
  while (written < 5000) {
    ManualSoundAdvance(100);
    DWORD play, write;
    b->GetCurrentPosition(&play, &write);
    // free part: from our end forward to the play cursor
    const DWORD at = DWORD(written * 4 % 4000);
    // In the first round 900 frames are written, so at is 3600 and play is 400: (400 + 4000 -
    // 3600) % 4000 = 800 bytes, or 200 frames. Equal cursors give 0, which here means full, and
    // the loop then just lets the device advance.
    const DWORD free = (play + 4000 - at) % 4000;
    size_t n = std::min<size_t>(free / 4, 5000 - written);
    if (n == 0) continue;
    Write(b, at, std::vector<int16_t>(source.begin() + 2 * written, source.begin() + 2 * (written + n)));
    written += n;
  }
  // The loop ends with 4000 frames played and the last 1000 still in the buffer; this step plays
  // them out.
  ManualSoundAdvance(1000);
  std::vector<int16_t> played = ManualSoundTakePlayed();
  ASSERT_GE(played.size(), source.size());
  played.resize(source.size());
  EXPECT_EQ(played, source);
}

TEST_F(ManualSound, VolumeScalesSumsAreClamped) {
  WAVEFORMATEX f = Pcm(1, 44100, 16);
  IDirectSoundBuffer* a = Make(f, 2000);
  IDirectSoundBuffer* b = Make(f, 2000);
  Write(a, 0, std::vector<int16_t>(1000, 400));
  Write(b, 0, std::vector<int16_t>(1000, 30000));
  LONG v = 1;
  ASSERT_EQ(a->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(a->SetVolume(-600), DS_OK);
  // Volumes run from -10000 to 0, and a refused value leaves the earlier -600 in place.
  EXPECT_EQ(a->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(a->SetVolume(1), DSERR_INVALIDPARAM);
  a->GetVolume(&v);
  EXPECT_EQ(v, -600);
  a->Play(0, 0, DSBPLAY_LOOPING);
  ManualSoundTakePlayed();
  ManualSoundAdvance(10);
  std::vector<int16_t> played = ManualSoundTakePlayed();
  // 10 frames of two channels.
  ASSERT_EQ(played.size(), 20u);
  // Volume counts in hundredths of a decibel: -6 dB is a factor of about 0.501, turning 400 into
  // 200.
  EXPECT_NEAR(played[0], 200, 1);  // -600: half the amplitude
  EXPECT_EQ(played[0], played[1]);  // mono on both channels

  a->SetVolume(0);
  b->Play(0, 0, DSBPLAY_LOOPING);
  ManualSoundAdvance(1);
  played = ManualSoundTakePlayed();
  EXPECT_EQ(played[0], 30400);  // summed
  b->SetCurrentPosition(0);
  Write(a, 0, std::vector<int16_t>(1000, 10000));
  ManualSoundAdvance(1);
  played = ManualSoundTakePlayed();
  // 10000 + 30000 = 40000 is beyond 16 bits and must stop at the limit, not wrap to a negative
  // sample.
  EXPECT_EQ(played[0], 32767);  // clamped
  Write(a, 0, std::vector<int16_t>(1000, -20000));
  Write(b, 0, std::vector<int16_t>(1000, -20000));
  ManualSoundAdvance(1);
  EXPECT_EQ(ManualSoundTakePlayed()[0], -32768);
  // no volume control asked for: none given
  IDirectSoundBuffer* c = Make(f, 2000, DSBCAPS_GETCURRENTPOSITION2);
  EXPECT_EQ(c->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(ManualSound, LostBuffersFailUntilRestored) {
  IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), 4000);
  // From here Play and Lock must both report the loss until Restore succeeds.
  ManualSoundLoseBuffers();
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DS_OK);
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST(ManualSoundDevice, NoDeviceNoObject) {
  SelectSoundBackend(TSoundBackend::Manual);
  ManualSoundSetAvailable(false);
  // A non-null start value proves that the failed call clears the pointer.
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  // Availability is shared state, so it is switched back on for this test's second half and for
  // later tests.
  ManualSoundSetAvailable(true);
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  // buffers need a cooperative level first
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 4000, 0, &f, {}};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  ds->Release();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
}

TEST(ManualSoundDevice, UndrivenItFollowsTheTimeSource) {
  TManualTimeSource clock(5000);
  ITimeSource* previous = SetTimeSource(&clock);
  SelectSoundBackend(TSoundBackend::Manual);
  // An earlier test may have driven the device by hand; this returns it to the time source.
  ManualSoundFollowClock();
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ds->SetCooperativeLevel(Wnd(), DSSCL_PRIORITY);
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 176400, 0, &f, {}};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  DWORD play;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  clock.Advance(100);
  b->GetCurrentPosition(&play, nullptr);
  // 100 ms at 44100 Hz is 4410 frames, or 17640 bytes.
  EXPECT_EQ(play, 17640u);
  clock.Advance(1000);
  b->GetCurrentPosition(&play, nullptr);
  // 1100 ms make 194040 bytes, and the one-second buffer of 176400 has wrapped once, so the cursor
  // is at 17640 again.
  EXPECT_EQ(play, 17640u * 11 % 176400);
  b->Release();
  ds->Release();
  SelectSoundBackend(TSoundBackend::FromEnvironment);
  // The clock is a local object, so the previous source must be back before the test returns.
  SetTimeSource(previous);
}

// The DirectSound 8 subset of the player: one sound device, streaming secondary buffers with
// play and write cursors, locking in two pieces across the wrap, looping play, volume in
// hundredths of a decibel. Every playing buffer is converted to the mixing format (16-bit
// stereo 44100 Hz), scaled by its volume, summed in 32 bits and clamped.
//
// The play cursor is what the device has consumed; the write cursor lies one mixer period
// ahead of it: bytes written at or after the write cursor are heard.
//
// Backends: "sdl" (an SDL audio device whose callback pulls the mixer; the default) and
// "manual" (LVX_PLATFORM=null), which tests drive (SoundManual.h).
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <cstdint>

// ---- wave formats -----------------------------------------------------------------------------
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes packed");

inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_ADPCM = 2;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x55;

// ---- results ----------------------------------------------------------------------------------
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_INVALIDPARAM = int32_t(0x80070057u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT DSERR_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT DSERR_GENERIC = int32_t(0x80004005u);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = int32_t(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032u);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = int32_t(0x88780046u);
inline constexpr HRESULT DSERR_BADFORMAT = int32_t(0x88780064u);
inline constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078u);
inline constexpr HRESULT DSERR_BUFFERLOST = int32_t(0x88780096u);

// ---- constants --------------------------------------------------------------------------------
inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

inline constexpr GUID GUID_NULL = {};
inline constexpr GUID DS3DALG_DEFAULT = {};

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

// ---- interfaces ------------------------------------------------------------------------------
class IDirectSoundBuffer {
public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2,
                       DWORD* bytes2, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;
protected:
  ~IDirectSoundBuffer() = default;
};

class IDirectSound8 {
public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                    void* outer) = 0;
  virtual HRESULT SetCooperativeLevel(HWND wnd, DWORD level) = 0;
protected:
  ~IDirectSound8() = default;
};
using IDirectSound = IDirectSound8;

// Opens the default device (device must be null or GUID_NULL). No device: DSERR_NODRIVER and
// no object.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer);
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, void* outer);

// The checks DirectSound makes of a secondary buffer's format: DS_OK, DSERR_BADFORMAT or
// DSERR_INVALIDPARAM.
HRESULT CheckBufferFormat(const WAVEFORMATEX* format);

// The device's backend: by LVX_PLATFORM (null: manual, else sdl) until a test chooses one.
enum class TSoundBackend { FromEnvironment, Sdl, Manual };
void SelectSoundBackend(TSoundBackend backend);

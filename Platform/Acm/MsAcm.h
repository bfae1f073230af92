// The audio compression manager subset of the converters: conversion streams from MS ADPCM
// (format tag 2, its coefficient extension behind the WAVEFORMATEX) to 16-bit PCM of the same
// rate and channel count. Every other pair of formats is ACMERR_NOTPOSSIBLE. No drivers, filters
// or callbacks; conversion is synchronous.
//   HACMSTREAM s;  acmStreamOpen(&s, nullptr, adpcm, pcm, nullptr, 0, 0, 0);
//   acmStreamSize(s, srcBytes, &dstBytes, ACM_STREAMSIZEF_SOURCE);
//   ACMSTREAMHEADER h{sizeof h, ...};  acmStreamPrepareHeader(s, &h, 0);
//   acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN);  // h.cbSrcLengthUsed, h.cbDstLengthUsed
//   acmStreamUnprepareHeader(s, &h, 0);  acmStreamClose(s, 0);
#pragma once

#include "Platform/Sound/DirectSound.h"
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

using MMRESULT = UINT;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_BASE = 512;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
inline constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
inline constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;


#pragma pack(push, 1)
struct ADPCMCOEFSET {
  int16_t iCoef1;
  int16_t iCoef2;
};
// The MS ADPCM format: a WAVEFORMATEX whose cbSize is 4 + 4 x wNumCoef, then the extension.
struct ADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
  ADPCMCOEFSET aCoef[7];  // as many as stored: at most 7 are read
};
#pragma pack(pop)
static_assert(sizeof(ADPCMWAVEFORMAT) == 18 + 32, "the ADPCM extension is 32 bytes");

struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;
struct WAVEFILTER;

inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;

inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;

inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

// cbStruct is sizeof(ACMSTREAMHEADER) (pointer-sized fields here).
struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};

// Source: MS ADPCM of 1 or 2 channels with a block align of at least 7 x channels and its
// extension (cbSize at least 4, the coefficients that fit in cbSize); destination: PCM, 16
// bits, the same rate and channels. ACM_STREAMOPENF_QUERY only checks. The driver, filter,
// callback and instance must be empty; ACM_STREAMOPENF_ASYNC is MMSYSERR_INVALFLAG.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, const WAVEFILTER* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
// ACM_STREAMSIZEF_SOURCE: the PCM bytes that input bytes give at most (a partial block counts
// as a whole one); ACM_STREAMSIZEF_DESTINATION: the ADPCM bytes of whole blocks whose PCM fits.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts whole blocks while their PCM fits the destination; without
// ACM_STREAMCONVERTF_BLOCKALIGN also a partial block at the end of the source (one that holds
// its headers). Reports the bytes used on both sides and sets ACMSTREAMHEADER_STATUSF_DONE.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);

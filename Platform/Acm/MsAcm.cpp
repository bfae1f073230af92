/*
 * Decodes Microsoft ADPCM to 16-bit PCM behind the ACM stream calls, for one or two channels and
 * without changing rate or channel count. Opening checks the two formats and keeps the block sizes
 * and coefficients that the later calls work from. A caller then sizes its buffers, prepares a
 * header, converts as often as needed, unprepares the header and closes the stream. Conversion
 * goes block by block and reports how much it consumed and produced, so the caller can carry on
 * with the rest.
 */
#include "Platform/Acm/MsAcm.h"

#include "Platform/Acm/MsAdpcm.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

struct HACMSTREAM__ {
  static constexpr uint32_t kLive = 0x4D534144;  // "MSAD"
  uint32_t Magic = kLive;
  int32_t Channels = 0;
  uint32_t BlockAlign = 0;
  uint32_t SamplesPerBlock = 0;
  uint32_t PcmBlockBytes = 0;  // PCM of one whole block
  TMsAdpcmCoefficients Coefficients{};
};

namespace {

// Guards each call that takes a stream: null or a wrong mark is answered as an invalid handle.
bool Live(HACMSTREAM s) { return s && s->Magic == HACMSTREAM__::kLive; }

// The stream that converts source to destination, or why there is none.
MMRESULT Describe(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, HACMSTREAM__& s) {
  if (!source || !destination) return MMSYSERR_INVALPARAM;
  if (source->wFormatTag != WAVE_FORMAT_ADPCM || destination->wFormatTag != WAVE_FORMAT_PCM)
    return ACMERR_NOTPOSSIBLE;
  const int32_t channels = source->nChannels;
  // Each channel's block header takes 7 bytes, so a smaller block could not even hold its headers.
  if (channels < 1 || channels > 2 || source->nBlockAlign < 7 * channels || source->nSamplesPerSec == 0)
    return ACMERR_NOTPOSSIBLE;
  if (destination->nChannels != source->nChannels || destination->nSamplesPerSec != source->nSamplesPerSec ||
      destination->wBitsPerSample != 16)
    return ACMERR_NOTPOSSIBLE;
  // The first 4 extra bytes hold the samples per block and the coefficient count, which is read
  // below.
  if (source->cbSize < 4) return ACMERR_NOTPOSSIBLE;
  ADPCMWAVEFORMAT f;
  memset(&f, 0, sizeof f);
  // At most 32 extra bytes are copied: the two 2-byte counts and seven coefficient pairs of 4
  // bytes. What a shorter format lacks stays zero.
  memcpy(&f, source, sizeof(WAVEFORMATEX) + std::min<size_t>(source->cbSize, 32));
  const int32_t stored = (std::min<int32_t>(source->cbSize, 32) - 4) / 4;
  // The count the format claims is limited to the pairs it really carries: with 12 extra bytes,
  // (12 - 4) / 4 = 2 pairs are used even if it says 7.
  s.Coefficients.Count = std::min<int32_t>({f.wNumCoef, stored, kMsAdpcmMostCoefficients});
  for (int32_t i = 0; i < s.Coefficients.Count; ++i) {
    s.Coefficients.Coef1[i] = f.aCoef[i].iCoef1;
    s.Coefficients.Coef2[i] = f.aCoef[i].iCoef2;
  }
  s.Channels = channels;
  s.BlockAlign = source->nBlockAlign;
  // Worked out from the block size; the samples per block stated in the format are not consulted.
  s.SamplesPerBlock = uint32_t(MsAdpcmSamplesPerBlock(source->nBlockAlign, channels));
  // Two bytes per sample: 500 samples per block in stereo make 500 x 2 x 2 = 2000 bytes.
  s.PcmBlockBytes = s.SamplesPerBlock * uint32_t(channels) * 2;
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, const WAVEFILTER* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags) {
  // A query only asks whether the conversion is possible: it makes no stream, and the stream
  // pointer may be null.
  const bool query = flags & ACM_STREAMOPENF_QUERY;
  // Cleared first, so that a failed open does not leave an old handle with the caller.
  if (stream) *stream = nullptr;
  if (!query && !stream) return MMSYSERR_INVALPARAM;
  if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) return MMSYSERR_INVALFLAG;
  if (driver || filter || callback || instance) return ACMERR_NOTPOSSIBLE;
  HACMSTREAM__ s;
  const MMRESULT r = Describe(source, destination, s);
  if (r != MMSYSERR_NOERROR || query) return r;
  *stream = new (std::nothrow) HACMSTREAM__(s);
  return *stream ? MMSYSERR_NOERROR : MMSYSERR_NOMEM;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
  if (!Live(stream)) return MMSYSERR_INVALHANDLE;
  if (flags) return MMSYSERR_INVALFLAG;
  stream->Magic = 0;
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  if (!Live(stream)) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  uint64_t n;
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    // A started block counts as a whole one, so 1500 bytes in blocks of 1024 need room for two.
    // The 64-bit sum cannot wrap for a large input.
    n = (uint64_t(input) + stream->BlockAlign - 1) / stream->BlockAlign * stream->PcmBlockBytes;
  } else if (flags == ACM_STREAMSIZEF_DESTINATION) {
    // Rounds down, since only whole blocks are sure to fit: 5000 bytes at 2000 per block give the
    // source size of two blocks.
    n = uint64_t(input) / stream->PcmBlockBytes * stream->BlockAlign;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  if (n > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *output = DWORD(n);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (!Live(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  // A null buffer is accepted only with a length of 0.
  if ((header->cbSrcLength && !header->pbSrc) || (header->cbDstLength && !header->pbDst)) return MMSYSERR_INVALPARAM;
  // Preparing merely marks the header; conversion refuses one without the mark.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (!Live(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (!Live(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
    return MMSYSERR_INVALFLAG;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The mark of an earlier conversion goes before the work starts and returns only at the end.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  const uint8_t* src = header->pbSrc;
  uint8_t* dst = header->pbDst;
  uint32_t srcLeft = header->cbSrcLength, dstLeft = header->cbDstLength;
  uint32_t used = 0, made = 0;
  const uint32_t frameBytes = uint32_t(stream->Channels) * 2;
  // Ends when the source runs out or the next block does not fit. Of the flags, only the
  // block-align one changes the loop; start and end are accepted without effect.
  for (;;) {
    uint32_t bytes = stream->BlockAlign;
    if (srcLeft < bytes) {
      // a partial block only at the end of the source, and only when it holds its headers
      if ((flags & ACM_STREAMCONVERTF_BLOCKALIGN) || srcLeft < 7u * uint32_t(stream->Channels)) break;
      bytes = srcLeft;
    }
    // Computed from the bytes at hand, so a short last block yields fewer samples than a full one.
    const uint32_t pcm = uint32_t(MsAdpcmSamplesPerBlock(int32_t(bytes), stream->Channels)) * frameBytes;
    // A block is decoded whole or not at all; one that does not fit stays unconsumed for a later
    // call.
    if (pcm > dstLeft) break;
    // The decoder writes int16_t values, which need an aligned address.
    if (reinterpret_cast<uintptr_t>(dst) % alignof(int16_t) == 0) {
      DecodeMsAdpcmBlock(src + used, int32_t(bytes), stream->Channels, stream->Coefficients,
                         reinterpret_cast<int16_t*>(dst));
    } else {  // a destination at an odd address gets the block through a copy
      std::vector<int16_t> block(pcm / 2);
      DecodeMsAdpcmBlock(src + used, int32_t(bytes), stream->Channels, stream->Coefficients, block.data());
      memcpy(dst, block.data(), pcm);
    }
    dst += pcm;
    used += bytes;
    made += pcm;
    srcLeft -= bytes;
    dstLeft -= pcm;
  }
  // The call succeeds even if nothing was converted, so the caller has to look at these two counts
  // to see progress.
  header->cbSrcLengthUsed = used;
  header->cbDstLengthUsed = made;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

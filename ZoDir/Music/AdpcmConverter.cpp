#include "ZoDir/Music/AdpcmConverter.h"

#include "Platform/Acm/MsAcm.h"

TAdpcmConverter::TAdpcmConverter() : Decoded(new TLocalBuffer) { BlockSize = 2048; }

void TAdpcmConverter::Dispose() {
  TWavConverter::Dispose();
  FreeAndClear(Decoded);
}

bool TAdpcmConverter::Open(const TMediaInfo& info) {
  const bool result = TWavConverter::Open(info);
  const WAVEFORMATEX& f = info.WaveFormat;
  const WORD align = WORD(f.nChannels * 2);
  Decoded->Format = {WAVE_FORMAT_PCM, f.nChannels, f.nSamplesPerSec, f.nSamplesPerSec * align, align, 16, 0};
  Decoded->Grow(BlockSize);
  // what the output holds is the decoded PCM (until a target format is set)
  Output->Format = Decoded->Format;
  // the input must hold a whole block, however large the block align
  if (Input->Capacity < f.nBlockAlign) Input->Grow(f.nBlockAlign - Input->Capacity);
  return result;
}

bool TAdpcmConverter::Convert(TLocalBuffer* input) {
  if (!Decode(input)) return false;
  return TWavConverter::Convert(Decoded);
}

bool TAdpcmConverter::Decode(TLocalBuffer* input) {
  HACMSTREAM acm = nullptr;
  if (acmStreamOpen(&acm, nullptr, &MediaInfo.WaveFormat, &Decoded->Format, nullptr, 0, 0, 0) != MMSYSERR_NOERROR)
    return false;
  DWORD size = 0;
  if (acmStreamSize(acm, input->Count, &size, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR || size == 0) {
    acmStreamClose(acm, 0);
    return false;
  }
  // Only whole blocks convert, except where the data ends: its short last block too.
  const int64_t pos = StreamWrapper->Tell(Stream);
  const int64_t streamSize = StreamWrapper->Size(Stream);
  const bool atEnd = pos >= int64_t(MediaInfo.DataOffset) + MediaInfo.DataSize || (streamSize >= 0 && pos >= streamSize);
  Decoded->Reserve(size);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = input->Start();
  h.cbSrcLength = input->Count;
  h.pbDst = Decoded->Tail();
  h.cbDstLength = Decoded->FreeSpace();
  MMRESULT r = acmStreamPrepareHeader(acm, &h, 0);
  if (r == MMSYSERR_NOERROR) {
    r = acmStreamConvert(acm, &h, atEnd ? 0 : ACM_STREAMCONVERTF_BLOCKALIGN);
    acmStreamUnprepareHeader(acm, &h, 0);
  }
  acmStreamClose(acm, 0);
  if (r != MMSYSERR_NOERROR) {
    input->Consume(input->Count);
    return false;
  }
  Decoded->Count += h.cbDstLengthUsed;
  // at the end, a piece too short for its block headers is dropped
  input->Consume(atEnd ? input->Count : h.cbSrcLengthUsed);
  return true;
}

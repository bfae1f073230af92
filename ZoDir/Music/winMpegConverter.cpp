/*
 * Turns MPEG frames into 16-bit PCM in an intermediate buffer, from which the base converter
 * produces the output. Opening, seeking and disposal keep the stream's decoder state in step with
 * the shared decoder object, of which each converter holds one use.
 */
#include "ZoDir/Music/winMpegConverter.h"

#include <algorithm>

namespace {

constexpr uint32_t kDecodeSpace = 8192;

// DecodeMP3 answers -1 below 4608 bytes of space, so this runs before every call to it.
void EnsureDecodeSpace(TLocalBuffer* b) {
  if (b->FreeSpace() < kDecodeSpace) b->Grow(kDecodeSpace);
}

}  // namespace

TMpegConverter::TMpegConverter()
    : Decoded(new TLocalBuffer), MpegInfo(new TMpegInfo), FMpg123(TMpg123::Acquire()) {
  BlockSize = 4096;
}

void TMpegConverter::Dispose() {
  TWavConverter::Dispose();
  if (FMpg123) {
    if (FOpened) FMpg123->ExitMP3(DecoderState);
    FMpg123 = nullptr;
    TMpg123::Release();
  }
  FreeAndClear(Decoded);
  FreeAndClear(MpegInfo);
}

void TMpegConverter::InitDecoder() {
  FMpg123->InitMP3(DecoderState, int32_t(MediaInfo.WaveFormat.nSamplesPerSec), MediaInfo.WaveFormat.nChannels);
}

bool TMpegConverter::Open(const TMediaInfo& info) {
  // six frames a read for a constant bit rate
  if (!info.IsVbr && info.FrameSize > 0) BlockSize = std::min<uint32_t>(6 * info.FrameSize, 4096);
  FOpened = true;
  const bool result = TWavConverter::Open(info);
  const WAVEFORMATEX& f = info.WaveFormat;
  const WORD align = WORD(f.nChannels * 2);
  Decoded->Format = {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nSamplesPerSec * align, align, 16, f.cbSize};
  Decoded->Grow(BlockSize);
  InitDecoder();
  return result;
}

bool TMpegConverter::ReadInput() {
  const uint32_t before = Input->Count;
  const bool result = TWavConverter::ReadInput();
  // Only the bytes appended by this read are checked.
  if (result) TMpegInfo::Resync(Stream, Input->Start() + before, ResyncOffset, int32_t(Input->Count - before));
  return result;
}

// Hands over the input once, then drains the decoder with empty input until it wants more or
// fails. The result is true while Decoded holds bytes, even if this call added none.
bool TMpegConverter::Decode() {
  uint32_t written = 0;
  EnsureDecodeSpace(Decoded);
  int32_t r = FMpg123->DecodeMP3(DecoderState, Input->Start(), Input->Count, Decoded->Tail(), Decoded->FreeSpace(), written);
  if (r == 0) Decoded->Count += written;
  Input->Consume(Input->Count);  // the decoder keeps what it has not decoded yet
  while (r == 0) {
    EnsureDecodeSpace(Decoded);
    r = FMpg123->DecodeMP3(DecoderState, nullptr, 0, Decoded->Tail(), Decoded->FreeSpace(), written);
    if (r == 0) Decoded->Count += written;
  }
  return Decoded->Count > 0;
}

bool TMpegConverter::Convert(TLocalBuffer*) {
  if (!Decode()) return false;
  return TWavConverter::Convert(Decoded);
}

void TMpegConverter::Seek(uint32_t ms) {
  if (Input->Format.nAvgBytesPerSec == 0) return;
  FMpg123->ExitMP3(DecoderState);
  // Seeking to 5000 ms aims at 4900; a target of 40 ms aims at 0 with a lead of 40.
  const uint32_t lead = std::min<uint32_t>(ms, 100);
  FreeAndClear(MpegInfo);
  MpegInfo = new TMpegInfo;
  const int32_t d = MpegInfo->SeekToTime(Stream, int32_t(std::min<uint32_t>(ms - lead, INT32_MAX)), MediaInfo);
  Input->Consume(Input->Count);
  Decoded->Consume(Decoded->Count);
  Output->Consume(Output->Count);
  ResyncOffset = 0;
  InitDecoder();
  // The warm-up is dropped in whole frames of what the output holds.
  const WAVEFORMATEX& o = Output->Format;
  // Multiplying by the block size last keeps whole frames: 100 ms at 44100 Hz and 4 bytes a frame
  // is 17640 bytes.
  const uint32_t drop = uint32_t(uint64_t(lead) * o.nSamplesPerSec / 1000) * o.nBlockAlign;
  const uint32_t tenth = o.nAvgBytesPerSec / 10;
  // The limit of 11 rounds ends the loop when the stream runs out before the warm-up is complete.
  for (int i = 0; i < 11 && Output->Count < drop; ++i) Fill(Output->Count + tenth);
  Position = double(ms) - d;
  Output->Consume(drop);
}

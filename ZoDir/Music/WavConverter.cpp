/*
 * Pulls blocks of source audio into Input, turns them into PCM in Output and tops Output up to the
 * size a consumer wants. Fill drives this: while Output is short it calls ReadInput and then
 * Convert, which either resamples towards TargetFormat or hands the bytes on as they are. Seek
 * empties both buffers, so nothing from before the jump is delivered after it. SetTargetFormat
 * belongs after Open, because Open sets the output format back to that of the source.
 */
#include "ZoDir/Music/WavConverter.h"

#include <cmath>
#include <cstring>

TWavConverter::TWavConverter() : Input(new TLocalBuffer), Output(new TLocalBuffer) {}

void TWavConverter::Dispose() {
  FreeAndClear(Resampler);
  FreeAndClear(Input);
  FreeAndClear(Output);
  TCommonObject::Dispose();
}

bool TWavConverter::Open(const TMediaInfo& info) {
  Input->Format = info.WaveFormat;
  Output->Format = info.WaveFormat;
  Input->Grow(BlockSize);
  Output->Grow(BlockSize);
  MediaInfo = info;
  Seek(0);
  return true;
}

void TWavConverter::Seek(uint32_t ms) {
  Input->Consume(Input->Count);
  Output->Consume(Output->Count);
  const WAVEFORMATEX& f = Input->Format;
  if (f.nAvgBytesPerSec != 0 && f.nBlockAlign != 0) {
    const int64_t bytes = int64_t(std::nearbyint(double(ms) / 1000 * f.nAvgBytesPerSec));
    // Rounds down to the start of a block: at 11025 bytes a second and blocks of 512, 1000 ms
    // gives 11025 bytes, which is 21 whole blocks and an offset of 10752 behind DataOffset.
    SeekStream(int64_t(MediaInfo.DataOffset) + int64_t(f.nBlockAlign) * (bytes / f.nBlockAlign), 0);
    Position = ms;
  }
}

bool TWavConverter::ReadInput() {
  return Input->ReadFromStream(Stream, int64_t(MediaInfo.DataOffset) + MediaInfo.DataSize);
}

bool TWavConverter::Convert(TLocalBuffer* input) {
  const uint32_t outRate = Output->Format.nAvgBytesPerSec;
  if (Resampler && memcmp(&input->Format, &TargetFormat, sizeof TargetFormat) != 0) {
    if (!TPcmResampler::Supports(input->Format, TargetFormat)) {
      input->Consume(input->Count);  // nothing of it can be converted
      return true;
    }
    const uint32_t n = Resampler->Prepare(input->Format, TargetFormat, input->Count);
    if (n > 0) {
      Output->Reserve(n);
      Resampler->Process(input->Start(), Output->Tail());
      Output->Count += n;
      // whole frames were converted; a partial frame waits for the rest of its bytes
      const uint32_t frame = uint32_t(input->Format.nChannels) * (input->Format.wBitsPerSample / 8);
      input->Consume(input->Count - input->Count % frame);
      // n counts output bytes, so the output byte rate turns it into time: 17640 bytes at 176400 a
      // second add 100 ms.
      if (outRate) Position += double(n) * 1000 / outRate;
    }
    return true;
  }
  Output->Reserve(input->Count);
  const uint32_t moved = input->Count;
  Output->Append(input);
  if (outRate) Position += double(moved) * 1000 / outRate;
  return true;
}

void TWavConverter::PadTo(uint32_t n, uint8_t silence) {
  if (Output->Capacity < n) Output->Grow(n - Output->Capacity);
  if (Output->Count < n) {
    memset(Output->Tail(), silence, n - Output->Count);
    Output->Count = n;
  }
}

bool TWavConverter::Fill(uint32_t n) {
  bool result = Output->Count >= n;
  while (Output->Count < n) {
    if (ReadInput()) {
      result = true;
      if (Convert(Input)) continue;
      result = false;
      PadTo(n, 0);
      break;
    }
    // A short tail still counts as sound: 1000 bytes held when 4096 are asked for gives true and
    // 3096 bytes of silence.
    result = Output->Count != 0;
    // Unsigned 8-bit PCM rests at 128, signed 16-bit PCM at 0.
    PadTo(n, Output->Format.wBitsPerSample == 8 ? 128 : 0);
    break;
  }
  return result;
}

void TWavConverter::SetTargetFormat(const WAVEFORMATEX& format) {
  if (!Resampler) Resampler = new TPcmResampler;
  TargetFormat = format;
  Output->Format = format;
}

void TWavConverter::SeekStream(int64_t offset, int32_t whence) { StreamWrapper->Seek(Stream, whence, offset); }

/*
 * Turns the PCM of a loaded decoder library into converter output. Open rewinds the stream and
 * creates the decoder; each Convert then runs Decode, whose PCM arrives through the write
 * callback, and passes Decoded to the base Convert. Without a decoder handle, Convert and Seek do
 * nothing.
 */
#include "ZoDir/Music/DllConverter.h"

#include <cstring>

extern "C" void DllConverterWriteCallback(void* user, const void* data, uint32_t length) {
  auto* b = static_cast<TLocalBuffer*>(user);
  if (!b || !data || length == 0) return;
  // Grow adds to the capacity: 4096 bytes holding 4000 become 4296 for 200 more.
  if (length > b->FreeSpace()) b->Grow(length);
  std::memcpy(b->Tail(), data, length);
  b->Count += length;
}

TDllConverter::TDllConverter() : Decoded(new TLocalBuffer) { BlockSize = 4096; }

void TDllConverter::Dispose() {
  TWavConverter::Dispose();
  // The decoder goes before Decoded, which it was given to write into.
  if (DecoderHandle && Library) Library->DestroyDecoder(DecoderHandle);
  DecoderHandle = nullptr;
  FreeAndClear(Decoded);
}

bool TDllConverter::Open(const TMediaInfo& info) {
  const bool result = TWavConverter::Open(info);
  const WAVEFORMATEX& f = info.WaveFormat;
  const WORD align = WORD(f.nChannels * 2);
  Decoded->Format = {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nSamplesPerSec * align, align, 16, f.cbSize};
  Decoded->Grow(BlockSize);
  SeekStream(0, 0);  // the library reads from the current position
  if (Library && Library->CreateDecoder)
    DecoderHandle = Library->CreateDecoder(Stream, &StreamCallbacks(), 0, Decoded, DllConverterWriteCallback);
  return result && DecoderHandle != nullptr;
}

bool TDllConverter::ReadInput() { return true; }

bool TDllConverter::Convert(TLocalBuffer*) {
  if (!DecoderHandle) return false;
  Library->Decode(DecoderHandle);
  // PCM left from earlier calls still goes out when Decode delivers nothing.
  if (Decoded->Count == 0) return false;
  return TWavConverter::Convert(Decoded);
}

void TDllConverter::Seek(uint32_t ms) {
  if (!DecoderHandle) return;
  Input->Consume(Input->Count);
  Decoded->Consume(Decoded->Count);
  Output->Consume(Output->Count);
  // The library writes back the time it reached, which becomes Position.
  int32_t at = int32_t(ms);
  Library->SetPosition(DecoderHandle, &at);
  Position = at;
}

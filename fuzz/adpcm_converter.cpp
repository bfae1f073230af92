// An MS ADPCM format and its data through the converter: the first 50 bytes are the
// WAVEFORMATEX and its 32-byte extension (the tag is forced to MS ADPCM), the rest is the data.
// The converter is filled, positioned and filled again, plain and converted to the mixing
// format; every Fill must deliver the bytes asked for.
#include "ZoDir/Music/AdpcmConverter.h"
#include "ZoDir/Music/winWavConverters.h"

#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <cstring>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  constexpr size_t kFormat = sizeof(WAVEFORMATEX) + 32;
  if (size < kFormat) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  TMediaInfo info{};
  memcpy(&info.WaveFormat, data, kFormat);
  info.WaveFormat.wFormatTag = WAVE_FORMAT_ADPCM;
  info.FormatCode = kFormatAdpcm;
  info.DataOffset = uint32_t(kFormat);
  info.DataSize = uint32_t(size - kFormat);
  // Resampling from a rate far outside what sound uses makes outputs too large for a run.
  const DWORD rate = info.WaveFormat.nSamplesPerSec;
  const bool convertible = rate >= 4000 && rate <= 192000;
  for (bool convert : {false, true}) {
    if (convert && !convertible) break;
    TOwned<TWavConverter> c(CreateWavConverter(m.get(), u"fuzz.wav", info));
    c->Stream = m.get();
    c->Open(info);
    if (convert) c->SetTargetFormat(MixingFormat);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 6; ++i) {
        const uint32_t n = 1000 + 3000 * uint32_t(i);
        c->Fill(n);
        if (c->Output->Count < n) abort();
        c->Output->Consume(n);
      }
      c->Seek(uint32_t(data[size - 1]) * 7);
    }
  }
  return 0;
}

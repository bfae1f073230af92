// Any bytes as an ".mp3" file through the MPEG converter when the media information is
// recognised: the frame check of every read, the decoder's feed, seeking with its warm-up,
// plain and converted to the mixing format; every Fill must deliver the bytes asked for.
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/winWavConverters.h"

#include "fuzz/FuzzInput.h"

#include <cstdlib>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size) || size == 0) return 0;
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  TMediaInfo info;
  if (!ExtractMediaInfo(m.get(), u".mp3", info) || info.FormatCode != kFormatMpeg) return 0;
  for (bool convert : {false, true}) {
    TOwned<TWavConverter> c(CreateWavConverter(m.get(), u"fuzz.mp3", info));
    c->Stream = m.get();
    c->Open(info);
    if (convert) c->SetTargetFormat(MixingFormat);
    for (uint32_t ms : {0u, uint32_t(data[size - 1]) * 20, uint32_t(info.Duration > 0 ? info.Duration : 0) + 500}) {
      c->Seek(ms);
      for (int i = 0; i < 4; ++i) {
        const uint32_t n = 2000 + 5000 * uint32_t(i);
        c->Fill(n);
        if (c->Output->Count < n) abort();
        c->Output->Consume(n);
      }
    }
  }
  return 0;
}

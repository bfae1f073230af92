// Any bytes as a ".wav" file: the media information, then, for PCM, the converter positioned
// and filled (plain and converted to the mixing format); MPEG inside WAVE is positioned.
// Recognised data must lie inside the bytes; a refused file leaves the record cleared.
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MpegInfo3.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(data, int32_t(size));
  TMediaInfo info;
  if (!ExtractMediaInfo(m.get(), u".wav", info)) {
    if (info.FormatCode != 0) abort();
    return 0;
  }
  if (info.FormatCode == kFormatPcm || info.FormatCode == kFormatAdpcm) {
    if (uint64_t(info.DataOffset) + info.DataSize > size) abort();
  }
  if (info.FormatCode == kFormatPcm) {
    for (bool convert : {false, true}) {
      auto c = MakeOwned<TWavConverter>();
      c->Stream = m.get();
      c->Open(info);
      if (convert) c->SetTargetFormat(MixingFormat);
      c->Seek(uint32_t(size > 12 ? data[size - 1] * 20 : 0));
      for (int i = 0; i < 4; ++i) {
        const uint32_t n = 1000 + 1500 * uint32_t(i);
        c->Fill(n);
        if (c->Output->Count < n) abort();
        c->Output->Consume(n);
      }
    }
  } else if (info.FormatCode == kFormatMpeg) {
    auto mpeg = MakeOwned<TMpegInfo>();
    mpeg->SeekToTime(m.get(), info.Duration / 2, info);
  }
  return 0;
}

// Any bytes as an ".mp3" file: tags, the first frame and its Xing or VBRI header; when
// recognised, positioning at several times and the frame chain check of a block read from
// the first frame on.
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MpegInfo3.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdlib>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(data, int32_t(size));
  TMediaInfo info;
  if (!ExtractMediaInfo(m.get(), u".mp3", info)) {
    if (info.FormatCode != 0) abort();
    return 0;
  }
  if (info.DataOffset >= size || info.Duration < 0) abort();
  auto mpeg = MakeOwned<TMpegInfo>();
  const int32_t past = info.Duration > INT32_MAX - 1000 ? INT32_MAX : info.Duration + 1000;
  for (int32_t ms : {0, 1, info.Duration / 3, info.Duration, past}) {
    mpeg->SeekToTime(m.get(), ms, info);
    if (m->GetPosition() < 0 || m->GetPosition() > int64_t(size)) abort();
  }
  std::vector<uint8_t> block(8192);
  m->SetPosition(info.DataOffset);
  const int32_t got = m->ReadData(block.data(), int32_t(block.size()));
  int32_t offset = 0;
  TMpegInfo::Resync(m.get(), block.data(), offset, got);
  if (offset < 0) abort();
  return 0;
}

#include "ZoDir/Music/RiffInfo.h"

#include "ZoDir/Music/MpegInfo3.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ReadAt(TStream* s, int64_t pos, void* buffer, int64_t n) {
  if (StreamWrapper->Seek(s, 0, pos) != pos) return false;
  return StreamWrapper->Read(s, buffer, n) == n;
}

// What a voice can play: the PCM widths of the output, one or two channels, a rate the sound
// device takes (100 to 200000 Hz, which also bounds what converting one block can produce), and
// a format that can be measured (block align and a byte rate of at least 100).
bool Playable(const WAVEFORMATEX& f, bool pcm) {
  if (f.nChannels < 1 || f.nChannels > 2 || f.nBlockAlign == 0 || f.nAvgBytesPerSec < 100) return false;
  if (f.nSamplesPerSec < 100 || f.nSamplesPerSec > 200000) return false;
  return !pcm || f.wBitsPerSample == 8 || f.wBitsPerSample == 16;
}

}  // namespace

bool TRiffInfo::ReadInfo(TStream* stream, TMediaInfo& info) {
  uint8_t h[28];
  if (!ReadAt(stream, 8, h, sizeof h)) return false;
  if (memcmp(h, "WAVE", 4) != 0 || memcmp(h + 4, "fmt ", 4) != 0) return false;
  const uint32_t fmtSize = Dword(h + 8);
  const uint8_t* f = h + 12;
  WAVEFORMATEX wf{Word(f), Word(f + 2), Dword(f + 4), Dword(f + 8), Word(f + 12), Word(f + 14), 0};
  // a chunk shorter than its tag needs holds no such format
  if (fmtSize < 16) return false;

  if (wf.wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
    TMpegInfo mpeg;
    return mpeg.ReadInfo(stream, info, uint64_t(wf.nAvgBytesPerSec) * 8);
  }
  if (wf.wFormatTag == WAVE_FORMAT_PCM) {
    if (!Playable(wf, true)) return false;
    info.FormatCode = kFormatPcm;
  } else if (wf.wFormatTag == WAVE_FORMAT_ADPCM) {
    if (fmtSize < 50 || !Playable(wf, false)) return false;
    wf.cbSize = 32;
    if (!ReadAt(stream, 38, info.FormatExtension, 32)) return false;
    info.FormatCode = kFormatAdpcm;
  } else {
    return false;
  }
  info.WaveFormat = wf;

  // the chunk walk: sizes in 64 bits, odd chunks padded to even, ending at the stream's end
  const int64_t streamSize = StreamWrapper->Size(stream);
  int64_t pos = 20 + int64_t(fmtSize) + (fmtSize & 1);
  while (pos + 8 <= streamSize) {
    uint8_t c[8];
    if (!ReadAt(stream, pos, c, 8)) break;
    const uint32_t size = Dword(c + 4);
    if (memcmp(c, "data", 4) == 0) {
      const int64_t start = pos + 8;
      if (start > int64_t(UINT32_MAX)) break;
      const uint32_t dataSize = uint32_t(std::min<int64_t>(size, streamSize - start));
      info.DataOffset = uint32_t(start);
      info.DataSize = dataSize;
      info.Duration = int32_t(std::min<double>(INT32_MAX, std::nearbyint(double(dataSize) / wf.nAvgBytesPerSec * 1000)));
      return true;
    }
    pos += 8 + int64_t(size) + (size & 1);
  }
  return false;
}

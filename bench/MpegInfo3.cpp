// One hour of VBR MPEG audio in memory: the media information and a seek to its end through
// the MPEG reader, beside libmpg123 scanning the same bytes (mpg123_scan).
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MpegInfo3.h"
#include "ZoDir/Win32/oxUnits.h"

#include "bench/BenchRatio.h"
#include "tests/fixtures/Mp3Encode.h"

#include <cstdio>

namespace {

// Ten seconds encoded once and repeated to an hour, behind a Xing frame with the counts.
const std::vector<uint8_t>& Hour() {
  static const std::vector<uint8_t> bytes = [] {
    const TEncodedMp3 piece = EncodeMp3(10000, 44100, 2, 0);
    std::vector<uint8_t> frames;
    frames.reserve(piece.Bytes.size() * 360);
    for (int i = 0; i < 360; ++i) frames.insert(frames.end(), piece.Bytes.begin(), piece.Bytes.end());
    if (piece.Bytes.empty()) return frames;
    std::vector<uint8_t> all = VbrInfoFrame(piece.Bytes.data(), piece.Frames * 360, uint32_t(frames.size()));
    all.insert(all.end(), frames.begin(), frames.end());
    return all;
  }();
  return bytes;
}

TMemoryStream* Stream() {
  static TMemoryStream* s = [] {
    auto* m = new TMemoryStream;
    m->WriteData(Hour().data(), int32_t(Hour().size()));
    return m;
  }();
  return s;
}

void BM_MpegInfoSeekToEnd(benchmark::State& state) {
  if (Hour().empty()) {
    state.SkipWithError("no libmp3lame encoder");
    return;
  }
  for (auto _ : state) {
    TMediaInfo info{};
    auto m = MakeOwned<TMpegInfo>();
    m->ReadInfo(Stream(), info, 0);
    const int32_t rest = m->SeekToTime(Stream(), info.Duration, info);
    benchmark::DoNotOptimize(rest);
  }
}

void BM_Mpg123Scan(benchmark::State& state) {
  if (Hour().empty()) {
    state.SkipWithError("no libmp3lame encoder");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Mpg123Samples(Hour()));
}

BENCHMARK(BM_MpegInfoSeekToEnd)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mpg123Scan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_MpegInfoSeekToEnd/repeats:5", "BM_Mpg123Scan/repeats:5", "one hour VBR: ReadInfo + SeekToTime(end) vs mpg123_scan");
  });
}

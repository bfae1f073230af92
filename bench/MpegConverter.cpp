// 60 s of 44100 Hz stereo MPEG-1 Layer III at 128 kbit/s (made by libavcodec's libmp3lame
// encoder) decoded to PCM: the MPEG converter, filled in 16384-byte pieces from a memory
// stream, beside libmpg123 alone decoding the same bytes through its feed interface.
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/winWavConverters.h"

#include "bench/BenchRatio.h"
#include "tests/fixtures/Mp3Encode.h"

namespace {

// In 16-bit stereo this is 4096 sample frames, about 93 ms of sound at 44100 Hz.
constexpr uint32_t kPiece = 16384;

// Encoded once, on the first call, so both benchmarks decode identical bytes. Empty Bytes are
// treated as a missing encoder.
const TEncodedMp3& Encoded() {
  static const TEncodedMp3 a = EncodeMp3(60000, 44100, 2, 128);
  return a;
}

TMemoryStream* Stream() {
  static TMemoryStream* s = [] {
    auto* m = new TMemoryStream;
    m->WriteData(Encoded().Bytes.data(), int32_t(Encoded().Bytes.size()));
    return m;
  }();
  return s;
}

void BM_MpegConverter(benchmark::State& state) {
  TMediaInfo info{};
  // The media information is read once, before timing starts; each iteration then covers creating,
  // opening and draining a converter.
  if (Encoded().Bytes.empty() || !ExtractMediaInfo(Stream(), u".mp3", info)) {
    state.SkipWithError("no libmp3lame encoder");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    TOwned<TWavConverter> c(WavConverterFactory(Stream(), u"bench.mp3", info));
    c->Stream = Stream();
    c->Open(info);
    // Each successful Fill is followed by consuming the same amount, so the output does not pile
    // up. Only pieces for which Fill returned true are counted.
    while (c->Fill(kPiece)) {
      benchmark::DoNotOptimize(c->Output->Start());
      c->Output->Consume(kPiece);
      bytes += kPiece;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_Mpg123Feed(benchmark::State& state) {
  const std::vector<uint8_t>& in = Encoded().Bytes;
  if (in.empty()) {
    state.SkipWithError("no libmp3lame encoder");
    return;
  }
  std::vector<uint8_t> out(65536);
  uint64_t bytes = 0;
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // Gapless decoding would trim encoder delay and padding from the output; without it all
    // decoded samples are delivered.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted formats first, so the next call leaves 44100 Hz 16-bit stereo as the
    // only possible output.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    for (size_t at = 0; at < in.size(); at += 4096) {
      size_t done = 0;
      int r = mpg123_decode(mh, in.data() + at, std::min<size_t>(4096, in.size() - at), out.data(), out.size(), &done);
      bytes += done;
      // Calls without input drain what the chunk made decodable. MPG123_NEW_FORMAT announces the
      // format before the first samples, so it must not end the loop; a request for more data or
      // an error does.
      while (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
        r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
        bytes += done;
      }
      benchmark::DoNotOptimize(out.data());
    }
    mpg123_delete(mh);
  }
  // Counts decoded PCM, not compressed input, so the rate is comparable with the converter's.
  state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(BM_MpegConverter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mpg123Feed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_MpegConverter/repeats:5", "BM_Mpg123Feed/repeats:5",
                        "60 s stereo MPEG Layer III: converter vs libmpg123 alone (goal: at most 1.11)");
  });
}

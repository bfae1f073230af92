// 60 s of 44100 Hz stereo MS ADPCM (block align 2048, made by libavcodec's adpcm_ms encoder)
// decoded to PCM: the ADPCM converter, filled in 16384-byte pieces from a memory stream,
// beside libavcodec's adpcm_ms decoder taking the same blocks.
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/winWavConverters.h"

#include "bench/BenchRatio.h"
#include "tests/fixtures/AdpcmEncode.h"

namespace {

constexpr uint32_t kPiece = 16384;

// Encoded on first use and then shared, so both benchmarks decode the same blocks. Each calls this
// before its timed loop, which keeps the encoding out of the measurement.
const TEncodedAdpcm& Encoded() {
  static const TEncodedAdpcm a = EncodeAdpcmMs(AdpcmTestSignal(60000, 44100, 2), 44100, 2, 2048);
  return a;
}

TMemoryStream* Wave() {
  // One stream serves every iteration and is not freed.
  static TMemoryStream* s = [] {
    auto* m = new TMemoryStream;
    const std::vector<uint8_t> file = AdpcmWaveFile(Encoded(), Encoded().Data);
    m->WriteData(file.data(), int32_t(file.size()));
    return m;
  }();
  return s;
}

void BM_AdpcmConverter(benchmark::State& state) {
  if (Encoded().Data.empty()) {
    state.SkipWithError("no adpcm_ms encoder");
    return;
  }
  TMediaInfo info{};
  if (!ExtractMediaInfo(Wave(), u".wav", info)) {
    state.SkipWithError("the WAVE file is not recognised");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Making, opening and freeing the converter is timed, as is the codec context's set-up and
    // release in the other benchmark.
    TOwned<TWavConverter> c(WavConverterFactory(Wave(), u"bench.wav", info));
    c->Stream = Wave();
    c->Open(info);
    while (c->Fill(kPiece)) {
      // Keeps the compiler from treating the decoded output as unused.
      benchmark::DoNotOptimize(c->Output->Start());
      c->Output->Consume(kPiece);
      bytes += kPiece;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_AvcodecAdpcmMs(benchmark::State& state) {
  const TEncodedAdpcm& a = Encoded();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
  if (a.Data.empty() || !codec) {
    state.SkipWithError("no adpcm_ms codec");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = a.Rate;
    av_channel_layout_default(&c->ch_layout, a.Channels);
    c->block_align = a.BlockAlign;
    // avcodec_free_context frees this block, so it must come from libav's allocator. The zeroed
    // padding is required because decoders may read past the end of the data.
    c->extradata = static_cast<uint8_t*>(av_mallocz(32 + AV_INPUT_BUFFER_PADDING_SIZE));
    // The extension must hold at least 32 bytes.
    memcpy(c->extradata, a.Extension.data(), 32);
    c->extradata_size = 32;
    avcodec_open2(c, codec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    for (size_t at = 0; at < a.Data.size(); at += size_t(a.BlockAlign)) {
      // The packet only borrows the block: it has no buffer reference, so av_packet_free leaves
      // the bytes alone.
      p->data = const_cast<uint8_t*>(a.Data.data()) + at;
      // The last block may be short: 5000 bytes would go as 2048, 2048 and 904.
      p->size = int(std::min(a.Data.size() - at, size_t(a.BlockAlign)));
      if (avcodec_send_packet(c, p) == 0) {
        while (avcodec_receive_frame(c, f) == 0) {
          benchmark::DoNotOptimize(f->data[0]);
          // nb_samples counts per channel, and two channels of 16-bit samples take 4 bytes, so
          // 1000 samples add 4000. This matches the PCM bytes counted for the converter.
          bytes += uint64_t(f->nb_samples) * 4;
          av_frame_unref(f);
        }
      }
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
  }
  state.SetBytesProcessed(int64_t(bytes));
}

// Repetitions(5) puts "/repeats:5" into the benchmark names that main looks up, so change the two
// together. The aggregates still include the median, which the ratio uses.
BENCHMARK(BM_AdpcmConverter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AvcodecAdpcmMs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    // A name that matches no run prints no ratio and gives no error.
    reporter.PrintRatio("BM_AdpcmConverter/repeats:5", "BM_AvcodecAdpcmMs/repeats:5",
                        "60 s stereo MS ADPCM: converter vs libavcodec adpcm_ms (goal: at most 1.00)");
  });
}

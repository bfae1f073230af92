// 60 s of 44100 Hz stereo 16-bit PCM converted to 48000 Hz in 4096-byte blocks: the resampler
// of the converters beside libswresample's swr_convert with its default settings.
#include "ZoDir/Music/PcmResample.h"
#include "ZoDir/Win32/oxUnits.h"

#include "bench/BenchRatio.h"

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// 1024 stereo 16-bit frames. At 48000 Hz they become about 1115 frames, or 4460 bytes, so output
// buffers of twice the block size have ample room.
constexpr uint32_t kBlock = 4096;

// Builds one minute of interleaved sine tones once, 440 Hz left and 660 Hz right. The peaks of
// 12000 and 9000 stay well inside the 16-bit range.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<int16_t> s(size_t(44100) * 60 * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
      const double t = double(i) / 44100;
      s[2 * i] = int16_t(12000 * std::sin(2 * M_PI * 440 * t));
      s[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * 660 * t + 1));
    }
    std::vector<uint8_t> b(s.size() * 2);
    memcpy(b.data(), s.data(), b.size());
    return b;
  }();
  return bytes;
}

void BM_PcmResampler(benchmark::State& state) {
  // The byte rate and block size must agree with the other fields: 2 channels of 2 bytes make 4
  // bytes a frame, and 44100 * 4 = 176400.
  const WAVEFORMATEX src = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  const WAVEFORMATEX dst = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  std::vector<uint8_t> out(kBlock * 2);
  const auto& in = Source();
  for (auto _ : state) {
    // A new resampler for each pass, so no state is carried over from the end of the previous one.
    auto r = MakeOwned<TPcmResampler>();
    // Only whole blocks are converted: 10584000 bytes give 2583 blocks, and the last 4032 bytes
    // are left out. The swr_convert loop has the same bound.
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
      const uint32_t n = r->Prepare(src, dst, kBlock);
      r->Process(in.data() + at, out.data());
      benchmark::DoNotOptimize(n);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SwrConvert(benchmark::State& state) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  std::vector<uint8_t> out(kBlock * 2);
  const auto& in = Source();
  for (auto _ : state) {
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo, AV_SAMPLE_FMT_S16, 44100, 0, nullptr);
    swr_init(swr);
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
      const uint8_t* ip = in.data() + at;
      uint8_t* op = out.data();
      // swr_convert counts samples per channel, not bytes, hence the division by 4: room for 2048
      // frames and 1024 frames of input.
      const int n = swr_convert(swr, &op, int(out.size() / 4), &ip, int(kBlock / 4));
      benchmark::DoNotOptimize(n);
    }
    benchmark::DoNotOptimize(out.data());
    swr_free(&swr);
  }
}

BENCHMARK(BM_PcmResampler)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SwrConvert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_PcmResampler/repeats:5", "BM_SwrConvert/repeats:5", "60 s 44.1 -> 48 kHz stereo in 4096-byte blocks");
  });
}

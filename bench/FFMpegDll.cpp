// Seeking to random frames of a one-minute MPEG-4 clip (25 fps, a keyframe every 50 frames):
// TFFMpegDll.SeekToFrame through the wrapper library beside libavformat's backward seek and a
// decode loop up to the same frame.
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "bench/BenchRatio.h"
#include "tests/fixtures/MediaClips.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace {

// At 25 frames per second, 1500 frames make the one minute. The clip length and the range of
// Targets both use this value, so each target from 0 to 1499 exists in the clip.
constexpr int kFrames = 1500;

// Makes the clip on the first call and hands out the stored path afterwards. An empty path means
// the clip could not be made, so callers test for it before use. The process id in the name keeps
// parallel runs apart.
const std::string& ClipPath() {
  static const std::string path = [] {
    std::string p = "/tmp/lvx-bench-seek-" + std::to_string(getpid()) + ".avi";
    TClipSpec spec;
    spec.Width = 320;
    spec.Height = 240;
    spec.Frames = kFrames;
    spec.Gop = 50;
    if (!MakeClip(p, spec)) p.clear();
    return p;
  }();
  return path;
}

// The fixed seed gives both benchmarks the same 64 frames in the same order, so their times
// compare equal work. One iteration is therefore 64 seeks, not one.
std::vector<int32_t> Targets() {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int32_t> frame(0, kFrames - 1);
  std::vector<int32_t> t(64);
  for (int32_t& f : t) f = frame(random);
  return t;
}

void BM_SeekToFrame(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("no clip");
  std::ifstream in(ClipPath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* stream = new TMemoryStream;
  stream->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(bytes.size()), 0);
  // Rewound so that OpenMedia starts at the first byte of the clip.
  stream->SetPosition(0);
  TFFMpegDll* dll = AcquireFFMpegDll(u"");
  TLvxMediaRecord* media = dll->OpenMedia("qwe.avi", stream);
  if (!media) return state.SkipWithError("not opened");
  TLvxFrameBuffer* buffer = dll->Exports.AllocBuffer(media, LVX_PIXEL_YUV420P);
  const std::vector<int32_t> targets = Targets();
  for (auto _ : state)
    for (int32_t f : targets)
      if (dll->SeekToFrame(media, f, false, buffer, 0) != f) return state.SkipWithError("missed a frame");
  dll->Exports.FreeBuffer(buffer);
  // The media was opened on the stream, so it is closed before the stream is freed at the end.
  dll->CloseMedia(media);
  ReleaseFFMpegDll(dll);
  FreeObject(stream);
}

void BM_AvSeekAndDecode(benchmark::State& state) {
  if (ClipPath().empty()) return state.SkipWithError("no clip");
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("not opened");
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* s = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, s->codecpar);
  // With one thread there is no frame threading, which would hold decoded frames back by several
  // packets.
  c->thread_count = 1;
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const std::vector<int32_t> targets = Targets();
  // Frame f is at timestamp f in the clip's 1/25 time base.
  for (auto _ : state)
    for (int32_t f : targets) {
      // The backward flag lands on the keyframe at or before f. For f = 1234 that is frame 1200,
      // and 35 frames are decoded to reach the target.
      av_seek_frame(format, index, f, AVSEEK_FLAG_BACKWARD);
      // Drops the reference frames and pending output of the previous position; otherwise an old
      // frame could come out and set pts.
      avcodec_flush_buffers(c);
      // Below every target, so even frame 0 needs at least one packet to be read.
      int64_t pts = -1;
      while (pts < f && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(c, packet) >= 0)
          while (avcodec_receive_frame(c, frame) == 0) {
            pts = frame->best_effort_timestamp;
            av_frame_unref(frame);
          }
        // av_read_frame hands over a reference for each packet, including those of other streams,
        // so it is released whether or not it was decoded.
        av_packet_unref(packet);
      }
      if (pts != f) return state.SkipWithError("missed a frame");
    }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&format);
}

// The repetitions add "/repeats:5" to the benchmark's name, and main must look the results up
// under that full name.
BENCHMARK(BM_SeekToFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AvSeekAndDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_SeekToFrame/repeats:5", "BM_AvSeekAndDecode/repeats:5",
                        "SeekToFrame to random frames against av_seek_frame and a decode loop");
    if (!ClipPath().empty()) std::remove(ClipPath().c_str());
  });
}

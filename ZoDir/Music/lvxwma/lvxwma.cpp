// The WMA decoder library the player loads at run time: FFmpeg's ASF demuxer and WMA decoders
// over the stream callbacks, 16-bit interleaved PCM on one or two channels (more are mixed down
// to two).
#include "ZoDir/Music/LvxDecoderAbi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#define LVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kIoBufferSize = 32768;
// Failed decoder calls that one NextFrame call puts up with; the 257th makes it give up.
constexpr int kMaxBadPackets = 256;

struct TSource {
  void* Handle = nullptr;
  const TStreamCallbacks* Callbacks = nullptr;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* s = static_cast<TSource*>(opaque);
  const int64_t n = s->Callbacks->Read64(s->Handle, buffer, size);
  // End of data and a failed read both become AVERROR_EOF, since FFmpeg does not accept 0 from a
  // read callback.
  return n > 0 ? int(std::min<int64_t>(n, size)) : AVERROR_EOF;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<TSource*>(opaque);
  // With AVSEEK_SIZE FFmpeg asks for the stream's length and expects no movement. AVSEEK_FORCE is
  // only a hint and is masked off so that the switch sees the plain origin.
  if (whence & AVSEEK_SIZE) return s->Callbacks->Size64(s->Handle);
  whence &= ~AVSEEK_FORCE;
  int64_t r = -1;
  switch (whence) {
    case SEEK_SET: r = s->Callbacks->Seek64(s->Handle, offset, 0); break;
    case SEEK_CUR: r = s->Callbacks->Seek64(s->Handle, offset, 1); break;
    case SEEK_END: r = s->Callbacks->Seek64(s->Handle, -offset, 2); break;
    default: return AVERROR(EINVAL);
  }
  return r < 0 ? AVERROR(EIO) : r;
}

// Installed as io_open, so a demuxer's request to open something further fails and the data comes
// from the callbacks alone.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool IsWma(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMAVOICE || id == AV_CODEC_ID_WMALOSSLESS;
}

int OutputChannels(int channels) { return channels == 1 ? 1 : 2; }

// The player keeps its own log; FFmpeg's messages would only reach standard error.
__attribute__((constructor)) void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

// An ASF file with a WMA stream, opened through the callbacks.
struct TAsf {
  // The I/O context holds this member's address, so a TAsf must not be copied or moved once it is
  // open.
  TSource Source;
  AVIOContext* Io = nullptr;
  AVFormatContext* Format = nullptr;
  int Stream = -1;

  // Also cleans up after an Open that stopped halfway. The format context goes first because it
  // still uses Io. The buffer is freed through Io->buffer, not through the pointer first
  // allocated, because FFmpeg may have replaced it in the meantime.
  ~TAsf() {
    if (Format) avformat_close_input(&Format);
    if (Io) {
      av_freep(&Io->buffer);
      avio_context_free(&Io);
    }
  }

  bool Open(void* handle, const TStreamCallbacks* callbacks) {
    if (!callbacks || !callbacks->Read64 || !callbacks->Seek64 || !callbacks->Size64) return false;
    Source = TSource{handle, callbacks};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    Io = avio_alloc_context(buffer, kIoBufferSize, 0, &Source, ReadPacket, nullptr, SeekPacket);
    if (!Io) {
      // The buffer belongs to the I/O context only once that exists; until then it has to be freed
      // here.
      av_free(buffer);
      return false;
    }
    Format = avformat_alloc_context();
    if (!Format) return false;
    Format->pb = Io;
    // Marks the I/O context as the caller's, so closing the format context leaves Io to the
    // destructor.
    Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    Format->io_open = RefuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Naming the demuxer skips the probing for other containers.
    const int r = avformat_open_input(&Format, "", av_find_input_format("asf"), &options);
    av_dict_free(&options);
    if (r < 0) {
      // avformat_open_input has already freed the context on failure; the null keeps the
      // destructor from closing it again.
      Format = nullptr;
      return false;
    }
    if (avformat_find_stream_info(Format, nullptr) < 0) return false;
    for (unsigned i = 0; i < Format->nb_streams; ++i) {
      const AVCodecParameters* p = Format->streams[i]->codecpar;
      // The first audio stream with a WMA codec and a usable rate and channel count wins; others
      // are passed over.
      if (p->codec_type == AVMEDIA_TYPE_AUDIO && IsWma(p->codec_id) && p->sample_rate > 0 &&
          p->ch_layout.nb_channels > 0) {
        Stream = int(i);
        return true;
      }
    }
    return false;
  }
};

// File is destroyed after the destructor's body has run, so the codec goes before the container it
// was set up from. The free functions accept null, which lets CreateDecoder delete a half-built
// decoder.
struct TDecoder {
  TAsf File;
  AVCodecContext* Codec = nullptr;
  SwrContext* Resampler = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Channels = 0;
  int Rate = 0;
  bool Draining = false, Ended = false;
  std::vector<uint8_t> Pcm;
  void* User = nullptr;
  TLvxDecoderWrite Write = nullptr;

  ~TDecoder() {
    avcodec_free_context(&Codec);
    swr_free(&Resampler);
    av_packet_free(&Packet);
    av_frame_free(&Frame);
  }
};

// Decodes up to the next frame with samples; false at the end.
bool NextFrame(TDecoder* d) {
  int bad = 0;
  for (;;) {
    // Frames are asked for before packets are fed, as one packet may yield several frames and the
    // decoder may refuse input until they are taken.
    const int r = avcodec_receive_frame(d->Codec, d->Frame);
    if (r == 0) return true;
    // While draining no more input can follow, so anything but a frame is the end. Ended then
    // makes Decode return 0 until SetPosition clears it.
    if (r == AVERROR_EOF || d->Draining) {
      d->Ended = true;
      return false;
    }
    // EAGAIN only means that the decoder wants a packet and does not count as bad. Giving up here
    // leaves Ended unset, unlike the real end.
    if (r != AVERROR(EAGAIN) && ++bad > kMaxBadPackets) return false;
    bool got = false;
    for (;;) {
      av_packet_unref(d->Packet);
      if (av_read_frame(d->File.Format, d->Packet) < 0) break;
      if (d->Packet->stream_index == d->File.Stream) {
        got = true;
        break;
      }
    }
    if (!got) {
      d->Draining = true;
      // The null packet starts draining, which brings out the frames the decoder still holds.
      avcodec_send_packet(d->Codec, nullptr);
      continue;
    }
    if (avcodec_send_packet(d->Codec, d->Packet) < 0 && ++bad > kMaxBadPackets) return false;
  }
}

}  // namespace

LVX_EXPORT uint32_t GetMediaInfo(void* handle, const TStreamCallbacks* callbacks, int32_t* durationMs,
                                 int32_t* dataOffset, TLvxWaveFormat* format) {
  TAsf file;
  if (!file.Open(handle, callbacks)) return 0;
  const AVStream* s = file.Format->streams[file.Stream];
  int64_t us = file.Format->duration;
  // The container's duration is in microseconds already; the stream's own is the fallback and is
  // converted from its time base.
  if (us == AV_NOPTS_VALUE && s->duration != AV_NOPTS_VALUE)
    us = av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000});
  if (durationMs) *durationMs = us != AV_NOPTS_VALUE && us > 0 ? int32_t(std::min<int64_t>(us / 1000, INT32_MAX)) : 0;
  if (dataOffset) *dataOffset = 0;
  if (format) {
    const int channels = OutputChannels(s->codecpar->ch_layout.nb_channels);
    format->wFormatTag = 1;
    format->nChannels = uint16_t(channels);
    format->nSamplesPerSec = uint32_t(s->codecpar->sample_rate);
    format->nBlockAlign = uint16_t(2 * channels);
    format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    format->wBitsPerSample = 16;
    format->cbSize = 0;
  }
  return 1;
}

// Each step runs only if those before it succeeded, and one delete at the end undoes whatever was
// built.
LVX_EXPORT void* CreateDecoder(void* handle, const TStreamCallbacks* callbacks, int32_t, void* user,
                               TLvxDecoderWrite write) {
  if (!write) return nullptr;
  auto* d = new (std::nothrow) TDecoder;
  if (!d) return nullptr;
  d->User = user;
  d->Write = write;
  d->Packet = av_packet_alloc();
  d->Frame = av_frame_alloc();
  bool ok = d->Packet && d->Frame && d->File.Open(handle, callbacks);
  if (ok) {
    const AVStream* s = d->File.Format->streams[d->File.Stream];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    d->Codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = d->Codec && avcodec_parameters_to_context(d->Codec, s->codecpar) >= 0 && avcodec_open2(d->Codec, codec, nullptr) >= 0;
  }
  if (ok) {
    d->Rate = d->Codec->sample_rate;
    d->Channels = OutputChannels(d->Codec->ch_layout.nb_channels);
    AVChannelLayout out{}, in{};  // zeroed: copying into a layout first frees what it holds
    av_channel_layout_default(&out, d->Channels);
    // A layout of unspecified order gives a channel count but no speaker positions, so the default
    // layout for that count stands in to tell the mixer which channel is which.
    if (d->Codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, d->Codec->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in, &d->Codec->ch_layout);
    // Both rates are the same, so this converts the sample format and the channel layout but not
    // the speed.
    ok = swr_alloc_set_opts2(&d->Resampler, &out, AV_SAMPLE_FMT_S16, d->Rate, &in, d->Codec->sample_fmt, d->Rate, 0,
                             nullptr) >= 0 &&
         swr_init(d->Resampler) >= 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
  }
  if (!ok || d->Rate <= 0) {
    delete d;
    return nullptr;
  }
  return d;
}

LVX_EXPORT void DestroyDecoder(void* decoder) { delete static_cast<TDecoder*>(decoder); }

LVX_EXPORT int32_t Decode(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  // Guards the stretch after the end: the final flush below happens once and later calls return 0.
  if (!d || d->Ended) return 0;
  const bool got = NextFrame(d);
  const int in = got ? d->Frame->nb_samples : 0;
  // An upper bound that includes samples the resampler still holds, so it can be above 0 even
  // without a new frame.
  const int room = swr_get_out_samples(d->Resampler, in);
  if (room <= 0) return got ? 1 : 0;
  // Two bytes a sample: room for 2048 stereo frames takes 8192 bytes. The amount written is
  // counted from n, which may be less.
  d->Pcm.resize(size_t(room) * 2 * size_t(d->Channels));
  uint8_t* out = d->Pcm.data();
  // Null input with a count of 0 flushes what the resampler holds back.
  const int n = swr_convert(d->Resampler, &out, room, got ? const_cast<const uint8_t**>(d->Frame->extended_data) : nullptr, in);
  if (got) av_frame_unref(d->Frame);
  if (n > 0) d->Write(d->User, d->Pcm.data(), uint32_t(n) * 2 * uint32_t(d->Channels));
  // A frame that gave no output still returns 1, so 1 means go on and does not promise that Write
  // was called.
  return n > 0 || got ? 1 : 0;
}

LVX_EXPORT int32_t SetPosition(void* decoder, int32_t* ms) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (!d || !ms) return 0;
  const AVStream* s = d->File.Format->streams[d->File.Stream];
  const int64_t ts = av_rescale_q(std::max<int64_t>(0, *ms), AVRational{1, 1000}, s->time_base);
  // Seeks to a point at or before the target, so the position reached may be earlier than the one
  // asked for.
  const int r = av_seek_frame(d->File.Format, d->File.Stream, ts, AVSEEK_FLAG_BACKWARD);
  // Drops frames from the old position and takes the decoder out of draining, without which it
  // would accept no new packets. The swr_init after it likewise discards samples held in the
  // resampler. Both happen even when the seek failed.
  avcodec_flush_buffers(d->Codec);
  swr_init(d->Resampler);
  d->Draining = d->Ended = false;
  if (r < 0) return 0;
  // The time reached: that of the first packet after the seek, which is then decoded from.
  for (;;) {
    av_packet_unref(d->Packet);
    if (av_read_frame(d->File.Format, d->Packet) < 0) return 0;
    if (d->Packet->stream_index == d->File.Stream) break;
  }
  // A packet without a time stamp leaves the requested time in place.
  if (d->Packet->pts != AV_NOPTS_VALUE)
    *ms = int32_t(std::clamp<int64_t>(av_rescale_q(d->Packet->pts, s->time_base, AVRational{1, 1000}), 0, INT32_MAX));
  // The packet was already taken from the file to learn its time, so it is fed here; otherwise its
  // sound would be missing after each seek.
  avcodec_send_packet(d->Codec, d->Packet);
  av_packet_unref(d->Packet);
  return 1;
}

// Looked up by the player and never called.
LVX_EXPORT int32_t isFileProtected(void*, const TStreamCallbacks*) { return 0; }

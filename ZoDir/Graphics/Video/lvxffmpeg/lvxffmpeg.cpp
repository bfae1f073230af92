// The FFmpeg wrapper library the player loads at run time: opens media read only through the
// stream callbacks, decodes video frames into frame buffers (planar YUV 4:2:0 or RGB), converts
// between them, seeks, and decodes audio to signed 16-bit interleaved PCM.
#include "ZoDir/Music/LvxDecoderAbi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// C linkage keeps the exported names undecorated, and default visibility keeps them findable at
// run time even when the library is built with hidden symbols.
#define LVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Caps both picture sides. A larger stream gets no decoder when the media opens, and OpenDecoder
// hands FFmpeg the matching pixel limit, 8192 * 8192 = 67108864, for pictures that grow later.
constexpr int kMaxSide = 8192;
constexpr int kIoBufferSize = 32768;
// Packets that fail to decode in a row before a stream counts as ended.
constexpr int kMaxBadPackets = 256;

// State behind one open media. The caller sees only Record, whose Library points back here, so the
// record dies with this object and must not be used after CloseMediaFile. Video, audio and
// position calls share Format, Frame and Packet without a lock, so one media must not be used from
// two threads at once.
struct TMedia {
  TLvxMediaRecord Record{};
  // Kept as a pointer, not copied, so the caller's table must outlive the media, as must Handle.
  const TStreamCallbacks* Callbacks = nullptr;
  void* Handle = nullptr;
  AVIOContext* Io = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Video = nullptr;
  int VideoIndex = -1;
  AVCodecContext* Audio = nullptr;
  int AudioIndex = -1;
  // Container stream numbers of the audio streams in file order. With video at 0 and audio at 1
  // and 2 it holds 1 and 2, so the caller's audio index 1 means stream 2.
  std::vector<int> AudioStreams;
  SwsContext* Scaler = nullptr;
  SwrContext* Resampler = nullptr;
  int OutChannels = 0, OutRate = 0;
  // what the resampler was set up for; a frame that differs sets it up anew
  int InFormat = -1, InChannels = 0, InRate = 0;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  AVPacket* PendingAudio = nullptr;  // the audio packet the audio search stopped at
  // In ticks of the stream it came from: video after a decoded picture, audio after
  // FindAudioPacket.
  int64_t LastPts = LVX_NO_PTS;
  // Draining: the null packet was sent and the decoder is giving out its last frames. Ended:
  // nothing more comes until a flush clears both.
  bool VideoDraining = false, VideoEnded = false;
  bool AudioDraining = false, AudioEnded = false;
  std::vector<uint8_t> Pcm;  // decoded audio not yet delivered
  // Bytes of Pcm already delivered; equal to Pcm.size() when nothing waits.
  size_t PcmStart = 0;
  std::string FormatName;
  // Backs Record.CodecName, which points into this string, so it must not change while the record
  // is in use.
  std::string CodecName;
};

TMedia* MediaOf(TLvxMediaRecord* record) { return record ? static_cast<TMedia*>(record->Library) : nullptr; }

// Any callback result of zero or less, a failed read included, is reported as the end of the file.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* m = static_cast<TMedia*>(opaque);
  const int64_t n = m->Callbacks->Read64(m->Handle, buffer, size);
  return n > 0 ? int(std::min<int64_t>(n, size)) : AVERROR_EOF;
}

// FFmpeg's whence to the callbacks': SEEK_END counts forward from the end, the callbacks' 2
// back from it; AVSEEK_SIZE asks for the size.
int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<TMedia*>(opaque);
  if (whence & AVSEEK_SIZE) return m->Callbacks->Size64(m->Handle);
  // AVSEEK_FORCE is an extra bit in whence; left in, the value would match no case.
  whence &= ~AVSEEK_FORCE;
  int64_t r = -1;
  switch (whence) {
    case SEEK_SET: r = m->Callbacks->Seek64(m->Handle, offset, 0); break;
    case SEEK_CUR: r = m->Callbacks->Seek64(m->Handle, offset, 1); break;
    // An offset of -100 from the end reaches the callback as 100.
    case SEEK_END: r = m->Callbacks->Seek64(m->Handle, -offset, 2); break;
    default: return AVERROR(EINVAL);
  }
  return r < 0 ? AVERROR(EIO) : r;
}

// A container that names other files (playlists, concatenations) opens nothing else.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// JPEG XL pictures decode through libjxl, which a damaged picture crashes (found by fuzzing);
// no slide video needs them.
bool RefusedCodec(AVCodecID id) { return id == AV_CODEC_ID_JPEGXL; }

// Gives back an opened decoder that the caller must free, or null when the codec is refused,
// unknown to FFmpeg or fails to open.
AVCodecContext* OpenDecoder(AVStream* stream) {
  if (RefusedCodec(stream->codecpar->codec_id)) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->max_pixels = int64_t(kMaxSide) * kMaxSide;
  // Rules out frame threading, which would hold back frames before the first one comes out.
  c->thread_count = 1;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  c->pkt_timebase = stream->time_base;
  return c;
}

// Also cleans up after a half-finished OpenMediaFile, since the FFmpeg free functions used here
// accept null members. The format is closed before Io is freed because it reads through Io.
void FreeMedia(TMedia* m) {
  if (!m) return;
  avcodec_free_context(&m->Video);
  avcodec_free_context(&m->Audio);
  sws_freeContext(m->Scaler);
  swr_free(&m->Resampler);
  av_frame_free(&m->Frame);
  av_packet_free(&m->Packet);
  av_packet_free(&m->PendingAudio);
  if (m->Format) avformat_close_input(&m->Format);
  // FFmpeg may have replaced the buffer given at open with one of its own, so the current one is
  // freed through Io; avio_context_free does not free it.
  if (m->Io) {
    av_freep(&m->Io->buffer);
    avio_context_free(&m->Io);
  }
  delete m;
}

// Every value but LVX_PIXEL_RGB24 counts as planar YUV 4:2:0.
AVPixelFormat PixelFormatOf(int32_t format) { return format == LVX_PIXEL_RGB24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P; }

// Converts and resizes a picture to the size and format of dst. The media keeps one scaler, reused
// while sizes and formats stay the same and replaced otherwise, so decoding to YUV and converting
// to RGB in turn sets it up anew each time.
bool Scale(TMedia* m, const uint8_t* const* srcPlanes, const int* srcLines, int w, int h, AVPixelFormat srcFormat,
           TLvxFrameBuffer* dst) {
  m->Scaler = sws_getCachedContext(m->Scaler, w, h, srcFormat, dst->Width, dst->Height, PixelFormatOf(dst->PixelFormat),
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m->Scaler) return false;
  int dstLines[4];
  for (int i = 0; i < 4; ++i) dstLines[i] = int(dst->LineSizes[i]);
  return sws_scale(m->Scaler, srcPlanes, srcLines, 0, h, dst->Planes, dstLines) > 0;
}

// The next packet of stream index into m->Packet; false at the end of the file.
bool ReadPacketOf(TMedia* m, int index) {
  // Packets of other streams are dropped on the way, not queued: reading video uses up the audio
  // packets it passes, and the reverse.
  for (;;) {
    // av_read_frame overwrites the packet without releasing it, so the old data must go first.
    av_packet_unref(m->Packet);
    const int r = av_read_frame(m->Format, m->Packet);
    if (r < 0) return false;
    if (m->Packet->stream_index == index) return true;
  }
}

// Decodes the next video frame into m->Frame.
bool DecodeVideo(TMedia* m) {
  // One packet may yield no frame or several, so the decoder is asked for a frame before another
  // packet is read. At the end of the file a null packet starts draining, and the loop collects
  // the delayed frames until the decoder reports AVERROR_EOF.
  if (!m->Video || m->VideoEnded) return false;
  int bad = 0;
  for (;;) {
    const int r = avcodec_receive_frame(m->Video, m->Frame);
    if (r == 0) return true;
    if (r == AVERROR_EOF) {
      m->VideoEnded = true;
      return false;
    }
    // A damaged picture is only counted and the next packet is fed. Receive and send failures
    // share the count, and the 257th within one call gives up.
    if (r != AVERROR(EAGAIN)) {
      if (++bad > kMaxBadPackets) return false;
    }
    // No input is left while draining, so a decoder that still asks for some counts as ended;
    // without this the loop could go round for ever.
    if (m->VideoDraining) {
      m->VideoEnded = true;
      return false;
    }
    if (!ReadPacketOf(m, m->VideoIndex)) {
      m->VideoDraining = true;
      avcodec_send_packet(m->Video, nullptr);
      continue;
    }
    if (avcodec_send_packet(m->Video, m->Packet) < 0 && ++bad > kMaxBadPackets) return false;
  }
}

// Needed whenever the position changes, so that packets, samples and end marks of the old place do
// not carry over. A drained decoder accepts packets again only after avcodec_flush_buffers.
void FlushAudioState(TMedia* m) {
  if (m->Audio) avcodec_flush_buffers(m->Audio);
  av_packet_unref(m->PendingAudio);
  m->Pcm.clear();
  m->PcmStart = 0;
  m->AudioDraining = m->AudioEnded = false;
}

void FlushVideoState(TMedia* m) {
  if (m->Video) avcodec_flush_buffers(m->Video);
  m->VideoDraining = m->VideoEnded = false;
}

// Until an audio stream is opened, the search uses the one the record names, or -1 when the media
// has none.
int AudioStreamIndex(TMedia* m) { return m->AudioIndex >= 0 ? m->AudioIndex : m->Record.AudioStream; }

// Reads up to the next audio packet and keeps it for the decoder; its time becomes the current
// position.
bool FindAudioPacket(TMedia* m) {
  av_packet_unref(m->PendingAudio);
  const int index = AudioStreamIndex(m);
  if (index < 0 || !ReadPacketOf(m, index)) {
    m->LastPts = LVX_NO_PTS;
    return false;
  }
  // Moved rather than copied, which leaves m->Packet empty. DecodeAudio takes this packet before
  // reading on, so the search itself loses no sound.
  av_packet_move_ref(m->PendingAudio, m->Packet);
  // A packet without a presentation time gives its decoding time instead.
  m->LastPts = m->PendingAudio->pts != AV_NOPTS_VALUE ? m->PendingAudio->pts : m->PendingAudio->dts;
  return true;
}

// Sets the resampler up for input in the given layout, format and rate; the output stays
// 16-bit interleaved at the rate and channel count the stream opened with.
bool SetUpResampler(TMedia* m, const AVChannelLayout& layout, int format, int rate) {
  if (rate <= 0 || layout.nb_channels <= 0 || format < 0) return false;
  AVChannelLayout outLayout{};  // zeroed: copying into a layout first frees what it holds
  av_channel_layout_default(&outLayout, m->OutChannels);
  AVChannelLayout inLayout{};
  // Some streams carry only a channel count. The resampler needs a real layout to map channels, so
  // FFmpeg's default for that count is used, stereo for 2.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, layout.nb_channels);
  else
    av_channel_layout_copy(&inLayout, &layout);
  swr_free(&m->Resampler);
  const int r = swr_alloc_set_opts2(&m->Resampler, &outLayout, AV_SAMPLE_FMT_S16, m->OutRate, &inLayout,
                                    AVSampleFormat(format), rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (r < 0 || swr_init(m->Resampler) < 0) {
    swr_free(&m->Resampler);
    // No frame has format -1, so the next one differs and makes ConvertAudio try the setup again.
    m->InFormat = -1;
    return false;
  }
  m->InFormat = format;
  m->InChannels = layout.nb_channels;
  m->InRate = rate;
  return true;
}

// Appends the converted samples of m->Frame (or what the resampler still holds) to the PCM.
bool ConvertAudio(TMedia* m, const AVFrame* frame) {
  // A stream whose frames change format, channels or rate on the way.
  if (frame && (frame->format != m->InFormat || frame->ch_layout.nb_channels != m->InChannels ||
                frame->sample_rate != m->InRate) &&
      !SetUpResampler(m, frame->ch_layout, frame->format, frame->sample_rate))
    return false;
  if (!m->Resampler) return true;
  const int inSamples = frame ? frame->nb_samples : 0;
  // An upper bound that includes samples the resampler still holds, so swr_convert has room for
  // everything.
  const int out = swr_get_out_samples(m->Resampler, inSamples);
  if (out <= 0) return true;
  const size_t bytesPerFrame = size_t(m->OutChannels) * 2;
  const size_t at = m->Pcm.size();
  // For a bound of 1024 stereo samples, bytesPerFrame is 4 and the PCM grows by 4096 bytes. If
  // only 1000 come out, the resize after the conversion keeps 4000 of them; on failure it keeps
  // none.
  m->Pcm.resize(at + size_t(out) * bytesPerFrame);
  uint8_t* dst = m->Pcm.data() + at;
  const int n = swr_convert(m->Resampler, &dst, out, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                            inSamples);
  m->Pcm.resize(at + size_t(std::max(n, 0)) * bytesPerFrame);
  return n >= 0;
}

// Decodes until some PCM is waiting; false at the end.
bool DecodeAudio(TMedia* m) {
  int bad = 0;
  // Runs on while all PCM has been delivered, because a packet may give no frame and a frame may
  // convert to no samples.
  while (m->Pcm.size() == m->PcmStart) {
    if (m->AudioEnded) return false;
    m->Pcm.clear();
    m->PcmStart = 0;
    const int r = avcodec_receive_frame(m->Audio, m->Frame);
    if (r == 0) {
      if (!ConvertAudio(m, m->Frame)) return false;
      continue;
    }
    if (r == AVERROR_EOF) {
      // Fetches the resampler's last samples. If there are any, the loop ends and they are
      // delivered; AudioEnded then makes the call after that return false.
      ConvertAudio(m, nullptr);
      m->AudioEnded = true;
      continue;
    }
    if (r != AVERROR(EAGAIN) && ++bad > kMaxBadPackets) return false;
    if (m->AudioDraining) {
      m->AudioEnded = true;
      continue;
    }
    AVPacket* p = nullptr;
    // A packet kept by FindAudioPacket goes first, since the file has already been read past it.
    // One with neither data nor side data is empty.
    if (m->PendingAudio->data || m->PendingAudio->side_data_elems) {
      p = m->PendingAudio;
    } else if (ReadPacketOf(m, m->AudioIndex)) {
      p = m->Packet;
    }
    if (!p) {
      m->AudioDraining = true;
      avcodec_send_packet(m->Audio, nullptr);
      continue;
    }
    if (avcodec_send_packet(m->Audio, p) < 0 && ++bad > kMaxBadPackets) return false;
    // Empties whichever packet was sent, so PendingAudio is not decoded twice.
    av_packet_unref(p);
  }
  return true;
}

// The player keeps its own log; FFmpeg's messages would only reach standard error.
__attribute__((constructor)) void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

// Mono, stereo and six channels pass unchanged; another count, such as 4 or 8, is mixed to stereo.
int OutputChannels(int channels) { return channels == 1 || channels == 2 || channels == 6 ? channels : 2; }

}  // namespace

// ---- media ---------------------------------------------------------------------------------

LVX_EXPORT TLvxMediaRecord* OpenMediaFile(const char* name, void* stream, const TStreamCallbacks* callbacks) {
  // The callbacks are later called without a check, so a table that lacks one of these is refused
  // here.
  if (!callbacks || !callbacks->Read64 || !callbacks->Seek64 || !callbacks->Size64) return nullptr;
  auto* m = new (std::nothrow) TMedia;
  if (!m) return nullptr;
  m->Record.Library = m;
  m->Callbacks = callbacks;
  // The stream stays the caller's: closing the media does not close it.
  m->Handle = stream;
  m->Frame = av_frame_alloc();
  m->Packet = av_packet_alloc();
  m->PendingAudio = av_packet_alloc();
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer) m->Io = avio_alloc_context(buffer, kIoBufferSize, 0, m, ReadPacket, nullptr, SeekPacket);
  // Without an Io the buffer has no owner yet and is freed here; otherwise FreeMedia frees it.
  if (!buffer || !m->Io) av_free(buffer);
  m->Format = avformat_alloc_context();
  if (!m->Frame || !m->Packet || !m->PendingAudio || !m->Io || !m->Format) {
    FreeMedia(m);
    return nullptr;
  }
  m->Format->pb = m->Io;
  // Makes avformat_close_input leave pb alone, so that FreeMedia can free it afterwards.
  m->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m->Format->io_open = RefuseNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The name only hints the container (by its extension); the data come from the callbacks.
  const int opened = avformat_open_input(&m->Format, name ? name : "", nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    m->Format = nullptr;  // freed by the failed open
    FreeMedia(m);
    return nullptr;
  }
  // Reads packets ahead to learn rates and picture sizes that the header may lack; the record
  // fields set below depend on it.
  if (avformat_find_stream_info(m->Format, nullptr) < 0) {
    FreeMedia(m);
    return nullptr;
  }
  TLvxMediaRecord& r = m->Record;
  // -1 stands for none. The video fields stay zero unless a video decoder opens below.
  r.CurrentFrame = -1;
  r.VideoStream = -1;
  r.AudioStream = -1;
  r.StartTime = m->Format->start_time;  // AV_NOPTS_VALUE is the no-value marker too
  // In microseconds, so ten seconds give 10000000; 0 stands for an unknown duration.
  r.MediaDuration = m->Format->duration != AV_NOPTS_VALUE && m->Format->duration > 0 ? m->Format->duration : 0;
  m->FormatName = m->Format->iformat && m->Format->iformat->name ? m->Format->iformat->name : "";
  if (m->FormatName == "matroska,webm") m->FormatName = "matroska";

  for (unsigned i = 0; i < m->Format->nb_streams; ++i)
    if (m->Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) m->AudioStreams.push_back(int(i));
  r.AudioStreamCount = int32_t(m->AudioStreams.size());
  // Only noted here; OpenAudioStream opens the decoder.
  const int audio = av_find_best_stream(m->Format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0) {
    r.AudioStream = audio;
    r.AudioTimeBaseNum = m->Format->streams[audio]->time_base.num;
    r.AudioTimeBaseDen = m->Format->streams[audio]->time_base.den;
  }

  const int video = av_find_best_stream(m->Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video >= 0) {
    AVStream* s = m->Format->streams[video];
    const AVCodecParameters* p = s->codecpar;
    // With a side over the cap or no decoder, VideoStream stays -1 but the media still opens, so
    // its audio can be used.
    if (p->width > 0 && p->height > 0 && p->width <= kMaxSide && p->height <= kMaxSide) m->Video = OpenDecoder(s);
    if (m->Video) {
      m->VideoIndex = video;
      r.VideoStream = video;
      r.RateNum = s->r_frame_rate.num;
      r.RateDen = s->r_frame_rate.den;
      r.AvgRateNum = s->avg_frame_rate.num;
      r.AvgRateDen = s->avg_frame_rate.den;
      r.TicksPerFrame = m->Video->ticks_per_frame;
      r.VideoTimeBaseNum = s->time_base.num;
      r.VideoTimeBaseDen = s->time_base.den;
      r.CodecCode = int32_t(p->codec_id);
      r.PictureWidth = p->width;
      r.PictureHeight = p->height;
      // The container's ratio goes before the codec's. An unknown or broken one becomes 0/1, which
      // keeps the denominator above zero.
      AVRational sar = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : p->sample_aspect_ratio;
      if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
      r.SampleAspectNum = sar.num;
      r.SampleAspectDen = sar.den;
      r.NativePixelFormat = LVX_PIXEL_YUV420P;  // every frame is handed out converted
      m->CodecName = avcodec_get_name(p->codec_id);
      r.CodecName = m->CodecName.c_str();
    }
  }
  return &m->Record;
}

LVX_EXPORT void CloseMediaFile(TLvxMediaRecord* media) { FreeMedia(MediaOf(media)); }

// Without a buffer the length is returned, otherwise the number of bytes copied. The closing zero
// is written only when room is left: "matroska" gets one in 9 bytes and none in 8.
LVX_EXPORT int32_t GetFormatName(TLvxMediaRecord* media, char* buffer, int32_t size, int32_t) {
  TMedia* m = MediaOf(media);
  if (!m) return 0;
  const int32_t n = int32_t(m->FormatName.size());
  if (!buffer) return n;
  if (size <= 0) return 0;
  const int32_t copied = std::min(n, size);
  std::memcpy(buffer, m->FormatName.data(), size_t(copied));
  if (copied < size) buffer[copied] = 0;
  return copied;
}

// ---- frame buffers -------------------------------------------------------------------------

LVX_EXPORT TLvxFrameBuffer* AllocBuffer(TLvxMediaRecord* media, int32_t format) {
  TMedia* m = MediaOf(media);
  // Only a media whose video decoder opened has a picture size, so an audio-only one gets no
  // buffer.
  if (!m || media->PictureWidth <= 0 || media->PictureHeight <= 0) return nullptr;
  auto* b = new (std::nothrow) TLvxFrameBuffer{};
  if (!b) return nullptr;
  b->Width = media->PictureWidth;
  b->Height = media->PictureHeight;
  b->PixelFormat = format == LVX_PIXEL_RGB24 ? LVX_PIXEL_RGB24 : LVX_PIXEL_YUV420P;
  int lines[4] = {};
  // One block holds all planes and Planes[0] is its start, so FreeBuffer frees that pointer alone.
  // Rows are padded to 32 bytes: at a width of 100 a Y row takes 128 bytes and a chroma row 64.
  if (av_image_alloc(b->Planes, lines, b->Width, b->Height, PixelFormatOf(b->PixelFormat), 32) < 0) {
    delete b;
    return nullptr;
  }
  for (int i = 0; i < 4; ++i) b->LineSizes[i] = lines[i];
  return b;
}

LVX_EXPORT TLvxFrameBuffer* AllocBufferWithData(TLvxMediaRecord* media, int32_t format) {
  return AllocBuffer(media, format);
}

// Needs no media, so a buffer may be freed after its media was closed, as TWinVideoSource::Dispose
// does.
LVX_EXPORT void FreeBuffer(TLvxFrameBuffer* buffer) {
  if (!buffer) return;
  av_freep(&buffer->Planes[0]);
  delete buffer;
}

LVX_EXPORT int32_t GetNextVideoFrame(TLvxMediaRecord* media, TLvxFrameBuffer* buffer, int32_t) {
  TMedia* m = MediaOf(media);
  if (!m || !buffer || !DecodeVideo(m)) return 0;
  AVFrame* f = m->Frame;
  // Set before scaling, so the position moves on even when the conversion fails.
  m->LastPts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  buffer->FrameInterlaced = f->interlaced_frame ? 1 : 0;
  buffer->FrameFieldOrder = f->top_field_first ? 1 : 0;
  // Pictures that change size are scaled to the size the media opened with.
  const bool ok = Scale(m, f->data, f->linesize, f->width, f->height, AVPixelFormat(f->format), buffer);
  av_frame_unref(f);
  return ok ? 1 : 0;
}

// Copies the interlacing flags of the last picture decoded into this buffer to the fields meant
// for the caller. GetNextVideoFrame fills only the Frame ones, so this call comes after it.
LVX_EXPORT void GetFrameInfo(TLvxFrameBuffer* buffer) {
  if (!buffer) return;
  buffer->Interlaced = buffer->FrameInterlaced;
  buffer->FieldOrder = buffer->FrameFieldOrder;
}

LVX_EXPORT int32_t ConvertFrame(TLvxMediaRecord* media, TLvxFrameBuffer* source, TLvxFrameBuffer* target,
                                int32_t sourceFormat, int32_t targetFormat) {
  TMedia* m = MediaOf(media);
  if (!m || !source || !target || !source->Planes[0] || !target->Planes[0]) return 0;
  // The named formats must agree with the buffers' own, or the rows would be read or written in
  // the wrong layout.
  if (PixelFormatOf(sourceFormat) != PixelFormatOf(source->PixelFormat) ||
      PixelFormatOf(targetFormat) != PixelFormatOf(target->PixelFormat))
    return 0;
  int lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = int(source->LineSizes[i]);
  return Scale(m, source->Planes, lines, source->Width, source->Height, PixelFormatOf(sourceFormat), target) ? 1 : 0;
}

// ---- positions -----------------------------------------------------------------------------

// Flags: 9 a backward keyframe seek on the stream, 4 a forward one, 8 a backward audio seek, 0
// with stream -1 a seek in microseconds after which the first audio packet gives the position.
LVX_EXPORT int32_t SeekFile(TLvxMediaRecord* media, int32_t stream, int64_t time, int32_t flags) {
  TMedia* m = MediaOf(media);
  if (!m) return -1;
  if (stream >= int32_t(m->Format->nb_streams)) return -1;
  // Flags 9, 8 or any odd value look for a point at or before time; 4 and 0 do not ask for that.
  const int backward = (flags == 9 || flags == 8 || (flags & 1)) ? AVSEEK_FLAG_BACKWARD : 0;
  const int r = av_seek_frame(m->Format, stream < 0 ? -1 : stream, time, backward);
  // Flushed even when the seek failed. The audio search must come after this, because the flush
  // drops PendingAudio and the position is reset.
  FlushVideoState(m);
  FlushAudioState(m);
  m->LastPts = LVX_NO_PTS;
  if (r >= 0 && stream < 0 && flags == 0) FindAudioPacket(m);
  return r < 0 ? r : 0;
}

LVX_EXPORT void Flush(TLvxMediaRecord* media) {
  if (TMedia* m = MediaOf(media)) {
    FlushVideoState(m);
    FlushAudioState(m);
  }
}

LVX_EXPORT void FlushVideo(TLvxMediaRecord* media) {
  if (TMedia* m = MediaOf(media)) FlushVideoState(m);
}

LVX_EXPORT int64_t GetCurrentPts(TLvxMediaRecord* media, int32_t) {
  TMedia* m = MediaOf(media);
  return m ? m->LastPts : LVX_NO_PTS;
}

// After a 1, GetCurrentPts gives the time of the packet found.
LVX_EXPORT int32_t AfterAudioSeek(TLvxMediaRecord* media, int32_t) {
  TMedia* m = MediaOf(media);
  return m && FindAudioPacket(m) ? 1 : 0;
}

// ---- audio ---------------------------------------------------------------------------------

// index counts the audio streams from 0.
LVX_EXPORT int32_t GetAudioInfo(TLvxMediaRecord* media, int32_t index, TLvxAudioInfo* info) {
  TMedia* m = MediaOf(media);
  if (!m || !info || index < 0 || index >= int32_t(m->AudioStreams.size())) return 0;
  const AVCodecParameters* p = m->Format->streams[m->AudioStreams[size_t(index)]]->codecpar;
  info->SampleRate = p->sample_rate;
  // The channel count that would be delivered, not the file's: 8 channels are reported as 2.
  info->Channels = OutputChannels(p->ch_layout.nb_channels);
  info->BitsPerSample = 16;
  return 1;
}

LVX_EXPORT int32_t OpenAudioStream(TLvxMediaRecord* media, int32_t index) {
  TMedia* m = MediaOf(media);
  // One audio stream at a time: a second open is refused until CloseAudioStream.
  if (!m || index < 0 || index >= int32_t(m->AudioStreams.size()) || m->Audio) return 0;
  const int streamIndex = m->AudioStreams[size_t(index)];
  AVStream* s = m->Format->streams[streamIndex];
  m->Audio = OpenDecoder(s);
  if (!m->Audio || m->Audio->sample_rate <= 0 || m->Audio->ch_layout.nb_channels <= 0) {
    avcodec_free_context(&m->Audio);
    return 0;
  }
  // Fixed while the stream is open; frames that change later are resampled to these.
  m->OutChannels = OutputChannels(m->Audio->ch_layout.nb_channels);
  m->OutRate = m->Audio->sample_rate;
  if (!SetUpResampler(m, m->Audio->ch_layout, m->Audio->sample_fmt, m->Audio->sample_rate)) {
    avcodec_free_context(&m->Audio);
    return 0;
  }
  // Set only once decoder and resampler are ready. The record is changed too, so that its time
  // base matches the positions GetCurrentPts gives after an audio search; it keeps naming this
  // stream after CloseAudioStream.
  m->AudioIndex = streamIndex;
  media->AudioStream = streamIndex;
  media->AudioTimeBaseNum = s->time_base.num;
  media->AudioTimeBaseDen = s->time_base.den;
  // A packet found by an earlier search may belong to another stream.
  FlushAudioState(m);
  return 1;
}

LVX_EXPORT void CloseAudioStream(TLvxMediaRecord* media) {
  TMedia* m = MediaOf(media);
  if (!m) return;
  FlushAudioState(m);
  avcodec_free_context(&m->Audio);
  swr_free(&m->Resampler);
  m->AudioIndex = -1;
}

// Up to 192000 bytes of PCM into buffer (what does not fit waits for the next call); 0 bytes
// at the end.
LVX_EXPORT int32_t GetNextAudioFrame(TLvxMediaRecord* media, uint8_t* buffer, int32_t* bytes) {
  TMedia* m = MediaOf(media);
  if (bytes) *bytes = 0;
  // The buffer's size is not passed in, so it must hold LVX_AUDIO_BUFFER_BYTES.
  if (!m || !m->Audio || !buffer || !bytes || !DecodeAudio(m)) return 0;
  // With 200000 bytes waiting, this call delivers 192000 and the next the remaining 8000 without
  // decoding.
  const size_t n = std::min<size_t>(m->Pcm.size() - m->PcmStart, LVX_AUDIO_BUFFER_BYTES);
  std::memcpy(buffer, m->Pcm.data() + m->PcmStart, n);
  m->PcmStart += n;
  *bytes = int32_t(n);
  return 1;
}

// ---- exports the player never calls --------------------------------------------------------

LVX_EXPORT TLvxMediaRecord* OpenMediaFile2(const char*, void*, const TStreamCallbacks*, int32_t) { return nullptr; }
// Reports failure and leaves both outputs unwritten.
LVX_EXPORT int32_t GetDtsPts(TLvxMediaRecord*, int64_t*, int64_t*) { return -1; }
LVX_EXPORT int32_t GetDtsPts2(TLvxMediaRecord*, int32_t, int64_t*, int64_t*) { return -1; }
LVX_EXPORT void* CreateVideoFile(const char*, int32_t, int32_t, int32_t, int32_t) { return nullptr; }
LVX_EXPORT void* CreateAudioFile(const char*, int32_t, int32_t, int32_t) { return nullptr; }
LVX_EXPORT void* CreateVideoAudioFile(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return nullptr; }

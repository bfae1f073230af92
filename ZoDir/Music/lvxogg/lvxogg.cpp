// The OGG Vorbis decoder library the player loads at run time: libvorbisfile over the stream
// callbacks, 16-bit interleaved PCM on one or two channels (more are mixed down to two).
#include "ZoDir/Music/LvxDecoderAbi.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// C linkage keeps the names unmangled, so they can be looked up at run time; default visibility
// exports them even when the build hides symbols.
#define LVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TSource {
  void* Handle;
  const TStreamCallbacks* Callbacks;
};

size_t ReadFunc(void* ptr, size_t size, size_t count, void* source) {
  auto* s = static_cast<TSource*>(source);
  if (size == 0 || count == 0) return 0;
  // One read is capped at 1 GiB; a shorter read is allowed, as the result tells how many items
  // arrived.
  const int64_t want = int64_t(std::min<size_t>(size * count, size_t(1) << 30));
  const int64_t n = s->Callbacks->Read64(s->Handle, ptr, want);
  return n > 0 ? size_t(n) / size : 0;
}

int SeekFunc(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<TSource*>(source);
  int64_t r;
  switch (whence) {
    case SEEK_SET: r = s->Callbacks->Seek64(s->Handle, offset, 0); break;
    case SEEK_CUR: r = s->Callbacks->Seek64(s->Handle, offset, 1); break;
    // The offset changes sign for origin 2: vorbisfile's -100 from the end goes to the callback as
    // 100.
    case SEEK_END: r = s->Callbacks->Seek64(s->Handle, -offset, 2); break;
    default: return -1;
  }
  return r < 0 ? -1 : 0;
}

long TellFunc(void* source) {
  auto* s = static_cast<TSource*>(source);
  return long(s->Callbacks->Tell64(s->Handle));
}

// There is no close function, so ov_clear frees the decoder's state and leaves the stream to its
// owner.
const ov_callbacks kOvCallbacks = {ReadFunc, SeekFunc, nullptr, TellFunc};

bool Usable(const TStreamCallbacks* c) { return c && c->Read64 && c->Seek64 && c->Tell64; }

int OutputChannels(int channels) { return channels == 1 ? 1 : 2; }

// Mixes Vorbis channel order (FL C FR, then rear and side pairs, LFE last for 6 and more) down
// to stereo.
void MixDown(const int16_t* in, size_t frames, int channels, std::vector<int16_t>& out) {
  out.resize(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* s = in + f * size_t(channels);
    // Sums and weights for each side. Dividing by the weight keeps the mix in range: for six
    // channels a side weighs 1 + 0.7071 + 1 = 2.7071, and inputs all at 10000 come out at about
    // 10000 again.
    double l = 0, r = 0, wl = 0, wr = 0;
    for (int c = 0; c < channels; ++c) {
      const bool lfe = channels >= 6 && c == channels - 1;
      if (lfe) continue;
      // Centre for 3, 5 and more channels is channel 1; the others alternate left and right.
      if (channels != 4 && c == 1) {
        l += 0.7071 * s[c], r += 0.7071 * s[c], wl += 0.7071, wr += 0.7071;
        continue;
      }
      // Leaves the centre out of the count so that the pairs alternate again: with six channels,
      // channel 2 becomes 1 (right), 3 becomes 2 (left) and 4 becomes 3 (right).
      const int k = (channels != 4 && c > 1) ? c - 1 : c;
      if (k % 2 == 0) l += s[c], wl += 1;
      else r += s[c], wr += 1;
    }
    out[2 * f] = int16_t(std::clamp(wl > 0 ? l / wl : 0.0, -32768.0, 32767.0));
    out[2 * f + 1] = int16_t(std::clamp(wr > 0 ? r / wr : 0.0, -32768.0, 32767.0));
  }
}

// File keeps a pointer to Source, so a decoder must stay at one address from opening to ov_clear.
// Channels and Rate are set once from the first section and describe the output for the decoder's
// whole life.
struct TDecoder {
  TSource Source{};
  OggVorbis_File File{};
  void* User = nullptr;
  TLvxDecoderWrite Write = nullptr;
  int Channels = 0;
  long Rate = 0;
  std::vector<char> Buffer = std::vector<char>(16384);
  std::vector<int16_t> Mixed;
};

}  // namespace

// Opens the stream just long enough to read its header and length. The three result pointers may
// each be null. The format describes what Decode delivers, so a six-channel stream is reported as
// stereo.
LVX_EXPORT uint32_t GetMediaInfo(void* handle, const TStreamCallbacks* callbacks, int32_t* durationMs,
                                 int32_t* dataOffset, TLvxWaveFormat* format) {
  if (!Usable(callbacks)) return 0;
  TSource source{handle, callbacks};
  OggVorbis_File file;
  if (ov_open_callbacks(&source, &file, nullptr, 0, kOvCallbacks) != 0) return 0;
  const vorbis_info* info = ov_info(&file, -1);
  uint32_t result = 0;
  if (info && info->channels > 0 && info->rate > 0 && info->rate <= 384000) {
    const double seconds = ov_time_total(&file, -1);
    // ov_time_total gives a negative value when the length cannot be told, which is reported as 0;
    // very long streams stop at the largest int32_t.
    if (durationMs) *durationMs = seconds > 0 ? int32_t(std::min(seconds * 1000.0, 2147483647.0)) : 0;
    if (dataOffset) *dataOffset = 0;
    if (format) {
      const int channels = OutputChannels(info->channels);
      format->wFormatTag = 1;
      format->nChannels = uint16_t(channels);
      format->nSamplesPerSec = uint32_t(info->rate);
      format->nBlockAlign = uint16_t(2 * channels);
      format->nAvgBytesPerSec = uint32_t(info->rate) * format->nBlockAlign;
      format->wBitsPerSample = 16;
      format->cbSize = 0;
    }
    result = 1;
  }
  ov_clear(&file);
  return result;
}

LVX_EXPORT void* CreateDecoder(void* handle, const TStreamCallbacks* callbacks, int32_t, void* user,
                               TLvxDecoderWrite write) {
  if (!Usable(callbacks) || !write) return nullptr;
  auto* d = new (std::nothrow) TDecoder;
  if (!d) return nullptr;
  d->Source = TSource{handle, callbacks};
  d->User = user;
  d->Write = write;
  // A failed open leaves nothing for ov_clear to release, so only the decoder itself is deleted.
  if (ov_open_callbacks(&d->Source, &d->File, nullptr, 0, kOvCallbacks) != 0) {
    delete d;
    return nullptr;
  }
  const vorbis_info* info = ov_info(&d->File, -1);
  if (!info || info->channels <= 0 || info->rate <= 0) {
    ov_clear(&d->File);
    delete d;
    return nullptr;
  }
  d->Channels = OutputChannels(info->channels);
  d->Rate = info->rate;
  return d;
}

LVX_EXPORT void DestroyDecoder(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (!d) return;
  ov_clear(&d->File);
  delete d;
}

// One block of PCM; nothing delivered at the end or after a damaged stretch that cannot be read.
LVX_EXPORT int32_t Decode(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (!d) return 0;
  // Each gap uses up one of 64 tries, so a badly damaged stream cannot hold the caller in this
  // loop.
  for (int holes = 0; holes < 64; ++holes) {
    int section = 0;
    // Asks for little-endian, two-byte, signed samples; the result is in bytes, at most the 16384
    // of Buffer, which is 4096 stereo frames.
    const long n = ov_read(&d->File, d->Buffer.data(), int(d->Buffer.size()), 0, 2, 1, &section);
    if (n == OV_HOLE) continue;  // a gap in the data: go on behind it
    if (n <= 0) return 0;
    const vorbis_info* info = ov_info(&d->File, section);
    const int channels = info && info->channels > 0 ? info->channels : d->Channels;
    const auto* pcm = reinterpret_cast<const int16_t*>(d->Buffer.data());
    const size_t frames = size_t(n) / (2 * size_t(channels));
    // A chained stream may change its channel count from section to section; the branches below
    // bring each block to the count fixed in CreateDecoder.
    if (channels == d->Channels) {
      d->Write(d->User, pcm, uint32_t(frames * 2 * size_t(channels)));
    } else if (d->Channels == 2 && channels == 1) {
      d->Mixed.resize(frames * 2);
      for (size_t f = 0; f < frames; ++f) d->Mixed[2 * f] = d->Mixed[2 * f + 1] = pcm[f];
      d->Write(d->User, d->Mixed.data(), uint32_t(frames * 4));
    } else if (d->Channels == 2) {
      MixDown(pcm, frames, channels, d->Mixed);
      d->Write(d->User, d->Mixed.data(), uint32_t(frames * 4));
    } else {
      // A mono stream whose later section has more channels: its first channel.
      d->Mixed.resize(frames);
      for (size_t f = 0; f < frames; ++f) d->Mixed[f] = pcm[f * size_t(channels)];
      d->Write(d->User, d->Mixed.data(), uint32_t(frames * 2));
    }
    return 1;
  }
  return 0;
}

LVX_EXPORT int32_t SetPosition(void* decoder, int32_t* ms) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (!d || !ms) return 0;
  // Milliseconds to sample frames, in 64 bits because the product outgrows 32: 1500 ms at 44100 Hz
  // is 66150 frames. Negative times count as 0.
  const int64_t target = std::max<int64_t>(0, int64_t(*ms)) * d->Rate / 1000;
  const int ok = ov_pcm_seek(&d->File, target) == 0;
  const int64_t reached = ov_pcm_tell(&d->File);
  // Hands back the position actually held, also when the seek failed, so the caller's clock can
  // follow the decoder.
  if (reached >= 0) *ms = int32_t(std::min<int64_t>(reached * 1000 / d->Rate, INT32_MAX));
  return ok ? 1 : 0;
}

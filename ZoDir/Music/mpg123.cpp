#include "ZoDir/Music/mpg123.h"

#include <mpg123.h>

#include <mutex>

namespace {

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}
TMpg123* gShared = nullptr;
int32_t gUses = 0;

}  // namespace

TMpg123* TMpg123::Acquire() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (!gShared) {
    mpg123_init();  // a no-op in current versions of the library, needed by older ones
    gShared = new TMpg123;
  }
  ++gUses;
  return gShared;
}

void TMpg123::Release() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (gUses <= 0) return;
  if (--gUses == 0) {
    TMpg123* m = gShared;
    gShared = nullptr;
    FreeObject(m);
  }
}

int32_t TMpg123::UseCount() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return gUses;
}

bool TMpg123::InitMP3(TMpegDecoderState& state, int32_t rate, int32_t channels) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  ExitMP3(state);
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return false;
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
  const bool ok = mpg123_format_none(h) == MPG123_OK &&
                  mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
                  mpg123_open_feed(h) == MPG123_OK;
  if (!ok) {
    mpg123_delete(h);
    return false;
  }
  state.Handle = h;
  return true;
}

void TMpg123::ExitMP3(TMpegDecoderState& state) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (state.Handle) mpg123_delete(state.Handle);
  state.Handle = nullptr;
}

int32_t TMpg123::DecodeMP3(TMpegDecoderState& state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                           uint32_t outputSize, uint32_t& written) {
  written = 0;
  if (outputSize < kLeastOutput) return -1;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (!state.Handle) return -1;
  size_t done = 0;
  int r = mpg123_decode(state.Handle, inputSize ? input : nullptr, inputSize, output, outputSize, &done);
  // A new format comes without PCM; the fed input is kept, so decoding goes on without it. The
  // format itself was fixed at the start, so nothing is to be read from it.
  for (int i = 0; r == MPG123_NEW_FORMAT && done == 0 && i < 16; ++i)
    r = mpg123_decode(state.Handle, nullptr, 0, output, outputSize, &done);
  written = uint32_t(done);
  // "Needs more" also comes after PCM was written: what counts is that bytes arrived.
  if (done > 0) return 0;
  if (r == MPG123_NEED_MORE || r == MPG123_OK || r == MPG123_NEW_FORMAT) return 1;
  return -1;
}

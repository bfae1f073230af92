// Seeds of the FFmpeg wrapper's fuzz target: its container hint byte, then small clips made with
// Debian's encoders.
#include "tests/fixtures/MediaClips.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The first byte of an input picks its name's extension (see fuzz/ffmpeg_wrapper.cpp).
bool SaveSeed(const std::filesystem::path& dir, const char* name, uint8_t hint, const std::filesystem::path& clip) {
  std::ifstream in(clip, std::ios::binary);
  std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) return false;
  std::ofstream out(dir / name, std::ios::binary);
  out.put(char(hint));
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

bool WriteVideoSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "ffmpeg_wrapper";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path tmp = dir / "clip.tmp";
  struct TSeed {
    const char* Name;
    uint8_t Hint;
    TClipSpec Spec;
  };
  TClipSpec avi;
  avi.Frames = 12;
  avi.Gop = 4;
  TClipSpec mkv = avi;
  mkv.Container = "matroska";
  mkv.AudioCodec = "pcm_s16le";
  mkv.AudioRate = 8000;
  TClipSpec wav;
  wav.Container = "wav";
  wav.Codec = "";
  wav.AudioCodec = "pcm_s16le";
  wav.AudioRate = 8000;
  wav.AudioChannels = 3;
  wav.Frames = 10;
  const TSeed seeds[] = {{"avi", 0, avi}, {"mkv", 1, mkv}, {"wav", 3, wav}};
  bool ok = true;
  for (const TSeed& s : seeds) ok = MakeClip(tmp.string(), s.Spec) && SaveSeed(dir, s.Name, s.Hint, tmp) && ok;
  // The video source's target takes the same hint byte.
  const std::filesystem::path videos = root / "video_source";
  std::filesystem::create_directories(videos, ec);
  for (const TSeed& s : seeds)
    if (*s.Spec.Codec) ok = MakeClip(tmp.string(), s.Spec) && SaveSeed(videos, s.Name, s.Hint, tmp) && ok;
  // The decoder libraries' target: odd first bytes go to the WMA library.
  const std::filesystem::path sounds = root / "decoder_libraries";
  std::filesystem::create_directories(sounds, ec);
  TClipSpec ogg = wav;
  ogg.Container = "ogg";
  ogg.AudioCodec = "libvorbis";
  ogg.AudioChannels = 2;
  TClipSpec wma = ogg;
  wma.Container = "asf";
  wma.AudioCodec = "wmav2";
  ok = MakeClip(tmp.string(), ogg) && SaveSeed(sounds, "ogg", 0, tmp) && ok;
  ok = MakeClip(tmp.string(), wma) && SaveSeed(sounds, "wma", 1, tmp) && ok;
  std::filesystem::remove(tmp, ec);
  return ok;
}

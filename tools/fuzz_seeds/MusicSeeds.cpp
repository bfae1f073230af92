// Seeds of the audio fuzz targets: WAVE files of each format with chunks around the data, and
// MPEG audio with tags, Xing and VBRI headers and junk between frames.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Saves one finished byte string and counts a failed close as a failed write, since buffered bytes
// may only be written then. The file is closed whether or not the write was complete.
bool Save(const std::filesystem::path& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Low byte first, as RIFF wants; bits above the lower 16 are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// The size field holds the body length without the padding: a body of 3 bytes gets size 3 and then
// one zero byte, so that the next chunk starts at an even offset. id needs at least four
// characters.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
  b.insert(b.end(), id, id + 4);
  Put32(b, uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}
// extra counts the two-byte size field as well: 34 writes the value 32 and then 32 filler bytes,
// while 0 leaves the plain 16-byte format. A value of 1 must not be passed, as extra - 2 would
// wrap around.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t byteRate, uint16_t align,
          size_t extra) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, byteRate);
  Put16(f, align);
  Put16(f, bits);
  if (extra) {
    Put16(f, uint32_t(extra - 2));
    for (size_t i = 2; i < extra; ++i) f.push_back(uint8_t(i * 3));
  }
  return f;
}
Bytes Riff(const Bytes& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8 bytes of identifier and size but includes the 4 of "WAVE".
  Put32(b, uint32_t(chunks.size() + 4));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
// length must be at least 4 for the header. The 0x5A filler can't be taken for a frame sync, which
// starts with 0xFF.
Bytes Frame(uint8_t b1, uint8_t b2, uint8_t b3, size_t length) {
  Bytes f(length, 0x5A);
  f[0] = 0xFF;
  f[1] = b1;
  f[2] = b2;
  f[3] = b3;
  return f;
}
Bytes Frames(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    // An MPEG-1 Layer III frame of 128 kbit/s at 44100 Hz has 144 * 128000 / 44100 = 417 whole
    // bytes. 0x92 sets the padding bit, which adds one byte, so header and length must change
    // together. Eight frames hold three padded ones: 8 * 417 + 3 = 3339 bytes.
    const Bytes f = Frame(0xFB, i % 3 == 1 ? 0x92 : 0x90, 0x00, i % 3 == 1 ? 418 : 417);
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}
Bytes VbrFrame(bool vbri, uint32_t frames) {
  Bytes f = Frame(0xFB, 0x90, 0x00, 417);
  // Offset 36 is the 4-byte header plus the 32 bytes of side information of an MPEG-1 stereo
  // frame.
  memcpy(&f[36], vbri ? "VBRI" : "Xing", 4);
  // The numbers in these headers are big-endian, unlike those that Put32 writes.
  auto be = [&](size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 24);
    f[at + 1] = uint8_t(v >> 16);
    f[at + 2] = uint8_t(v >> 8);
    f[at + 3] = uint8_t(v);
  };
  if (vbri) {
    be(46, 20 * 417);
    be(50, frames);
  } else {
    // Flags 3 announce the frame count and the byte count, which must then follow in this order.
    be(40, 3);
    be(44, frames);
    be(48, 20 * 417);
  }
  return f;
}

}  // namespace

bool WriteMusicSeeds(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root / "riff_wave", ec);
  std::filesystem::create_directories(root / "mpeg_info", ec);
  std::filesystem::create_directories(root / "composite_names", ec);
  std::filesystem::create_directories(root / "adpcm_converter", ec);
  std::filesystem::create_directories(root / "mpeg_converter", ec);
  if (ec) return false;
  bool ok = true;
  // the MPEG streams serve the reader and the converter alike
  auto saveMpeg = [&](const std::string& name, const Bytes& b) {
    // The converter's copy is skipped if the reader's fails.
    return Save(root / "mpeg_info" / name, b) && Save(root / "mpeg_converter" / name, b);
  };
  Bytes pcm(2000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 13);
  {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 2, 44100, 16, 176400, 4, 0));
    // The odd body makes Chunk add a padding byte before the data chunk.
    Chunk(c, "LIST", Bytes{'I', 'N', 'F'});
    Chunk(c, "data", pcm);
    ok = Save(root / "riff_wave" / "pcm16", Riff(c)) && ok;
  }
  {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 1, 22050, 8, 22050, 1, 0));
    Chunk(c, "data", pcm);
    ok = Save(root / "riff_wave" / "pcm8", Riff(c)) && ok;
  }
  {
    Bytes c;
    // A stereo block of 1024 bytes holds 1024 - 14 + 2 = 1012 samples a channel, hence 22050 *
    // 1024 / 1012 = 22311 bytes a second.
    Chunk(c, "fmt ", Fmt(2, 2, 22050, 4, 22311, 1024, 34));
    Chunk(c, "fact", Bytes(4, 1));
    Chunk(c, "data", pcm);
    ok = Save(root / "riff_wave" / "adpcm", Riff(c)) && ok;
  }
  {
    Bytes c;
    Chunk(c, "fmt ", Fmt(0x55, 2, 44100, 0, 16000, 1, 12));
    Chunk(c, "data", Frames(8));
    ok = Save(root / "riff_wave" / "mpeg", Riff(c)) && ok;
  }
  {
    Bytes b{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 100};
    // The ID3v2 size of 100 leaves out the 10-byte header, so the tag ends at 110; 37 junk bytes
    // then stand before the first frame.
    b.resize(110, 0);
    b.insert(b.end(), 37, 0x11);
    const Bytes f = Frames(12);
    b.insert(b.end(), f.begin(), f.end());
    Bytes tag(128, 0);
    memcpy(tag.data(), "TAG", 3);
    b.insert(b.end(), tag.begin(), tag.end());
    ok = saveMpeg("tags", b) && ok;
  }
  for (bool vbri : {false, true}) {
    Bytes b = VbrFrame(vbri, 20);
    Bytes f = Frames(20);
    f.insert(f.begin() + 417 * 5, 9, 0x00);  // junk between frames
    b.insert(b.end(), f.begin(), f.end());
    ok = saveMpeg(vbri ? "vbri" : "xing", b) && ok;
  }
  {
    Bytes b;
    // 72 * 64000 / 22050 gives 208 whole bytes, and the padding bit is clear.
    const Bytes f = Frame(0xF3, 0x80, 0xC0, 208);  // MPEG-2 Layer III 64 kbit/s 22050 Hz mono
    for (int i = 0; i < 10; ++i) b.insert(b.end(), f.begin(), f.end());
    ok = saveMpeg("mpeg2", b) && ok;
  }
  for (uint16_t channels : {1, 2}) {
    // the format with the standard coefficients, then blocks of 256 bytes (the last short)
    Bytes b = Fmt(2, channels, 22050, 4, 11100, 256, 0);
    // The 32 bytes are the samples per block, the pair count and seven pairs of 4 bytes: 2 + 2 +
    // 28. Fmt got extra 0, so this size field is written here.
    Put16(b, 32);
    // A block header takes 7 bytes a channel and carries two samples, and each further byte holds
    // two: 500 samples for mono, 244 for stereo.
    Put16(b, uint32_t((256 - 7 * channels) * 2 / channels + 2));
    Put16(b, 7);
    const int16_t c1[7] = {256, 512, 0, 192, 240, 460, 392}, c2[7] = {0, -256, 0, 64, 0, -208, -232};
    for (int i = 0; i < 7; ++i) {
      Put16(b, uint16_t(c1[i]));
      Put16(b, uint16_t(c2[i]));
    }
    for (int block = 0; block < 5; ++block) {
      Bytes k(block == 4 ? 100 : 256);
      for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(i * 37 + block);
      // The predictor indexes of all channels come first, then the deltas, so in stereo they lie
      // at 0 and 1 and at 2 to 5. The index runs from 0 to 4, within the seven pairs.
      for (uint16_t ch = 0; ch < channels; ++ch) {
        k[ch] = uint8_t(block % 7);              // predictor index
        k[channels + 2 * ch] = 16 + block;       // delta, low byte
        k[channels + 2 * ch + 1] = 0;
      }
      b.insert(b.end(), k.begin(), k.end());
    }
    ok = Save(root / "adpcm_converter" / (channels == 1 ? "mono" : "stereo"), b) && ok;
  }
  // composite descriptions as the line behind the identifier: items with envelopes, master
  // envelopes, a chained second part
  const std::string part1 =
      "[Main]/nDuration=3000/n[0]/nFileName=C:\\m//a.wav/nTimeLine=0/nBeginTime=100/nDuration=2000/n"
      "FadeCount=1/n[Vol_0_0_0]/n0=0/n1=0/n[Vol_0_0_1]/n0=500/n1=1000/n[1]/nFileName=b.mp3/nTimeLine=1500/n"
      "Duration=0/nFadeCount=0/n[MainVolume]/nFadeCount=1/n[Vol_MainVolume_0_0]/n0=0/n1=800/n";
  // "/n" is a slash and a letter, not a line break, so the description stays on one line.
  const std::string part2 = "[Main]/nDuration=1000/n[0]/nFileName=c.wav/nTimeLine=10/nDuration=900/nFadeCount=0/n";
  ok = Save(root / "composite_names" / "one", Bytes(part1.begin(), part1.end())) && ok;
  const std::string chained = part1 + "9213AB40-17BB-458F-9C4C-1806F44BEB65" + part2;
  ok = Save(root / "composite_names" / "chained", Bytes(chained.begin(), chained.end())) && ok;
  return ok;
}

// The decoder-library slots, the media-information hook, and the converters over the decoder
// libraries and the FFmpeg wrapper.
#include "ZoDir/Graphics/Video/FFMpegDll.h"
#include "ZoDir/Music/DllConverter.h"
#include "ZoDir/Music/FFMpegConverter.h"
#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MusicConverterUnit.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/ovLog.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MediaClips.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Trace lines while alive (the trace log is otherwise silent).
struct TTraceCapture {
  // Swaps the global trace log for a line-collecting one, so a trace made by the code under test
  // lands in Lines as long as this object lives.
  TTraceCapture() : Saved(TraceLog), Log(new TLogCapture::TLinesLog) { TraceLog = Log; }
  ~TTraceCapture() {
    // The earlier log goes back first, so TraceLog does not point at the capture log while that is
    // being freed.
    TraceLog = Saved;
    FreeObject(Log);
  }
  TLog* Saved;
  TLogCapture::TLinesLog* Log;
};

// Owns what the tests share: the temporary folder for generated clips and the memory streams made
// from them. The streams are freed in the destructor, after the test body, so a converter freed in
// the body never outlives the stream it reads.
struct DecoderRegistry : testing::Test {
  TTempFolder Folder;
  std::vector<TMemoryStream*> Streams;

  ~DecoderRegistry() override {
    // The decoder slots are globals. Emptying them here lets a test such as
    // FactoryServesFilledSlotsOnly count on finding them empty.
    FreeOggDecoder();
    FreeWmaDecoder();
    // the music wrapper slot back to empty, as the other media tests expect it
    if (TFFMpegDll* d = MusicFFMpegDll.exchange(nullptr)) ReleaseFFMpegDll(d);
    for (TMemoryStream* s : Streams) FreeObject(s);
  }
  // A tone of `seconds` in a new memory stream (positioned at 0).
  TMemoryStream* Tone(const char* container, const char* codec, int channels, int rate, int seconds = 3) {
    // The container name doubles as the file extension. A clip that cannot be made gives nullptr,
    // which the tests turn into a failure with ASSERT_NE.
    TClipSpec spec;
    spec.Container = container;
    spec.Codec = "";
    spec.AudioCodec = codec;
    spec.AudioChannels = channels;
    spec.AudioRate = rate;
    // The length is stated in frames, 25 to the second: the default 3 seconds make 75 frames,
    // which the hook test sees again as about 3000 ms.
    spec.Frames = 25 * seconds;
    const std::string path = Folder.Posix(std::string("tone.") + container);
    if (!MakeClip(path, spec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* s = new TMemoryStream;
    s->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(bytes.size()), 0);
    s->SetPosition(0);
    Streams.push_back(s);
    return s;
  }
};

// The sink handed to CreateDecoder: `user` is the vector that the decoded bytes are appended to,
// so it has to live until the decoder is destroyed.
void Collect(void* user, const void* data, uint32_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
}

// The library's own decode of the whole stream through its exports.
std::vector<uint8_t> LibraryDecode(TDllDec* d, TStream* stream) {
  std::vector<uint8_t> out;
  stream->SetPosition(0);
  // A refused stream returns an empty vector, and the first assertion in ExpectSamePcm then fails
  // instead of comparing nothing with nothing.
  void* h = d->CreateDecoder(stream, &StreamCallbacks(), 0, &out, Collect);
  if (!h) return out;
  // Decoding ends with the first Decode call that adds no bytes. Starting from SIZE_MAX makes sure
  // that Decode runs at least once while `out` is still empty.
  for (size_t before = SIZE_MAX; before != out.size();) {
    before = out.size();
    d->Decode(h);
  }
  d->DestroyDecoder(h);
  return out;
}

// Everything a converter delivers, up to the first fill that ends in silence.
std::vector<uint8_t> ConverterPcm(TWavConverter* c, size_t expected) {
  std::vector<uint8_t> out;
  // The limit of 1 MiB beyond the expected size stops the loop if a converter never reports its
  // end.
  for (bool more = true; more && out.size() < expected + (1u << 20);) {
    // The fill that returns false still counts: its block is appended too, so the result is a
    // multiple of 4096 bytes and usually ends in zeros.
    more = c->Fill(4096);
    out.insert(out.end(), c->Output->Start(), c->Output->Start() + 4096);
    c->Output->Consume(4096);
  }
  return out;
}

// Passes when `got` is `want` followed by a short run of zeros. The size check has to come before
// std::equal, which reads want.size() bytes from `got`.
void ExpectSamePcm(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_FALSE(want.empty());
  ASSERT_GE(got.size(), want.size());
  // Two fills of slack. For example, 10000 bytes of sound take three fills, 12288 bytes, leaving
  // 2288 zeros; one more silent fill would still pass.
  EXPECT_LE(got.size() - want.size(), 8192u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(), [](uint8_t b) { return b == 0; }));
}

// ---- loading -----------------------------------------------------------------------------------

TEST_F(DecoderRegistry, OnlyInstalledDecoderLibrariesLoad) {
  // A byte-for-byte copy of a library that does load, so only its location can be the reason for
  // refusing it.
  const std::string copy = Folder.Posix("lvxogg.so");
  std::filesystem::copy_file(LVX_TEST_OGG_LIBRARY, copy);
  const std::pair<std::string, bool> cases[] = {
      {LVX_TEST_OGG_LIBRARY, true},
      {LVX_TEST_WMA_LIBRARY, true},
      {copy, false},                             // the same library elsewhere (as a show's unpacked copy)
      {"lvxogg.so", false},                      // relative
      {InstalledLibraryPath("lvxffmpeg.so"), false},  // installed, but no decoder library
      {"", false},
  };
  for (const auto& [path, loads] : cases) {
    // The object is created even for a refused path. Complete and Module have to agree, so a
    // refusal leaves no module loaded behind an incomplete object.
    auto* d = new TDllDec(path);
    EXPECT_EQ(d->Complete, loads) << path;
    EXPECT_EQ(d->Module != nullptr, loads) << path;
    FreeObject(d);
  }
}

TEST_F(DecoderRegistry, ShowEntriesAreIgnoredForTheInstalledLibraries) {
  TTraceCapture trace;
  EXPECT_TRUE(LoadOggDecoder("C:\\Temp\\show\\OggDec.dll"));
  ASSERT_NE(OggDecoderDll.load(), nullptr);
  // Kept to compare by address: a second load must leave the same object in the slot, not an equal
  // new one.
  TDllDec* first = OggDecoderDll.load();
  EXPECT_TRUE(LoadOggDecoder(InstalledLibraryPath(kOggLibraryFile)));  // filled: kept
  EXPECT_EQ(OggDecoderDll.load(), first);
  EXPECT_TRUE(LoadWmaDecoder(""));
  ASSERT_NE(WmaDecoderDll.load(), nullptr);
  EXPECT_NE(WmaDecoderDll.load()->isFileProtected, nullptr);
  // The whole list is compared, so the installed path and the empty path must not have added a
  // line of their own.
  EXPECT_EQ(trace.Log->Lines, std::vector<std::string>{"Decoder library of the show ignored: C:\\Temp\\show\\OggDec.dll"});
  // The fixture's destructor calls this again, so freeing has to work on an empty slot as well.
  FreeOggDecoder();
  EXPECT_EQ(OggDecoderDll.load(), nullptr);
}

// ---- the media-information hook ----------------------------------------------------------------

TEST_F(DecoderRegistry, HookPicksTheLibraryThenTheWrapper) {
  ASSERT_TRUE(InitFFMpeg(u""));
  ASSERT_TRUE(LoadOggDecoder(""));
  ASSERT_TRUE(LoadWmaDecoder(""));
  // One Vorbis stream serves every case below, so differences in the format code come from the
  // extension alone.
  TMemoryStream* ogg = Tone("ogg", "libvorbis", 2, 44100);
  ASSERT_NE(ogg, nullptr);
  struct TCase {
    const char16_t* Extension;
    uint8_t Code;
  };
  const TCase cases[] = {
      {u".OGG", kFormatOgg},    {u".ogg", kFormatOgg},
      {u".ogg?1", kFormatFFMpeg},  // a stream index is no ".ogg"
      {u".wma", kFormatFFMpeg},    // the WMA library refuses it
      {u".ape", kFormatFFMpeg},    {u".aac", kFormatFFMpeg}, {u".xyz", kFormatFFMpeg},
  };
  for (const TCase& c : cases) {
    TMediaInfo info{};
    ogg->SetPosition(0);
    EXPECT_TRUE(ExtractMediaInfo(ogg, c.Extension, info)) << int(c.Code);
    EXPECT_EQ(info.FormatCode, c.Code);
    EXPECT_NEAR(info.Duration, 3000, 60);
    if (c.Code == kFormatFFMpeg) {
      EXPECT_EQ(uint32_t(info.WaveFormat.nSamplesPerSec), 44100u);
      EXPECT_EQ(int(info.WaveFormat.nChannels), 2);
    }
  }
  // No wrapper and no library for it: false, the record cleared.
  TFFMpegDll* wrapper = MusicFFMpegDll.exchange(nullptr);
  TMediaInfo info{};
  // A stale value, to show that a failed call resets the record and does not merely leave it
  // untouched.
  info.FormatCode = 77;
  EXPECT_FALSE(ExternalMediaInfo(ogg, u".ape", info));
  EXPECT_EQ(info.FormatCode, 0);
  EXPECT_TRUE(ExternalMediaInfo(ogg, u".ogg", info));
  // Put back so that the destructor releases it. The checks since the exchange are EXPECTs, which
  // do not leave the test early and lose the pointer.
  MusicFFMpegDll.store(wrapper);
}

// ---- converters --------------------------------------------------------------------------------

TEST_F(DecoderRegistry, FactoryServesFilledSlotsOnly) {
  ASSERT_TRUE(InitFFMpeg(u""));
  // The wrapper is loaded here, yet these codes give no converter: it does not stand in for an
  // empty decoder slot.
  for (uint8_t code : {kFormatWma, kFormatOgg, kFormatApe, kFormatAac}) {
    TMediaInfo info{};
    info.FormatCode = code;
    EXPECT_EQ(CreateWavConverter(nullptr, u"x", info), nullptr) << int(code);
  }
  ASSERT_TRUE(LoadOggDecoder(""));
  TMediaInfo info{};
  info.FormatCode = kFormatOgg;
  // The factory chooses by FormatCode and gets by without a stream; one is needed only when the
  // converter is opened.
  TWavConverter* c = CreateWavConverter(nullptr, u"x.ogg", info);
  ASSERT_NE(dynamic_cast<TDllConverter*>(c), nullptr);
  EXPECT_EQ(static_cast<TDllConverter*>(c)->Library, OggDecoderDll.load());
  FreeObject(c);
  info.FormatCode = kFormatFFMpeg;
  c = CreateWavConverter(nullptr, u"x.mkv?1", info);
  ASSERT_NE(dynamic_cast<TFFMpegConverter*>(c), nullptr);
  // The "?1" behind the name selects the audio stream and arrives as the index 1.
  EXPECT_EQ(static_cast<TFFMpegConverter*>(c)->AudioIndex, 1);
  FreeObject(c);
}

TEST_F(DecoderRegistry, DllConverterDeliversTheLibrarysPcmAndSeeks) {
  ASSERT_TRUE(LoadOggDecoder(""));
  ASSERT_TRUE(LoadWmaDecoder(""));
  struct TCase {
    const char* Container;
    const char* Codec;
    const char16_t* Extension;
    int Channels, Rate;
  };
  for (const TCase& k : {TCase{"ogg", "libvorbis", u".ogg", 1, 22050}, TCase{"ogg", "libvorbis", u".ogg", 2, 44100},
                         TCase{"asf", "wmav2", u".wma", 2, 44100}}) {
    SCOPED_TRACE(k.Container + std::to_string(k.Channels));
    TMemoryStream* s = Tone(k.Container, k.Codec, k.Channels, k.Rate);
    ASSERT_NE(s, nullptr);
    TMediaInfo info{};
    ASSERT_TRUE(ExtractMediaInfo(s, k.Extension, info));
    // The letter after the dot tells the two libraries apart: 'o' for ".ogg", 'w' for ".wma".
    TDllDec* library = k.Extension[1] == u'o' ? OggDecoderDll.load() : WmaDecoderDll.load();
    // The reference is decoded before the converter opens, because both move the position of the
    // same stream; it is rewound for the converter below.
    const std::vector<uint8_t> want = LibraryDecode(library, s);
    auto* c = static_cast<TDllConverter*>(CreateWavConverter(s, u"tone", info));
    ASSERT_NE(c, nullptr);
    s->SetPosition(0);
    c->Stream = s;
    ASSERT_TRUE(c->Open(info));
    ExpectSamePcm(ConverterPcm(c, want.size()), want);
    c->Seek(2000);
    EXPECT_NEAR(c->Position, 2000, 200);  // the time the library reached
    const std::vector<uint8_t> rest = ConverterPcm(c, want.size());
    // One of three seconds is left after the seek. For 16-bit stereo at 44100 Hz that is about
    // 176400 of 529200 bytes; the tolerance is 8192 for the silent end plus 5 percent, 26460, for
    // a seek that lands beside the requested time.
    EXPECT_NEAR(double(rest.size()), double(want.size()) / 3, 8192 + 0.05 * double(want.size()));
    FreeObject(c);
  }
}

TEST_F(DecoderRegistry, DllConverterWithoutADecoderDoesNotOpen) {
  ASSERT_TRUE(LoadOggDecoder(""));
  auto* junk = new TMemoryStream;
  Streams.push_back(junk);
  const uint8_t bytes[64] = {1, 2, 3};
  junk->Write(bytes, sizeof bytes, sizeof bytes, 0);
  junk->SetPosition(0);
  TMediaInfo info{};
  // The record is filled by hand instead of by ExtractMediaInfo, so the refusal has to show in
  // Open.
  info.FormatCode = kFormatOgg;
  info.WaveFormat = MixingFormat;
  auto* c = static_cast<TDllConverter*>(CreateWavConverter(junk, u"junk.ogg", info));
  ASSERT_NE(c, nullptr);
  c->Stream = junk;
  EXPECT_FALSE(c->Open(info));
  // A failed Open leaves no handle, and the converter must still bear Fill, Seek and being freed
  // in that state.
  EXPECT_EQ(c->DecoderHandle, nullptr);
  EXPECT_FALSE(c->Fill(4096));  // silence
  c->Seek(1000);                // nothing to move
  FreeObject(c);
}

TEST_F(DecoderRegistry, FFMpegConverterCopiesOrResamplesTheWrappersPcm) {
  ASSERT_TRUE(InitFFMpeg(u""));
  TFFMpegDll* dll = MusicFFMpegDll.load();
  // 44100 Hz is taken over unchanged, without a resampler. 22050 Hz needs one and comes out at
  // twice the size.
  for (const int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    // WAVE through the wrapper: its seeks land on the sample.
    TMemoryStream* s = Tone("wav", "pcm_s16le", 2, rate);
    ASSERT_NE(s, nullptr);
    // The wrapper's own decode.
    std::vector<uint8_t> want;
    TLvxMediaRecord* m = dll->OpenMedia("qwe.wav", s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(dll->OpenAudio(m, 0), 1);
    // NextAudioFrame returns the byte count of the frame in AudioBuffer; zero or less ends the
    // loop. Each frame is copied out before the next call.
    for (int32_t n; (n = dll->NextAudioFrame(m)) > 0;)
      want.insert(want.end(), static_cast<uint8_t*>(m->AudioBuffer), static_cast<uint8_t*>(m->AudioBuffer) + n);
    dll->CloseAudio(m);
    dll->CloseMedia(m);

    TMediaInfo info{};
    // The reference decode above has moved the stream, so it is rewound before the media
    // information is read.
    s->SetPosition(0);
    ASSERT_TRUE(ExternalMediaInfo(s, u".xyz", info));
    auto* c = static_cast<TFFMpegConverter*>(CreateWavConverter(s, u"qwe.wav", info));
    ASSERT_NE(c, nullptr);
    c->Stream = s;
    ASSERT_TRUE(c->Open(info));
    const std::vector<uint8_t> got = ConverterPcm(c, want.size() * 2);
    if (rate == 44100) {
      EXPECT_EQ(c->StreamResampler, nullptr);
      ExpectSamePcm(got, want);
    } else {
      EXPECT_NE(c->StreamResampler, nullptr);
      EXPECT_NEAR(double(got.size()), 2.0 * double(want.size()), 8192);
    }
    c->Seek(1000);
    EXPECT_EQ(c->Position, 1000);
    EXPECT_EQ(VideoDataOf(c->Media)->AudioSeekMode, 2);
    // Two of three seconds remain: 2 * 44100 frames of 4 bytes, 352800. The figure is the same for
    // both source rates because the output is at 44100 Hz.
    EXPECT_NEAR(double(ConverterPcm(c, want.size() * 2).size()), 2 * 44100 * 4, 8192);
    FreeObject(c);
  }
}

TEST_F(DecoderRegistry, FFMpegConverterWithoutAudioDoesNotOpen) {
  ASSERT_TRUE(InitFFMpeg(u""));
  TClipSpec spec;  // video only
  ASSERT_TRUE(MakeClip(Folder.Posix("v.avi"), spec));
  std::ifstream in(Folder.Posix("v.avi"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* s = new TMemoryStream;
  Streams.push_back(s);
  s->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), int32_t(bytes.size()), 0);
  s->SetPosition(0);
  // Built directly, without the factory and without extracting media information, so that Open
  // itself meets the missing audio stream.
  auto* c = new TFFMpegConverter(u"qwe.avi");
  c->Stream = s;
  TMediaInfo info{};
  info.WaveFormat = MixingFormat;
  EXPECT_FALSE(c->Open(info));
  // A refused Open must not keep the media record it may have opened on the way.
  EXPECT_EQ(c->Media, nullptr);
  FreeObject(c);
}

}  // namespace

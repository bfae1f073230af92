/*
 * Packs generated bytes in memory, unpacks them through two pull-style streams and one inflator
 * that writes to a destination, and compares the result with the original. Input is raw deflate
 * data, except in the ZDecompressionStream test, which reads the zlib format made by compress.
 * Failures are compared by exact text through ZMessage, so the wording of the errors is part of
 * what is fixed here. No state passes from one test to another, but inside a test the order of
 * calls matters, because the streams and the inflator are reused on purpose.
 */
#include "ZoDir/oxZlibUnpack.h"

#include "fixtures/Deflate.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Catches only EZDecompressionError and types derived from it; anything else escapes and fails the
// test. The fallback text matches no expected message, so a call that raises nothing also fails
// the comparison.
std::string ZMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZDecompressionError& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

std::vector<uint8_t> Content(TMemoryStream& m) { return std::vector<uint8_t>(m.Data(), m.Data() + m.GetSize()); }

}  // namespace

TEST(ZLib, ResultCheckUsesTheGenericTexts) {
  const std::pair<int, const char*> errors[] = {{Z_ERRNO, "file error"},     {Z_STREAM_ERROR, "stream error"},
                                                {Z_DATA_ERROR, "data error"},  {Z_MEM_ERROR, "insufficient memory"},
                                                {Z_BUF_ERROR, "buffer error"}, {Z_VERSION_ERROR, "incompatible version"}};
  // The init capture copies the code because a structured binding cannot be captured directly
  // before C++20.
  for (const auto& [code, text] : errors) EXPECT_EQ(ZMessage([c = code] { ZDecompressCheck(c); }), text);
  for (int code : {Z_OK, Z_STREAM_END, Z_NEED_DICT}) EXPECT_EQ(ZDecompressCheck(code), code);
}

TEST(InflateStream, LoadsWholeAndStopsAtTheEndOfTheData) {
  const std::vector<uint8_t> plain = TextLike(200000);
  std::vector<uint8_t> packed = RawDeflate(plain);
  const size_t packedSize = packed.size();
  for (int i = 0; i < 100; ++i) packed.push_back(uint8_t(i));  // not part of the deflate data
  TTestSource source(packed);
  source.SetPosition(0);

  auto z = MakeOwned<TInflateStream>(&source, -1);
  // -1 stands for an unknown size and is reported back as given, even though the data could be
  // measured by inflating it.
  EXPECT_EQ(z->GetSize(), -1);
  auto m = MakeOwned<TMemoryStream>();
  m->LoadFrom(z.get());
  EXPECT_EQ(Content(*m), plain);
  EXPECT_EQ(z->GetPosition(), 0);  // the remembered position: reading does not move it
  uint8_t b[16];
  // Reading past the end gives 0 each time, not an error, hence the repeated call.
  EXPECT_EQ(z->ReadData(b, 16), 0);
  EXPECT_EQ(z->ReadData(b, 16), 0);
  // At least, not exactly: the stream may have fetched some of the 100 trailing bytes along with
  // the packed data.
  EXPECT_GE(source.GetPosition(), int64_t(packedSize));

  auto sized = MakeOwned<TInflateStream>(&source, 1234);
  EXPECT_EQ(sized->GetSize(), 1234);
  EXPECT_EQ(ZMessage([&] { sized->SetSize(10); }), "Invalid ZStream operation!");
  EXPECT_EQ(ZMessage([&] { sized->WriteData(b, 1); }), "Invalid ZStream operation!");
}

TEST(InflateStream, EmptySourceReadsNothing) {
  TTestSource source({});
  auto z = MakeOwned<TInflateStream>(&source, -1);
  uint8_t b[4];
  // An empty source counts as the end of data here, while TInflator reports "buffer error" for the
  // same input.
  EXPECT_EQ(z->ReadData(b, 4), 0);
}

TEST(InflateStream, SeeksForwardAndRestartsFromTheBeginning) {
  const std::vector<uint8_t> plain = TextLike(30000);
  TTestSource source(RawDeflate(plain));
  auto z = MakeOwned<TInflateStream>(&source, -1);
  z->SetPosition(5);
  EXPECT_EQ(z->GetPosition(), 5);
  EXPECT_EQ(z->ReadByte(), plain[5]);
  z->SetPosition(0);  // decompression starts again
  EXPECT_EQ(z->ReadByte(), plain[0]);
  z->SetPosition(20000);  // skipped in pieces
  EXPECT_EQ(z->ReadByte(), plain[20000]);
  // Going back is possible only to 0; 7 lies behind the current place.
  EXPECT_EQ(ZMessage([&] { z->SetPosition(7); }), "Invalid ZStream operation!");
  // The size was given as -1, so the end is found by inflating up to it.
  EXPECT_EQ(z->Seek(0, soFromEnd), 30000);
  EXPECT_EQ(ZMessage([&] { z->Seek(-1, soFromCurrent); }), "Invalid ZStream operation!");
  z->SetPosition(0);
  EXPECT_THROW(z->SetPosition(40000), EStreamReadError);  // the data ends first

  // Another reader of the source between two reads does not disturb the stream.
  z->Seek(0, soFromBeginning);
  uint8_t b[100];
  ASSERT_EQ(z->ReadData(b, 100), 100);
  source.SetPosition(3);
  std::vector<uint8_t> rest(plain.size());
  int32_t got = 0;
  while (int32_t n = z->Read(rest.data(), rest.size(), int32_t(rest.size()) - got, got)) got += n;
  // The first 100 bytes were read before the source was moved, so 29900 remain; the loop stops
  // when a read returns 0.
  ASSERT_EQ(got, 30000 - 100);
  EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + got, plain.begin() + 100));
}

TEST(InflateStream, TruncatedAndCorruptDataAreErrors) {
  const std::vector<uint8_t> plain = TextLike(100000);
  std::vector<uint8_t> packed = RawDeflate(plain);
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  auto m = MakeOwned<TMemoryStream>();
  {
    TTestSource source(cut);
    auto z = MakeOwned<TInflateStream>(&source, -1);
    EXPECT_EQ(ZMessage([&] { m->LoadFrom(z.get()); }), "buffer error");
  }
  {
    std::vector<uint8_t> bad = packed;
    // The low bit of 0xFF marks a final block and the next two bits give type 3.
    bad[0] = 0xFF;  // reserved block type
    TTestSource source(bad);
    auto z = MakeOwned<TInflateStream>(&source, -1);
    EXPECT_EQ(ZMessage([&] { m->LoadFrom(z.get()); }), "data error");
  }
}

TEST(ZDecompressionStream, ReadsZlibWrappedData) {
  const std::vector<uint8_t> plain = TextLike(5000);
  std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
  uLongf n = uLongf(packed.size());
  ASSERT_EQ(compress(packed.data(), &n, plain.data(), uLong(plain.size())), Z_OK);
  // compress has replaced n, at first the worst-case capacity, with the length really written.
  packed.resize(n);
  TTestSource source(packed);
  auto z = MakeOwned<TZDecompressionStream>(&source);
  EXPECT_EQ(z->GetSize(), -1);
  std::vector<uint8_t> out(6000);
  EXPECT_EQ(z->ReadData(out.data(), 6000), 5000);
  // Unlike TInflateStream, reading moves the position here; the request for 6000 bytes ends short
  // at 5000.
  EXPECT_EQ(z->GetPosition(), 5000);
  out.resize(5000);
  EXPECT_EQ(out, plain);
}

TEST(Inflator, InflatesToTheDestination) {
  const std::vector<uint8_t> plain = TextLike(150000);
  const std::vector<uint8_t> packed = RawDeflate(plain);
  TInflator inflator;
  {
    TTestSource source(packed);
    auto m = MakeOwned<TMemoryStream>();
    inflator.InflateToStream(&source, m.get());
    EXPECT_EQ(Content(*m), plain);
    source.SetPosition(0);  // the same inflator runs again
    // Without this the second run could leave bytes of the first in the compared content.
    m->Clear();
    inflator.InflateToStream(&source, m.get());
    EXPECT_EQ(Content(*m), plain);
  }
  // Each case runs on the same inflator, so a failure must not spoil the next run. Missing input,
  // a refusing sink and an exceeded limit (150000 bytes against 100000) share one message; only
  // corrupt data has its own.
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    int64_t sinkLimit, outputLimit;
    const char* message;
  } cases[] = {
      {"truncated", std::vector<uint8_t>(packed.begin(), packed.end() - 20), INT64_MAX, INT64_MAX, "buffer error"},
      {"empty", {}, INT64_MAX, INT64_MAX, "buffer error"},
      {"refused", packed, 1000, INT64_MAX, "buffer error"},
      {"over the limit", packed, INT64_MAX, 100000, "buffer error"},
      {"corrupt", {0xFF, 0xFF, 0xFF}, INT64_MAX, INT64_MAX, "data error"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestSource source(c.input);
    TTestSink sink(c.sinkLimit);
    inflator.OutputLimit = c.outputLimit;
    EXPECT_EQ(ZMessage([&] { inflator.InflateToStream(&source, &sink); }), c.message);
  }
  // The limit stays set between runs, so it is lifted before the last one, which must deliver
  // everything after the failures above.
  inflator.OutputLimit = INT64_MAX;
  TTestSource source(packed);
  TTestSink sink;
  inflator.InflateToStream(&source, &sink);
  EXPECT_EQ(sink.Bytes, plain);
}

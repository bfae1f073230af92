/*
 * Tests a caching stream laid over a window of a test source that logs its reads. A request pulls
 * data forward in steps, later reads of fetched bytes come from memory, and the source is
 * positioned again before it is read further. The source and window are declared before the cache
 * because the cache works on them through plain pointers.
 */
#include "LvxLib2/CacheStream.h"
#include "ZoDir/ovStreamUtils.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

namespace {
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The i / 256 term keeps pages apart: i * 29 alone repeats after 256 bytes, so data from the
  // wrong page would still match. Byte 0 is 0, while byte 4096 is 16.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 29 + i / 256);
  return v;
}
}  // namespace

TEST(CacheStream, FetchesInStepsAsFarAsAsked) {
  TTestSource file(Pattern(6000));
  auto window = MakeOwned<TPartialStream>(&file, 1000, 5000, false);
  window->SetPosition(123);  // the source need not stand at its start
  auto cache = MakeOwned<TCacheStream>(window.get());
  EXPECT_EQ(cache->Fetched(), 0);
  EXPECT_EQ(cache->GetSize(), 5000);

  cache->SetPosition(4990);
  // Position 4990 rounds up to 8192, beyond the 5000 bytes that exist, so Fetched must not be
  // taken as a count of valid bytes.
  EXPECT_EQ(cache->Fetched(), 8192);
  EXPECT_EQ(cache->GetSize(), 5000);
  uint8_t buf[20];
  EXPECT_EQ(cache->ReadData(buf, 20), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], file.Bytes[size_t(1000 + 4990 + i)]);

  EXPECT_THROW(cache->SetPosition(5001), EAbort);
  cache->SetPosition(5000);
  EXPECT_EQ(cache->ReadData(buf, 20), 0);

  // Backward reads come from memory: the source is not read again.
  file.Reads.clear();
  cache->SetPosition(0);
  EXPECT_EQ(cache->ReadData(buf, 20), 20);
  EXPECT_EQ(buf[0], file.Bytes[1000]);
  EXPECT_TRUE(file.Reads.empty());
}

TEST(CacheStream, PositionsTheSourceForEveryStep) {
  TTestSource file(Pattern(10000));
  auto window = MakeOwned<TPartialStream>(&file, 0, 10000, false);
  auto cache = MakeOwned<TCacheStream>(window.get());
  uint8_t buf[8];
  cache->SetPosition(100);
  EXPECT_EQ(cache->ReadData(buf, 8), 8);
  window->SetPosition(9000);  // another reader moved the source
  cache->SetPosition(6000);
  ASSERT_EQ(cache->ReadData(buf, 8), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], file.Bytes[size_t(6000 + i)]);
  EXPECT_EQ(cache->Fetched(), 8192);
}

TEST(CacheStream, NonZeroOffsetIsAnAssertion) {
  TTestSource file(Pattern(100));
  auto cache = MakeOwned<TCacheStream>(&file);
  uint8_t buf[8];
  TDebugCapture capture;
  EXPECT_THROW(cache->Read(buf, 8, 2, 1), EAbort);
  // An assertion rather than an expectation, since back() on an empty list is undefined.
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines().back().find("LvxLib2\\CacheStream"), std::string::npos) << capture.Lines().back();
}

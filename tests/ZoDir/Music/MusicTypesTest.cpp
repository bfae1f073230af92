/*
 * Checks the stream name helpers, the shared stream wrapper, the callback table that works on the
 * same streams, and the layout of the format records. Two stub streams, one that satisfies any
 * read and one that throws, push the callbacks to their limits, while the ordinary cases use a
 * source filled from a byte vector. Four of the cases also ask a second thread for the stream
 * lock, because an error path that kept it would block the next user of StreamWrapper.
 */
#include "ZoDir/Music/MusicTypes.h"

#include "tests/fixtures/DebugCapture.h"
#include "tests/fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Claims to read whatever is asked without touching the buffer (for the 100 MB bound).
class TEndlessSource : public TStream {
  LVX_CLASS(TEndlessSource)
public:
  int64_t GetPosition() override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return INT64_MAX; }
  void SetSize(int64_t) override {}
  int32_t Read(uint8_t*, size_t, int32_t count, int32_t) override { return count; }
  int32_t Write(const uint8_t*, size_t, int32_t, int32_t) override { return 0; }
};

class TBrokenSource : public TStream {
  LVX_CLASS(TBrokenSource)
public:
  int64_t GetPosition() override { throw EStreamSeekError(); }
  void SetPosition(int64_t) override { throw EStreamSeekError(); }
  int64_t GetSize() override { throw EStreamSeekError(); }
  void SetSize(int64_t) override {}
  int32_t Read(uint8_t*, size_t, int32_t, int32_t) override { throw EStreamReadError(); }
  int32_t Write(const uint8_t*, size_t, int32_t, int32_t) override { return 0; }
};

// True when another thread can take the stream lock now.
bool LockIsFree() {
  // A second thread asks, because a lock that its holder may enter twice would let the test's own
  // thread in and hide a leak. Two seconds leave room for a slow thread start.
  auto f = std::async(std::launch::async, [] {
    StreamWrapper->Enter();
    StreamWrapper->Leave();
  });
  return f.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

}  // namespace

TEST(MusicTypes, StreamIndexOfNames) {
  struct Case {
    const char16_t* Name;
    const char16_t* Stripped;
    int32_t Index;
  };
  const Case cases[] = {
      {u"clip.avi?2", u"clip.avi", 2}, {u"a?b?3", u"a?b", 3}, {u"song.mp3", u"song.mp3", 0},
      {u"x?", u"x", 0},               {u"v?12x", u"v", 12},  {u"v?x", u"v", 0},
  };
  // The last question mark splits the name, so a?b?3 keeps a?b. Digits count up to the first other
  // character, so v?12x gives 12, and a suffix without digits gives 0, the same as no suffix.
  for (const Case& c : cases) {
    EXPECT_EQ(StripStreamIndex(c.Name), c.Stripped);
    EXPECT_EQ(StreamIndexOfName(c.Name), c.Index);
  }
}

TEST(MusicTypes, SeekWhence) {
  TTestSource s(std::vector<uint8_t>(100));
  EXPECT_EQ(StreamWrapper->Seek(&s, 0, 40), 40);
  EXPECT_EQ(StreamWrapper->Seek(&s, 1, 5), 45);
  EXPECT_EQ(StreamWrapper->Seek(&s, 1, -15), 30);
  EXPECT_EQ(StreamWrapper->Seek(&s, 2, 0), 100);
  // From the end the offset is subtracted, not added: 100 - 10 = 90.
  EXPECT_EQ(StreamWrapper->Seek(&s, 2, 10), 90);
  const TStreamCallbacks& cb = StreamCallbacks();
  EXPECT_EQ(cb.Seek(&s, -10, 2), 100);  // size + 10, which this stream holds at its end
  EXPECT_EQ(cb.Seek64(&s, 10, 2), 90);
  EXPECT_EQ(cb.Tell(&s), 90);
  EXPECT_EQ(cb.Size64(&s), 100);
  TDebugCapture debug;
  EXPECT_EQ(cb.Seek(&s, 0, 3), -1);  // an unknown whence is an assertion failure
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_NE(debug.Lines().back().find("line: 203"), std::string::npos);
  EXPECT_TRUE(LockIsFree());
}

TEST(MusicTypes, ReadBoundOfTheCallbacks) {
  TEndlessSource s;
  uint8_t b[16];
  const TStreamCallbacks& cb = StreamCallbacks();
  EXPECT_EQ(cb.Read64(&s, b, kMostBytesPerRead), kMostBytesPerRead);
  TDebugCapture debug;
  EXPECT_EQ(cb.Read64(&s, b, kMostBytesPerRead + 1), 0);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_NE(debug.Lines().back().find("'Too many'"), std::string::npos);
  EXPECT_NE(debug.Lines().back().find("line: 121"), std::string::npos);
  EXPECT_EQ(cb.Read64(&s, b, -1), 0);  // read nothing, not its low 32 bits
  // As a signed value this is -4294967280, but its low 32 bits are 16, so cutting it to 32 bits
  // before the check would read 16 bytes.
  EXPECT_EQ(cb.Read64(&s, b, int64_t(0xFFFFFFFF00000010)), 0);
  EXPECT_EQ(cb.Read(&s, b, 16), 16);
  EXPECT_EQ(cb.Read(&s, b, uint32_t(kMostBytesPerRead + 1)), 0);
  EXPECT_EQ(cb.Read(&s, b, 0xFFFFFFFFu), 0);
  EXPECT_TRUE(LockIsFree());
}

TEST(MusicTypes, ThrowingStreamFailsThroughEveryCallback) {
  TBrokenSource s;
  uint8_t b[4];
  const TStreamCallbacks& cb = StreamCallbacks();
  // A failed read reports 0 bytes. Position, seek and size report -1 instead, since 0 is a valid
  // answer for them.
  EXPECT_EQ(cb.Read(&s, b, 4), 0);
  EXPECT_EQ(cb.Read64(&s, b, 4), 0);
  EXPECT_EQ(cb.Tell(&s), -1);
  EXPECT_EQ(cb.Tell64(&s), -1);
  EXPECT_EQ(cb.Seek(&s, 0, 0), -1);
  EXPECT_EQ(cb.Seek64(&s, 0, 1), -1);
  EXPECT_EQ(cb.Size(&s), -1);
  EXPECT_EQ(cb.Size64(&s), -1);
  EXPECT_TRUE(LockIsFree());
  // the wrapper itself passes the error on, with the lock released
  EXPECT_THROW(StreamWrapper->Read(&s, b, 4), EStreamReadError);
  EXPECT_TRUE(LockIsFree());
}

TEST(MusicTypes, CompositeNameOpensNoFile) {
  TVirtualNameHook previous = VirtualNameHook;
  // In x.cmu the suffix is found at 1, which equals 5 - 4, so the name counts as virtual.
  VirtualNameHook = [](const WideString& n) { return n.rfind(u".cmu") == n.size() - 4; };
  EXPECT_EQ(StreamWrapper->OpenStream(nullptr, u"Z:\\no\\such\\folder\\music.cmu", nullptr), nullptr);
  EXPECT_ANY_THROW(StreamWrapper->OpenStream(nullptr, u"Z:\\no\\such\\folder\\music.mp3", nullptr));
  EXPECT_TRUE(LockIsFree());
  int opened = 0;
  TTestSource s(std::vector<uint8_t>(4));
  // An opener passed by the caller is asked even for a virtual name, and its stream comes back
  // unchanged.
  TStream* got = StreamWrapper->OpenStream(nullptr, u"x.cmu", [&](TCommonObject*, const WideString&) {
    ++opened;
    return &s;
  });
  EXPECT_EQ(got, &s);
  EXPECT_EQ(opened, 1);
  int closed = 0;
  StreamWrapper->CloseStream(nullptr, got, [&](TCommonObject*, TStream*) { ++closed; });
  EXPECT_EQ(closed, 1);
  VirtualNameHook = previous;
}

TEST(MusicTypes, MixingFormatAndRecordLayout) {
  EXPECT_EQ(uint32_t(MixingFormat.nAvgBytesPerSec), 176400u);
  EXPECT_EQ(uint32_t(MixingFormat.nBlockAlign), 4u);
  TMediaInfo info{};
  // WAVEFORMATEX is 18 bytes when packed, so padding before the extension would show as a larger
  // offset.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&info.FormatExtension) - reinterpret_cast<uint8_t*>(&info.WaveFormat), 18);
}

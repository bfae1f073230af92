/*
 * Checks the text the log helpers produce, the replacement of the global log, and the stream log
 * that writes UTF-8 lines. For the first part a TLogCapture collects the lines sent to GetLog; for
 * the last, lines go to a memory stream whose bytes are compared directly. Ownership is the
 * recurring rule: SetLog takes over the log it is given, while SetStream takes over a stream only
 * when its second argument is true.
 */
#include "ZoDir/ovLog.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovStream.h"
#include "fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

// Global because the streams are freed from inside the log; a test that uses it sets it to 0
// first.
int gStreamsFreed = 0;

class TCountedMemoryStream : public TMemoryStream {
  LVX_CLASS(TCountedMemoryStream)
public:
  void Dispose() override {
    ++gStreamsFreed;
    TMemoryStream::Dispose();
  }
};

// The size is passed explicitly, since the stream's bytes have no terminating zero.
std::string Content(TMemoryStream* m) {
  return std::string(reinterpret_cast<const char*>(m->Data()), size_t(m->GetSize()));
}

}  // namespace

TEST(Log, HelpersBuildTheLine) {
  TLogCapture log;
  TLog* l = GetLog();
  l->AddFloat(u"<", 0.5, u">");
  l->AddInts(u"[", {1, -2}, u"]");
  l->AddInt(u"n=", -9000000000LL, u"");
  l->AddBool(u"", true, u"!");
  l->AddBool(u"", false, u"");
  l->AddFloats(u"", {1.25, -3}, u";");
  l->AddPair(u"p ", POINT{3, -4}, u"");
  l->AddInts(u"()", {}, u"");
  uint32_t tick = 0;
  TLog::GetTick(tick);
  // Passing a tick 7 ms in the past makes the result at least 7, and the unsigned subtraction
  // still works if the counter has just wrapped. The pattern accepts 7 to 9 or a longer number, as
  // time may pass in between.
  l->AddElapsed(u"t=", tick - 7, u" ms");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "<0.5>");
  EXPECT_EQ(lines[1], "[1, -2]");
  EXPECT_EQ(lines[2], "n=-9000000000");
  EXPECT_EQ(lines[3], "True!");
  EXPECT_EQ(lines[4], "False");
  EXPECT_EQ(lines[5], "1.25, -3;");
  EXPECT_EQ(lines[6], "p 3, -4");
  EXPECT_EQ(lines[7], "()");
  EXPECT_TRUE(std::regex_match(lines[8], std::regex("t=([7-9]|[1-9][0-9]+) ms"))) << lines[8];
}

TEST(Log, HeaderAndFooterLines) {
  TLogCapture log;
  GetLog()->WriteHeader();
  GetLog()->WriteFooter();
  const auto lines = log.Lines();
  // Six lines come from the header, including a blank one at each end, and three from the footer.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(64, '='));
  EXPECT_EQ(lines[2], "Program : " + Utf16ToUtf8(ModuleFileName16()));
  EXPECT_EQ(lines[3], "started : " + Utf16ToUtf8(LogDateTimeText(LogStartTime())));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(started : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})")));
  EXPECT_EQ(lines[4], std::string(64, '='));
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], std::string(64, '-'));
  EXPECT_TRUE(std::regex_match(
      lines[7], std::regex(R"(Program stoped : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} \(work time : \d+ ms\))")))
      << lines[7];
  EXPECT_EQ(lines[8], std::string(64, '-'));
}

TEST(Log, SetLogReplacesAndFreesTheOldOne) {
  // Handed over to SetLog, so the test does not free it.
  TLog* mine = new TLog;
  SetLog(mine);
  EXPECT_EQ(GetLog(), mine);
  SetLog(mine);  // the current one: kept
  EXPECT_EQ(GetLog(), mine);
  SetLog(nullptr);  // a new silent log; mine is freed
  EXPECT_NE(GetLog(), nullptr);
  // Compares the address only; mine has been freed and must not be dereferenced.
  EXPECT_NE(GetLog(), mine);
  EXPECT_STREQ(TraceLog->ClassName(), "TLog");
}

TEST(StreamLog, Utf8LinesWithMarkAndCrLf) {
  auto log = MakeOwned<TStreamLog>();
  auto* m = new TMemoryStream;
  // The log owns the stream from here on. The test keeps m just to read the bytes, which is
  // possible until Close.
  log->SetStream(m, true);
  log->Add(u"");
  log->Add(u"caf\u00e9 \U0001F600 \u20ac");
  // Half a surrogate pair has no UTF-8 form and is written as U+FFFD, the bytes EF BF BD.
  log->Add(WideString(u"x") + char16_t(0xD800) + u"y");  // an unpaired surrogate
  // The byte order mark appears once, before the first line, and even an empty line gets its CR
  // LF.
  EXPECT_EQ(Content(m), "\xEF\xBB\xBF\r\n"
                        "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n"
                        "x\xEF\xBF\xBDy\r\n");
  log->Close();
  EXPECT_EQ(log->Stream(), nullptr);
  log->Add(u"nowhere");  // no stream: nothing
}

TEST(StreamLog, OldStreamGoesByItsOwnOwnership) {
  gStreamsFreed = 0;
  auto log = MakeOwned<TStreamLog>();
  auto* mine = new TCountedMemoryStream;
  log->SetStream(mine, false);
  log->SetStream(new TCountedMemoryStream, true);
  EXPECT_EQ(gStreamsFreed, 0);  // not owned: still the caller's
  // What counts is the flag given with the outgoing stream, not the one given with the new stream.
  log->SetStream(new TCountedMemoryStream, true);
  EXPECT_EQ(gStreamsFreed, 1);  // the owned one went
  log->SetStream(mine, false);
  EXPECT_EQ(gStreamsFreed, 2);
  // The log now holds mine without owning it, so the count stays at 2 and the test frees mine
  // itself.
  log.reset();
  EXPECT_EQ(gStreamsFreed, 2);
  FreeObject(mine);
}

TEST(StreamLog, LinesFromManyThreadsDoNotInterleave) {
  auto log = MakeOwned<TStreamLog>();
  auto* m = new TMemoryStream;
  log->SetStream(m, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread repeats its own letter, so a mixed line shows at once. With CR LF a line takes
      // 202 bytes, the step used below.
      const WideString line(200, char16_t(u'a' + t));
      for (int k = 0; k < 100; ++k) log->Add(line);
    });
  // The content is read without a lock, so the writers must have finished.
  for (auto& th : threads) th.join();
  const std::string all = Content(m).substr(3);
  size_t lines = 0;
  for (size_t pos = 0; pos < all.size(); pos += 202, ++lines) {
    const std::string line = all.substr(pos, 202);
    // Threads may finish lines in any order, so the first letter decides what the rest has to be.
    ASSERT_EQ(line, std::string(200, line[0]) + "\r\n");
  }
  EXPECT_EQ(lines, 400u);
}

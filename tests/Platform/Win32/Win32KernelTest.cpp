/*
 * Checks the conversions of paths and text, the manual clock and the GUIDs of the platform layer,
 * mostly by comparing the results of direct calls.
 */
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"

#include <gtest/gtest.h>

#include <thread>

// Z: stands for the POSIX root. Other drives, network names and Z: without a backslash have no
// counterpart and fail.
TEST(PlatformPaths, ZDriveBothWays) {
  EXPECT_EQ(PosixToProgramPath("/usr/share/x"), u"Z:\\usr\\share\\x");
  EXPECT_EQ(PosixToProgramPath("rel/a"), u"rel\\a");
  std::string p;
  ASSERT_TRUE(ProgramToPosixPath(u"Z:\\usr\\share\\x", p));
  EXPECT_EQ(p, "/usr/share/x");
  ASSERT_TRUE(ProgramToPosixPath(u"z:\\", p));
  EXPECT_EQ(p, "/");
  ASSERT_TRUE(ProgramToPosixPath(u"\\tmp\\a", p));
  EXPECT_EQ(p, "/tmp/a");
  EXPECT_FALSE(ProgramToPosixPath(u"C:\\Windows", p));
  EXPECT_FALSE(ProgramToPosixPath(u"\\\\server\\share", p));
  EXPECT_FALSE(ProgramToPosixPath(u"Z:rel", p));
  EXPECT_EQ(ModuleFileName16().rfind(u"Z:\\", 0), 0u);
}

TEST(PlatformText, StrictUtf8AtTheEdge) {
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A surrogate without its partner becomes U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // An overlong zero gives one U+FFFD per byte, never a null character.
  EXPECT_EQ(Utf8ToUtf16("a\xC0\x80z"), u"a\uFFFD\uFFFDz");
}

TEST(PlatformText, CodePage1252) {
  EXPECT_EQ(AnsiToWide("\x80\x81\x9F\xE9", 1252), u"\u20ac\u0081\u0178\u00e9");
  EXPECT_EQ(WideToAnsi(u"\u20ac\u00e9\u4e00", 1252), "\x80\xE9?");
  EXPECT_EQ(GetACP(), 1252u);
}

TEST(ManualClock, SleepWaitsForTheClock) {
  TManualTimeSource clock(0);
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.SleepMs(50);
    woke = true;
  });
  while (clock.Sleepers() == 0) std::this_thread::yield();
  // The sleeper has to be registered first: a sleep begun after this step would last until 80, and
  // the clock stops at 50.
  clock.Advance(30);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  clock.Advance(20);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(clock.NowMs(), 50u);
}

TEST(Version, GuidsAreVersion4) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
  // The version is in the top four bits of Data3.
  EXPECT_EQ(a.Data3 >> 12, 4);
}

/*
 * Covers the Windows version codes, date and time texts, the program clock, environment expansion
 * and library loading. Most checks compare a result with a fixed text or number. The clock test
 * swaps in a manual time source and puts the old one back, and the environment test sets real
 * process variables that the expansion then reads.
 */
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/winApi.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SysInfo, WindowsVersionCodes) {
  // For 4.10 the service text decides between codes 4 and 3. A version without a code of its own,
  // such as 5.3, gives 0.
  const struct { int Major, Minor; const char* Csd; int Want; } cases[] = {
      {5, 1, "", 8}, {6, 1, "", 10}, {5, 3, "", 0}, {4, 10, "A", 4}, {4, 10, "B", 3}, {4, 0, "", 1},
      {4, 90, "", 5}, {3, 51, "", 6}, {5, 0, "", 7}, {5, 2, "", 9}, {10, 0, "", 10}, {0, 0, "", 0}};
  for (const auto& c : cases) EXPECT_EQ(DecideWindowsVersion(c.Major, c.Minor, c.Csd), c.Want) << c.Major << "." << c.Minor;
}

TEST(SysInfo, PlatformAnswersWindows10) {
  EXPECT_EQ(Win32Platform, 2);
  EXPECT_EQ(Win32MajorVersion, 10);
  EXPECT_EQ(WinApiMajorVersion, 10);
  EXPECT_EQ(GetWindowsVersion(), 10);
  EXPECT_TRUE(IsVersion5OrLater());
  EXPECT_FALSE(IsWin9xFamily());
}

TEST(TimeTexts, DateByMask) {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  EXPECT_EQ(DateToText(t, u""), u"05.03.2024");
  EXPECT_EQ(DateToText(t, u"D.M.YY"), u"5.3.24");
  EXPECT_EQ(DateToText(t, u"yyyy-mm-dd (x)"), u"2024-03-05 (x)");
  // The run length sets the width: longer runs are padded with zeros, shorter ones keep the
  // rightmost digits, as YY does with 24.
  EXPECT_EQ(DateToText(t, u"YYYYYY"), u"002024");
  t.wDay = 15;
  EXPECT_EQ(DateToText(t, u"D"), u"5");
}

TEST(TimeTexts, TimeByFlags) {
  SYSTEMTIME t;
  t.wHour = 12;
  t.wMinute = 5;
  t.wSecond = 9;
  t.wMilliseconds = 7;
  // The flags are bits: 1 hours, 2 minutes, 4 seconds, 8 milliseconds. 15 asks for all four, and
  // separators appear only between parts that are present.
  EXPECT_EQ(TimeToText(t, 15), u"12:05:09.007");
  EXPECT_EQ(TimeToText(t, 3), u"12:05");
  EXPECT_EQ(TimeToText(t, 2), u"05");
  EXPECT_EQ(TimeToText(t, 8), u"007");
  EXPECT_EQ(TimeToText(t, 0), u"");
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  EXPECT_EQ(DateTimeToText(t, u"", 7), u"05.03.2024 12:05:09");
}

TEST(ProgramClock, FollowsTheTimeSource) {
  TManualTimeSource manual(1000);
  ITimeSource* previous = SetTimeSource(&manual);
  // The reset takes the present reading as zero, so a source standing at 1000 still gives 0 ticks.
  ResetProgramClock();
  EXPECT_EQ(ProgramTicks(), 0u);
  manual.Advance(20);
  EXPECT_EQ(ProgramTicks(), 20u);
  // The manual source lives on this stack frame, so it must be uninstalled before the test
  // returns. The second reset then bases the clock on the restored source again.
  SetTimeSource(previous);
  ResetProgramClock();
}

TEST(ProgramClock, RealClockMoves) {
  const uint32_t a = ProgramTicks();
  SleepMs(20);
  const uint32_t d = ProgramTicks() - a;
  // One tick below the sleep time is allowed for rounding; the wide upper bound leaves room for a
  // loaded machine.
  EXPECT_GE(d, 19u);
  EXPECT_LT(d, 2000u);
  EXPECT_EQ(BeginTimerPeriod(1), 0u);
  EXPECT_EQ(EndTimerPeriod(1), 0u);
}

TEST(Environment, Expansion) {
  setenv("LVX_TEST_VAR", "value", 1);
  unsetenv("LVX_TEST_UNSET");
  EXPECT_EQ(ExpandEnvironmentText(u"a%LVX_TEST_VAR%b"), u"avalueb");
  EXPECT_EQ(ExpandEnvironmentText(u"%lvx_test_var%"), u"value");  // Windows names ignore case
  EXPECT_EQ(ExpandEnvironmentText(u"%LVX_TEST_UNSET%\\x"), u"%LVX_TEST_UNSET%\\x");
  // The text between the first two percent signs names no variable, so the first sign stays and
  // the second can still open a name.
  EXPECT_EQ(ExpandEnvironmentText(u"50% of %LVX_TEST_VAR%"), u"50% of value");
  EXPECT_EQ(ExpandEnvironmentText(u"100%"), u"100%");
  EXPECT_EQ(ExpandEnvironmentText(u"%%"), u"%%");
  // Absolute POSIX values come in as program paths; other values stay as they are.
  setenv("LVX_TEST_DIR", "/home/user/x", 1);
  setenv("LVX_TEST_REL", "rel/x", 1);
  EXPECT_EQ(ExpandEnvironmentText(u"%LVX_TEST_DIR%\\pic.bmp"), u"Z:\\home\\user\\x\\pic.bmp");
  EXPECT_EQ(ExpandEnvironmentText(u"%LVX_TEST_REL%\\a"), u"rel/x\\a");
  unsetenv("LVX_TEST_DIR");
  unsetenv("LVX_TEST_REL");
}

TEST(Libraries, LoadFromExeFolderRefusesMissingAndLoadsAbsolute) {
  EXPECT_EQ(LoadLibraryFromExeFolder(u"no-such-library.so"), nullptr);
  HMODULE z = LoadLibraryW(u"Z:\\lib\\x86_64-linux-gnu\\libz.so.1");
  ASSERT_NE(z, nullptr);
  // Finding an exported function shows that the handle belongs to a really loaded library.
  EXPECT_NE(GetProcAddress(z, "inflate"), nullptr);
  FreeLibrary(z);
  EXPECT_EQ(LoadLibraryW(u"libz.so.1"), nullptr) << "relative names are never searched";
}

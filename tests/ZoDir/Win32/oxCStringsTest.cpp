/*
 * Checks the zero-terminated string helpers: null has length zero, StrCopy returns its destination
 * and StrECopy the address of the copied terminator.
 */
#include "ZoDir/Win32/oxCStrings.h"

#include <gtest/gtest.h>

TEST(CStrings, LengthAndCopies) {
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrLen("abc"), 3u);
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(StrCopy(buf, "ab"), buf);
  EXPECT_STREQ(buf, "ab");
  char* end = StrECopy(buf, "xyz");
  EXPECT_EQ(end, buf + 3);
  EXPECT_EQ(*end, 0);
  EXPECT_STREQ(StrCopy(buf, ""), "");
}

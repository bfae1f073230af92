#include "ZoDir/ovUTF8.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

TEST(Utf8, WideToUtf8PerUnit) {
  EXPECT_EQ(WideToUtf8(u"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(WideToUtf8(u"\u20ac"), "\xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(WideToUtf8(u"A\u007f\u0080\u07ff\u0800"), "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80");
}

TEST(Utf8, Decoding) {
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE2\x82\xAC"), u"a\u00e9\u20ac");
  // What WideToUtf8 writes reads back unchanged, pairs included.
  const WideString mixed = u"x\U0001F600\u00e9\uFFFF";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(mixed)), mixed);
  // Overlong forms are accepted as they come.
  EXPECT_EQ(Utf8ToWide("\xC0\x81"), WideString(1, char16_t(1)));
  // A four-byte form of a BMP value is one unit: the result is sized by what was written.
  const WideString bmp = Utf8ToWide("\xF0\x80\x81\x81Z");
  EXPECT_EQ(bmp.size(), 2u);
  EXPECT_EQ(bmp, u"\u0041Z");
  const uint8_t bytes[] = {'-', 0xC3, 0xA9, '-'};
  EXPECT_EQ(Utf8BytesToWide(bytes, 1, 2), u"\u00e9");
}

TEST(Utf8, MalformedIsAnAssertion) {
  TDebugCapture capture;
  const struct { const char* Bytes; const char* Message; } cases[] = {
      {"\xC3", "Invalid UTF8 Char"},
      {"\x80", "Invalid UTF8 Char"},
      {"\xF8\x80\x80\x80\x80", "Invalid UTF8 Char"},
      {"\xE2\x28\xA1", "Invalid UTF8 Char"},
      {"\xF4\x90\x80\x80", "Illegal char range for surrogates"},
  };
  for (const auto& c : cases) {
    try {
      Utf8ToWide(c.Bytes);
      ADD_FAILURE() << c.Message;
    } catch (const EAbort& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + c.Message + "' (ZoDir\\ovUTF8, line: "), std::string::npos)
          << e.what();
    }
  }
}

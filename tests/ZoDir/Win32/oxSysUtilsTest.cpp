/*
 * Fixes the exact grammar of trimming and of the text-to-number conversions. The conversions come
 * in two styles: one throws EConvertError or falls back to a default, the other returns 0 or the
 * 1-based position of the first error. The integer styles differ in what they accept: StrToInt
 * takes leading blanks, a plus sign and hex prefixes, while TryStrToInt takes none of these but
 * allows a trailing line break.
 */
#include "ZoDir/Win32/oxSysUtils.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(Trim, OnlyBlanksOrControls) {
  EXPECT_EQ(Trim(u"  a b  "), u"a b");
  // Trim removes blanks only, whereas TrimRight also strips control characters.
  EXPECT_EQ(Trim(u"\ta\t"), u"\ta\t");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(TrimRight(u" a \t\r\n"), u" a");
  EXPECT_EQ(TrimRight(u"\x01\x02"), u"");
}

TEST(StrToInt, AcceptedAndRejectedTexts) {
  // Hex digits fill the 32-bit pattern, so $FFFFFFFF is -1, while a ninth significant digit is an
  // overflow. Decimal texts must fit the signed range. Leading blanks pass, trailing ones do not.
  struct {
    const char16_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"42", true, 42},           {u"-42", true, -42},       {u"  +7", true, 7},
      {u"$1F", true, 31},          {u"0x1F", true, 31},       {u"  0X1f", true, 31},
      {u"x10", true, 16},          {u"-$10", true, -16},      {u"$FFFFFFFF", true, -1},
      {u"2147483647", true, INT32_MAX}, {u"-2147483648", true, INT32_MIN}, {u"0", true, 0},
      {u"42 ", false, 0},          {u"", false, 0},           {u"   ", false, 0},
      {u"2147483648", false, 0},   {u"$123456789", false, 0}, {u"$", false, 0},
      {u"0x", false, 0},           {u"4 2", false, 0},        {u"\t42", false, 0},
      {u"1.5", false, 0},          {u"+-1", false, 0},        {u"\u0664\u0662", false, 0},
  };
  for (const auto& c : cases) {
    const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // The default -99 occurs nowhere in the table, so a rejected text cannot be mistaken for a
    // valid 0.
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << label;
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value) << label;
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError) << label;
    }
  }
  EXPECT_EQ(StrToIntA(" $ff"), 255);
  try {
    StrToInt(u"12a");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "\"12a\" is not a valid integer value");
  }
}

TEST(TryStrToInt, ErrorPositions) {
  // An overflow is reported one past the last character: the ten digits of 2147483648 give 11.
  // After an error the value keeps its old -1, except for a text that is empty or just a line
  // break, which sets it to 0.
  struct {
    const char16_t* text;
    int32_t result;
    int32_t value;
  } cases[] = {
      {u"123", 0, 123},       {u"-5", 0, -5},          {u"7\r\n", 0, 7},
      {u"", 1, 0},            {u"\r\n", 1, 0},         {u"$1F", 1, -1},
      {u"+5", 1, -1},         {u" 5", 1, -1},          {u"12x4", 3, -1},
      {u"5 ", 2, -1},         {u"-", 1, -1},           {u"--1", 1, -1},
      {u"2147483648", 11, -1}, {u"-2147483648", 0, INT32_MIN}, {u"99999999999999999999", 21, -1},
  };
  for (const auto& c : cases) {
    int32_t v = -1;
    const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(TryStrToInt(c.text, v), c.result) << label;
    EXPECT_EQ(v, c.value) << label;
  }
}

TEST(StrToFloat, GrammarAndLocale) {
  // A locale with a decimal comma (where the host has one) must not change anything.
  const char* old = setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  // On a host without this locale the call fails and changes nothing, so the table still holds.
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct {
    const char16_t* text;
    int32_t result;
    double value;
  } cases[] = {
      {u"1.5", 0, 1.5},      {u"  -2.25e2", 0, -225}, {u"+.5", 0, 0.5}, {u"5.", 0, 5},
      {u"1E-3", 0, 0.001},   {u"7", 0, 7},            {u"1,5", 2, 0},   {u"", 1, 0},
      {u"1e", 3, 0},         {u"1.5 ", 4, 0},         {u".", 2, 0},     {u"abc", 1, 0},
      {u"1e999", 6, 0},      {u"-", 2, 0},
  };
  for (const auto& c : cases) {
    double v = -1;
    const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(TryStrToFloat(c.text, v), c.result) << label;
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << label;
      EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << label;
    } else {
      // A failed conversion leaves the output untouched. Positions past the end are possible too:
      // "1e" breaks off at 3, and "1e999" overflows at 6.
      EXPECT_EQ(v, -1) << label;
      EXPECT_THROW(StrToFloat(c.text), EConvertError) << label;
    }
  }
  EXPECT_DOUBLE_EQ(StrToFloatA("3.25"), 3.25);
  setlocale(LC_ALL, saved.c_str());
}

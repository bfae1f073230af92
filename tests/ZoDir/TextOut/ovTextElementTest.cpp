#include "ZoDir/TextOut/ovTextElement.h"

#include <gtest/gtest.h>

TEST(ovTextElement, StyleTextReadsBack) {
  EXPECT_EQ(TextToFontStyle(u"Bold, Italic"), 3);
  EXPECT_EQ(TextToFontStyle(u"bold"), 0);
  EXPECT_EQ(TextToFontStyle(u"Bold ,Italic"), 2);  // trailing blanks stay part of the word
  EXPECT_EQ(TextToFontStyle(u"\tUnderline,StrikeOut"), 12);
  EXPECT_EQ(TextToFontStyle(u"x,y,z,w,Bold"), 0);  // only the first four words count
  for (uint8_t style = 0; style < 16; ++style) EXPECT_EQ(TextToFontStyle(FontKeyStyleText(style)), style);
  EXPECT_EQ(MakeFontKey(u"Arial", 3), u"Arial:Bold,Italic");
}

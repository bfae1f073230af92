/*
 * Runs tables of inputs through the action parser and the variant letter mapping and compares the
 * results. Each row stands alone, and a failed check prints its input, so a new case needs only a
 * new row.
 */
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

namespace {

TEST(LvxActionTest, ActionWords) {
  struct TCase {
    const char16_t* Text;
    uint8_t Kind;
    int32_t Value;
    const char16_t* Argument;
  };
  // Words match in any letter case but must be exact, so a trailing space gives action_None. For
  // gotoslide, "12" yields value 12 and "Intro" yields -1, with the argument kept as text either
  // way. A missing argument or closing quote leaves the text empty without losing the kind, and an
  // argument's own letter case survives.
  const TCase cases[] = {
      {u"EXIT", action_Exit, 0, u""},
      {u"exit ", action_None, 0, u""},
      {u"nextslide", action_NextSlide, 0, u""},
      {u"prevslide", action_PrevSlide, 0, u""},
      {u"GotoFirstSlide", action_GotoSlide, 0, u""},
      {u"gotoslide(12)", action_GotoSlide, 12, u"12"},
      {u"gotoslide(Intro)", action_GotoSlide, -1, u"Intro"},
      {u"gotoslide(", action_GotoSlide, -1, u""},
      {u"openwebsite(\"Www.Example.org/A\")", action_OpenWebsite, 0, u"Www.Example.org/A"},
      {u"openwebsite(", action_OpenWebsite, 0, u""},
      {u"openwebsite(\"", action_OpenWebsite, 0, u""},
      {u"writeemail(\"a@b.c\")", action_WriteEmail, 0, u"a@b.c"},
      {u"runapp(\"x.exe\")", action_RunApp, 0, u"x.exe"},
      {u"runappandexit(\"x.exe\")", action_RunAppAndExit, 0, u"x.exe"},
      {u"runpresentation(\"b.exe\")", action_RunPresentation, 0, u"b.exe"},
      {u"RunPresentationAndReturn(\"b.exe\")", action_RunPresentationAndReturn, 0, u"b.exe"},
      {u"opendialog(\"about\")", action_OpenDialog, 0, u"about"},
      {u"closedialog", action_CloseDialog, 0, u""},
      {u"saveslide", action_SaveSlide, 0, u""},
      {u"changeprinter", action_ChangePrinter, 0, u""},
      {u"print", action_Print, 0, u""},
      {u"pause", action_Pause, 0, u""},
      {u"stop", action_Stop, 0, u""},
      {u"help", action_Help, 0, u""},
      {u"", action_None, 0, u""},
      {u"jump", action_None, 0, u""},
  };
  for (const TCase& c : cases) {
    TLvxActionInfo a;
    // Preset to a wrong kind, so the action_None rows pass only if the parser really writes the
    // kind.
    a.Kind = 99;
    ParseAction(c.Text, a);
    EXPECT_EQ(a.Kind, c.Kind) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(a.Value, c.Value) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(a.Text, c.Argument) << Utf16ToUtf8(c.Text);
  }
}

TEST(LvxActionTest, VariantLetters) {
  // Digits 1 to 8 map to themselves and letters continue from A as 9, in either case, so h is 9 +
  // 7 = 16. Everything outside that range, such as 9, I, 0 or a space, falls back to 1.
  const std::pair<char16_t, int32_t> cases[] = {{u'1', 1}, {u'8', 8}, {u'9', 1}, {u'A', 9}, {u'h', 16},
                                                {u'I', 1}, {u'0', 1}, {u' ', 1}};
  for (const auto& [letter, variant] : cases) EXPECT_EQ(VariantOfLetter(letter), variant) << char(letter);
}

}  // namespace

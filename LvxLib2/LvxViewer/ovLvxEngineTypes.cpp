#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"

void TLvxFilter::Dispose() {
  Effect.reset();
  TFilterParams::Dispose();
}

int32_t VariantOfLetter(char16_t letter) {
  if (letter >= u'1' && letter <= u'8') return letter - u'0';
  if (letter >= u'A' && letter <= u'H') return letter - u'A' + 9;
  if (letter >= u'a' && letter <= u'h') return letter - u'a' + 9;
  return 1;
}

const TLvxActionInfo& EmptyAction() {
  static const TLvxActionInfo empty;
  return empty;
}

void MakeActionInfo(uint8_t kind, int32_t value, const WideString& text, TLvxActionInfo& action) {
  action.Kind = kind;
  action.Value = value;
  action.Text = text;
}

namespace {

struct TActionWord {
  const char16_t* Word;
  int32_t Number;
  uint8_t Kind;
};

// In the order of comparison: the plain words, then the words with a bracket.
constexpr TActionWord PlainWords[] = {
    {u"exit", 1, action_Exit},           {u"nextslide", 2, action_NextSlide},
    {u"prevslide", 3, action_PrevSlide}, {u"help", 4, action_Help},
    {u"gotofirstslide", 5, action_GotoSlide}, {u"pause", 7, action_Pause},
    {u"print", 11, action_Print},        {u"stop", 14, action_Stop},
    {u"closedialog", 17, action_CloseDialog}, {u"saveslide", 18, action_SaveSlide},
    {u"changeprinter", 19, action_ChangePrinter},
};
constexpr TActionWord BracketWords[] = {
    {u"gotoslide(", 6, action_GotoSlide},
    {u"openwebsite(", 8, action_OpenWebsite},
    {u"writeemail(", 9, action_WriteEmail},
    {u"runapp(", 10, action_RunApp},
    {u"runappandexit(", 12, action_RunAppAndExit},
    {u"runpresentation(", 13, action_RunPresentation},
    {u"runpresentationandreturn(", 15, action_RunPresentationAndReturn},
    {u"opendialog(", 16, action_OpenDialog},
};

uint8_t KindOfWord(int32_t number) {
  for (const TActionWord& w : PlainWords)
    if (w.Number == number) return w.Kind;
  for (const TActionWord& w : BracketWords)
    if (w.Number == number) return w.Kind;
  return action_None;
}

}  // namespace

void ParseActionWord(const WideString& text, int32_t& word, WideString& argument) {
  word = 0;
  argument.clear();
  const WideString lower = LowerCase(text);
  for (const TActionWord& w : PlainWords) {
    if (lower == w.Word) {
      word = w.Number;
      return;
    }
  }
  for (const TActionWord& w : BracketWords) {
    const WideString prefix(w.Word);
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    // "gotoslide(12)": from after the bracket to before the last character; the others also
    // lose the opening quote and the closing quote before ")".
    const size_t start = w.Number == 6 ? prefix.size() : prefix.size() + 1;
    const size_t cut = w.Number == 6 ? 1 : 2;
    if (text.size() >= start + cut) argument = text.substr(start, text.size() - cut - start);
    word = w.Number;
    return;
  }
}

void ParseAction(const WideString& text, TLvxActionInfo& action) {
  int32_t word = 0;
  WideString argument;
  ParseActionWord(text, word, argument);
  const uint8_t kind = KindOfWord(word);
  if (kind == action_None) {
    action = EmptyAction();
    return;
  }
  int32_t value = 0;
  WideString actionText;
  if (word == 6) {
    int32_t n;
    value = TryStrToInt(argument, n) == 0 && !argument.empty() ? n : -1;
    actionText = argument;
  } else if (word == 8 || word == 9 || word == 10 || word == 12 || word == 13 || word == 15 || word == 16) {
    actionText = argument;
  }
  MakeActionInfo(kind, value, actionText, action);
}

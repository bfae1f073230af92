#include "ZoDir/TextOut/ovTextElement.h"

WideString FontKeyStyleText(uint8_t style) {
  static const char16_t* const kWords[4] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  WideString text;
  for (int bit = 0; bit < 4; ++bit) {
    if ((style & (1u << bit)) == 0) continue;
    if (!text.empty()) text += u',';
    text += kWords[bit];
  }
  return text;
}

WideString MakeFontKey(const WideString& face, uint8_t style) { return face + u':' + FontKeyStyleText(style); }

// Text images and their names. A text on a slide is requested like a picture under a name that
// holds everything needed to draw it ("Text: " + parameters + lines); its vector form is named
// "VectTxt2: " + face, style and lines, the name of its stream inside the show.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Win32/oxFloatTypes.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/Win32/winFontUtils.h"
#include "ZoDir/ovStream.h"

#include <vector>

using TTextLines = std::vector<WideString>;

struct TTextParams {
  WideString face;
  uint8_t style = 0;       // 1 bold, 2 italic, 4 underline, 8 strikeout
  uint8_t alignment = 0;   // 0 left, 1 centre, 2 right
  int32_t lineSpacing = 0; // percent of half a line height
  uint32_t color = 0;      // A8R8G8B8
  double scale = 0.0;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
};

// "Arial", style 0, centred, spacing 0, opaque white, scale 1, offset (0, 0).
const TTextParams& DefaultTextParams();

// FloatToText with 6 decimals: 1.5 -> "1.5", 100 -> "100", 0.1234567 -> "0.123457".
WideString FloatToText6(double value);
WideString BoolToText(bool flag);
struct TBGRBytes {
  uint8_t blue = 0, green = 0, red = 0;
};
// A Windows COLORREF (0x00BBGGRR).
TBGRBytes ColorToBGR(uint32_t colorRef);

// A double quote, the lines joined by "^&", a double quote.
WideString JoinTextLines(const TTextLines& lines);
// Drops one leading and one trailing double quote (texts longer than one character), splits at
// "^&"; an empty text gives one blank line.
void SplitTextLines(const WideString& text, TTextLines& lines);
// "Bold", "Italic", "Underline", "StrikeOut" for the bits 1, 2, 4, 8, joined by ",".
WideString FontStyleToText(uint8_t style);

// Wraps each run of characters that LowerCase changes in "<" and ">"; "<" and ">" double.
WideString MarkUpperCase(const WideString& line);
void MarkUpperCase(TTextLines& lines);
WideString UnmarkUpperCase(const WideString& text);

WideString TextImageName(const TTextLines& lines, const TTextParams& params);
// The caller fills params with DefaultTextParams first; fields absent from the name keep the
// caller's values, numbers that do not parse take the defaults' values.
void ParseTextImageName(const WideString& name, TTextLines& lines, TTextParams& params);
TFloatPoint ParseTextImageOrigin(const WideString& name);
WideString TextToVectorTextName(const WideString& textName);
// "VectTxt2: " + face + ":" + style text + ":" + lines text.
WideString VectorTextName(const TTextLines& lines, const WideString& face, uint8_t style);
// After the 10-character prefix: the face, the style, the rest as the lines text.
void ParseVectorTextName(const WideString& name, TTextLines& lines, WideString& face, uint8_t& style);

// DefaultFontParams with the face and style of the text parameters (size 72).
TFontParams TextParamsToFontParams(const TTextParams& params);
WideString VectorTextImageName(const TTextLines& lines, const TFontParams& font);
void ParseVectorTextName(const WideString& name, TTextLines& lines, TFontParams& font);
// The "VectTxt2: " stream of a name without case marks, built with the installed fonts (the
// caller owns it).
TMemoryStream* RenderVectorTextStream(const WideString& name);

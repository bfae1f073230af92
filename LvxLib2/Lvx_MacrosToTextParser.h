// The macros of show texts ("<%SlideIndex%>", "<%MainImg.FileName%>", ...): the expander knows
// the names and how path and Exif values are cut; the values come from its owner's resolver.
//   TMTParser parser;
//   parser.Resolver = [&](TMTParser*, const WideString& macro, WideString& value) { ... };
//   WideString s = ExpandMacros(&parser, u"Slide <%SlideIndex%> of <%SlidesCount%>");
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <functional>

class TMTParser : public TCommonObject {
  LVX_CLASS(TMTParser)
public:
  // Answers one macro text ("<%SlideIndex%>") with its value; leaves the value empty for what
  // it cannot answer.
  using TResolver = std::function<void(TMTParser* parser, const WideString& macro, WideString& value)>;
  TResolver Resolver;
};

// The text with every known macro replaced (names without regard to case); a result that ends
// up empty is one blank. The parser's resolver must be set.
WideString ExpandMacros(TMTParser* parser, const WideString& text);

/*
 * Checks how ExpandMacros replaces <%...%> macros in a text with values from a resolver callback.
 * A small resolver over a table answers the parser and counts its questions, so the tests can
 * compare both the expanded text and what was asked for. They cover values cut out of a path or a
 * date, macros nested in values, and the text left as it stands when a macro is unknown or
 * unfinished.
 */
#include "LvxLib2/Lvx_MacrosToTextParser.h"

#include "ZoDir/Win32/oxExceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A resolver from a table; counts what it is asked.
struct TTableResolver {
  std::map<WideString, WideString> Values;
  std::map<WideString, int> Asked;
  TMTParser Parser;
  TTableResolver() {
    // The callback captures this, so a TTableResolver must stay where it was built: a copy would
    // still answer from the original's table.
    Parser.Resolver = [this](TMTParser* p, const WideString& macro, WideString& value) {
      EXPECT_EQ(p, &Parser);
      Asked[macro]++;
      // A macro missing from the table leaves value untouched, which is how the tests play an
      // unknown or empty one.
      auto it = Values.find(macro);
      if (it != Values.end()) value = it->second;
    };
  }
  std::u16string Expand(const std::u16string& text) { return ExpandMacros(&Parser, text); }
};

}  // namespace

TEST(ExpandMacros, ReplacesEachMacroOfTheTable) {
  TTableResolver r;
  // File and folder macros have no entries of their own: they are cut from the PathNameExt value,
  // so FolderName of C:\Photos\Trip\img01.jpg is Trip. Date and Time get the same full value and
  // keep the part before or after the blank. Keys are in one spelling, yet <%slideindex%> must
  // find its entry too.
  r.Values = {{u"<%SlideIndex%>", u"3"},
              {u"<%SlidesCount%>", u"10"},
              {u"<%MainImg.Width%>", u"640"},
              {u"<%MainImg.Height%>", u"480"},
              {u"<%MainImg.Exif.Description%>", u"Beach"},
              {u"<%MainImg.PathNameExt%>", u"C:\\Photos\\Trip\\img01.jpg"},
              {u"<%MainImg.Exif.Date%>", u"2009:05:01 12:34:56"},
              {u"<%MainImg.Exif.Time%>", u"2009:05:01 12:34:56"}};
  const struct {
    std::u16string Text, Expected;
  } cases[] = {
      {u"Slide <%SlideIndex%> of <%SlidesCount%>", u"Slide 3 of 10"},
      {u"<%slideindex%>/<%SLIDESCOUNT%>", u"3/10"},
      {u"<%MainImg.Width%>x<%MainImg.Height%>", u"640x480"},
      {u"<%MainImg.Exif.Description%>", u"Beach"},
      {u"<%MainImg.PathNameExt%>", u"C:\\Photos\\Trip\\img01.jpg"},
      {u"<%MainImg.FileName%>", u"img01"},
      {u"<%MainImg.PathName%>", u"C:\\Photos\\Trip\\img01"},
      {u"<%MainImg.FileNameExt%>", u"img01.jpg"},
      {u"<%MainImg.FolderPath%>", u"C:\\Photos\\Trip\\"},
      {u"<%MainImg.FolderName%>", u"Trip"},
      {u"<%MainImg.Exif.Date%>", u"2009:05:01"},
      {u"<%MainImg.Exif.Time%>", u"12:34:56"},
      {u"<%Foo%> <%SlideIndex", u"<%Foo%> <%SlideIndex"},
      {u"<%MainImg.Exif.Comment%>", u" "},  // an empty value, and nothing else: one blank
      {u"", u" "},
  };
  // The failure message narrows the text character by character, which suits these plain ASCII
  // cases.
  for (const auto& c : cases) EXPECT_EQ(r.Expand(c.Text), c.Expected) << std::string(c.Text.begin(), c.Text.end());
}

TEST(ExpandMacros, CutsShortPathsAndValuesWithoutBlank) {
  TTableResolver r;
  r.Values = {{u"<%MainImg.PathNameExt%>", u"img01.jpg"}, {u"<%MainImg.Exif.Date%>", u"2009:05:01"}};
  // A bare file name has no folder part, so both folder macros become empty. The brackets keep the
  // result from being empty as a whole, which would turn it into one blank.
  EXPECT_EQ(r.Expand(u"[<%MainImg.FolderName%>][<%MainImg.FolderPath%>][<%MainImg.FileName%>]"), u"[][][img01]");
  r.Values[u"<%MainImg.PathNameExt%>"] = u"C:\\img01.jpg";
  EXPECT_EQ(r.Expand(u"[<%MainImg.FolderName%>]"), u"[]");
  r.Values[u"<%MainImg.Exif.Time%>"] = u"2009:05:01";
  // Without a blank in the value, Date takes all of it and Time gets nothing.
  EXPECT_EQ(r.Expand(u"<%MainImg.Exif.Date%>|<%MainImg.Exif.Time%>"), u"2009:05:01|");
}

// The expected texts pin the order: Width comes before Comment and Comment before Date, while
// SlideIndex comes before Description. SlideIndex has its own name as value, so searching the
// inserted text again would never end.
TEST(ExpandMacros, ExpandsInTableOrderAndNeverIntoItself) {
  TTableResolver r;
  // A comment holding its own macro is inserted once; a later macro inside it is expanded, an
  // earlier one is not.
  r.Values = {{u"<%MainImg.Exif.Comment%>", u"a <%MainImg.Exif.Comment%> <%MainImg.Width%> <%MainImg.Exif.Date%>"},
              {u"<%MainImg.Width%>", u"640"},
              {u"<%MainImg.Exif.Date%>", u"2009:05:01 12:34:56"},
              {u"<%SlideIndex%>", u"<%SlideIndex%>"},
              {u"<%MainImg.Exif.Description%>", u"<%SlideIndex%>"}};
  EXPECT_EQ(r.Expand(u"<%MainImg.Exif.Comment%>"), u"a <%MainImg.Exif.Comment%> <%MainImg.Width%> 2009:05:01");
  // An earlier macro is not expanded again out of a later one's value.
  EXPECT_EQ(r.Expand(u"<%SlideIndex%><%SlideIndex%>|<%MainImg.Exif.Description%>"),
            u"<%SlideIndex%><%SlideIndex%>|<%SlideIndex%>");
}

TEST(ExpandMacros, AsksForThePathOnEveryOccurrence) {
  TTableResolver r;
  r.Values = {{u"<%MainImg.PathNameExt%>", u"C:\\a\\b.jpg"}};
  r.Expand(u"<%MainImg.FileName%><%MainImg.FileName%><%MainImg.FolderName%><%MainImg.PathNameExt%>");
  // The two FileName macros, FolderName and PathNameExt itself ask once each, which makes 4.
  // Nothing is remembered between them, and the derived names never reach the resolver.
  EXPECT_EQ(r.Asked[u"<%MainImg.PathNameExt%>"], 4);
  EXPECT_EQ(r.Asked.size(), 1u);
}

TEST(ExpandMacros, NeedsAResolver) {
  TMTParser parser;
  // The text holds no macro at all, so the missing resolver is refused even when it would not have
  // been needed.
  EXPECT_THROW(ExpandMacros(&parser, u"x"), EAbort);
}

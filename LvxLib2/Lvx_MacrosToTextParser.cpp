/*
 * Expands the macros of a text in one pass per table entry, in table order. Each occurrence is
 * removed, the owner's resolver is asked for a value, and the part of it that the macro stands for
 * is inserted. Several macros ask for the same full path and differ only in the cut, so the
 * resolver has fewer names to answer than the table holds. A value that contains a macro listed
 * further down is still expanded by that later pass.
 */
#include "LvxLib2/Lvx_MacrosToTextParser.h"

#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"

namespace {

const char16_t kPathNameExt[] = u"<%MainImg.PathNameExt%>";

enum class TCut { None, FileName, PathName, FileNameExt, FolderPath, FolderName, Date, Time };

// Name is searched for in the text, while Asked goes to the resolver: <%MainImg.FileName%> asks
// for the full path, and from "Z:\pics\a.jpg" its cut leaves "a".
struct TMacro {
  const char16_t* Name;
  const char16_t* Asked;  // what the resolver is asked for
  TCut Cut;
};

// In the order of expansion.
const TMacro kMacros[] = {
    {u"<%SlideIndex%>", u"<%SlideIndex%>", TCut::None},
    {u"<%SlidesCount%>", u"<%SlidesCount%>", TCut::None},
    {u"<%MainImg.Width%>", u"<%MainImg.Width%>", TCut::None},
    {u"<%MainImg.Height%>", u"<%MainImg.Height%>", TCut::None},
    {u"<%MainImg.Exif.Comment%>", u"<%MainImg.Exif.Comment%>", TCut::None},
    {u"<%MainImg.Exif.Description%>", u"<%MainImg.Exif.Description%>", TCut::None},
    {kPathNameExt, kPathNameExt, TCut::None},
    {u"<%MainImg.FileName%>", kPathNameExt, TCut::FileName},
    {u"<%MainImg.PathName%>", kPathNameExt, TCut::PathName},
    {u"<%MainImg.FileNameExt%>", kPathNameExt, TCut::FileNameExt},
    {u"<%MainImg.FolderPath%>", kPathNameExt, TCut::FolderPath},
    {u"<%MainImg.FolderName%>", kPathNameExt, TCut::FolderName},
    {u"<%MainImg.Exif.Date%>", u"<%MainImg.Exif.Date%>", TCut::Date},
    {u"<%MainImg.Exif.Time%>", u"<%MainImg.Exif.Time%>", TCut::Time},
};

// The name between the last two backslashes; empty with fewer than two.
WideString FolderName(const WideString& path) {
  // "Z:\show\pics\a.jpg" gives "pics"; "Z:\a.jpg" has one backslash and gives nothing. The test
  // for position 0 keeps last - 1 from wrapping round.
  const size_t last = path.rfind(u'\\');
  if (last == WideString::npos || last == 0) return {};
  const size_t before = path.rfind(u'\\', last - 1);
  if (before == WideString::npos) return {};
  return path.substr(before + 1, last - before - 1);
}

WideString Cut(const WideString& value, TCut cut) {
  switch (cut) {
    case TCut::None: return value;
    case TCut::FileName: return ChangeFileExt(ExtractFileName(value), u"");
    case TCut::PathName: return ChangeFileExt(value, u"");
    case TCut::FileNameExt: return ExtractFileName(value);
    case TCut::FolderPath: return ExtractFileDir(value, true);
    case TCut::FolderName: return FolderName(value);
    case TCut::Date: {
      const size_t blank = value.find(u' ');
      // Without a blank the whole value counts as the date, and the Time cut below gives an empty
      // text.
      return blank == WideString::npos ? value : value.substr(0, blank);
    }
    case TCut::Time: {
      const size_t blank = value.find(u' ');
      return blank == WideString::npos ? WideString() : value.substr(blank + 1);
    }
  }
  return value;
}

void ExpandOne(TMTParser* parser, WideString& result, const TMacro& macro) {
  const WideString name = LowerCase(macro.Name);
  size_t from = 0;
  for (;;) {
    // The position is found in a lower-cased copy but used on result itself, which relies on
    // LowerCase keeping the length.
    const size_t at = LowerCase(result).find(name, from);
    if (at == WideString::npos) return;
    result.erase(at, name.size());
    WideString value;
    // The value starts empty for each occurrence, so a macro the resolver cannot answer does not
    // inherit the previous value.
    parser->Resolver(parser, macro.Asked, value);
    value = Cut(value, macro.Cut);
    result.insert(at, value);
    // Past the inserted value: a value holding the macro itself is not expanded again.
    from = at + value.size();
  }
}

}  // namespace

WideString ExpandMacros(TMTParser* parser, const WideString& text) {
  // Calling an empty std::function would throw in the middle of the expansion, so a missing
  // resolver is caught before any work.
  LVX_ASSERT(parser != nullptr && bool(parser->Resolver), "No macro resolver");
  WideString result = text;
  for (const TMacro& m : kMacros) ExpandOne(parser, result, m);
  if (result.empty()) result = u" ";
  return result;
}

/*
 * Tests reading, reporting, editing and saving of INI documents that may also hold nested object
 * blocks. Most tests load a text and compare the resulting tree, written out as one string, with
 * the expected one. A line the parser cannot place is reported through OnError and dropped, and
 * parsing goes on; only an exception from a callback, a decoding error or an exceeded limit stops
 * it. Lines that are kept hold on to their original layout, so saving gives them back unchanged
 * except for encoding and line ends.
 */
#include "ZoDir/ovIniFile.h"

#include "Platform/Win32/Win32Kernel.h"
#include "fixtures/IniText.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

namespace {

// The equality operator lets whole report lists be compared at once, order included.
struct TReport {
  uint8_t Code;
  int32_t Column, Line;
  bool operator==(const TReport& o) const { return Code == o.Code && Column == o.Column && Line == o.Line; }
};

struct TParsed {
  std::string Tree;
  std::vector<TReport> Reports;
  bool Result;
};

// Loads the text into a document of its own, collecting reports on the way. The tree is turned
// into a string before the document is freed, so the result stands alone. The callback captures
// locals by reference and must not outlive this call.
TParsed Parse(const std::string& text, TIniFile::TExtraKeywordEvent extra = nullptr) {
  auto ini = MakeOwned<TIniFile>();
  TParsed p;
  ini->OnError = [&](TIniFile* sender, uint8_t code, int32_t column, int32_t line) {
    EXPECT_EQ(sender, ini.get());
    p.Reports.push_back({code, column, line});
  };
  ini->OnExtraKeyword = std::move(extra);
  // Both callbacks have to be in place before the load, because they are called during it.
  p.Result = LoadIniText(ini.get(), text);
  p.Tree = Describe(ini.get());
  return p;
}

std::vector<uint8_t> Bytes(TMemoryStream* m) { return std::vector<uint8_t>(m->Data(), m->Data() + m->GetSize()); }

}  // namespace

TEST(IniParser, LineGrammar) {
  struct TCase {
    std::string Line;
    std::string Tree;
    int Code;  // -1: no report
  };
  // In the tree strings E is an empty line, C a comment, T plain text and K a key with its value.
  // A section is written as [name]{children} and an object as O(name:class){children}. Spaces
  // around a key and its value are dropped, as are those around a section's name, while C and T
  // lines show their text as it is.
  const std::vector<TCase> cases = {
      {"\n", "E", -1},
      {" \t ", "E", -1},
      {";", "C:;", -1},
      {"  ; note", "C:  ; note", -1},
      {"=value", "T:=value", -1},
      {"  = x", "T:  = x", -1},
      {"[]", "T:[]", -1},
      {"[  ]", "T:[  ]", -1},
      {"[", "T:[", -1},
      {"[abc", "T:[abc", -1},
      {"[ Main ]  ; c", "[Main]{}", -1},
      {"[a b]", "[a b]{}", -1},
      {"key=value", "K:key=value", -1},
      {"key = value  ", "K:key=value", -1},
      {"  key  =  a b ", "K:key=a b", -1},
      {"key=", "K:key=", -1},
      {"key =", "K:key=", -1},
      {"ab=c d=e", "K:ab=c d=e", -1},
      {"a==b", "K:a==b", -1},
      {"\tkey\t=\tv", "K:key=v", -1},
      {"x", "", 2},
      {"word other", "", 2},
      {"word other = 1", "", 2},
      {"  end", "", 0},
      {"END", "", 0},
      {"object A: TPicture\nend", "O(A:TPicture){T:end}", -1},
      {"OBJECT  A  :  TPicture  \nend", "O(A:TPicture){T:end}", -1},
      {"object TPicture\nend", "O(:TPicture){T:end}", -1},
      {"object a:b:T\nend", "O(a:b:T){T:end}", -1},
      {"object A:\nend", "O(A:){T:end}", -1},
      {"object\nend", "O(:){T:end}", -1},
  };
  for (const TCase& c : cases) {
    const TParsed p = Parse(c.Line);
    EXPECT_EQ(p.Tree, c.Tree) << c.Line;
    // The load counts as successful even when a line was reported.
    EXPECT_TRUE(p.Result);
    if (c.Code < 0) {
      EXPECT_TRUE(p.Reports.empty()) << c.Line;
    } else {
      ASSERT_EQ(p.Reports.size(), 1u) << c.Line;
      EXPECT_EQ(p.Reports[0].Code, c.Code) << c.Line;
    }
  }
}

TEST(IniParser, BlocksSectionsAndReports) {
  const TParsed p = Parse(
      "top=1\n"
      "[S]\n"
      "a=1\n"
      "  object O: T\n"
      "    k=2\n"
      "    object Inner: U\n"
      "    end\n"
      "  end\n"
      "end\n"            // stray: line 8
      "  stray words\n"  // unknown: line 9, column 3
      "object Open: X\n"
      "[T]\n"             // sections go to the document, the block stays open
      "end\n");           // the current collection is a section: stray
  // A block's own end line is kept as text inside it, indentation included. Open has no end line,
  // so its braces are empty, and [T] sits beside [S] rather than inside the block.
  EXPECT_EQ(p.Tree,
            "K:top=1 [S]{K:a=1 O(O:T){K:k=2 O(Inner:U){T:    end} T:  end} O(Open:X){}} [T]{}");
  EXPECT_TRUE(p.Result);
  // Lines count from 0 and columns from 1: the stray end is the ninth line, reported as 8, and the
  // indented words start in column 3. Code 0 is an end without a block, 2 an unknown line and 1 a
  // block still open when the text ends, which is why it comes last.
  const std::vector<TReport> expected = {{0, 1, 8}, {2, 3, 9}, {0, 1, 12}, {1, 1, 12}};
  EXPECT_EQ(p.Reports, expected);
  // The object's header keeps its indentation.
  auto ini = MakeOwned<TIniFile>();
  LoadIniText(ini.get(), "[S]\n  object O: T\n  end\n");
  TIniObject* o = ini->FindSection(u"s")->GetFirstObject();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Indent(), 2);
  EXPECT_EQ(o->Header(), u"  object O: T");
}

TEST(IniParser, ExtraKeywordsAndRaisedErrors) {
  std::vector<WideString> asked;
  const TParsed p = Parse("Frame F: T\nk=1\nend\nother x\n", [&](const WideString& w) {
    asked.push_back(w);
    return w == u"frame";
  });
  EXPECT_EQ(p.Tree, "O(F:T){K:k=1 T:end}");
  // The callback gets the first word in lower case, and only for lines nothing else recognises:
  // k=1 and end never reach it.
  EXPECT_EQ(asked, (std::vector<WideString>{u"frame", u"other"}));
  ASSERT_EQ(p.Reports.size(), 1u);

  auto ini = MakeOwned<TIniFile>();
  ini->OnExtraKeyword = [](const WideString&) { return true; };
  LoadIniText(ini.get(), "Frame F: T\nend\n");
  auto* extra = dynamic_cast<TIniExtraObject*>(ini->GetFirstObject());
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Keyword(), u"frame");
  // A copy keeps its class and keyword.
  auto copy = MakeOwned<TIniFile>();
  extra->CopyTo(copy.get());
  auto* copied = dynamic_cast<TIniExtraObject*>(copy->GetFirstObject());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Keyword(), u"frame");

  // An EIniParseError from the callback ends the parse: false, and the callback hears the code.
  std::vector<uint8_t> codes;
  // The callback above accepts every word and would turn the bad line into an object, so it is
  // removed to get a report.
  ini->OnExtraKeyword = nullptr;
  ini->OnError = [&](TIniFile*, uint8_t code, int32_t, int32_t) {
    codes.push_back(code);
    // Only the first report throws. The parser catches the error and reports its code 7 through
    // this same callback, where a second throw would defeat the test.
    if (codes.size() == 1) throw EIniParseError(7);
  };
  EXPECT_FALSE(LoadIniText(ini.get(), "a=1\nbad\nb=2\n"));
  EXPECT_FALSE(ini->LastLoadResult());
  EXPECT_EQ(codes, (std::vector<uint8_t>{2, 7}));
  // What was read before the error stays in the document; b=2 comes after it and is never reached.
  EXPECT_EQ(Describe(ini.get()), "K:a=1");
}

TEST(IniFile, DecodingErrorsPassToTheCaller) {
  auto ini = MakeOwned<TIniFile>();
  // 0xC3 opens a two-byte UTF-8 sequence that 0x41 cannot continue. Unlike a parse error, this
  // exception leaves the load and reaches the caller.
  EXPECT_THROW(LoadIniText(ini.get(), "a=1\n\xC3\x41\n"), EInvalidChar);
  EXPECT_FALSE(ini->LastLoadResult());
  // An empty stream gives an empty document and true.
  auto empty = MakeOwned<TMemoryStream>();
  EXPECT_TRUE(ini->LoadFromStream(empty.get()));
  EXPECT_EQ(ini->GetFirst(), nullptr);
}

TEST(IniFile, LimitsOfALoad) {
  std::string shortLines, longComment = "; " + std::string(3000, 'c') + "\n";
  for (int i = 0; i < 10; ++i) shortLines += "k=1\n";
  struct Case {
    TIniLimits Limits;
    std::string Text;
    bool Refused;
  } cases[] = {
      {{2, -1}, "[a]\n[b]\n", false},
      {{2, -1}, "[a]\n[b]\n[a]\n", true},     // namesakes count
      {{0, -1}, "k=1\n[x\n=y\n; z\n", false},  // a malformed header is no section
      {{-1, 4096}, shortLines, false},
      {{-1, 4096}, longComment, true},
      {{-1, -1}, "[a]\n[b]\n[c]\n" + longComment, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 20));
    // A fresh document for each case, with the limits set before the load they apply to.
    auto ini = MakeOwned<TIniFile>();
    ini->Limits = c.Limits;
    if (c.Refused) EXPECT_THROW(LoadIniText(ini.get(), c.Text), EIniLimitError);
    else EXPECT_TRUE(LoadIniText(ini.get(), c.Text));
  }
}

TEST(IniFile, ParsedLinesOutliveTheirDocument) {
  // Lines read into one document and moved into another stay valid after the first is freed.
  auto target = MakeOwned<TIniFile>();
  LoadIniText(target.get(), "[T]\n");
  {
    auto source = MakeOwned<TIniFile>();
    LoadIniText(source.get(), "[S]\nKey = value\n; note\n[Other]\nx=1\n");
    TIniSection* s = source->FindSection(u"S");
    // SetParent moves the key out of the source, which then no longer owns it.
    s->FindKey(u"key")->SetParent(target->FindSection(u"T"));
    source->FindSection(u"Other")->SetParent(target.get());
    LoadIniText(source.get(), "[S]\nk=2\n");  // a reload frees the first lines
    EXPECT_EQ(source->ReadString(u"S", u"k", u""), u"2");
  }
  // The source is gone by now, so a moved line that still pointed into its text would read freed
  // memory.
  EXPECT_EQ(target->ReadString(u"T", u"KEY", u""), u"value");
  EXPECT_EQ(target->ReadString(u"other", u"X", u""), u"1");
  target->WriteString(u"T", u"key", u"changed");
  // Writing a value replaces only that part of the line: the spelling of Key and the spaces around
  // the equals sign stay.
  EXPECT_EQ(SavedLines(target.get()), (std::vector<WideString>{u"[T]", u"Key = changed", u"[Other]", u"x=1"}));
  // Names beyond ASCII are found in any case, ASCII ones only by their own letters.
  LoadIniText(target.get(), "[\xC3\x84rger]\n\xC3\x9C" "ber=1\nUber=2\n");
  EXPECT_EQ(target->ReadString(u"\u00E4RGER", u"\u00FCBER", u""), u"1");
  // Must find Uber, not the earlier key that begins with U umlaut.
  EXPECT_EQ(target->ReadString(u"\u00C4rger", u"uBER", u""), u"2");
  EXPECT_EQ(target->ReadString(u"Arger", u"uber", u"-"), u"-");
}

TEST(IniFile, RoundTripsInEveryEncoding) {
  const WideString text = u"; caf\u00E9\n[Main]\n  Title = \u65E5\u672C \U0001F600\n\nbad line\n"
                          u"object A: T\n  k=1\nend\n[x]\n=text\n";
  // The saved form is UTF-8 with a byte order mark and CR LF ends, whatever the input used. The
  // bad line is missing because loading dropped it, while the blank line and the malformed [x]
  // object text around it are kept.
  const std::string expected =
      "\xEF\xBB\xBF; caf\xC3\xA9\r\n[Main]\r\n  Title = \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\n\r\n"
      "object A: T\r\n  k=1\r\nend\r\n[x]\r\n=text\r\n";
  auto encode = [&](int kind) {
    std::string b;
    if (kind == 0) {  // UTF-16 LE, LF ends
      b = "\xFF\xFE";
      // The low byte goes first. The emoji is a surrogate pair in the text and is written as two
      // units, high surrogate first.
      for (char16_t c : text) b += char(c & 0xFF), b += char(c >> 8);
    } else if (kind == 1) {  // UTF-16 BE
      b = "\xFE\xFF";
      for (char16_t c : text) b += char(c >> 8), b += char(c & 0xFF);
    } else {  // UTF-8 with CR LF
      b = "\xEF\xBB\xBF";
      std::string u = Utf16ToUtf8(text);
      for (char c : u) b += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return b;
  };
  for (int kind = 0; kind < 3; ++kind) {
    const std::string in = encode(kind);
    auto src = MakeOwned<TMemoryStream>();
    src->WriteData(in.data(), int32_t(in.size()));
    src->SetPosition(0);
    auto ini = MakeOwned<TIniFile>();
    ASSERT_TRUE(ini->LoadFromStream(src.get()));
    auto out = MakeOwned<TMemoryStream>();
    ASSERT_TRUE(ini->SaveToStream(out.get()));
    EXPECT_EQ(std::string(out->Data(), out->Data() + out->GetSize()), expected) << kind;
    // The saved form reads back and saves byte for byte the same.
    out->SetPosition(0);
    auto again = MakeOwned<TIniFile>();
    ASSERT_TRUE(again->LoadFromStream(out.get()));
    auto out2 = MakeOwned<TMemoryStream>();
    ASSERT_TRUE(again->SaveToStream(out2.get()));
    // The first output is already in the saved form, so a second pass may not change a byte.
    EXPECT_EQ(Bytes(out2.get()), Bytes(out.get()));
  }
  // ANSI text (no mark) in the process code page.
  auto ansi = MakeOwned<TMemoryStream>();
  ansi->WriteData("[S]\nk=\x80\xE9\n", 10);
  ansi->SetPosition(0);
  auto ini = MakeOwned<TIniFile>();
  ASSERT_TRUE(ini->LoadFromStream(ansi.get()));
  // Without a mark the bytes are read as in Windows-1252, where 0x80 is the euro sign and 0xE9 is
  // e acute.
  EXPECT_EQ(ini->ReadString(u"S", u"k", u""), u"\u20AC\u00E9");
}

TEST(IniFile, SaveFailuresAreFalse) {
  auto ini = MakeOwned<TIniFile>();
  LoadIniText(ini.get(), "[S]\nk=v\n");
  TTestSink full(5);  // takes the mark and two bytes of the first line
  // A stream that takes fewer bytes than offered makes the save return false rather than raise.
  EXPECT_FALSE(ini->SaveToStream(&full));
  EXPECT_EQ(full.Bytes.size(), 5u);  // what the stream took stays
  TTestSink sink;
  EXPECT_TRUE(ini->SaveToStream(&sink));
  EXPECT_EQ(std::string(sink.Bytes.begin(), sink.Bytes.end()), "\xEF\xBB\xBF[S]\r\nk=v\r\n");
  auto empty = MakeOwned<TIniFile>();
  TTestSink sink2;
  EXPECT_TRUE(empty->SaveToStream(&sink2));
  // An empty document still writes the three bytes of the UTF-8 mark.
  EXPECT_EQ(sink2.Bytes.size(), 3u);
}

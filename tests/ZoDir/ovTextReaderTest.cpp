#include "ZoDir/ovAnsiReader.h"
#include "ZoDir/ovTextReader.h"
#include "ZoDir/ovTextWriter.h"
#include "ZoDir/oxCharConvert.h"

#include "Platform/Win32/Win32Text.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TestStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TOwned<TMemoryStream> StreamOf(const Bytes& bytes) {
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(bytes.data(), int32_t(bytes.size()));
  m->SetPosition(0);
  return m;
}

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every character the reader of the stream delivers, read in pieces of the given size.
WideString ReadAll(TTextReader* r, int32_t piece = 64) {
  WideString all, buf(size_t(piece), u'\0');
  for (;;) {
    const int32_t n = r->Read(buf, 1, piece);
    all.append(buf, 0, size_t(n));
    if (n < piece) return all;
  }
}

struct TLine {
  WideString Text;
  TLineEnd End;
  bool operator==(const TLine& o) const { return Text == o.Text && End == o.End; }
};

std::vector<TLine> LinesOf(const Bytes& bytes) {
  auto m = StreamOf(bytes);
  auto p = MakeOwned<TTextParser>(m.get());
  std::vector<TLine> lines;
  for (bool ok = p->First(); ok; ok = p->Next()) {
    EXPECT_EQ(p->LineNumber(), int32_t(lines.size()));
    lines.push_back({p->Line(), p->LineEnd()});
  }
  return lines;
}

Bytes Content(TMemoryStream* m) { return Bytes(m->Data(), m->Data() + m->GetSize()); }

}  // namespace

TEST(TextReader, DetectionByMark) {
  struct TCase {
    Bytes In;
    const char* Reader;
    int64_t After;  // stream position after detection
    WideString Text;
  };
  const std::vector<TCase> cases = {
      {{}, "TAnsiReader", 0, u""},
      {{0x41}, "TAnsiReader", 0, u"A"},
      {{0xFF}, "TAnsiReader", 0, u"\u00FF"},
      {{0xFF, 0xFE}, "TUnicodeReader", 2, u""},
      {{0xFE, 0xFF}, "TUnicodeBEReader", 2, u""},
      {{0xEF, 0xBB, 0xBF}, "TUTF8Reader", 3, u""},
      {{0xEF, 0xBB}, "TAnsiReader", 0, u"\u00EF\u00BB"},
      {{0xFF, 0xFE, 0x41, 0x00}, "TUnicodeReader", 2, u"A"},
      {{0xFE, 0xFF, 0x00, 0x41}, "TUnicodeBEReader", 2, u"A"},
      {{0xEF, 0xBB, 0xBF, 0x41}, "TUTF8Reader", 3, u"A"},
      {{0xFF, 0xFE, 0x41, 0x00, 0x42}, "TUnicodeReader", 2, u"A"},  // odd tail dropped
      {{0xEF, 0xBB, 0xBF, 0x41, 0xE2, 0x82}, "TUTF8Reader", 3, u"A"},  // cut sequence dropped
  };
  for (const TCase& c : cases) {
    auto m = StreamOf(c.In);
    TOwned<TTextReader> r = CreateTextReader(m.get());
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->ClassName(), c.Reader);
    EXPECT_EQ(m->GetPosition(), c.After) << c.Reader;
    EXPECT_EQ(ReadAll(r.get()), c.Text) << c.Reader;
  }
  // A stream that hides its size is tested byte by byte and rewound.
  TTestSource src({0xEF, 0xBB, 0x41}, false);
  TOwned<TTextReader> r = CreateTextReader(&src);
  EXPECT_STREQ(r->ClassName(), "TAnsiReader");
  EXPECT_EQ(ReadAll(r.get()), u"\u00EF\u00BBA");
}

TEST(TextReader, EmptyAndMarkOnlyStreamsGiveNoLines) {
  for (const Bytes& b : {Bytes{}, Bytes{0x41}, Bytes{0xFF, 0xFE}, Bytes{0xFE, 0xFF}, Bytes{0xEF, 0xBB, 0xBF}}) {
    const auto lines = LinesOf(b);
    EXPECT_EQ(lines.size(), b.size() == 1 ? 1u : 0u);
  }
}

TEST(TextReader, Utf8Decoding) {
  struct TCase {
    std::string In;
    WideString Out;
  };
  const std::vector<TCase> ok = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xC0\x80", WideString(1, u'\0')},     // overlong forms pass
      {"\xED\xA0\x80", WideString(1, char16_t(0xD800))},  // an encoded surrogate passes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF8\x80\x80\x81\x81", u"A"},        // overlong five-byte form
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const TCase& c : ok) {
    auto m = StreamOf(BytesOf("\xEF\xBB\xBF" + c.In));
    TOwned<TTextReader> r = CreateTextReader(m.get());
    EXPECT_EQ(ReadAll(r.get()), c.Out) << c.In;
  }
  // Bad leads, missing continuations and values beyond U+10FFFF (also from five- and six-byte
  // leads) raise EInvalidChar, never the silent assertion.
  for (const std::string bad : {"\x80", "\xBF", "\xFE", "\xFF", "\xC3\x41", "\xE2\x82\x41", "\xF4\x90\x80\x80",
                                "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "\xFD\xBF\xBF\xBF\xBF\xBF"}) {
    TDebugCapture debug;
    auto m = StreamOf(BytesOf("\xEF\xBB\xBF" "ab" + bad));
    TOwned<TTextReader> r = CreateTextReader(m.get());
    EXPECT_THROW(ReadAll(r.get()), EInvalidChar) << bad;
    EXPECT_TRUE(debug.Lines().empty());
  }
}

TEST(TextReader, SurrogatePairSplitAcrossReadsAndPositions) {
  auto m = StreamOf(BytesOf("\xEF\xBB\xBF\xF0\x9F\x98\x80z"));
  TOwned<TTextReader> r = CreateTextReader(m.get());
  WideString one(1, u'\0');
  ASSERT_EQ(r->Read(one, 1, 1), 1);
  EXPECT_EQ(one[0], 0xD83D);
  // The position of a pending low surrogate: the sequence's lead byte, one to skip.
  TOwned<TTextPosition> pos = r->GetPosition();
  auto* u = dynamic_cast<TUnicodeTextPosition*>(pos.get());
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ByteOffset, 3);
  EXPECT_EQ(u->SkipCount, 1);
  EXPECT_EQ(u->CharIndex, 1);
  ASSERT_EQ(r->Read(one, 1, 1), 1);
  EXPECT_EQ(one[0], 0xDE00);
  EXPECT_EQ(ReadAll(r.get()), u"z");
  // Back to the pending position: the low surrogate comes first again.
  r->SetPosition(pos.get());
  EXPECT_EQ(r->CharIndex(), 1);
  EXPECT_EQ(ReadAll(r.get()), u"\xDE00z");

  // Positions of other readers or classes are refused.
  auto m2 = StreamOf(BytesOf("\xEF\xBB\xBF" "a"));
  TOwned<TTextReader> other = CreateTextReader(m2.get());
  EXPECT_THROW(other->SetPosition(pos.get()), EIncorrectPositionValue);
  TTextPosition plain;
  EXPECT_THROW(r->SetPosition(&plain), EIncorrectPositionValue);
  // Index outside the text: assertion.
  TDebugCapture debug;
  WideString empty;
  EXPECT_THROW(r->Read(empty, 1, 1), EAbort);
  EXPECT_EQ(r->Skip(0), 0);
}

TEST(TextReader, LargeStreamsAcrossBlocksAndRewind) {
  // Multi-byte sequences straddle the 32,768-byte blocks; reading in small pieces.
  std::string text = "\xEF\xBB\xBF";
  WideString expected;
  for (int i = 0; i < 20000; ++i) {
    text += (i % 3 == 0) ? "\xE2\x82\xAC" : (i % 3 == 1 ? "\xF0\x9F\x98\x80" : "x");
    expected += (i % 3 == 0) ? u"\u20AC" : (i % 3 == 1 ? u"\U0001F600" : u"x");
  }
  TTestSource src(BytesOf(text), true, 1000);  // the stream gives at most 1000 bytes a read
  TOwned<TTextReader> r = CreateTextReader(&src);
  TOwned<TTextPosition> start = r->GetPosition();
  EXPECT_EQ(ReadAll(r.get(), 7), expected);
  r->SetPosition(start.get());
  EXPECT_EQ(r->Skip(5), 5);
  EXPECT_EQ(ReadAll(r.get(), 4096), expected.substr(5));
}

TEST(TextParser, LineEnds) {
  struct TCase {
    std::string In;
    std::vector<TLine> Out;
  };
  const std::vector<TCase> cases = {
      {"x\r\ny", {{u"x", leCRLF}, {u"y", leNone}}},
      {"x\n\ry", {{u"x", leLFCR}, {u"y", leNone}}},
      {"x\n\ny", {{u"x", leLF}, {u"", leLF}, {u"y", leNone}}},
      {"a\r\rb", {{u"a", leCR}, {u"", leCR}, {u"b", leNone}}},
      {"a\n", {{u"a", leLF}}},
      {"a\n\n", {{u"a", leLF}, {u"", leLF}}},
      {"\n", {{u"", leLF}}},
      {"a\r\n\r\nb\r", {{u"a", leCRLF}, {u"", leCRLF}, {u"b", leCR}}},
      // Longer lines are scanned several units at a time: line ends at every offset, with
      // control characters, tabs and units above 0x7FFF beside them.
      {"abcdefgh\r\nijklmnopq\nrstuvwxyz0\rABCDEFGHIJK\n\rL",
       {{u"abcdefgh", leCRLF}, {u"ijklmnopq", leLF}, {u"rstuvwxyz0", leCR}, {u"ABCDEFGHIJK", leLFCR}, {u"L", leNone}}},
      {"ab\tcdefgh\x0Bijk\x0C\x0Elmnop\r\nq", {{u"ab\tcdefgh\x0Bijk\x0C\x0Elmnop", leCRLF}, {u"q", leNone}}},
      {"\xEF\xBB\xBF\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEF\xBF\xBDx\ny",
       {{u"\uAC00\uAC00\uAC00\uAC00\uFFFDx", leLF}, {u"y", leNone}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(LinesOf(BytesOf(c.In)), c.Out) << c.In;
}

TEST(TextParser, LongLinesAndPairsAcrossTheCharacterBuffer) {
  // A line of 10,000 units arrives whole; a CR LF pair split by the 4,096-unit buffer is one end.
  for (size_t first : {size_t(10000), size_t(4095), size_t(4094)}) {
    std::string text(first, 'a');
    text += "\r\nb";
    const auto lines = LinesOf(BytesOf(text));
    ASSERT_EQ(lines.size(), 2u) << first;
    EXPECT_EQ(lines[0].Text.size(), first);
    EXPECT_EQ(lines[0].End, leCRLF);
    EXPECT_EQ(lines[1].Text, u"b");
  }
  // First rewinds to the start after the mark.
  auto m = StreamOf(BytesOf("\xEF\xBB\xBFone\ntwo"));
  auto p = MakeOwned<TTextParser>(m.get());
  ASSERT_TRUE(p->First());
  ASSERT_TRUE(p->Next());
  EXPECT_EQ(p->LineStart(), 4);
  EXPECT_FALSE(p->Next());
  ASSERT_TRUE(p->First());
  EXPECT_EQ(p->Line(), u"one");
  EXPECT_EQ(p->LineNumber(), 0);
  // An empty parser has nothing.
  auto none = MakeOwned<TTextParser>();
  EXPECT_FALSE(none->First());
  EXPECT_TRUE(none->EndOfText());
}

TEST(StringParser, Scanning) {
  TStringParser p;
  p.SetLine(u"  ab;c  ");
  EXPECT_EQ(p.SkipWhile(1, 8, TStringParser::IsBlank), 3);
  EXPECT_EQ(p.SkipUntil(1, 8, TStringParser::IsBlank), 1);
  EXPECT_EQ(p.SkipUntil(3, 8, TStringParser::IsBlank), 7);
  EXPECT_EQ(p.SkipWhileBack(1, 8, TStringParser::IsBlank), 6);
  EXPECT_EQ(p.SkipWhile(7, 8, TStringParser::IsBlank), 9);
  EXPECT_EQ(p.SkipWhileBack(1, 2, TStringParser::IsBlank), 0);
  EXPECT_EQ(p.FindAnyOf(1, 8, u";b"), 4);
  EXPECT_EQ(p.FindAnyOf(1, 8, u""), 9);
  EXPECT_EQ(p.FindAnyOfBack(1, 8, u"ab"), 4);
  EXPECT_EQ(p.FindAnyOfBack(1, 8, u"z"), 0);
  EXPECT_FALSE(TStringParser::IsBlank(u'\r'));
}

TEST(TextWriter, Utf8AndUtf16Output) {
  {
    auto m = MakeOwned<TMemoryStream>();
    auto w = MakeOwned<TUTF8Writer>(m.get());
    w->WriteLine(u"\u00E9");
    w->Close();
    EXPECT_EQ(Content(m.get()), (Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0x0D, 0x0A}));
  }
  {
    auto m = MakeOwned<TMemoryStream>();
    auto w = MakeOwned<TUTF8Writer>(m.get());
    // A pair, a lone low surrogate, and a high surrogate at the end of the text.
    w->Write(u"\U0001F600", leLF);
    w->Write(WideString(1, char16_t(0xDC00)), leCR);
    w->Write(u"a" + WideString(1, char16_t(0xD800)), leLFCR);
    w->Write(u"\u0800", leNone);
    w->NewLine();
    w.reset();  // freeing flushes
    EXPECT_EQ(Content(m.get()), (Bytes{0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80, 0x0A, 0xED, 0xB0, 0x80, 0x0D, 0x61,
                                       0xED, 0xA0, 0x80, 0x0A, 0x0D, 0xE0, 0xA0, 0x80, 0x0D, 0x0A}));
  }
  {
    auto m = MakeOwned<TMemoryStream>();
    auto w = MakeOwned<TUTF8Writer>(m.get());
    EXPECT_THROW(w->Write(u"\xD800x", leNone), EInvalidChar);
  }
  {
    auto m = MakeOwned<TMemoryStream>();
    auto w = MakeOwned<TUnicodeWriter>(m.get());
    w->Write(u"A\U0001F600", leCRLF);
    w->Close();
    EXPECT_EQ(Content(m.get()), (Bytes{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00, 0x0A, 0x00}));
  }
}

TEST(TextWriter, BufferingAndWriteErrors) {
  // Large output arrives in buffer-sized writes and reads back equal.
  TTestSink sink;
  WideString text;
  for (int i = 0; i < 30000; ++i) text += (i % 2) ? u"\u20AC" : u"\U0001F600";
  {
    auto w = MakeOwned<TUTF8Writer>(&sink);
    w->WriteLine(text);
    w->Close();
  }
  for (int32_t n : sink.Writes) EXPECT_LE(n, TUnicodeWriter::BufferSize);
  EXPECT_GT(sink.Writes.size(), 1u);
  auto m = StreamOf(sink.Bytes);
  TOwned<TTextReader> r = CreateTextReader(m.get());
  EXPECT_EQ(ReadAll(r.get(), 4096), text + u"\r\n");

  // A stream that takes fewer bytes: EStreamWriteError, the buffer keeps its bytes.
  TTestSink full(2);
  auto w = MakeOwned<TUTF8Writer>(&full);
  w->WriteLine(u"abc");
  EXPECT_THROW(w->Flush(), EStreamWriteError);
  EXPECT_EQ(w->Buffered(), 8);
  EXPECT_THROW(w->Close(), EStreamWriteError);
  EXPECT_EQ(w->Stream(), nullptr);
  EXPECT_THROW(w->Flush(), EStreamWriteError);  // no stream
  w.reset();                                     // freeing a closed writer is quiet
  auto none = MakeOwned<TUTF8Writer>(nullptr);   // no stream: no mark
  EXPECT_EQ(none->Buffered(), 0);
}

TEST(TextWriter, FullBufferAfterFailedFlushStaysWithinItsSize) {
  // Line ends fill the buffer byte by byte; the flush at 32,768 bytes fails. Every later
  // write raises again and the buffer keeps exactly its bytes, none written past its end.
  for (const bool utf8 : {true, false}) {
    TTestSink sink(0);
    TOwned<TUnicodeWriter> w = utf8 ? TOwned<TUnicodeWriter>(MakeOwned<TUTF8Writer>(&sink))
                                    : MakeOwned<TUnicodeWriter>(&sink);
    int lines = 0;
    try {
      for (; lines < TUnicodeWriter::BufferSize; ++lines) w->NewLine();
    } catch (const EStreamWriteError&) {
    }
    ASSERT_LT(lines, TUnicodeWriter::BufferSize);
    EXPECT_EQ(w->Buffered(), TUnicodeWriter::BufferSize);
    EXPECT_THROW(w->NewLine(), EStreamWriteError);
    EXPECT_THROW(w->WriteLineEnd(leLF), EStreamWriteError);
    EXPECT_THROW(w->WriteLine(u"x"), EStreamWriteError);
    EXPECT_THROW(w->WriteBOM(), EStreamWriteError);
    EXPECT_EQ(w->Buffered(), TUnicodeWriter::BufferSize);
    // Once the stream takes bytes again, what was buffered arrives unchanged.
    sink.Limit = INT64_MAX;
    w->Flush();
    ASSERT_EQ(sink.Bytes.size(), size_t(TUnicodeWriter::BufferSize));
    const size_t mark = utf8 ? 3 : 2;
    EXPECT_EQ(sink.Bytes[mark], 13);
    EXPECT_EQ(sink.Bytes.back(), utf8 ? 13 : 0);
  }
}

TEST(CodePage, Ansi1252AndConverter) {
  auto page = MakeOwned<TAnsiCodePage>(1252);
  EXPECT_EQ(page->Entry(0x80).Char, 0x20AC);
  EXPECT_EQ(page->Entry(0x81).Char, 0x0081);
  EXPECT_EQ(page->Entry(0xE9).Char, 0x00E9);
  EXPECT_EQ(page->Entry(0x81).DBCS, nullptr);
  TOwned<TCharConverter> c = page->CreateConverter();
  c->SetBytes("a\x80z");
  WideString w(5, u'-');
  EXPECT_EQ(c->Convert(w, 2, 10), 3);
  EXPECT_EQ(w, u"-a\u20ACz-");
  c->SetIndex(99);
  EXPECT_EQ(c->Index(), 2);
  c->SetIndex(-1);
  EXPECT_EQ(c->Index(), 0);
  c->SetBytesPart("XYZW", -1, 10);  // drops X; never grows
  EXPECT_EQ(std::string(c->Bytes().begin(), c->Bytes().end()), "YZW");
  c->SetBytesPart("Q", 2, 1);
  EXPECT_EQ(std::string(c->Bytes().begin(), c->Bytes().end()), "YZQ");
  EXPECT_EQ(c->GetCodePage(), page.get());
}

TEST(CodePage, DoubleBytePages) {
  struct TCase {
    UINT Page;
    std::string Bytes;
    WideString Text;
  };
  const std::vector<TCase> cases = {
      {932, "\x82\xA0" "a\x93\xFA\xB1", u"\u3042a\u65E5\uFF71"},
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {949, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
  };
  for (const TCase& c : cases) {
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(c.Page, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.LeadByte[0], 0x81);
    auto page = MakeOwned<TAnsiCodePage>(c.Page);
    EXPECT_NE(page->Entry(0x81).DBCS, nullptr);
    EXPECT_EQ(page->Entry('a').Char, u'a');
    TOwned<TCharConverter> conv = page->CreateConverter();
    conv->SetBytes(c.Bytes);
    WideString w(c.Bytes.size(), u'\0');
    w.resize(size_t(conv->Convert(w, 1, int32_t(w.size()))));
    EXPECT_EQ(w, c.Text) << c.Page;
    EXPECT_EQ(AnsiToWide(c.Bytes, c.Page), c.Text);
    EXPECT_EQ(WideToAnsi(c.Text, c.Page), c.Bytes);
  }
  auto sjis = MakeOwned<TAnsiCodePage>(932);
  EXPECT_EQ(sjis->Entry(0xE0).DBCS != nullptr, true);
  EXPECT_EQ(sjis->Entry(0xA0).DBCS, nullptr);
  EXPECT_EQ(sjis->Entry(0x82).DBCS->Chars[0x20], 0);  // unmapped pair
  // A lead byte whose trail is not within the bytes yet waits.
  TOwned<TCharConverter> conv = sjis->CreateConverter();
  conv->SetBytes("a\x82");
  WideString w(4, u'\0');
  EXPECT_EQ(conv->Convert(w, 1, 4), 1);
  EXPECT_EQ(conv->Index(), 1);
}

TEST(CodePage, LocaleChoosesThePage) {
  EXPECT_EQ(CodePageOfLocale("ja_JP.UTF-8"), 932u);
  EXPECT_EQ(CodePageOfLocale("zh_CN.GB2312"), 936u);
  EXPECT_EQ(CodePageOfLocale("zh_TW.UTF-8"), 950u);
  EXPECT_EQ(CodePageOfLocale("ko_KR"), 949u);
  EXPECT_EQ(CodePageOfLocale("ru_RU.UTF-8"), 1251u);
  EXPECT_EQ(CodePageOfLocale("de_DE.UTF-8"), 1252u);
  EXPECT_EQ(CodePageOfLocale("C"), 1252u);
  EXPECT_EQ(AnsiToWide("\xC0\xFF", 1251), u"\u0410\u044F");
}

TEST(AnsiReader, DoubleByteTextAcrossBlocks) {
  const UINT saved = GetACP();
  SetACP(932);
  RebuildAnsiCodePage();
  // The lead byte of a character is the last byte of the first 4,096-byte block.
  std::string text(4095, 'a');
  text += "\x82\xA0\r\n\x93\xFA";
  TTestSource src(BytesOf(text), true, 700);
  auto p = MakeOwned<TTextParser>(&src);
  ASSERT_TRUE(p->First());
  EXPECT_EQ(p->Line().size(), 4096u);
  EXPECT_EQ(p->Line().back(), 0x3042);
  ASSERT_TRUE(p->Next());
  EXPECT_EQ(p->Line(), u"\u65E5");
  EXPECT_FALSE(p->Next());
  // Rewinding reads the text again.
  ASSERT_TRUE(p->First());
  EXPECT_EQ(p->Line().size(), 4096u);
  // A lead byte that ends the text yields nothing.
  auto m = StreamOf(BytesOf("ab\x82"));
  TOwned<TTextReader> r = CreateTextReader(m.get());
  EXPECT_EQ(ReadAll(r.get()), u"ab");
  SetACP(saved);
  RebuildAnsiCodePage();
  EXPECT_EQ(AnsiCodePageNumber(), saved);
}

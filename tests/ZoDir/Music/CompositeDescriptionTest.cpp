/*
 * Checks the text form of composite descriptions and the volume envelopes they carry. A
 * description is an INI document escaped into a single line behind an identifier; Load undoes
 * this, also for several such parts in a row. The helpers build names through GetName, while
 * damaged texts are spelled out by hand. Envelopes are tested without sound: points are added,
 * Compile turns them into segments for a given length, and then positions are looked up or stepped
 * through. Those positions are bytes of mixed output, 176400 a second.
 */
#include "ZoDir/Music/CompositeDecoder.h"

#include "tests/fixtures/LogCapture.h"

#include "ZoDir/Win32/oxSysUtils.h"

#include <gtest/gtest.h>

namespace {

WideString U(const char* s) { return Utf8ToUtf16(s); }
WideString Guid() { return WideString(CompositeGuid); }

// The lines of an unescaped text (the byte-order mark and the UTF-16LE bytes checked).
bool Unescape(const WideString& text, WideString& lines) {
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  if (!UnescapeLine(text, m.get())) return false;
  EXPECT_GE(m->GetSize(), 2);
  EXPECT_EQ(m->Data()[0], 0xFF);
  EXPECT_EQ(m->Data()[1], 0xFE);
  lines.clear();
  // Characters start behind the two bytes of the mark, low byte first.
  for (int64_t i = 2; i + 1 < m->GetSize(); i += 2) lines += char16_t(m->Data()[i] | (m->Data()[i + 1] << 8));
  return true;
}

// A description of items (file, time line, duration) and its duration.
struct TItemSpec {
  const char* File;
  int32_t TimeLine;
  int32_t Duration;
};
WideString NameOf(int32_t duration, const std::vector<TItemSpec>& items) {
  TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& p = *pOwned;
  p.Duration = duration;
  for (const TItemSpec& s : items) p.AddItem(U(s.File), s.TimeLine)->Duration = s.Duration;
  return p.GetName();
}

}  // namespace

TEST(Ini2Str, EscapesLinesAndUnescapesThem) {
  TOwned<TIni2Str> sinkOwned = MakeOwned<TIni2Str>();
  TIni2Str& sink = *sinkOwned;
  sink.WriteLine(u"a/b");
  sink.WriteEmptyLine();
  sink.WriteLine(u"//");
  // A "/" is doubled and a line ends in "/n", so the last six characters are two slashes and a
  // line end. This only works when pairs are read from the left.
  EXPECT_EQ(sink.Text, u"a//b/n/n/////n");

  struct Case {
    const char* Text;
    bool Ok;
    const char* Lines;
  };
  // A "/" must be followed by "/" or "n". In "x/y" it is followed by neither and "ab/" stops
  // inside a pair, so both fail.
  const Case cases[] = {
      {"a//b/nc", true, "a/b\r\n"},  // text after the last pair is dropped
      {"/n", true, "\r\n"},
      {"a//b/n/n/////n", true, "a/b\r\n\r\n//\r\n"},
      {"x/y", false, ""},
      {"ab/", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    WideString lines;
    EXPECT_EQ(Unescape(U(c.Text), lines), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(lines, U(c.Lines));
    }
  }
}

TEST(Ini2Str, DocumentSurvivesTheLine) {
  TOwned<TIniStorage> ini = MakeOwned<TIniStorage>();
  ini->WriteString(u"Main", u"Path", u"C:/music/a b.mp3");
  ini->WriteInteger(u"x", u"n", -5);
  WideString line;
  ASSERT_TRUE(IniToLine(ini.get(), line));
  EXPECT_EQ(line.find(u"\r"), WideString::npos);
  TOwned<TIniFile> back = MakeOwned<TIniFile>();
  ASSERT_TRUE(LineToIni(line, back.get()));
  EXPECT_EQ(back->ReadString(u"Main", u"Path", u""), u"C:/music/a b.mp3");
  EXPECT_EQ(back->ReadInteger(u"x", u"n", 0), -5);
  EXPECT_FALSE(LineToIni(u"[a]/x", back.get()));
}

TEST(CompositeItem, AddVolumeParams) {
  TOwned<TCompositeItem> itemOwned = MakeOwned<TCompositeItem>();
  TCompositeItem& item = *itemOwned;
  // A piece is a frame position and a level of which 65536 is full. 44100 frames are 1000 ms, and
  // the second argument is taken off: 1000 - 500 = 500. A level of 32768 becomes 500 thousandths.
  item.AddVolumeParams(u"44100:65536,88200:32768", 500);
  ASSERT_EQ(item.Envelopes->Count(), 1);
  const auto& pts = item.Envelopes->Get(0)->Points;
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].Time, 500);
  EXPECT_EQ(pts[0].Level, 1000);
  EXPECT_EQ(pts[1].Time, 1500);
  EXPECT_EQ(pts[1].Level, 500);

  item.AddVolumeParams(u"", 0);  // nothing
  item.AddVolumeParams(u"junk,,22:98304", 0);  // pieces without ":" are skipped; ties go to even
  ASSERT_EQ(item.Envelopes->Count(), 2);
  ASSERT_EQ(item.Envelopes->Get(1)->Points.size(), 1u);
  EXPECT_EQ(item.Envelopes->Get(1)->Points[0].Time, 0);  // 22 / 44.1 = 0.4988
  EXPECT_EQ(item.Envelopes->Get(1)->Points[0].Level, 1500);
  EXPECT_THROW(item.AddVolumeParams(u"1:x", 0), EConvertError);
}

TEST(CompositeItem, EndTime) {
  TOwned<TCompositeItem> itemOwned = MakeOwned<TCompositeItem>();
  TCompositeItem& item = *itemOwned;
  item.TimeLine = 5000;
  // 5000 + 30000 + 10000. Once a Duration is set, neither the source's length nor the extra time
  // counts: 5000 + 2000.
  EXPECT_EQ(item.EndTime(30000), 45000);  // to the end of the source, and 10 s more
  item.Duration = 2000;
  EXPECT_EQ(item.EndTime(30000), 7000);
}

TEST(VolumeParams, CompileGivesSegments) {
  TOwned<TVolumeParams> eOwned = MakeOwned<TVolumeParams>();
  TVolumeParams& e = *eOwned;
  e.AddPoint(0, 0);
  e.AddPoint(1000, 1000);
  e.Compile(2000);
  // A segment leads up to a point and ends at its position, so the point at 0 gives one without
  // length. The next climbs from 0 to 1 over 44100 frames, which is its slope per frame. The third
  // holds the last level up to the compiled length.
  ASSERT_EQ(e.Segments.size(), 3u);
  EXPECT_EQ(e.Segments[0].EndPosition, 0);
  EXPECT_TRUE(e.Segments[0].Flat);
  EXPECT_EQ(e.Segments[1].EndPosition, 176400);
  EXPECT_DOUBLE_EQ(e.Segments[1].Slope, 1.0 / 44100);
  EXPECT_FALSE(e.Segments[1].Flat);
  EXPECT_EQ(e.Segments[2].EndPosition, 352800);
  EXPECT_TRUE(e.Segments[2].Flat);
  EXPECT_TRUE(e.Segments[2].IsLast);
  EXPECT_DOUBLE_EQ(e.Segments[2].Level, 1.0);

  // equal times keep the later point; the first point as added gives the starting level
  TOwned<TVolumeParams> dOwned = MakeOwned<TVolumeParams>();
  TVolumeParams& d = *dOwned;
  d.AddPoint(500, 200);
  d.AddPoint(0, 800);
  d.AddPoint(500, 400);
  d.Compile(500);
  EXPECT_EQ(d.InitialLevel(), 200);
  ASSERT_EQ(d.Segments.size(), 2u);
  EXPECT_DOUBLE_EQ(d.Segments[0].Level, 0.8);
  EXPECT_DOUBLE_EQ(d.Segments[1].Level, 0.4);  // the copy of the last point added

  TOwned<TVolumeParams> noneOwned = MakeOwned<TVolumeParams>();

  TVolumeParams& none = *noneOwned;
  none.Compile(1000);
  EXPECT_TRUE(none.Segments.empty());
  EXPECT_EQ(none.InitialLevel(), 1000);
}

TEST(VolumeParams, GetSlopeAndSeekGain) {
  TOwned<TVolumeParams> eOwned = MakeOwned<TVolumeParams>();
  TVolumeParams& e = *eOwned;
  e.AddPoint(0, 0);
  e.AddPoint(1000, 1000);
  e.Compile(2000);
  struct Case {
    int64_t P;
    double Slope;
    bool Ended, Flat;
  };
  // A segment includes its end position: 176400 still rises, while 176404, one frame on, is flat.
  // Past 352800 the envelope has ended. The cases share one envelope, so their order matters: the
  // last one steps back from beyond the end.
  const Case cases[] = {
      {0, 0, false, true},  {4, 1.0 / 44100, false, false}, {176400, 1.0 / 44100, false, false},
      {176404, 0, false, true}, {352800, 0, false, true},   {352804, 0, true, false},
      {100, 1.0 / 44100, false, false},  // back again: found from the first segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.P);
    // Both start as true, so GetSlope has to clear them where false is expected.
    bool ended = true, flat = true;
    EXPECT_DOUBLE_EQ(e.GetSlope(c.P, ended, flat), c.Slope);
    EXPECT_EQ(ended, c.Ended);
    EXPECT_EQ(flat, c.Flat);
  }
  bool ended, flat;
  e.GetSlope(-4, ended, flat);
  EXPECT_DOUBLE_EQ(e.Gain, 0.0);  // the starting level
  // 88200 is halfway through the 176400 bytes of the rise. Beyond the last segment, at 400000, the
  // gain is 0 and not the last level.
  e.SeekGain(88200);
  EXPECT_DOUBLE_EQ(e.Gain, 0.5);
  EXPECT_FALSE(e.IsUnity);
  e.SeekGain(200000);
  EXPECT_DOUBLE_EQ(e.Gain, 1.0);
  EXPECT_TRUE(e.IsUnity);
  e.SeekGain(400000);  // no segment ends after it
  EXPECT_DOUBLE_EQ(e.Gain, 0.0);

  // without segments the envelope has ended: no last segment to read
  TOwned<TVolumeParams> noneOwned = MakeOwned<TVolumeParams>();
  TVolumeParams& none = *noneOwned;
  none.Compile(1000);
  ended = false;
  EXPECT_EQ(none.GetSlope(40, ended, flat), 0.0);
  EXPECT_TRUE(ended);
}

TEST(VolumeParams, ListStepsAndMultiplies) {
  TOwned<TVolumeParamsList> emptyOwned = MakeOwned<TVolumeParamsList>(false);
  TVolumeParamsList& empty = *emptyOwned;
  // StepAll returns true when no envelope is still running, which holds at once for an empty list.
  // Its product is 1, the value that changes nothing.
  EXPECT_TRUE(empty.StepAll(0));
  bool unity = false;
  EXPECT_EQ(empty.Product(unity), 1.0);
  EXPECT_TRUE(unity);

  // automatic fade over 1000 ms: 441 frames up, flat, 441 frames down
  TOwned<TVolumeParamsList> fadeOwned = MakeOwned<TVolumeParamsList>(true);
  TVolumeParamsList& fade = *fadeOwned;
  fade.Compile(1000);
  ASSERT_EQ(fade.Count(), 1);
  EXPECT_TRUE(fade.Get(0)->Automatic);
  fade.SeekAll(0);
  // The step at position 0 already raises the gain, so 441 steps reach the top. The fractions do
  // not add up exactly, hence the tolerance.
  for (int64_t o = 0; o < 441; ++o) fade.StepAll(4 * o);
  EXPECT_NEAR(fade.Get(0)->Gain, 1.0, 1e-9);
  fade.Compile(1000);  // compiled again: still one automatic envelope
  EXPECT_EQ(fade.Count(), 1);

  // a level of two and a half across two envelopes
  TOwned<TVolumeParamsList> twoOwned = MakeOwned<TVolumeParamsList>(false);
  TVolumeParamsList& two = *twoOwned;
  two.Add()->AddPoint(0, 500);
  two.Add()->AddPoint(0, 5000);
  two.Compile(100);
  two.SeekAll(0);
  EXPECT_DOUBLE_EQ(two.Product(unity), 2.5);
  EXPECT_FALSE(unity);
  EXPECT_FALSE(two.StepAll(0));
  // 100 ms are 17640 bytes. StepAll reports the end at this position itself, whereas GetSlope
  // still counts a segment's end position as inside.
  EXPECT_TRUE(two.StepAll(MsToMixBytes(100)));
}

TEST(CompositeParams, NameRoundTrip) {
  TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& p = *pOwned;
  p.Duration = 90000;
  // The double slash belongs to the name and is written as four; reading it back must give exactly
  // two again.
  TCompositeItem* a = p.AddItem(u"C:/m/a//b.wav", 1000);
  a->BeginTime = 250;
  a->Duration = 40000;
  a->AddVolumeParams(u"0:65536,44100:0", 0);
  TCompositeItem* b = p.AddItem(u"b.mp3", 50000);
  b->Duration = 0;
  p.AddMainEnvelope()->AddPoint(0, 700);
  // From here on a holds two envelopes in memory, but one is expected from the loaded copy.
  a->Envelopes->Compile(40000);  // the automatic envelope is not saved
  const WideString name = p.GetName();
  ASSERT_TRUE(IsCompositeName(name));
  EXPECT_FALSE(IsCompositeName(u""));
  EXPECT_FALSE(IsCompositeName(name.substr(1)));
  EXPECT_FALSE(IsCompositeName(U("9213ab40-17bb-458f-9c4c-1806f44beb65")));

  TOwned<TCompositeParams> qOwned = MakeOwned<TCompositeParams>();

  TCompositeParams& q = *qOwned;
  ASSERT_TRUE(q.Load(name));
  EXPECT_EQ(q.Duration, 90000);
  ASSERT_EQ(q.Items.size(), 2u);
  EXPECT_EQ(q.Items[0]->FileName, u"C:/m/a//b.wav");
  EXPECT_EQ(q.Items[0]->TimeLine, 1000);
  EXPECT_EQ(q.Items[0]->BeginTime, 250);
  EXPECT_EQ(q.Items[0]->Duration, 40000);
  ASSERT_EQ(q.Items[0]->Envelopes->Count(), 1);
  EXPECT_EQ(q.Items[0]->Envelopes->Get(0)->Points.size(), 2u);
  EXPECT_EQ(q.Items[1]->FileName, u"b.mp3");
  EXPECT_EQ(q.Items[1]->Envelopes->Count(), 0);
  ASSERT_NE(q.MainVolume, nullptr);
  ASSERT_EQ(q.MainVolume->Count(), 1);
  EXPECT_EQ(q.MainVolume->Get(0)->Points[0].Level, 700);

  TMediaInfo info;
  // The pattern shows up in any field that CompositeMediaInfo leaves alone; DataSize, for
  // instance, has to be set to 0.
  memset(&info, 0x55, sizeof info);
  ASSERT_TRUE(CompositeMediaInfo(name, info));
  EXPECT_EQ(info.FormatCode, kFormatComposite);
  EXPECT_EQ(info.Duration, 90000);
  EXPECT_EQ(info.DataSize, 0u);
  EXPECT_EQ(memcmp(&info.WaveFormat, &MixingFormat, sizeof MixingFormat), 0);

  p.DeleteItem(b);
  p.DeleteItem(b);  // not listed any more: ignored
  EXPECT_EQ(p.Items.size(), 1u);
}

TEST(CompositeParams, LoadFailures) {
  struct Case {
    const char* What;
    WideString Name;
  };
  // Load and CompositeMediaInfo have to refuse the same names. The last one has a valid identifier
  // and fails on the pair "/x".
  const Case cases[] = {
      {"not composite", u"a.wav"},
      {"no items", NameOf(5000, {})},
      {"no duration", NameOf(0, {{"a.wav", 0, 100}})},
      {"broken escape", Guid() + u"[Main]/nDuration=5/n[0]/nFileName=a/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
    TCompositeParams& p = *pOwned;
    EXPECT_FALSE(p.Load(c.Name));
    TMediaInfo info{};
    EXPECT_FALSE(CompositeMediaInfo(c.Name, info));
  }
  // a line break in a file name cannot be written
  TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& p = *pOwned;
  p.Duration = 10;
  p.AddItem(u"a\r\nb", 0);
  // The failure is reported as an empty name, which IsCompositeName does not accept.
  EXPECT_EQ(p.GetName(), u"");
}

TEST(CompositeParams, FadeCountBounds) {
  struct Case {
    const char* FadeCount;
    size_t Items;
    int32_t Envelopes;
  };
  // Counts from 0 to 1000000 are accepted. One outside that range ends the list, so the second
  // item is lost as well. The largest is cut to the number of sections, here three: Main, 0 and 1.
  const Case cases[] = {
      {"0", 2, 0},
      {"-1", 0, 0},       // the list fails and ends the items at this one
      {"1000001", 0, 0},
      {"1000000", 2, 3},  // no more envelopes than the document has sections
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FadeCount);
    const WideString name = Guid() + u"[Main]/nDuration=1000/n[0]/nFileName=a/nFadeCount=" + U(c.FadeCount) +
                            u"/n[1]/nFileName=b/n";
    TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
    TCompositeParams& p = *pOwned;
    // The result is not checked, since Load fails in the cases that leave no items.
    p.Load(name);
    ASSERT_EQ(p.Items.size(), c.Items);
    if (c.Items) {
      EXPECT_EQ(p.Items[0]->Envelopes->Count(), c.Envelopes);
    }
  }
}

TEST(CompositeParams, ChainedPartsMerge) {
  const WideString first = NameOf(60000, {{"a.wav", 0, 60000}, {"b.wav", 20000, 1000}});
  const WideString second = NameOf(30000, {{"c.wav", 500, 30000}});
  TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& p = *pOwned;
  ASSERT_TRUE(p.Load(first + second));
  EXPECT_EQ(p.Duration, 90000);
  ASSERT_EQ(p.Items.size(), 3u);
  EXPECT_EQ(p.Items[2]->FileName, u"c.wav");
  // The second part is placed behind the first: 60000 + 500.
  EXPECT_EQ(p.Items[2]->TimeLine, 60500);
  // a part that does not unescape adds nothing
  ASSERT_TRUE(p.Load(first + Guid() + u"bad/x/n" + second));
  EXPECT_EQ(p.Duration, 90000);
  EXPECT_EQ(p.Items.size(), 3u);
}

TEST(CompositeParams, IdentifierInsideAFileNameDoesNotSplit) {
  // A new part begins where the identifier follows an escaped line end. In the third name "/n" is
  // text and is written as "//n", so a plain search for "/n" and the identifier would split there;
  // read in pairs it is "//" and a lone "n".
  const std::vector<WideString> files = {
      Guid() + u"x.wav",                       // at the start of a value
      u"dir/" + Guid() + u"/n.wav",            // behind an escaped "/", and a "/n" that is text
      u"a/n" + Guid(),                          // a "/n" written as text just before it
  };
  for (const WideString& file : files) {
    SCOPED_TRACE(Utf16ToUtf8(file));
    TOwned<TCompositeParams> pOwned = MakeOwned<TCompositeParams>();
    TCompositeParams& p = *pOwned;
    p.Duration = 1000;
    p.AddItem(file, 0);
    p.AddItem(u"second.wav", 100);
    TOwned<TCompositeParams> qOwned = MakeOwned<TCompositeParams>();
    TCompositeParams& q = *qOwned;
    ASSERT_TRUE(q.Load(p.GetName()));
    ASSERT_EQ(q.Items.size(), 2u);
    EXPECT_EQ(q.Items[0]->FileName, file);
    EXPECT_EQ(q.Items[1]->FileName, u"second.wav");
  }
  const WideString n = NameOf(10, {{"a", 0, 10}});
  // The search starts behind the first identifier and gives the index where the next part begins.
  // An identifier standing right at the starting index counts too, although no line end precedes
  // it.
  EXPECT_EQ(NextCompositePart(n + n, CompositeGuidLength), n.size());
  EXPECT_EQ(NextCompositePart(Guid() + Guid(), CompositeGuidLength), CompositeGuidLength);  // an empty part
}

TEST(CompositeParams, FirstPartsMasterEnvelopesAreKept) {
  TOwned<TCompositeParams> aOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& a = *aOwned;
  a.Duration = 1000;
  a.AddItem(u"a.wav", 0);
  TVolumeParams* m = a.AddMainEnvelope();
  m->AddPoint(0, 300);
  m->AddPoint(500, 400);
  TOwned<TCompositeParams> bOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& b = *bOwned;
  b.Duration = 1000;
  b.AddItem(u"b.wav", 0);
  b.AddMainEnvelope()->AddPoint(0, 900);
  b.AddMainEnvelope()->AddPoint(0, 800);

  TLogCapture log;
  TOwned<TCompositeParams> qOwned = MakeOwned<TCompositeParams>();
  TCompositeParams& q = *qOwned;
  // The first part has one envelope of two points, the second has two of one point each, so a
  // mixture of both would show in the counts.
  ASSERT_TRUE(q.Load(a.GetName() + b.GetName()));
  ASSERT_NE(q.MainVolume, nullptr);
  ASSERT_EQ(q.MainVolume->Count(), 1);
  const auto& pts = q.MainVolume->Get(0)->Points;
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].Level, 300);
  EXPECT_EQ(pts[1].Level, 400);
  EXPECT_TRUE(log.Contains("master volume of a later part dropped"));

  // the second part's alone load unchanged
  ASSERT_TRUE(q.Load(b.GetName()));
  ASSERT_EQ(q.MainVolume->Count(), 2);
  EXPECT_EQ(q.MainVolume->Get(1)->Points[0].Level, 800);
}

#include "tools/lvxpack/ovLvxPack.h"
#include "LvxLib2/LvxClasses/ovLvxUnpack.h"
#include "ZoDir/ovStrings.h"

#include "fixtures/Deflate.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <tuple>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::vector<uint8_t> ReadAll(TStream* s) {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  while (int32_t n = s->ReadData(buf, sizeof buf)) out.insert(out.end(), buf, buf + n);
  return out;
}

std::string U8(const WideString& w) { return Utf16ToUtf8(w); }

class LvxUnpackTest : public testing::Test {
protected:
  TTempFolder Folder;

  WideString Save(const std::vector<uint8_t>& file, const std::string& name = "show.exe") {
    Folder.WriteFile(name, Text(file));
    return Folder.Program(Utf8ToUtf16(name));
  }

  // The entry's bytes through a fresh file stream, as the show's file source reads them.
  static std::string Entry(TLvxUnpack* show, const WideString& name, const char** cls = nullptr) {
    TLvxEntry entry;
    if (!show->FindEntry(name, entry)) return "(absent)";
    TOwned<TStream> s = OpenPackedStream(show->OpenContainerFile(), entry, show->KeyText());
    if (cls) *cls = s->ClassName();
    return Text(ReadAll(s.get()));
  }

  // The structure block's position in a built show.
  static int64_t StructurePosition(const std::vector<uint8_t>& file) {
    auto m = MakeOwned<TMemoryStream>();
    m->WriteData(file.data(), int32_t(file.size()));
    TLvxTrailer t;
    EXPECT_EQ(ReadTrailer(m.get(), t), TTrailerResult::Found);
    return t.StructureStart;
  }

  static TLvxPacker ShowPacker() {
    TLvxPacker packer;
    packer.Prefix = Bytes("MZ player bytes, any file will do");
    packer.Version = "9.1";
    packer.Add(u"Project.lvx", Bytes("\xEF\xBB\xBF[main]\r\nopt_slidescount=3\r\n"), lvxDeflated);
    packer.Add(u"pic.jpg", Bytes("stored picture bytes"));
    packer.Add(u"music.mp3", Bytes("enciphered music bytes"), lvxEnciphered);
    return packer;
  }
};

}  // namespace

TEST_F(LvxUnpackTest, BothLayoutsAndEveryStorageMethod) {
  struct Layout {
    const char* what;
    bool withLength;
    bool relative;  // offsets recorded from the container's start
  } layouts[] = {{"whole file", false, false}, {"with length", true, false}, {"with length, relative", true, true}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    TLvxPacker packer = ShowPacker();
    packer.WithLength = l.withLength;
    if (l.relative) packer.RecordedShift = int64_t(packer.Prefix.size());
    packer.Add(u"C:\\show\\a[1] b]: \"quoted\".txt", Bytes("odd name"), lvxDeflated);
    packer.Add(u"VectTxt2: Arial:12:1", Bytes("text cache"), lvxEnciphered);
    packer.Add(u"pm257", Bytes("low bits say deflated"), 257);
    packer.Add(u"pm3", Bytes("unknown method is stored"), 3);
    packer.Add(u"no pm", Bytes("stored by default")).Keys = {{"_pm", std::nullopt}};
    packer.Add(u"empty", {}, lvxDeflated);
    const std::vector<uint8_t> file = packer.Build();
    auto show = MakeOwned<TLvxUnpack>(Save(file));
    ASSERT_TRUE(show->IsOpen()) << U8(show->ErrorText());
    EXPECT_EQ(show->ErrorText(), u"");
    EXPECT_EQ(show->Version(), u"9.1");
    EXPECT_EQ(show->ContainerStart(), l.withLength ? int64_t(packer.Prefix.size()) : 0);
    EXPECT_EQ(show->Shift(), l.relative ? int64_t(packer.Prefix.size()) : 0);

    const char* cls = nullptr;
    EXPECT_EQ(Entry(show.get(), u"project.LVX", &cls), "\xEF\xBB\xBF[main]\r\nopt_slidescount=3\r\n");
    EXPECT_STREQ(cls, "TMemoryStream");
    EXPECT_EQ(Entry(show.get(), u"pic.jpg", &cls), "stored picture bytes");
    EXPECT_STREQ(cls, "TPartialStream");
    EXPECT_EQ(Entry(show.get(), u"music.mp3", &cls), "enciphered music bytes");
    EXPECT_STREQ(cls, "TCryptStream");
    EXPECT_EQ(Entry(show.get(), u"C:\\show\\a[1] b]: \"quoted\".txt"), "odd name");
    EXPECT_NE(show->Structure()->FindEntrySection(u"C:\\show\\a[1] b]: \"quoted\".txt"), nullptr);
    EXPECT_NE(show->Structure()->Document()->FindSection(u"C:\\show\\a<1> b>: \"quoted\".txt"), nullptr);
    EXPECT_EQ(Entry(show.get(), u"VectTxt2: Arial:12:1"), "text cache");
    EXPECT_EQ(Entry(show.get(), u"pm257", &cls), "low bits say deflated");
    EXPECT_STREQ(cls, "TMemoryStream");
    EXPECT_EQ(Entry(show.get(), u"pm3", &cls), "unknown method is stored");
    EXPECT_STREQ(cls, "TPartialStream");
    EXPECT_EQ(Entry(show.get(), u"no pm", &cls), "stored by default");
    EXPECT_STREQ(cls, "TPartialStream");
    EXPECT_EQ(Entry(show.get(), u"empty"), "");
    EXPECT_EQ(Entry(show.get(), u"missing.jpg"), "(absent)");

    WideString version;
    EXPECT_TRUE(IsPackedShowFile(show->Path(), version));
    EXPECT_EQ(version, u"9.1");
  }
}

TEST_F(LvxUnpackTest, EntryStreamsOutliveTheReader) {
  auto show = MakeOwned<TLvxUnpack>(Save(ShowPacker().Build()));
  TLvxEntry entry;
  ASSERT_TRUE(show->FindEntry(u"music.mp3", entry));
  int64_t offset, size;
  uint8_t method;
  ASSERT_TRUE(show->FindEntry(u"music.mp3", offset, method, size));  // the same, one by one
  EXPECT_EQ(std::make_tuple(offset, method, size), std::make_tuple(entry.Offset, entry.Method, entry.Size));
  TOwned<TStream> s = OpenPackedStream(show->OpenContainerFile(), entry, show->KeyText());
  show->Close();
  EXPECT_FALSE(show->IsOpen());
  EXPECT_FALSE(show->FindEntry(u"music.mp3", entry));
  EXPECT_FALSE(show->FindEntry(u"music.mp3", offset, method, size));
  EXPECT_FALSE(show->OpenContainerFile());
  s->SetPosition(11);
  EXPECT_EQ(Text(ReadAll(s.get())), "music bytes");
}

TEST_F(LvxUnpackTest, MissingEntriesAndFilesWithoutAShow) {
  TLvxPacker packer;
  packer.Add(u"a.jpg", Bytes("a"));
  packer.Add(u"no ps", Bytes("x")).Keys = {{"_ps", std::nullopt}};
  packer.Add(u"no sz", Bytes("y")).Keys = {{"_sz", std::nullopt}};
  packer.RecordedShift = 0;
  auto show = MakeOwned<TLvxUnpack>(Save(packer.Build()));
  ASSERT_TRUE(show->IsOpen());
  EXPECT_EQ(Entry(show.get(), u"Project.lvx"), "(absent)");  // a show without its project
  EXPECT_EQ(Entry(show.get(), u"no ps"), "(absent)");
  EXPECT_EQ(Entry(show.get(), u"no sz"), "(absent)");
  EXPECT_EQ(show->Version(), u"1.0");

  WideString version = u"unchanged";
  auto missing = MakeOwned<TLvxUnpack>(Folder.Program(u"nothing.exe"));
  EXPECT_FALSE(missing->IsOpen());
  EXPECT_EQ(missing->ErrorText(), u"Slideshow File not Found");
  EXPECT_FALSE(IsPackedShowFile(Folder.Program(u"nothing.exe"), version));

  for (const char* plain : {"", "an ordinary program", "ends in .dn"}) {
    auto none = MakeOwned<TLvxUnpack>(Save(Bytes(plain), "plain.bin"));
    EXPECT_FALSE(none->IsOpen()) << plain;
    EXPECT_EQ(none->ErrorText(), u"") << plain;
    EXPECT_FALSE(IsPackedShowFile(none->Path(), version));
  }
  EXPECT_EQ(version, u"unchanged");
}

TEST_F(LvxUnpackTest, RelocationByStrucpos) {
  const int64_t s = StructurePosition(ShowPacker().Build());
  struct Case {
    const char* what;
    std::optional<AnsiString> strucpos;  // nullopt: left out
    bool open;
    int64_t shift;
  } cases[] = {{"equal", std::to_string(s), true, 0},     {"absent", std::nullopt, true, 0},
               {"one less", std::to_string(s - 1), true, 1}, {"one more", std::to_string(s + 1), false, 0},
               {"not a number", "abc", false, 0},          {"far below", "-9223372036854775808", false, 0},
               {"empty", "", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLvxPacker packer = ShowPacker();
    packer.WriteStrucpos = c.strucpos.has_value();
    packer.Strucpos = c.strucpos;
    auto show = MakeOwned<TLvxUnpack>(Save(packer.Build()));
    EXPECT_EQ(show->IsOpen(), c.open);
    EXPECT_EQ(show->ErrorText(), c.open ? u"" : u"Slide-show File Damaged");
    if (!c.open) continue;
    EXPECT_EQ(show->Shift(), c.shift);
    // Shifted by one, the stored entry reads from its second byte on.
    EXPECT_EQ(Entry(show.get(), u"pic.jpg").substr(0, 6), c.shift ? "tored " : "stored");
  }
  // A show written before its prefix grew: offsets and strucpos both lower.
  TLvxPacker packer = ShowPacker();
  packer.RecordedShift = 7;
  auto show = MakeOwned<TLvxUnpack>(Save(packer.Build()));
  ASSERT_TRUE(show->IsOpen());
  EXPECT_EQ(show->Shift(), 7);
  EXPECT_EQ(Entry(show.get(), u"pic.jpg"), "stored picture bytes");
}

TEST_F(LvxUnpackTest, DamagedShowsAreReportedAsDamaged) {
  const std::vector<uint8_t> good = ShowPacker().Build();
  auto patched = [](std::vector<uint8_t> f, size_t from_end, int64_t v) {
    memcpy(f.data() + f.size() - from_end, &v, 8);
    return f;
  };
  auto entryKeys = [](std::vector<std::pair<AnsiString, std::optional<AnsiString>>> keys, bool withLength = false) {
    TLvxPacker p = ShowPacker();
    p.WithLength = withLength;
    p.Entries[1].Keys = std::move(keys);
    return p.Build();
  };
  TLvxPacker relative = ShowPacker();
  relative.WithLength = true;
  relative.RecordedShift = int64_t(relative.Prefix.size());
  relative.WriteStrucpos = false;  // the relative offsets then point before the container
  std::vector<uint8_t> corrupt = good;
  corrupt[size_t(StructurePosition(good)) + 1] ^= 0x5A;
  std::vector<uint8_t> withLength = [] {
    TLvxPacker p = ShowPacker();
    p.WithLength = true;
    return p.Build();
  }();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"negative _ps", entryKeys({{"_ps", "-5"}})},
      {"negative _sz", entryKeys({{"_sz", "-2"}})},
      {"_ps beyond the container", entryKeys({{"_ps", "2147483647"}})},
      {"_ps + _sz beyond the container", entryKeys({{"_sz", "2147483647"}})},
      {"start before the container", entryKeys({{"_ps", "3"}}, true)},
      {"relative offsets without strucpos", relative.Build()},
      {"negative structure start", patched(good, 12, -1)},
      {"structure start beyond the trailer", patched(good, 12, int64_t(good.size()))},
      {"container length beyond the file", patched(withLength, 8, int64_t(withLength.size()))},
      {"negative container length", patched(withLength, 8, -100)},
      {"corrupt structure block", corrupt},
      {"shorter than the trailer", Bytes("x.dne")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto show = MakeOwned<TLvxUnpack>(Save(c.file));
    EXPECT_FALSE(show->IsOpen());
    EXPECT_EQ(U8(show->ErrorText()), "Slide-show File Damaged");
    WideString version;
    EXPECT_FALSE(IsPackedShowFile(show->Path(), version));
  }
  // "_ps" of -1 is an absent entry, not damage.
  auto show = MakeOwned<TLvxUnpack>(Save(entryKeys({{"_ps", "-1"}})));
  EXPECT_TRUE(show->IsOpen());
  EXPECT_EQ(Entry(show.get(), u"pic.jpg"), "(absent)");
}

TEST_F(LvxUnpackTest, ManyNamesakeSectionsOpenInLinearTime) {
  // Sections of one name act as one; every one of them used to walk all its older namesakes,
  // so that 200,000 of them took many minutes. Linear work opens them in well under a second.
  constexpr int kNamesakes = 200000;
  TLvxPacker packer = ShowPacker();
  for (int i = 0; i < kNamesakes; ++i) packer.Add(u"x", {});
  packer.Entries.back().Data = Bytes("newest");
  const WideString path = Save(packer.Build());
  const auto start = std::chrono::steady_clock::now();
  auto show = MakeOwned<TLvxUnpack>(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(show->IsOpen()) << U8(show->ErrorText());
  EXPECT_LT(seconds, 30.0);  // a generous bound: quadratic work takes many times longer
  EXPECT_EQ(Entry(show.get(), u"pic.jpg"), "stored picture bytes");
  EXPECT_NE(Entry(show.get(), u"X"), "(absent)");
}

TEST_F(LvxUnpackTest, StructureBlocksBeyondTheirBoundsAreDamaged) {
  // A structure block at the container's start (layout A, b = 0) holding the given text.
  auto showOf = [](const std::string& text) {
    std::vector<uint8_t> file = RawDeflateBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1);
    const int64_t b = 0;
    file.insert(file.end(), reinterpret_cast<const uint8_t*>(&b), reinterpret_cast<const uint8_t*>(&b) + 8);
    file.insert(file.end(), {'.', 'd', 'n', 'e'});
    return file;
  };
  auto repeated = [](const std::string& piece, int64_t n) {
    std::string t = "\xEF\xBB\xBF";
    t.reserve(size_t(n) * piece.size() + 3);
    for (int64_t i = 0; i < n; ++i) t += piece;
    return t;
  };
  // One section more than any show has, in 5 bytes each.
  const std::string manySections = repeated("[x]\r\n", MaxStructureSections + 1);
  // Few bytes that would make a document far larger in memory than it may be.
  const std::string manyLines = repeated("\r\n", MaxStructureMemory / 32);
  for (const std::string* text : {&manySections, &manyLines}) {
    auto show = MakeOwned<TLvxUnpack>(Save(showOf(*text)));
    EXPECT_FALSE(show->IsOpen());
    EXPECT_EQ(U8(show->ErrorText()), "Slide-show File Damaged");
  }
  // Within the bounds the same kind of text opens.
  auto show = MakeOwned<TLvxUnpack>(Save(showOf(repeated("[x]\r\n", 1000) + repeated("\r\n", 1000))));
  EXPECT_TRUE(show->IsOpen());
}

TEST_F(LvxUnpackTest, DamagedEntryDataIsReportedWhenOpened) {
  TLvxPacker packer = ShowPacker();
  packer.Add(u"bad.bin", Bytes("this is no deflate data at all"), lvxStored).Keys = {{"_pm", "1"}};
  auto show = MakeOwned<TLvxUnpack>(Save(packer.Build()));
  ASSERT_TRUE(show->IsOpen());
  TLvxEntry entry;
  ASSERT_TRUE(show->FindEntry(u"bad.bin", entry));
  try {
    OpenPackedStream(show->OpenContainerFile(), entry, show->KeyText());
    ADD_FAILURE() << "opened";
  } catch (const EShowFileDamaged& e) {
    EXPECT_EQ(e.Message, "Slide-show File Damaged");
  }
}

// ---- the start-up window ------------------------------------------------------------------

namespace {

const char* const kProject =
    "\xEF\xBB\xBF[main]\r\n"
    "opt_slidescount=12\r\n"
    "opt_scr_full=1\r\n"
    "opt_startupwidth=800\r\n"
    "stw_caption=Welcome\r\n"
    "opt_lockf1=0\r\n"
    "opt_customdialogscount=3\r\n"
    "custom_dialog1=About\r\n"
    "custom_dialog3=Credits\r\n"
    "object Back: Music\r\n"
    "  file=a.mp3\r\n"
    "end\r\n"
    "object Voice: Music\r\n"
    "  file=b.mp3\r\n"
    "end\r\n"
    "\r\n"
    "[slide1]\r\nname=first real slide\r\n\r\n"
    "[dialog_startup]\r\nobject Title: Text\r\n  text=Hello\r\nend\r\n\r\n"
    "[FileMap]\r\na.jpg=b.jpg\r\n\r\n"
    "[dialog_help]\r\nx=1\r\n\r\n"
    "[dialog_1_]\r\nd=1\r\n\r\n"
    "[dialog_3_]\r\nd=3\r\n\r\n"
    "[dialog_4_]\r\nd=4\r\n";

TStream* StreamOf(const std::string& text) {
  auto* m = new TMemoryStream();
  m->WriteData(text.data(), int32_t(text.size()));
  m->SetPosition(0);
  return m;
}

}  // namespace

TEST(StartupProject, RewritesIntoTheOneSlideStartupWindow) {
  SetStartupProjectName(u"Project.lvx");
  TStream* stream = StreamOf(kProject);
  RewriteStartupProject(u"Project.lvx", stream);
  TOwned<TStream> owned(stream);
  ASSERT_STREQ(stream->ClassName(), "TMemoryStream");
  EXPECT_EQ(stream->GetPosition(), 0);
  auto doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(doc->LoadFromStream(stream));

  auto names = MakeOwned<TStringList>();
  doc->ReadSections(names->Strings());
  std::vector<std::string> sections;
  for (int32_t i = 0; i < names->Count(); ++i) sections.push_back(U8(names->Get(i)));
  EXPECT_EQ(sections, (std::vector<std::string>{"main", "slide1", "FileMap", "dialog_help", "dialog_1_", "dialog_3_"}));

  const std::pair<const char16_t*, const char16_t*> keys[] = {
      {u"opt_fcp", u"0"},          {u"opt_repeat", u"stop"},         {u"opt_scr_full", u"0"},
      {u"opt_scr_fullfixedsize", u"0"},   {u"opt_scr_width", u"800"},  {u"opt_scr_height", u"480"},
      {u"opt_scr_caption", u"Welcome"},   {u"opt_hidecursor", u"0"},   {u"opt_synch_count", u"0"},
      {u"opt_synchpos1", u"1000"},        {u"opt_synch_pointscount", u"1"}, {u"opt_slidescount", u"1"},
      {u"opt_fx_enable", u"0"},           {u"opt_fx_neweffectscount", u"0"}, {u"opt_runapponexit", u"0"},
      {u"opt_runapponexitiflastslide", u"1"}, {u"opt_runapponexitfn", u""}, {u"opt_usepass", u"0"},
      {u"opt_logo", u"0"},                {u"opt_lockf1", u"0"},       {u"opt_customdialogscount", u"3"},
      {u"custom_dialog1", u"About"},      {u"custom_dialog2", u"NotFound"}, {u"custom_dialog3", u"Credits"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(U8(doc->ReadString(u"main", key, u"(absent)")), U8(value)) << U8(key);
  EXPECT_EQ(doc->ReadString(u"slide1", u"name", u"(absent)"), u"(absent)");  // the start-up dialog's content
  EXPECT_NE(doc->FindSection(u"slide1")->GetFirstObject(), nullptr);
  EXPECT_EQ(doc->ReadString(u"FileMap", u"a.jpg", u""), u"b.jpg");
  // Only the first music object goes.
  TIniObject* o = doc->FindSection(u"main")->GetFirstObject();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetName(), u"Voice");
  EXPECT_EQ(doc->FindSection(u"main")->GetNextObject(o), nullptr);
  SetStartupProjectName(u"");
}

TEST(StartupProject, OtherNamesAndIncompleteProjectsPassUnchanged) {
  SetStartupProjectName(u"Project.lvx");
  const std::string incomplete = "[main]\r\nopt_slidescount=2\r\n[FileMap]\r\n";
  struct Case {
    const char* what;
    const char16_t* name;
    std::string text;
  } cases[] = {{"another entry", u"other.lvx", kProject},
               {"case differs", u"project.lvx", kProject},
               {"no dialog_startup", u"Project.lvx", incomplete},
               {"does not parse", u"Project.lvx", "[main]\r\nobject A: B\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStream* original = StreamOf(c.text);
    original->SetPosition(0);
    TStream* stream = original;
    RewriteStartupProject(c.name, stream);
    TOwned<TStream> owned(stream);
    EXPECT_EQ(stream, original);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(Text(ReadAll(stream)), c.text);
  }
  // Without a remembered project nothing is rewritten.
  SetStartupProjectName(u"");
  TStream* stream = StreamOf(kProject);
  TStream* original = stream;
  RewriteStartupProject(u"", stream);
  TOwned<TStream> owned(stream);
  EXPECT_EQ(stream, original);
}

TEST(StartupProject, AnUnbelievableDialogCountIsCut) {
  SetStartupProjectName(u"Project.lvx");
  TStream* stream = StreamOf(
      "[main]\r\nopt_customdialogscount=2000000000\r\n[dialog_startup]\r\n[FileMap]\r\n");
  RewriteStartupProject(u"Project.lvx", stream);
  TOwned<TStream> owned(stream);
  auto doc = MakeOwned<TIniFile>();
  doc->LoadFromStream(stream);
  EXPECT_EQ(doc->ReadString(u"main", u"opt_customdialogscount", u""), u"1000");
  SetStartupProjectName(u"");
}

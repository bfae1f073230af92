/*
 * Checks how a slideshow is found and opened, from single lines of the mapping and rotation
 * sections up to whole shows. The parser tests run tables of lines; the others mostly write a
 * packed executable or a plain project into a temporary folder, open it as a locator and read
 * files back through its accessor. Some calls keep process-wide state, such as the show
 * replacement, the command line tokens, the startup project name and the current locator, so the
 * tests that set it also put it back.
 */
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "tools/lvxpack/ovLvxPack.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxCommandLine.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string ReadAll(TStream* s) {
  std::string out;
  char buf[4096];
  while (int32_t n = s->ReadData(buf, sizeof buf)) out.append(buf, size_t(n));
  return out;
}

TEST(LvxLoaderTest, FileMapLines) {
  struct TCase {
    const char16_t* Line;
    bool Maps;
    const char16_t* Source;
    const char16_t* Target;
  };
  // The line is split at an equals sign outside quotes, so "a=b" alone has none. The leading
  // semicolon is optional, and an empty side, quoted or not, refuses the line.
  const TCase cases[] = {
      {u";\"C:\\My Pics\\a=b.jpg\" = \"D:\\x y.jpg\"", true, u"C:\\My Pics\\a=b.jpg", u"D:\\x y.jpg"},
      {u"\"C:\\My Pics\\a.jpg\"=\"D:\\x.jpg\"", true, u"C:\\My Pics\\a.jpg", u"D:\\x.jpg"},
      {u";a.jpg=b.jpg", true, u"a.jpg", u"b.jpg"},
      {u";\"a=b\"", false, u"", u""},
      {u";a.jpg=", false, u"", u""},
      {u";  =b.jpg", false, u"", u""},
      {u"; \"\" =b.jpg", false, u"", u""},
      {u"no equals", false, u"", u""},
  };
  for (const TCase& c : cases) {
    WideString source, target;
    EXPECT_EQ(ParseFileMapLine(c.Line, source, target), c.Maps) << Utf16ToUtf8(c.Line);
    if (c.Maps) {
      EXPECT_EQ(source, c.Source);
      EXPECT_EQ(target, c.Target);
    }
  }
}

TEST(LvxLoaderTest, RotationLines) {
  struct TCase {
    const char16_t* Line;
    int32_t Code;  // 0: ignored
  };
  // Of the codes tried, 1, 3, 6 and 8 are taken. The line needs its semicolon directly before the
  // quoted name, and the number must fill the rest, so 6x is ignored.
  const TCase cases[] = {
      {u";\"C:\\p\\a.jpg\"=6", 6}, {u";\"a.jpg\"=3", 3}, {u";\"a.jpg\"=8", 8}, {u";\"a.jpg\"=1", 1},
      {u";\"a.jpg\"=2", 0},       {u";\"a.jpg\"=6x", 0}, {u"\"a.jpg\"=6", 0},    {u"; \"a.jpg\"=6", 0},
      {u";\"\"=6", 0},            {u";\"a.jpg\"=", 0},   {u";\"a.jpg\"=-6", 0},
  };
  for (const TCase& c : cases) {
    WideString name;
    int32_t code = 0;
    EXPECT_EQ(ParseRotationLine(c.Line, name, code), c.Code != 0) << Utf16ToUtf8(c.Line);
    if (c.Code) {
      EXPECT_EQ(code, c.Code);
    }
  }
}

class LvxShowTest : public testing::Test {
protected:
  TTempFolder Folder;

  // Builds the package, writes it to the temporary folder and returns its path there, ready for
  // OpenShowFromExecutable.
  WideString SaveShow(const TLvxPacker& packer, const std::string& name = "show.exe") {
    const std::vector<uint8_t> file = packer.Build();
    Folder.WriteFile(name, std::string(file.begin(), file.end()));
    return Folder.Program(Utf8ToUtf16(name));
  }
};

TEST_F(LvxShowTest, PackedShowMapsNamesRotatesAndStopsAtChains) {
  TLvxPacker packer;
  packer.Version = "7.5";
  // Two lines map the same name in different case; the first one wins. loop1 and loop2 point at
  // each other, and code 2 for bad.jpg is one the parser ignores.
  packer.Add(u"Project.lvx",
             Bytes("[Main]\r\nLvxVersion=5.6\r\n[FileMap]\r\n;\"Old Name.jpg\"=\"new.jpg\"\r\n;old name.jpg=secret.txt\r\nloop1=loop2\r\n"
                   "loop2=LOOP1\r\n[RotationState]\r\n;\"pic.jpg\"=6\r\n;\"bad.jpg\"=2\r\n"),
             lvxDeflated);
  packer.Add(u"new.jpg", Bytes("the new picture"));
  packer.Add(u"Old Name.jpg", Bytes("never read"));
  packer.Add(u"secret.txt", Bytes("enciphered text"), lvxEnciphered);
  WideString error;
  TOwned<TLvxShowLocator> show = OpenShowFromExecutable(SaveShow(packer), error);
  ASSERT_NE(show, nullptr) << Utf16ToUtf8(error);
  // The project's LvxVersion is reported, not the packer's 7.5.
  EXPECT_EQ(show->Version(), u"5.6");
  EXPECT_EQ(show->ProjectName(), u"Project.lvx");
  EXPECT_EQ(show->Accessor()->BaseFolder, Folder.Program() + u"\\");
  TFileAccessor* files = show->Accessor();
  // The stream's owner is a temporary that lives until the end of the full expression, so the raw
  // pointer stays valid while ReadAll runs.
  EXPECT_EQ(ReadAll(files->OpenStream(u"OLD NAME.JPG").get()), "the new picture");
  EXPECT_EQ(ReadAll(files->OpenStream(u"secret.txt").get()), "enciphered text");
  // The circle must end without a stream instead of being followed for ever.
  EXPECT_EQ(files->OpenStream(u"loop1"), nullptr);
  EXPECT_EQ(files->OpenStream(u"missing.jpg"), nullptr);

  auto* mapped = dynamic_cast<TMappedFileSource*>(files->Source());
  ASSERT_NE(mapped, nullptr);
  TImageParams params;
  params.Name = u"PIC.jpg";
  params.Width = 40;
  params.Height = 30;
  // The name is matched without regard to case, and code 6 swaps the 40 x 30 size for the turned
  // picture.
  EXPECT_EQ(mapped->GetLevelFilter(params), Rotate90CWHook);
  EXPECT_EQ(params.Width, 30);
  EXPECT_EQ(params.Height, 40);
  params.Name = u"bad.jpg";
  EXPECT_EQ(mapped->GetLevelFilter(params), nullptr);
  // params is reused, so 30 is the swapped width from the call above, left alone because no filter
  // applies.
  EXPECT_EQ(params.Width, 30);
}

TEST_F(LvxShowTest, DamagedEntryGivesNoStreamAndALoadErrorPicture) {
  TLvxPacker packer;
  packer.Add(u"Project.lvx", Bytes("[main]\r\n"));
  // Stored bytes that claim to be deflated.
  packer.Add(u"broken.jpg", Bytes("\xff\xff not deflate data at all")).Keys.push_back({"_pm", "1"});
  WideString error;
  TOwned<TLvxShowLocator> show = OpenShowFromExecutable(SaveShow(packer), error);
  ASSERT_NE(show, nullptr);
  TLogCapture log;
  EXPECT_EQ(show->Accessor()->OpenStream(u"broken.jpg"), nullptr);
  bool logged = false;
  for (const std::string& line : log.Lines()) logged |= line.find("broken.jpg") != std::string::npos;
  EXPECT_TRUE(logged);
  bool exists = false;
  EXPECT_EQ(show->Accessor()->Source()->OpenFileEx(u"broken.jpg", exists), nullptr);
  // exists tells a damaged entry, which is there but gives no stream, from a missing one.
  EXPECT_TRUE(exists);
  EXPECT_NE(show->Accessor()->LoadImage(u"broken.jpg"), nullptr);
}

TEST_F(LvxShowTest, OpeningFailures) {
  // Starts with old text to show that a failure overwrites it.
  WideString error = u"stale";
  EXPECT_EQ(OpenShowFromExecutable(Folder.Program(u"none.exe"), error), nullptr);
  EXPECT_EQ(error, u"Slideshow File not Found");
  TLvxPacker packer;
  packer.Add(u"readme.txt", Bytes("no project here"));
  EXPECT_EQ(OpenShowFromExecutable(SaveShow(packer), error), nullptr);
  EXPECT_EQ(error, u"Executable SlideShow Open Error");
  EXPECT_EQ(OpenShowFromProjectFile(Folder.Program(u"none.lvx")), nullptr);
}

TEST_F(LvxShowTest, ProjectFileBaseFolderDamageAndReplacement) {
  Folder.WriteFile("a/Project.lvx", "[main]\nopt_slidescount=1\nopt_synchpos1=100\n[FileMap]\n;x.jpg=pic.jpg\n");
  Folder.WriteFile("a/pic.jpg", "disk picture");
  const WideString project = Folder.Program(u"a\\Project.lvx");
  TOwned<TLvxShowLocator> show = OpenShowFromProjectFile(project);
  ASSERT_NE(show, nullptr);
  ASSERT_NE(show->GetSource(), nullptr);
  EXPECT_EQ(show->Accessor()->BaseFolder, Folder.Program(u"a\\"));
  EXPECT_EQ(show->Accessor()->OpenFilter, nullptr);  // no "-startup" among the tokens
  WideString name = u"C:\\elsewhere\\pic.jpg";
  // The given folder is not the show's; the file is found by its name in the base folder and the
  // path is rewritten.
  EXPECT_TRUE(show->Accessor()->ResolvePath(name));
  EXPECT_EQ(name, Folder.Program(u"a\\pic.jpg"));
  // A key line maps as well, here to a file on disk.
  Folder.WriteFile("b/Project.lvx", "[main]\nopt_exefn=Z:\\shows\\b.exe\n[FileMap]\nX.JPG=" +
                                        Utf16ToUtf8(Folder.Program(u"a\\pic.jpg")) + "\n");
  TOwned<TLvxShowLocator> b = OpenShowFromProjectFile(Folder.Program(u"b\\Project.lvx"));
  ASSERT_NE(b, nullptr);
  // opt_exefn moves the base folder to that of the executable it names, away from the project's
  // own folder.
  EXPECT_EQ(b->Accessor()->BaseFolder, u"Z:\\shows\\");
  EXPECT_EQ(ReadAll(b->Accessor()->OpenStream(u"x.jpg").get()), "disk picture");

  // Slide positions that run backwards (100, then 50) or a negative count refuse the whole
  // project.
  Folder.WriteFile("c/Project.lvx", "[main]\nopt_slidescount=2\nopt_synchpos1=100\nopt_synchpos2=50\n");
  Folder.WriteFile("d/Project.lvx", "[main]\nopt_slidescount=-5\n");
  {
    TDebugCapture debug;  // the silent abort of "Incorrect time"
    EXPECT_EQ(OpenShowFromProjectFile(Folder.Program(u"c\\Project.lvx")), nullptr);
  }
  EXPECT_EQ(OpenShowFromProjectFile(Folder.Program(u"d\\Project.lvx")), nullptr);

  // The remembered project replaces its executable.
  SetShowReplacement(u"Z:\\Shows\\Demo.EXE", project);
  WideString error;
  TOwned<TLvxShowLocator> replaced = OpenShowFromExecutable(u"z:\\shows\\demo.exe", error);
  // Cleared before the assertion, which would leave the test early and let the replacement reach
  // later tests.
  SetShowReplacement(u"", u"");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->ProjectName(), project);
}

TEST_F(LvxShowTest, StartupTokenInstallsTheRewrite) {
  TOwned<TFileAccessor> files = CreateMappedAccessor();
  CommandLineTokens->Add(u"-startup");
  InstallStartupHook(files.get(), u"Z:\\a\\Project.lvx");
  // The token is needed only while the hook is installed.
  CommandLineTokens->Delete(CommandLineTokens->Count() - 1);
  EXPECT_EQ(files->OpenFilter, &RewriteStartupProject);
  EXPECT_EQ(StartupProjectName(), u"Z:\\a\\Project.lvx");
  SetStartupProjectName(u"");
}

TEST_F(LvxShowTest, CurrentLocatorIsReplaced) {
  Folder.WriteFile("Project.lvx", "[main]\n");
  SetCurrentShowLocator(OpenShowFromProjectFile(Folder.Program(u"Project.lvx")));
  ASSERT_NE(CurrentShowLocator(), nullptr);
  SetCurrentShowLocator(nullptr);
  EXPECT_EQ(CurrentShowLocator(), nullptr);
}

}  // namespace

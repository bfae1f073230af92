/*
 * Checks how a command line becomes started programs: split at commas into entries, each entry
 * filtered by its command word, then resolved to a program, a document or an address and handed to
 * a starter. The first tests call the text functions alone. The RunAppTest fixture replaces the
 * starter with one that records each start and answers with StartResult, so lookup and error codes
 * are tested without any process. The RunAppSpawnTest fixture starts real children: a helper
 * program that reports what it received, and a sleeper that must outlive the wait.
 */
#include "LvxLib2/LvxViewer/winLvxRunApp.h"
#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Process.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/winFileAPI.h"

#include "fixtures/AppFixture.h"
#include "fixtures/SpawnHelper.h"
#include "fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The word is the last path part of the first token, lower-cased and cut at its extension. An
// unquoted path ends at its first blank, so C:\Program Files\Tool\app.exe yields "program"; inside
// quotes a blank becomes an underscore, so "Del X.exe" yields del_x and does not match del.
TEST(RunAppFilter, CommandWordsAndProhibitedCommands) {
  // Characters such as @ and | are dropped before the comparison, which is why d|el is still
  // refused as del. A redirection makes ">" itself the word, whatever command precedes it. An
  // address goes through the same steps, so one ending in /start is refused.
  struct TCase { const char16_t* Entry; const char16_t* Word; bool Allowed; } cases[] = {
      {u"notepad.exe readme.txt", u"notepad", true},
      {u"calc", u"calc", true},
      {u"cmd /c dir", u"cmd", false},
      {u"CMD.EXE", u"cmd", false},
      {u"C:\\Windows\\system32\\regsvr32.exe x.dll", u"regsvr32", false},
      {u"echo x > y.txt", u">", false},
      {u"rundll32.exe shell32.dll", u"rundll32", true},
      {u"C:\\Program Files\\Tool\\app.exe /x", u"program", true},
      {u"\"C:\\Windows\\cmd.exe\" /c dir", u"cmd", false},
      {u"\"C:\\Program Files\\del.exe\"", u"del", false},
      {u"\"C:\\Tools\\Del X.exe\"", u"del_x", true},
      {u"@del x", u"del", false},
      {u"d|el x", u"del", false},
      {u" \t FORMAT c:", u"format", false},
      {u"/bin/sh -c 'x'", u"sh", false},
      {u"Z:\\usr\\bin\\env FOO=1 x", u"env", false},
      {u"mkfs.ext4 /dev/sda", u"mkfs", false},
      {u"python3.11 -c x", u"python3", false},
      {u"/usr/bin/rm -rf /", u"rm", false},
      {u"xdg-open http://x.org", u"xdg-open", true},
      {u"http://example.org/start", u"start", false},
      {u"mailto:a@b.org", u"mailto:ab", true},
      {u"", u"", true},
  };
  for (const TCase& c : cases) {
    // The word is compared apart from the verdict, so a failure shows whether the derivation or
    // the list of refused words has changed.
    EXPECT_EQ(CommandWordOf(c.Entry), c.Word) << U8(c.Entry);
    EXPECT_EQ(IsCommandAllowed(c.Entry), c.Allowed) << U8(c.Entry);
  }
}

TEST(RunAppFilter, EntriesAndTheirFileAndParameters) {
  using V = std::vector<WideString>;
  // A comma inside quotes does not separate, and blanks after a separating comma are dropped.
  // Empty entries are kept, so "a,,b," gives four. An entry whose quote is never closed is left
  // out: a, "b,c gives just a.
  struct TSplit { const char16_t* Text; V Entries; } splits[] = {
      {u" one entry ", V{u" one entry "}},
      {u"notepad.exe readme.txt, calc", V{u"notepad.exe readme.txt", u"calc"}},
      {u"\"a,b\" c,d", V{u"\"a,b\" c", u"d"}},
      {u"a,,b,", V{u"a", u"", u"b", u""}},
      {u"a, \"b,c", V{u"a"}},
  };
  for (const TSplit& s : splits) EXPECT_EQ(SplitCommandEntries(s.Text), s.Entries) << U8(s.Text);

  // The file ends at the first blank outside quotes and keeps its own quotes. With a quoted part
  // among several parameters, the inner quotes go and one pair encloses the whole: /x "a b" c
  // becomes "/x a b c", a single argument.
  struct TEntry { const char16_t* Entry; const char16_t* File; const char16_t* Parameters; } entries[] = {
      {u"notepad.exe readme.txt", u"notepad.exe", u"readme.txt"},
      {u"calc", u"calc", u""},
      {u"\"C:\\Program Files\\app.exe\" \"C:\\My Docs\\a b.txt\"", u"\"C:\\Program Files\\app.exe\"",
       u"\"C:\\My Docs\\a b.txt\""},
      {u"app /x \"a b\" c", u"app", u"\"/x a b c\""},
      {u" app x", u"app", u"x"},
      {u"\"\"", u"\"\"", u""},
      {u"app.exe   ", u"app.exe", u""},
  };
  for (const TEntry& e : entries) {
    WideString file, parameters;
    SplitCommandEntry(e.Entry, file, parameters);
    EXPECT_EQ(file, e.File) << U8(e.Entry);
    EXPECT_EQ(parameters, e.Parameters) << U8(e.Entry);
  }
}

// Runs with a starter that records instead of starting; a show folder with programs,
// documents and launchers.
class RunAppTest : public TUserTest {
protected:
  void SetUp() override {
    TUserTest::SetUp();
    // StartResult is read at the time of each start, so a test can change the outcome between two
    // calls.
    SetShellStarter([this](const TShellStart& s) {
      Started.push_back(s);
      return StartResult;
    });
    // The recorded boxes outlive a single test, and the tests below count them.
    ClearRecordedMessageBoxes();
    MakeProgram("lvx-tool-1");
    MakeProgram("lvx-tool-2");
    MakeProgram("my tools/app");
    MakeProgram("sub/lvx-tool-3");
    Temp.WriteFile("my docs/a b.txt", "text");
    Temp.WriteFile("Doc.TXT", "text");
    Temp.WriteFile("setup.exe", "MZ");
    Temp.WriteFile("launch.desktop", "[Desktop Entry]");
    // Temp.Program gives a path in the application's form with backslashes, Temp.Posix the host's
    // form of the same path. The base folder is passed with its closing backslash.
    Base = Temp.Program() + u"\\";
  }
  void TearDown() override {
    // The starter holds a pointer to this fixture, so it has to be taken out before the fixture is
    // destroyed.
    SetShellStarter(nullptr);
    TUserTest::TearDown();
  }
  void MakeProgram(const std::string& name) {
    Temp.WriteFile(name, "x");
    // The execute permission is what makes the file count as a program; it can be set only once
    // the file exists.
    chmod(Temp.Posix(name).c_str(), 0755);
  }
  TTempFolder Temp;
  WideString Base;
  std::vector<TShellStart> Started;
  // 0 means started; other values are errno codes, which ShellRun translates into its SE_ERR
  // results.
  int StartResult = 0;
};

TEST_F(RunAppTest, ProgramsDocumentsAndAddresses) {
  RunCommandLine(Temp.Program(u"lvx-tool-1") + u" readme.txt $(x);y, lvx-tool-2", Base, nullptr);
  ASSERT_EQ(Started.size(), 2u);
  EXPECT_FALSE(Started[0].Opener);
  EXPECT_EQ(Started[0].Program, Temp.Posix("lvx-tool-1"));
  // Without quotes the parameters stay separate arguments, and $(x);y arrives literally because no
  // shell reads it.
  EXPECT_EQ(Started[0].Arguments, (std::vector<std::string>{Temp.Posix("lvx-tool-1"), "readme.txt", "$(x);y"}));
  // An empty folder means that the program was found as written and no working folder was set.
  EXPECT_EQ(Started[0].Folder, "");
  // not in the current folder, not on PATH: found by its name in the base folder, run there
  EXPECT_EQ(Started[1].Program, Temp.Posix("lvx-tool-2"));
  EXPECT_EQ(Started[1].Folder, Temp.Posix());

  // a quoted program path with blanks and a quoted document: one parameter
  Started.clear();
  RunCommandLine(u"\"" + Temp.Program(u"my tools\\app") + u"\" \"" + Temp.Program(u"my docs\\a b.txt") + u"\"", Base,
                 nullptr);
  ASSERT_EQ(Started.size(), 1u);
  // The program path is converted to the host's form, while the document stays as written, since
  // parameters are passed on as plain text.
  EXPECT_EQ(Started[0].Arguments,
            (std::vector<std::string>{Temp.Posix("my tools/app"), U8(Temp.Program(u"my docs\\a b.txt"))}));

  // a document (found case-insensitively, forward slashes accepted) goes to the opener
  // without parameters; a launcher of another system is not opened at all
  Started.clear();
  RunCommandLine(Temp.Program(u"doc.txt") + u" extra, " + Temp.Program(u"setup.exe") + u"," + Temp.Program(u"launch.desktop"),
                 Base, nullptr);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_TRUE(Started[0].Opener);
  EXPECT_EQ(Started[0].Target, Temp.Posix("Doc.TXT"));
  Started.clear();
  // An empty command line starts nothing, so the single start counted below belongs to the next
  // call.
  RunCommandLine(u"", Base, nullptr);
  RunCommandLine(u"\"" + Temp.Program() + u"/my docs/a b.txt\"", Base, nullptr);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Target, Temp.Posix("my docs/a b.txt"));

  Started.clear();
  // The address ends at the first blank, so "more" is dropped. The scheme is recognised in
  // capitals, and the address reaches the opener with its letter case and its ; & $() unchanged.
  RunCommandLine(u"HTTPS://example.org/?q=a;b&c=$(d) more, mailto:someone@example.org", Base, nullptr);
  ASSERT_EQ(Started.size(), 2u);
  EXPECT_EQ(Started[0].Target, "HTTPS://example.org/?q=a;b&c=$(d)");
  EXPECT_EQ(Started[1].Target, "mailto:someone@example.org");

  // a bare name on PATH
  Started.clear();
  std::string truePath;
  // The expected path comes from the program search itself, because the place of "true" differs
  // between systems.
  ASSERT_TRUE(SearchProgramPath("true", truePath));
  RunCommandLine(u"true --version", Base, nullptr);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Arguments, (std::vector<std::string>{truePath, "--version"}));
  // The boxes were last cleared in SetUp, so this covers every run above, including the launchers
  // that were not opened.
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

// All entries are checked before the first one starts: lvx-tool-1 is allowed and stands first, yet
// it does not run because del follows. Each refused command line shows one box.
TEST_F(RunAppTest, OneProhibitedEntryRunsNothing) {
  RunCommandLine(Temp.Program(u"lvx-tool-1") + u" readme.txt, del x", Base, nullptr);
  RunCommandLine(u"lvx-tool-2, \"/usr/bin/bash\" -c true", Base, nullptr);
  EXPECT_TRUE(Started.empty());
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "Command line contains prohibited command and will not be performed.");
  EXPECT_EQ(boxes[0].Caption, "");
  EXPECT_EQ(boxes[0].Style, MB_OK);
}

TEST_F(RunAppTest, NotFoundRetriesAndResults) {
  // only the third try finds it: the base folder joined with the path as written
  RunCommandLine(u"sub\\lvx-tool-3", Base, nullptr);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Program, Temp.Posix("sub/lvx-tool-3"));
  // The path joined with the base folder is already complete, so no working folder is set, unlike
  // the retry by bare name.
  EXPECT_EQ(Started[0].Folder, "");
  Started.clear();
  RunCommandLine(u"lvx-missing, sub\\lvx-missing x", Base, nullptr);
  EXPECT_TRUE(Started.empty());

  // A missing file in an existing folder gives SE_ERR_FNF, a missing folder SE_ERR_PNF, whether it
  // is part of the path or the working folder. The name lvx-tool-1 alone is found through the
  // working folder.
  struct TCase { WideString File, Folder; int32_t Result; } cases[] = {
      {Temp.Program(u"missing"), u"", SE_ERR_FNF},
      {Temp.Program(u"no\\missing"), u"", SE_ERR_PNF},
      {u"lvx-tool-1", Temp.Program(u"no"), SE_ERR_PNF},
      {u"lvx-tool-1", Temp.Program(), SHELL_RUN_STARTED},
      {u"\"" + Temp.Program(u"my tools\\app") + u"\"", u"", SHELL_RUN_STARTED},
      {Temp.Program(u"setup.exe"), u"", SE_ERR_NOASSOC},
      {u"\"\"", u"", SE_ERR_FNF},
  };
  for (const TCase& c : cases) EXPECT_EQ(ShellRun(nullptr, c.File, u"", c.Folder), c.Result) << U8(c.File);
  StartResult = EACCES;
  EXPECT_EQ(ShellRun(nullptr, Temp.Program(u"lvx-tool-1"), u"", u""), SE_ERR_ACCESSDENIED);
  StartResult = ENOENT;
  // For an address, ENOENT concerns the opener and not the target, hence the answer that nothing
  // is associated.
  EXPECT_EQ(ShellRun(nullptr, u"http://x.org", u"", u""), SE_ERR_NOASSOC);
}

// The filter also holds for the file that would really run: a name found by letter case
// (long s matches "S") or a link to a prohibited program is refused.
TEST_F(RunAppTest, FileThatWouldRunIsFilteredToo) {
  MakeProgram("sh");
  // The link's own name passes the word filter; the refusal has to come from the file it points
  // to.
  std::filesystem::create_symlink(Temp.Posix("sh"), Temp.Posix("innocent"));
  Temp.WriteFile("note.desktop", "[Desktop Entry]");
  // Shows that the word filter lets this spelling through, so the refusal below can come only from
  // the check of the file found.
  ASSERT_TRUE(IsCommandAllowed(Temp.Program(u"\u017Fh")));
  EXPECT_EQ(ShellRun(nullptr, Temp.Program(u"\u017Fh"), u"-c x", u""), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(ShellRun(nullptr, Temp.Program(u"innocent"), u"-c x", u""), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(ShellRun(nullptr, Temp.Program(u"note.de\u017Fktop"), u"", u""), SE_ERR_NOASSOC);
  EXPECT_TRUE(Started.empty());
  // The counterpart: finding a program by another letter case is not refused in itself.
  EXPECT_EQ(ShellRun(nullptr, Temp.Program(u"LVX-TOOL-1"), u"", u""), SHELL_RUN_STARTED);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Program, Temp.Posix("lvx-tool-1"));
}

TEST_F(RunAppTest, TopmostOwnerLeavesTheBandWhenSomethingStarted) {
  TRecordingClass cls(u"RunAppOwner");
  HWND w = cls.Create(WS_POPUP, RECT{0, 0, 100, 100}, nullptr, WS_EX_TOPMOST);
  ASSERT_TRUE(w);
  // A failed start must leave the owner topmost; the same call with result 0 then takes the style
  // away.
  StartResult = ENOENT;
  ShellRun(w, Temp.Program(u"lvx-tool-1"), u"", u"");
  EXPECT_TRUE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  StartResult = 0;
  ShellRun(w, Temp.Program(u"lvx-tool-1"), u"", u"");
  EXPECT_FALSE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  cls.Clear();
  // The record was just cleared, so the one WM_NCACTIVATE comes from this call, although del is
  // refused and nothing starts.
  RunAction(w, u"del x");
  EXPECT_EQ(cls.MessageIds(WM_NCACTIVATE).size(), 1u);
}

// ---- real children ----------------------------------------------------------------------------

class RunAppSpawnTest : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    std::filesystem::create_directories(Temp.Posix("bin"));
    // The opener is looked up on PATH as xdg-open, so this link makes the helper take its place.
    std::filesystem::create_symlink(SpawnHelperProgram(), Temp.Posix("bin/xdg-open"));
    std::filesystem::create_symlink(SpawnHelperProgram(), Temp.Posix("lvx player"));
    // The value is copied at once, because setenv may invalidate the pointer, and a null one
    // cannot initialise a string.
    const char* p = getenv("PATH");
    OldPath = p ? p : "";
    // The test's folder comes first, so its xdg-open is found before an installed one.
    setenv("PATH", (Temp.Posix("bin") + ":" + OldPath).c_str(), 1);
  }
  void TearDown() override {
    // PATH belongs to the whole process and would otherwise stay changed for later tests.
    setenv("PATH", OldPath.c_str(), 1);
    TAppTest::TearDown();
  }
  TTempFolder Temp;
  std::string OldPath;
};

TEST_F(RunAppSpawnTest, ActionsStartRealChildrenWithoutAShell) {
  {
    TSpawnHelperEnvironment env(Temp.Posix("open"));
    // Every character here that a shell would act on must reach the opener untouched in one
    // argument.
    RunAction(nullptr, u"http://example.org/?a=1;b=$(id)&c=`id`'\\");
    TSpawnReport r;
    ASSERT_TRUE(ReadSpawnReport(Temp.Posix("open"), r));
    EXPECT_EQ(r.Arguments, (std::vector<std::string>{Temp.Posix("bin/xdg-open"), "http://example.org/?a=1;b=$(id)&c=`id`'\\"}));
  }
  {
    TSpawnHelperEnvironment env(Temp.Posix("run"));
    RunCommandLine(u"\"" + Temp.Program(u"lvx player") + u"\" -x \"a b\" ü", Temp.Program() + u"\\", nullptr);
    TSpawnReport r;
    ASSERT_TRUE(ReadSpawnReport(Temp.Posix("run"), r));
    EXPECT_EQ(r.Arguments, (std::vector<std::string>{Temp.Posix("lvx player"), "-x a b ü"}));
    // Only the standard streams are open in the child; the parent's other descriptors are not
    // inherited.
    EXPECT_EQ(r.Descriptors, (std::vector<int>{0, 1, 2}));
  }
  {
    // found again by its name in the base folder, and run there
    TSpawnHelperEnvironment env(Temp.Posix("retry"));
    RunCommandLine(u"\"lvx player\"", Temp.Program() + u"\\", nullptr);
    TSpawnReport r;
    ASSERT_TRUE(ReadSpawnReport(Temp.Posix("retry"), r));
    char real[PATH_MAX];
    // The folder the child reports has its links resolved, so the expected one is resolved too.
    ASSERT_TRUE(realpath(Temp.Posix().c_str(), real));
    EXPECT_EQ(r.Folder, real);
  }
  EXPECT_FALSE(std::filesystem::exists(Temp.Posix("z")));
}

TEST_F(RunAppSpawnTest, ChildAndWait) {
  TRecordingClass cls(u"RunAppForm");
  HWND w = cls.Create();
  const WideString player = Temp.Program(u"lvx player");
  const WideString show = Temp.Program(u"my show.lvx");
  // Exit is passed to the helper and decides how it ends. A child that was killed has no exit code
  // and gives DWORD(-1), while the call still returns true.
  struct TCase { const char* Exit; HWND Window; DWORD Code; } cases[] = {
      {"1", w, 1}, {"0", nullptr, 0}, {"kill", nullptr, DWORD(-1)}};
  for (const TCase& c : cases) {
    const std::string report = Temp.Posix(std::string("child-") + c.Exit);
    TSpawnHelperEnvironment env(report, c.Exit);
    cls.Clear();
    // the wait handles the application's messages, with the flag set meanwhile
    int seenRunning = -1;
    cls.OnMessage = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
      if (msg == WM_USER + 1) seenRunning = ChildProcessRunning ? 1 : 0;
      return false;
    };
    // Posted before the wait begins, so it is handled only if the wait itself dispatches messages;
    // otherwise seenRunning stays -1.
    PostMessageW(w, WM_USER + 1, 0, 0);
    // No case expects 7, so a match proves that the call wrote the code.
    DWORD code = 7;
    EXPECT_TRUE(RunChildAndWait(c.Window, {player, u"-filename", show, u"-startup"}, code)) << c.Exit;
    EXPECT_EQ(seenRunning, 1) << c.Exit;
    EXPECT_EQ(code, c.Code) << c.Exit;
    EXPECT_FALSE(ChildProcessRunning);
    TSpawnReport r;
    ASSERT_TRUE(ReadSpawnReport(report, r));
    std::vector<std::string> want{Temp.Posix("lvx player"), "-filename", Temp.Posix("my show.lvx"), "-startup"};
    // With an owner window, the child also gets the window's handle as a decimal number after
    // -ownerwnd.
    if (c.Window) {
      want.push_back("-ownerwnd");
      want.push_back(std::to_string(reinterpret_cast<uintptr_t>(w)));
      const auto ncActivate = cls.Messages();
      std::vector<WPARAM> states;
      for (const auto& m : ncActivate)
        if (m.Msg == WM_NCACTIVATE) states.push_back(m.WParam);
      ASSERT_GE(states.size(), 2u);
      // The owner's frame is drawn inactive first and active again at the end; messages in between
      // are not restricted.
      EXPECT_EQ(states.front(), 0u);
      EXPECT_EQ(states.back(), 1u);
    }
    EXPECT_EQ(r.Arguments, want);
  }
  DWORD code = 7;
  EXPECT_FALSE(RunChildAndWait(nullptr, {Temp.Program(u"missing")}, code));
  EXPECT_EQ(code, DWORD(-1));
  EXPECT_FALSE(ChildProcessRunning);
}

// The application's end stops the wait; the child is left running.
TEST_F(RunAppSpawnTest, ApplicationEndStopsTheWait) {
  std::filesystem::create_symlink("/bin/sleep", Temp.Posix("sleeper"));
  // The end is requested before the wait starts, so the call returns without waiting out the 30
  // seconds.
  App->Terminate();
  DWORD code = 7;
  EXPECT_FALSE(RunChildAndWait(nullptr, {Temp.Program(u"sleeper"), u"30"}, code));
  EXPECT_EQ(code, DWORD(-1));
  EXPECT_FALSE(ChildProcessRunning);
  // find the sleeper among this process's children and end it
  pid_t child = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = atoi(e->d_name);
      // Entries of /proc that are not processes have names that atoi turns into 0.
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The name in parentheses may itself contain blanks or brackets, so parsing starts after the
      // last one: from "12 (sleeper) S 7" the rest is "S 7", state and parent. A process that has
      // gone meanwhile leaves an empty line and is skipped.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      int ppid = 0;
      rest >> state >> ppid;
      // State Z is a child that has ended but was not yet collected, so it cannot be the running
      // sleeper.
      if (ppid == getpid() && line.find("(sleep") != std::string::npos && state != 'Z') child = pid;
    }
    closedir(d);
  }
  // This must stop the test before kill: a process id of 0 would signal the test's whole process
  // group.
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
}

}  // namespace

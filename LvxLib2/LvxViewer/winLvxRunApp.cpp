/*
 * Command texts are split into entries, checked against a list of refused command words, and then
 * started as programs or handed to the desktop's opener. RunCommandLine checks every entry before
 * it starts the first one, and then tries other places for files that were not found. ShellRun
 * leads to ExecuteFile, which resolves the path, checks the names of the real file once more and
 * starts it through a starter that can be replaced. Results follow the ShellExecute convention,
 * where values up to 32 are errors. RunChildAndWait is a path of its own: it starts a program and
 * keeps the window's messages flowing until that program ends.
 */
#include "LvxLib2/LvxViewer/winLvxRunApp.h"

#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Process.h"
#include "Platform/Win32/Win32Sync.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/winFileAPI.h"
#include "ZoDir/Win32/winWndAPI.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

// True from the entry of RunChildAndWait until its return, also when the start fails.
std::atomic<bool> ChildProcessRunning{false};

const char16_t* const ProhibitedCommandText = u"Command line contains prohibited command and will not be performed.";

namespace {

// The documented list, then the commands of this system that would reach a shell, run a
// command line or remove, overwrite or hand away files and rights.
const char16_t* const kProhibited[] = {
    u">", u"at", u"attrib", u"call", u"cmd", u"command", u"copy", u"del", u"deltree", u"erase",
    u"for", u"format", u"fdisk", u"runonce", u"move", u"net", u"runas", u"net1", u"ren",
    u"rename", u"replace", u"rmdir", u"rd", u"recover", u"regedit", u"rundll", u"qstart",
    u"start", u"sys", u"type", u"xcopy", u"regsrv", u"regedt32", u"regsvr32", u"rcp", u"ftp",
    u"tftp",
    u"sh", u"bash", u"dash", u"zsh", u"busybox", u"env", u"xargs", u"nohup", u"sudo", u"su",
    u"pkexec", u"rm", u"shred", u"dd", u"mkfs", u"mv", u"cp", u"chmod", u"chown", u"ssh",
    u"curl", u"wget", u"crontab", u"systemctl", u"python3", u"perl"};

// Program and launcher files that only their own system would run.
const char16_t* const kLauncherExtensions[] = {u".exe", u".com", u".bat", u".cmd", u".pif",
                                                u".scr", u".lnk", u".msi", u".desktop"};

bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The prefix must be given in lower case, since only the text is lowered.
bool StartsWithNoCase(const WideString& text, const char16_t* prefix) {
  const WideString p(prefix);
  if (text.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (LowerAscii(text[i]) != p[i]) return false;
  return true;
}

// Drops a leading, then a trailing double quote of a text longer than 5 characters.
WideString Unquoted(WideString text) {
  // The length is tested once, with the quotes counted: "a.b" has 5 characters and keeps them,
  // "ab.c" has 6 and loses them.
  if (text.size() > 5) {
    if (!text.empty() && text.front() == u'"') text.erase(0, 1);
    if (!text.empty() && text.back() == u'"') text.pop_back();
  }
  return text;
}

// These two results let RunCommandLine look elsewhere; any other result ends its search.
bool IsNotFound(int32_t r) { return r == SE_ERR_FNF || r == SE_ERR_PNF; }

std::mutex gStarterLock;
TShellStarter gStarter;

// Gives 0 or an error number, which ResultOfStart reads as an errno value.
int StartForReal(const TShellStart& s) {
  if (s.Opener) return OpenWithDesktop(s.Target) ? 0 : int(GetLastError());
  PROCESS_INFORMATION pi;
  if (!CreateProcessArgv(s.Program, s.Arguments, s.Folder, &pi)) return int(GetLastError());
  // Nobody waits for the program, so its handle is closed at once; the program runs on.
  CloseHandle(pi.hProcess);
  return 0;
}

int Start(const TShellStart& s) {
  TShellStarter starter;
  {
    std::lock_guard<std::mutex> g(gStarterLock);
    // Copied under the lock but called outside it, so a starter may itself call SetShellStarter
    // without a deadlock.
    starter = gStarter;
  }
  return starter ? starter(s) : StartForReal(s);
}

int32_t ResultOfStart(int error) {
  switch (error) {
    case 0: return SHELL_RUN_STARTED;
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES: case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOEXEC: return SE_ERR_BADFORMAT;
    case ENOMEM: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
  }
}

bool IsLauncherName(const WideString& name) {
  // The extension is compared in lower case with its dot, so Setup.EXE matches ".exe".
  const WideString ext = LowerCase(ExtractFileExt(name));
  return std::any_of(std::begin(kLauncherExtensions), std::end(kLauncherExtensions),
                     [&](const char16_t* e) { return ext == e; });
}

// The last component of a POSIX path as a program name.
WideString NameOfPosix(const std::string& posix) {
  const size_t slash = posix.rfind('/');
  return Utf8ToUtf16(slash == std::string::npos ? posix : posix.substr(slash + 1));
}

// The names of the file that would really run: the one the gate found (a case-insensitive
// match may differ from the text) and the one its links lead to.
std::vector<WideString> NamesOfFile(const std::string& posix) {
  std::vector<WideString> names{NameOfPosix(posix)};
  const std::string final = FinalPathOf(posix);
  if (!final.empty()) names.push_back(NameOfPosix(final));
  return names;
}

// The filter once more, on the names of the file that would run.
bool IsFileAllowed(const std::vector<WideString>& names) {
  // Each name must pass. The quotes keep a name with blanks in one word: "rm notes" is tested as
  // rm_notes, not as rm.
  return std::all_of(names.begin(), names.end(), [](const WideString& n) { return IsCommandAllowed(u"\"" + n + u"\""); });
}

// The absolute program path of a file named relative to base (a folder, or the current one).
WideString AbsoluteOf(const WideString& file, const WideString& folder) {
  // With the folder C:\Show, \bin\a becomes C:\bin\a and bin\a becomes C:\Show\bin\a; a file with
  // a drive is kept as it is.
  if (!ExtractFileDrive(file).empty()) return file;
  const WideString base = folder.empty() ? GetCurrentDir(true) : folder;
  if (!file.empty() && file[0] == u'\\') return ExtractFileDrive(base) + file;
  return ExpandRelativePath(IncludeTrailingBackslash(base), file);
}

// What the system's own shell would do with the request, without a shell.
int32_t ExecuteFile(const WideString& fileText, const WideString& parameters, const WideString& folder) {
  WideString file = fileText;
  if (!file.empty() && file.front() == u'"') file.erase(0, 1);
  if (!file.empty() && file.back() == u'"') file.pop_back();
  file = Trim(file);
  // A null character would end the name early wherever it is used as a C string.
  if (file.empty() || file.find(u'\0') != WideString::npos) return SE_ERR_FNF;

  TShellStart s;
  // Web and mail addresses are recognised before the slashes are turned into backslashes, which
  // would spoil them.
  if (StartsWithNoCase(file, u"http://") || StartsWithNoCase(file, u"https://") ||
      StartsWithNoCase(file, u"mailto:")) {
    s.Opener = true;
    s.Target = Utf16ToUtf8(file);
    // Whatever error the opener gives, the caller sees SE_ERR_NOASSOC, so RunCommandLine does not
    // take it for a missing file and try again.
    return ResultOfStart(Start(s)) == SHELL_RUN_STARTED ? SHELL_RUN_STARTED : SE_ERR_NOASSOC;
  }

  std::replace(file.begin(), file.end(), u'/', u'\\');
  std::string folderPosix;
  // A given folder must resolve even when the file has a full path of its own.
  if (!folder.empty() && !FileAPI->GetNativePath(ExcludeTrailingBackslash(AbsoluteOf(folder, WideString())), folderPosix))
    return SE_ERR_PNF;
  const WideString full = AbsoluteOf(file, folder);
  std::string posix;
  const bool bare = file.find(u'\\') == WideString::npos;
  if (!FileAPI->GetNativePath(full, posix)) {
    // Only a name without a backslash is searched on the program path, and only after the folder
    // had no such file: tool is searched, bin\tool is not.
    if (!bare || !SearchProgramPath(Utf16ToUtf8(file), posix))
      return DirectoryExists(ExtractFileDir(full, false)) ? SE_ERR_FNF : SE_ERR_PNF;
  }

  const std::vector<WideString> names = NamesOfFile(posix);
  if (IsExecutableFile(posix)) {
    // The check needs the resolved path: a link called view that leads to a file called rm passes
    // the check of the entry's text but is refused here.
    if (!IsFileAllowed(names)) return SE_ERR_ACCESSDENIED;
    s.Program = posix;
    // By convention the first argument is the program itself; the split parameters follow it.
    s.Arguments.push_back(posix);
    TOwned<TStringList> tokens = MakeOwned<TStringList>();
    SplitCommandLine(parameters, tokens->Strings());
    for (int32_t i = 0; i < tokens->Count(); ++i) s.Arguments.push_back(Utf16ToUtf8(tokens->Get(i)));
    s.Folder = folderPosix;
    return ResultOfStart(Start(s));
  }
  // A launcher file that is not executable here is refused instead of being passed to the opener.
  if (std::any_of(names.begin(), names.end(), IsLauncherName)) return SE_ERR_NOASSOC;
  s.Opener = true;
  s.Target = posix;
  return ResultOfStart(Start(s)) == SHELL_RUN_STARTED ? SHELL_RUN_STARTED : SE_ERR_NOASSOC;
}

void SetTopmost(HWND wnd, bool topmost) {
  // The zeros for place and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
  // stacking order changes.
  SetWindowPos(wnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// A program-form path argument in the form the child reads: a path of the POSIX drive as its
// POSIX path; anything else unchanged.
std::string ChildArgument(const WideString& argument) {
  std::string posix;
  if (!ExtractFileDrive(argument).empty() && ProgramToPosixPath(argument, posix) && !posix.empty())
    return posix;
  return Utf16ToUtf8(argument);
}

}  // namespace

TShellStarter SetShellStarter(TShellStarter starter) {
  std::lock_guard<std::mutex> g(gStarterLock);
  // Returns the former starter, so a caller can put it back later. An empty one brings back the
  // real start.
  std::swap(gStarter, starter);
  return starter;
}

// ---- the filter -----------------------------------------------------------------------------

WideString CommandWordOf(const WideString& entry) {
  // A redirection sign anywhere, even between quotes, makes ">" the word, which is on the refused
  // list.
  if (entry.find(u'>') != WideString::npos) return u">";
  WideString copy;
  bool quoted = false;
  for (char16_t c : entry) {
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    // These signs are skipped, so @del is judged as del.
    if (c == u'@' || c == u'|') continue;
    // A quoted blank must not end the word, so it becomes an underscore: "my tool" x gives
    // my_tool.
    copy += quoted && IsBlankOrTab(c) ? u'_' : c;
  }
  size_t i = 0;
  while (i < copy.size() && IsBlankOrTab(copy[i])) ++i;
  size_t end = i;
  while (end < copy.size() && !IsBlankOrTab(copy[end])) ++end;
  WideString word = copy.substr(i, end - i);
  for (char16_t& c : word) c = LowerAscii(c);
  // A blank entry has no word and passes the filter; RunCommandLine skips it later because its
  // file is empty.
  if (word.empty()) return word;
  for (char16_t sep : {u'\\', u'/'}) {
    const size_t p = word.rfind(sep);
    if (p != WideString::npos) word.erase(0, p + 1);
  }
  // Cuts at the first dot, after the folders have gone: C:\bin\DEL.exe /q is lowered, shortened to
  // del.exe and ends as del.
  const size_t dot = word.find(u'.');
  if (dot != WideString::npos) word.erase(dot);
  return word;
}

bool IsCommandAllowed(const WideString& entry) {
  // Whole words are compared, so format is refused while formatter passes.
  const WideString word = LowerCase(CommandWordOf(entry));
  return std::none_of(std::begin(kProhibited), std::end(kProhibited),
                      [&](const char16_t* p) { return word == p; });
}

// ---- entries --------------------------------------------------------------------------------

std::vector<WideString> SplitCommandEntries(const WideString& text) {
  // A text without a comma is one entry and is returned untrimmed.
  if (text.find(u',') == WideString::npos) return {text};
  std::vector<WideString> entries;
  // The added comma closes the last piece. The text a.exe, "b,c.exe" x gives two entries, a.exe
  // and "b,c.exe" x, since the comma between the quotes does not split.
  const WideString t = text + u",";
  WideString piece;
  bool quoted = false;
  for (char16_t c : t) {
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) {
      entries.push_back(Trim(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  // Behind an unclosed double quote no comma ends a piece: that rest is no entry.
  return entries;
}

void SplitCommandEntry(const WideString& entry, WideString& file, WideString& parameters) {
  file.clear();
  parameters.clear();
  // A leading quote makes the file run to the closing quote, otherwise to the first blank: "C:\My
  // App\a.exe" -x 1 gives the quoted path as file and -x 1 as parameters.
  const bool quotedFile = !entry.empty() && entry[0] == u'"';
  bool inFile = true, quoteInParameters = false;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char16_t c = entry[i];
    if (inFile) {
      if (c != u'"') file += c;
      // positions are 1-based: the end tests start at the second character
      if (i >= 1 && (c == u'"' || (c == u' ' && !quotedFile))) inFile = false;
    } else if (c == u'"') {
      // Quotes are taken out of the parameters and one pair is put around the whole at the end: a
      // "b c" d gives the parameters "b c d".
      quoteInParameters = true;
    } else {
      parameters += c;
    }
  }
  file = Trim(file);
  parameters = Trim(parameters);
  if (quotedFile) file = u"\"" + file + u"\"";
  if (quoteInParameters) parameters = u"\"" + parameters + u"\"";
}

// ---- running --------------------------------------------------------------------------------

int32_t ShellRun(HWND owner, const WideString& file, const WideString& parameters, const WideString& folder) {
  bool leftTopmost = false;
  // A topmost owner would cover the window of the started program, so it steps down first. It gets
  // its place back only when the start fails.
  if (owner && (WndAPI->GetWindowLong(owner, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
    SetTopmost(owner, false);
    leftTopmost = true;
  }
  const int32_t r = ExecuteFile(file, parameters, folder);
  if (r <= 32 && leftTopmost) SetTopmost(owner, true);
  return r;
}

void RunCommandLine(const WideString& commandText, const WideString& baseFolder, HWND owner) {
  if (commandText.empty()) return;
  const std::vector<WideString> entries = SplitCommandEntries(commandText);
  // One refused entry stops the whole text: for notepad, del x nothing is started, not even
  // notepad.
  if (!std::all_of(entries.begin(), entries.end(), IsCommandAllowed)) {
    WndAPI->MessageBox(owner, ProhibitedCommandText, MB_OK, WideString());
    return;
  }
  for (const WideString& entry : entries) {
    WideString file, parameters;
    SplitCommandEntry(entry, file, parameters);
    if (file.empty()) continue;
    // The first try takes the file as written, relative to the current folder, and then the
    // program path for a bare name.
    const int32_t r = ShellRun(owner, file, parameters, WideString());
    if (!IsNotFound(r)) continue;
    if (parameters.empty()) {
      const WideString unquoted = Unquoted(file);
      // The base folder is tried first with the file name alone, then with the path as written:
      // for media\a.pdf and the base C:\Show that is C:\Show\a.pdf, then C:\Show\media\a.pdf.
      if (!IsNotFound(ShellRun(owner, ExtractFileName(unquoted), WideString(), baseFolder))) continue;
      WideString folder = baseFolder;
      if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
      ShellRun(owner, folder + u"\\" + unquoted, WideString(), WideString());
    } else {
      // An entry with parameters is not looked for in the base folder.
      ShellRun(owner, Unquoted(file), Unquoted(parameters), WideString());
    }
  }
}

void RunAction(HWND window, const WideString& commandText) {
  // Draws the window's title bar as inactive while the command takes over.
  if (window) WndAPI->SendMessage(window, WM_NCACTIVATE, 0, 0);
  RunCommandLine(commandText, ProgramFolder, window);
}

bool RunChildAndWait(HWND window, const std::vector<WideString>& arguments, DWORD& exitCode) {
  // Stays -1 unless the child was seen to end, so it means something only when the result is true.
  exitCode = DWORD(-1);
  ChildProcessRunning = true;
  // The destructor clears the flag and redraws the title bar as active on every way out, including
  // the early returns below.
  struct TRestore {
    HWND Window;
    ~TRestore() {
      ChildProcessRunning = false;
      if (Window) WndAPI->SendMessage(Window, WM_NCACTIVATE, 1, 0);
    }
  } restore{window};

  if (window) WndAPI->SendMessage(window, WM_NCACTIVATE, 0, 0);
  std::string program;
  // The first argument names the program in the program's own path form and must resolve to a real
  // path.
  if (arguments.empty() || !FileAPI->GetNativePath(arguments[0], program)) return false;
  std::vector<std::string> argv{program};
  for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(ChildArgument(arguments[i]));
  if (window) {
    argv.push_back("-ownerwnd");
    // The child receives the window handle as a decimal number behind the caller's arguments.
    argv.push_back(std::to_string(reinterpret_cast<uintptr_t>(window)));
  }
  PROCESS_INFORMATION pi;
  if (!CreateProcessArgv(program, argv, std::string(), &pi)) return false;
  bool ended = false;
  for (;;) {
    // Messages are handled between waits of at most 10 ms, so the window keeps painting while the
    // child runs.
    if (WinApplication) {
      WinApplication->ProcessMessages();
      // When the application ends first, the wait is given up, the child is left running and the
      // result is false.
      if (WinApplication->Terminated()) break;
    }
    const DWORD w = WaitForSingleObject(pi.hProcess, 10);
    if (w == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    // Any answer but a timeout is a failed wait; going on would loop without end.
    if (w != WAIT_TIMEOUT) break;
  }
  // The exit code has to be read before the handle is closed.
  if (ended) GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hProcess);
  // Window handles belong to one process here: the child raises its own window, and the show's
  // window comes back to the front once the child has gone.
  if (ended && window) SetForegroundWindow(window);
  return ended;
}

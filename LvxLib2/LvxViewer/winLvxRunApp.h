// Run-application actions: the show's "run a program", "open a web site" and "write an e-mail"
// texts, and the start-up-window copy of the player that the main form waits for.
//
// Nothing here reaches a shell. A command text is split into entries at commas, filtered
// against the prohibited commands, and every entry's file is resolved through the file gate:
// an executable file is started from an argument vector (its parameters split by the
// command-line rules of SplitCommandLine), an address or another file goes to the desktop's
// opener as its one argument.
//   RunAction(form->Handle(), u"\"Z:\\opt\\tool\\view\" \"Z:\\home\\u\\a b.txt\", http://x.org");
//   DWORD code; if (RunChildAndWait(wnd, {u"Z:\\opt\\lvx\\lvx", u"-filename", show, u"-startup"}, code)) ...
// GUI thread only.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Win32/oxTypes.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// True while RunChildAndWait waits for its child; the full-screen draw controllers take their
// window out of the topmost band meanwhile.
extern std::atomic<bool> ChildProcessRunning;

// Results of ShellRun (above 32: started).
inline constexpr int32_t SE_ERR_FNF = 2;
inline constexpr int32_t SE_ERR_PNF = 3;
inline constexpr int32_t SE_ERR_ACCESSDENIED = 5;
inline constexpr int32_t SE_ERR_OOM = 8;
inline constexpr int32_t SE_ERR_BADFORMAT = 11;
inline constexpr int32_t SE_ERR_NOASSOC = 31;
inline constexpr int32_t SHELL_RUN_STARTED = 33;

// The box shown for a prohibited command.
extern const char16_t* const ProhibitedCommandText;

// The command word of an entry: ">" for any redirection; else the first word (blanks and tabs
// inside double quotes do not end it; "@", double quotes and "|" removed), lower-cased A to
// Z, without its folders ("\" and "/") and its extensions.
WideString CommandWordOf(const WideString& entry);
// False when the entry's command word is a prohibited command.
bool IsCommandAllowed(const WideString& entry);

// The entries of a command text: the text itself without a comma; else the pieces between
// commas outside double quotes, trimmed of blanks, empty pieces included.
std::vector<WideString> SplitCommandEntries(const WideString& text);
// An entry's file and parameters: the file ends after a blank (an unquoted entry) or at the
// closing double quote; a quoted file is quoted again, and parameters that held a double
// quote are put in one pair of double quotes (the others dropped).
void SplitCommandEntry(const WideString& entry, WideString& file, WideString& parameters);

// Runs every entry of the command text (none when one is prohibited: the box tells so), with
// the not-found retries against the base folder.
void RunCommandLine(const WideString& commandText, const WideString& baseFolder, HWND owner);
// A show's run-application action: the window's caption drawn inactive, then RunCommandLine
// against the program's folder. window may be null.
void RunAction(HWND window, const WideString& commandText);

// Starts one file: an address ("http://", "https://", "mailto:") goes to the desktop's opener;
// a file is looked up through the gate against folder (empty: the current folder), a bare name
// then on PATH. An executable file is started with the split parameters and folder as its
// working folder; a program or launcher file that is not executable here (.exe .com .bat .cmd
// .pif .scr .lnk .msi .desktop) is refused (SE_ERR_NOASSOC), and so is a program whose file,
// as found or as its links lead, has a prohibited name (SE_ERR_ACCESSDENIED: the name found may
// differ from the text by letter case); another file or a folder goes to
// the opener without the parameters. A missing file is SE_ERR_FNF, a missing folder
// SE_ERR_PNF; SHELL_RUN_STARTED when started. A topmost owner leaves the topmost band first
// and returns to it only when nothing started.
int32_t ShellRun(HWND owner, const WideString& file, const WideString& parameters, const WideString& folder);

// What ShellRun starts, as handed to the starter: a program (its POSIX path, the whole argument
// vector, the POSIX working folder or empty) or one target for the desktop's opener.
struct TShellStart {
  bool Opener = false;
  std::string Program;
  std::vector<std::string> Arguments;
  std::string Folder;
  std::string Target;
};
// Returns 0 when started, else an errno value.
using TShellStarter = std::function<int(const TShellStart&)>;
// Replaces the starter (tests and the fuzz target record instead of starting); an empty
// function restores the real one. Returns the previous one.
TShellStarter SetShellStarter(TShellStarter starter);

// Starts the player's start-up-window copy from its argument vector (program form; the first
// is the program file, path arguments in program form are handed on in POSIX form), with
// "-ownerwnd" and the window's handle appended when there is a window, and waits for it while
// the application handles its messages; the application's end stops the wait (the child runs
// on). exitCode is -1 unless the child ended (a signal: -1 too). True when the child ended.
bool RunChildAndWait(HWND window, const std::vector<WideString>& arguments, DWORD& exitCode);

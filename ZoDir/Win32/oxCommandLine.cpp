/*
 * Splits the process's arguments into tokens and files them by switch for lookup by name. At
 * start-up the tokens are read, FileCommandTokens sorts them into CommandLineSwitches, and the
 * values of two switches are rewritten as program paths, which needs the store filled first. A
 * command line held as one text takes ParseCommandLine, which splits it by blanks and quotes and
 * then files the tokens the same way. Lookups in the store run under its own lock; shutdown frees
 * the store and the token list and empties both texts.
 */
#include "ZoDir/Win32/oxCommandLine.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/winFileAPI.h"
#include "ZoDir/Win32/oxUnits.h"

#include <fstream>
#include <iterator>

WideString CommandLineExePath;
WideString CommandLineText;
TStringList* CommandLineTokens = nullptr;
TCommandsStorage* CommandLineSwitches = nullptr;

// ---- items and switches ---------------------------------------------------------------------

int32_t TCommandItem::AsInteger(int32_t defaultValue) const { return StrToIntDef(Text, defaultValue); }

TCommandItem* TCommand::GetItem(int32_t index) const { return dynamic_cast<TCommandItem*>(Get(index)); }

void TCommandsStorage::Dispose() {
  Clear(true);
  THashList::Dispose();
}

TKeyItem* TCommandsStorage::NewKeyItem(THashItem* bucket, const WideString& key) {
  // Making the key item a TCommand is what lets FindCommand's cast succeed.
  return new TCommand(bucket, key);
}

bool TCommandsStorage::Exists(const WideString& key) {
  // The mutex is recursive, so base code that calls another locking override on the same thread
  // does not deadlock.
  std::lock_guard<std::recursive_mutex> g(FLock);
  return THashList::Exists(key);
}

bool TCommandsStorage::Find(const WideString& key, TKeyItem*& item) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return THashList::Find(key, item);
}

TKeyItem* TCommandsStorage::FindOrAdd(const WideString& key) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return THashList::FindOrAdd(key);
}

TKeyItem* TCommandsStorage::FindOrAddEx(const WideString& key, bool& added) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return THashList::FindOrAddEx(key, added);
}

TCommand* TCommandsStorage::FindCommand(const WideString& name) {
  TKeyItem* item = nullptr;
  Find(name, item);
  return dynamic_cast<TCommand*>(item);
}

// ---- splitting and filing -------------------------------------------------------------------

void SplitCommandLine(const WideString& text, IStrings* tokens) {
  const size_t n = text.size();
  size_t i = 0;
  bool quoted = false;  // carries over from one run into the next
  while (i < n) {
    while (i < n && text[i] <= 32) ++i;
    if (i >= n) break;
    WideString token;
    // Quotes toggle the state anywhere in a run: a"b c"d becomes the single token ab cd, and ""
    // gives an empty token.
    while (i < n && (quoted || text[i] > 32)) {
      if (text[i] == u'"') quoted = !quoted;
      else token += text[i];
      ++i;
    }
    tokens->Add(token);
  }
}

void FileCommandTokens(TStringList* tokens, TCommandsStorage* store) {
  WideString current;
  for (int32_t i = 0; i < tokens->Count(); ++i) {
    const WideString token = tokens->Get(i);
    if (token.empty()) continue;
    if (token[0] == u'-') {
      // A repeated switch gathers further values under one key. A number such as -5 also opens a
      // switch, and a lone - returns to the unnamed one.
      current = LowerCase(token.substr(1));
      store->FindOrAdd(current);
    } else {
      store->FindOrAdd(current)->Add(new TCommandItem(token));
    }
  }
}

void ParseCommandLine(const WideString& text, TStringList* tokens, TCommandsStorage* store) {
  SplitCommandLine(text, tokens->Strings());
  FileCommandTokens(tokens, store);
}

// ---- start-up -------------------------------------------------------------------------------

namespace {

// The program's arguments as the process received them.
void ReadProgramArguments(TStringList* tokens) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  // Each argument ends in a zero: "prog", zero, "-a", zero gives two tokens, and start then equals
  // the size, so no empty token follows.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    tokens->Add(Utf8ToUtf16(all.substr(start, end - start)));
    start = end + 1;
  }
}

// A path argument of the program as a program path: "/a/b" is Z:\a\b, a relative path is
// taken against the current folder, and drive and UNC paths stay.
WideString ProgramPathOfArgument(const WideString& value) {
  if (value.empty()) return value;
  if (value[0] == u'/') return PosixToProgramPath(Utf16ToUtf8(value));
  if (value.size() >= 2 && value[1] == u':') return value;
  if (value.size() >= 2 && value[0] == u'\\' && value[1] == u'\\') return value;
  // Slashes are turned before the path is joined to the current folder: shows/a is handed on as
  // shows\a.
  WideString relative = value;
  for (char16_t& c : relative)
    if (c == u'/') c = u'\\';
  return ExpandRelativePath(GetCurrentDir(true), relative);
}

void MakeProgramPaths(TCommandsStorage* store, const WideString& name) {
  TCommand* command = store->FindCommand(name);
  if (!command) return;
  for (int32_t i = 0; i < command->GetCount(); i++) {
    TCommandItem* item = command->GetItem(i);
    // The stored value changes; CommandLineTokens keeps the argument as it was given.
    item->Text = ProgramPathOfArgument(item->Text);
  }
}

TUnitRegistration gOxCommandLineUnit(
    1040, "oxCommandLine",
    [] {
      // FileAPI must be set up before this start-up step runs.
      CommandLineExePath = FileAPI->GetModuleFileName(nullptr);
      CommandLineTokens = new TStringList;
      CommandLineSwitches = new TCommandsStorage(251);
      ReadProgramArguments(CommandLineTokens);
      // Not split here: the tokens come from the process arguments, which are already separate and
      // need no unquoting.
      CommandLineText = FileAPI->GetCommandLine();
      FileCommandTokens(CommandLineTokens, CommandLineSwitches);
      // The show named on the command line, as the user gave it in their shell.
      MakeProgramPaths(CommandLineSwitches, u"filename");
      MakeProgramPaths(CommandLineSwitches, u"exename");
    },
    [] {
      FreeAndNil(CommandLineSwitches);
      FreeAndNil(CommandLineTokens);
      CommandLineExePath.clear();
      CommandLineText.clear();
    });

}  // namespace

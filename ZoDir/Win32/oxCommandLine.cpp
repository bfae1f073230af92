#include "ZoDir/Win32/oxCommandLine.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"

#include <fstream>
#include <iterator>

WideString CommandLineExePath;
WideString CommandLineText;
TStringList* CommandLineTokens = nullptr;
TCommandsStorage* CommandLineSwitches = nullptr;

// ---- items and switches ---------------------------------------------------------------------

namespace {

// Integer text: leading blanks, an optional sign, then decimal digits (the value must fit 32
// bits) or up to 8 hexadecimal digits after "$", "x", "X", "0x" or "0X"; nothing may follow.
bool TextToInt(const WideString& text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  bool hex = false;
  if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < n; ++i, ++digits) {
    const char16_t c = text[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + d;
    if (hex ? digits >= 8 : v > 2147483648ull) return false;
  }
  if (hex) {
    const int32_t r = int32_t(uint32_t(v));
    value = negative ? int32_t(0u - uint32_t(r)) : r;
    return true;
  }
  if (!negative && v > 2147483647ull) return false;
  value = negative ? int32_t(-int64_t(v)) : int32_t(v);
  return true;
}

}  // namespace

int32_t TCommandItem::AsInteger(int32_t defaultValue) const {
  int32_t value;
  return TextToInt(Text, value) ? value : defaultValue;
}

TCommandItem* TCommand::GetItem(int32_t index) const { return dynamic_cast<TCommandItem*>(Get(index)); }

void TCommandsStorage::Dispose() {
  Clear(true);
  THashList::Dispose();
}

TKeyItem* TCommandsStorage::NewKeyItem(THashItem* bucket, const WideString& key) {
  return new TCommand(bucket, key);
}

bool TCommandsStorage::Exists(const WideString& key) {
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

WideString JoinCommandLine(TStringList* tokens) {
  WideString line;
  for (int32_t i = 0; i < tokens->Count(); ++i) {
    const WideString token = tokens->Get(i);
    bool quote = token.empty();
    for (char16_t c : token)
      if (c <= 32) quote = true;
    if (i) line += u' ';
    line += quote ? u"\"" + token + u"\"" : token;
  }
  return line;
}

// ---- start-up -------------------------------------------------------------------------------

namespace {

// The program's arguments as the process received them.
void ReadProgramArguments(TStringList* tokens) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    tokens->Add(Utf8ToUtf16(all.substr(start, end - start)));
    start = end + 1;
  }
}

TUnitRegistration gUnit(
    1040, "oxCommandLine",
    [] {
      CommandLineExePath = ModuleFileName16();
      CommandLineTokens = new TStringList;
      CommandLineSwitches = new TCommandsStorage(251);
      ReadProgramArguments(CommandLineTokens);
      CommandLineText = JoinCommandLine(CommandLineTokens);
      FileCommandTokens(CommandLineTokens, CommandLineSwitches);
    },
    [] {
      FreeAndNil(CommandLineSwitches);
      FreeAndNil(CommandLineTokens);
      CommandLineExePath.clear();
      CommandLineText.clear();
    });

}  // namespace

// The command line: split into tokens and filed into the switch store. Every token that
// begins with "-" opens a switch (its name lower-cased); the tokens after it are its values.
// The unnamed switch holds the values before the first switch, the program path first.
//   if (CommandLineSwitches->Exists(u"gdi")) ...
//   if (TCommand* c = CommandLineSwitches->FindCommand(u"slide")) n = c->GetItem(0)->AsInteger(1);
// The store is filled at start-up and read-only afterwards; lookups are safe from any thread.
#pragma once

#include "ZoDir/ovHashLists.h"
#include "ZoDir/ovStrings.h"

#include <mutex>

class TCommandItem : public TCommonObject {
  LVX_CLASS(TCommandItem)
public:
  explicit TCommandItem(const WideString& text) : Text(text) {}
  // The text as an integer (leading blanks, sign, decimal or hexadecimal), else the default.
  int32_t AsInteger(int32_t defaultValue) const;
  WideString Text;
};

// One switch: its name is the key, its values are the items.
class TCommand : public TKeyItem {
  LVX_CLASS(TCommand)
public:
  using TKeyItem::TKeyItem;
  int32_t GetCount() const { return Count(); }
  // Null outside the list.
  TCommandItem* GetItem(int32_t index) const;
};

class TCommandsStorage : public THashList {
  LVX_CLASS(TCommandsStorage)
public:
  explicit TCommandsStorage(int32_t bucketCount = 251) : THashList(bucketCount) {}
  void Dispose() override;
  TKeyItem* NewKeyItem(THashItem* bucket, const WideString& key) override;
  // Lookups go through the lookup cache under a lock of their own.
  bool Exists(const WideString& key) override;
  bool Find(const WideString& key, TKeyItem*& item) override;
  using THashList::Find;
  TKeyItem* FindOrAdd(const WideString& key) override;
  TKeyItem* FindOrAddEx(const WideString& key, bool& added) override;
  // The switch of that (lower-case) name, or null.
  TCommand* FindCommand(const WideString& name);
private:
  std::recursive_mutex FLock;
};

// Appends the tokens of a command line: runs separated by characters up to 32 outside double
// quotes; every double quote toggles the quoted state and is removed.
void SplitCommandLine(const WideString& text, IStrings* tokens);
// Splits into the token list, then files the tokens into the store.
void ParseCommandLine(const WideString& text, TStringList* tokens, TCommandsStorage* store);
// Files tokens into the store (the second half of ParseCommandLine).
void FileCommandTokens(TStringList* tokens, TCommandsStorage* store);
// A command line for the tokens: each token as it is, between double quotes when it is empty
// or holds a character up to 32.
WideString JoinCommandLine(TStringList* tokens);

extern WideString CommandLineExePath;
extern WideString CommandLineText;
extern TStringList* CommandLineTokens;
extern TCommandsStorage* CommandLineSwitches;

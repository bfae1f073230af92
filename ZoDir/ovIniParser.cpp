/*
 * Turns the lines of a stream into items of an INI document. Parse pulls one line after another;
 * ParseLine sorts it by its first character or word, counts its cost against the limits and adds
 * an item to FCurrent, the list open at that point. A section header moves FCurrent to the new
 * section, while a block pushes the old FCurrent on FStack and its `end` line pops it. Positions
 * in a line are 1-based.
 */
#include "ZoDir/ovIniParser.h"

#include "ZoDir/Win32/oxStringUtils.h"

namespace {

// The text range equals the lower-case ASCII word, in any case.
bool SameWord(const char16_t* s, int32_t length, const char* word) {
  int32_t i = 0;
  for (; i < length && word[i]; ++i) {
    char16_t c = s[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(word[i])) return false;
  }
  // Both must run out together: "en" and "ends" fail against "end".
  return i == length && !word[i];
}

template <class T>
T* AddTo(TIniCollection* collection, T* item) {
  TOwned<T> owned(item);
  collection->Add(item);
  return owned.release();
}

}  // namespace

TIniObject* TIniExtraObject::CreateCopy() {
  return new TIniExtraObject(FKeyword, FHeader, FNameStart, FNameLength, FTypeStart, FIndent, FHasColon);
}

bool TIniParser::Parse(TStream* stream) {
  FCurrent = FDocument;
  FStack.clear();
  FColumn = 0;
  FSections = 0;
  FBytes = 0;
  // Fetched anew for each parse, as clearing the document drops its arena.
  FArena = FDocument->Arena();
  bool result = true;
  Open(stream, false);
  try {
    for (bool ok = First(); ok; ok = Next()) ParseLine();
    if (!FStack.empty()) Report(ipeUnclosedBlock);
  } catch (const EIniParseError& e) {
    result = false;
    // The error callback may itself raise EIniParseError and so stop the parse. One raised by this
    // report is swallowed, so that Parse still closes the reader and returns false.
    try {
      Report(e.Code);
    } catch (const EIniParseError&) {
    }
  }
  Close();
  return result;
}

// Called before the item is made, so a line beyond the limits raises without being added. A line
// of 10 units costs the item size plus 20 plus 32 bytes.
void TIniParser::Account(size_t itemSize, bool section) {
  if (section) ++FSections;
  // The item and its text, with the allocator's share of both.
  AccountBytes(int64_t(itemSize + 2 * size_t(FLength) + 32));
}

void TIniParser::AccountBytes(int64_t bytes) {
  FBytes += bytes;
  // A total equal to its limit still passes, and a negative limit turns its check off.
  if ((Limits.MaxSections >= 0 && FSections > Limits.MaxSections) || (Limits.MaxBytes >= 0 && FBytes > Limits.MaxBytes))
    throw EIniLimitError("INI text beyond the limits of its reader");
}

void TIniParser::Report(uint8_t code) {
  if (OnError) OnError(code, FColumn, LineNumber());
}

void TIniParser::ParseLine() {
  const WideString& s = FLine;
  const int32_t n = FLength;
  const char16_t* t = s.data();
  // 1-based scans over the line.
  auto skipBlanks = [&](int32_t from) {
    while (from <= n && IsBlank(t[from - 1])) ++from;
    return from;
  };
  auto lastNonBlank = [&](int32_t from, int32_t to) {
    while (to >= from && IsBlank(t[to - 1])) --to;
    return to;
  };
  // The line's text in the document's arena, for the item made from it.
  auto text = [&] { return FArena->CopyText(t, size_t(n)); };
  const int32_t p = skipBlanks(1);
  FColumn = p;
  if (p > n) {
    Account(sizeof(TIniEmptyLine), false);
    AddTo(FCurrent, new (FArena) TIniEmptyLine());
    return;
  }
  const char16_t c = t[p - 1];
  if (c == ';') {
    Account(sizeof(TIniComment), false);
    AddTo(FCurrent, new (FArena) TIniComment(text(), n, p));
    return;
  }
  if (c == '=') {
    Account(sizeof(TIniTextLine), false);
    AddTo(FCurrent, new (FArena) TIniTextLine(text(), n));
    return;
  }
  if (c == '[') {
    const int32_t b = skipBlanks(p + 1);
    // The search starts after the first non-blank, so "[]" finds no close and becomes a text line.
    // In "[ a ]" b is 3 and close is 4, which read as a 1-based position is the blank before the
    // bracket; lastNonBlank steps back to 3 and the name has length 1.
    const size_t close = b <= n ? s.find(u']', size_t(b)) : WideString::npos;
    if (close == WideString::npos) {
      Account(sizeof(TIniTextLine), false);
      AddTo(FCurrent, new (FArena) TIniTextLine(text(), n));
      return;
    }
    Account(sizeof(TIniSection) + 64, true);  // with its entry in the table of names
    const int32_t last = lastNonBlank(b, int32_t(close));
    FCurrent = AddTo(FDocument, new TIniSection(s, b, last - b + 1));
    return;
  }
  int32_t wordEnd = p;  // the first blank after the word
  while (wordEnd <= n && !IsBlank(t[wordEnd - 1])) ++wordEnd;
  // In "a = b" the first word holds no "=", so the next non-blank decides: it is the "=" at 3, and
  // the value starts at 5. In "a b=c" it is the b, so the line is no key.
  const size_t eq = s.find(u'=', size_t(p));  // the first "=" after p
  bool isKey = eq != WideString::npos && int32_t(eq) + 1 < wordEnd;
  if (!isKey) {
    const int32_t q = skipBlanks(wordEnd);
    isKey = q <= n && t[q - 1] == '=';
  }
  if (isKey) {
    const int32_t e = int32_t(eq) + 1;
    const int32_t nameEnd = lastNonBlank(p, e - 1);
    const int32_t valueStart = skipBlanks(e + 1);
    Account(sizeof(TIniIdent), false);
    // The key table that lists the key may grow as well.
    const size_t table = FCurrent->KeyTableBytes();
    AddTo(FCurrent, new (FArena) TIniIdent(text(), n, p, nameEnd - p + 1, valueStart));
    AccountBytes(int64_t(FCurrent->KeyTableBytes()) - int64_t(table));
    return;
  }
  const char16_t* word = t + (p - 1);
  const int32_t wordLength = wordEnd - p;
  if (SameWord(word, wordLength, "object")) {
    OpenBlock(wordEnd, nullptr);
  } else if (SameWord(word, wordLength, "end")) {
    if (dynamic_cast<TIniObject*>(FCurrent) && !FStack.empty()) {
      Account(sizeof(TIniTextLine), false);
      // The closing line is kept as the last item of the block itself, so a save writes it after
      // the block's other lines.
      AddTo(FCurrent, new (FArena) TIniTextLine(text(), n));
      FCurrent = FStack.back();
      FStack.pop_back();
    } else {
      Report(ipeStrayEnd);
    }
  } else {
    if (OnExtraKeyword) {
      const WideString keyword = LowerCase(s.substr(size_t(p - 1), size_t(wordLength)));
      if (OnExtraKeyword(keyword)) {
        OpenBlock(wordEnd, &keyword);
        return;
      }
    }
    Report(ipeUnknownLine);
  }
}

void TIniParser::OpenBlock(int32_t wordEnd, const WideString* keyword) {
  const WideString& s = FLine;
  const int32_t n = FLength;
  // For "object Foo: TBar" wordEnd is 7, the name starts at 8 with length 3, the colon is at 11
  // and the type starts at 13. Without a colon the name is empty and the rest of the line is the
  // type.
  const int32_t scan = ::SkipWhile(s, wordEnd, n, IsBlank);
  const int32_t colon = FindAnyOfBack(scan, n, u":");
  int32_t nameLength = 0, typeStart = scan;
  const bool hasColon = colon >= scan;
  if (hasColon) {
    nameLength = ::SkipWhileBack(s, scan, colon - 1, IsBlank) - scan + 1;
    typeStart = ::SkipWhile(s, colon + 1, n, IsBlank);
  }
  int32_t indent = 0;
  while (indent < n && s[size_t(indent)] < 33) ++indent;
  Account(sizeof(TIniExtraObject), false);
  TIniObject* block = keyword ? new TIniExtraObject(*keyword, s, scan, nameLength, typeStart, indent, hasColon)
                              : new TIniObject(s, scan, nameLength, typeStart, indent, hasColon);
  AddTo(FCurrent, block);
  FStack.push_back(FCurrent);
  FCurrent = block;
}

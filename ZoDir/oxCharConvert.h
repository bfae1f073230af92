// The ANSI code page as tables: one entry per byte with its character and, for a lead byte of
// a double-byte page, a table of the characters of the 256 trail bytes. A character the page
// does not map is U+0000. The process-wide page is built once at start-up:
//   TOwned<TCharConverter> c = AnsiCodePage()->CreateConverter();
//   c->SetBytes(bytes);
//   WideString w(bytes.size(), u'\0');
//   w.resize(size_t(c->Convert(w, 1, int32_t(w.size()))));
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <vector>

class TCharConverter;

// The characters of a lead byte's pairs, by trail byte.
class TDBCSInfo : public TCommonObject {
  LVX_CLASS(TDBCSInfo)
public:
  char16_t Chars[256] = {};
};

class TCodePage : public TCommonObject {
  LVX_CLASS(TCodePage)
public:
  virtual TOwned<TCharConverter> CreateConverter() = 0;
};

class TAnsiCodePage : public TCodePage {
  LVX_CLASS(TAnsiCodePage)
public:
  struct TEntry {
    char16_t Char = 0;
    TDBCSInfo* DBCS = nullptr;  // owned; set for lead bytes
  };
  // The tables of a code page (CP_ACP: the process's), from its lead-byte ranges.
  explicit TAnsiCodePage(UINT codePage = CP_ACP);
  void Dispose() override;
  TOwned<TCharConverter> CreateConverter() override;

  const TEntry& Entry(uint8_t b) const { return FEntries[b]; }
  UINT CodePage() const { return FCodePage; }
  // A page without lead bytes maps every byte to one unit through this table.
  bool HasLeadBytes() const { return FHasLeadBytes; }
  const char16_t* SingleChars() const { return FSingle; }

private:
  TEntry FEntries[256];
  char16_t FSingle[256] = {};
  bool FHasLeadBytes = false;
  UINT FCodePage;
};

// Converts a byte array from a read index on.
class TCharConverter : public TCommonObject {
  LVX_CLASS(TCharConverter)
public:
  // The read index, clamped to 0 .. length - 1.
  virtual void SetIndex(int32_t i);
  virtual TCodePage* GetCodePage() = 0;
  // The array becomes a copy of the text; read index 0.
  virtual void SetBytes(const AnsiString& text);
  // Copies up to count bytes of the text into the array from start on, never growing it; a
  // negative start drops that many bytes from the front of the text.
  virtual void SetBytesPart(const AnsiString& text, int32_t start, int32_t count);
  // Converts from the read index on into text from the 1-based index; the units stored.
  virtual int32_t Convert(WideString& text, int32_t index, int32_t count) = 0;

  int32_t Index() const { return FIndex; }
  // The bytes Convert may consume: the first Limit of the array (all of it after SetBytes).
  int32_t Limit() const { return FLimit; }
  void SetLimit(int32_t limit);
  std::vector<uint8_t>& Bytes() { return FBytes; }

protected:
  std::vector<uint8_t> FBytes;
  int32_t FIndex = 0;
  int32_t FLimit = 0;
};

class TAnsiConverter : public TCharConverter {
  LVX_CLASS(TAnsiConverter)
public:
  explicit TAnsiConverter(TAnsiCodePage* codePage) : FCodePage(codePage) {}
  TCodePage* GetCodePage() override { return FCodePage; }
  // A lead byte whose trail byte is not within the limit yet waits (is not consumed).
  int32_t Convert(WideString& text, int32_t index, int32_t count) override;

private:
  TAnsiCodePage* FCodePage;  // not owned
};

// The process-wide page and the code-page number it was built for.
TAnsiCodePage* AnsiCodePage();
UINT AnsiCodePageNumber();
// Builds the process-wide page again from the present ANSI code page (GetACP).
void RebuildAnsiCodePage();

// The INI line grammar: builds a TIniStorage from a stream in any accepted encoding.
//   TOwned<TIniParser> p = MakeOwned<TIniParser>(doc);
//   p->OnError = [](uint8_t code, int32_t column, int32_t line) { ... };
//   bool ok = p->Parse(stream);   // false only when EIniParseError was raised
// Error codes: 0 an `end` with no open block, 1 blocks still open at the end of the text,
// 2 a line of no known kind. Lines reported with 0 and 2 are left out of the document.
#pragma once

#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovTextReader.h"

#include <functional>

class EIniParseError : public TCommonException {
public:
  explicit EIniParseError(uint8_t code) : TCommonException(TExceptionClassTag{"EIniParseError"}), Code(code) {}
  EIniParseError(uint8_t code, std::string message) : TCommonException(std::move(message)), Code(code) {}
  const char* ClassName() const noexcept override { return "EIniParseError"; }
  uint8_t Code;
};

// Raised out of a parse that goes beyond the limits set for it; the document keeps what was
// parsed up to then.
LVX_COMMON_EXCEPTION(EIniLimitError, TCommonException);

// Bounds of one parse for text from outside (-1: none).
struct TIniLimits {
  int64_t MaxSections = -1;  // section headers
  int64_t MaxBytes = -1;     // memory the parsed lines take in the document
};

inline constexpr uint8_t ipeStrayEnd = 0;
inline constexpr uint8_t ipeUnclosedBlock = 1;
inline constexpr uint8_t ipeUnknownLine = 2;

// A block opened by a keyword that the extra-keyword callback accepted.
class TIniExtraObject : public TIniObject {
  LVX_CLASS(TIniExtraObject)
public:
  TIniExtraObject(WideString keyword, WideString header, int32_t nameStart, int32_t nameLength, int32_t typeStart,
                  int32_t indent, bool hasColon)
      : TIniObject(std::move(header), nameStart, nameLength, typeStart, indent, hasColon),
        FKeyword(std::move(keyword)) {}
  // In lower case.
  const WideString& Keyword() const { return FKeyword; }

protected:
  TIniObject* CreateCopy() override;

private:
  WideString FKeyword;
};

class TIniParser : public TTextParser {
  LVX_CLASS(TIniParser)
public:
  // Code, the 1-based column of the line's first non-blank character, the 0-based line.
  using TErrorCallback = std::function<void(uint8_t code, int32_t column, int32_t line)>;
  // A lower-case first word that is no keyword; true opens a block.
  using TExtraKeywordCallback = std::function<bool(const WideString& keyword)>;

  explicit TIniParser(TIniStorage* document) : FDocument(document) {}
  // Adds the lines of the stream (from its position; not owned) to the document.
  bool Parse(TStream* stream);

  TErrorCallback OnError;
  TExtraKeywordCallback OnExtraKeyword;
  TIniLimits Limits;

private:
  void ParseLine();
  // Counts a new item of the given size holding the current line; EIniLimitError beyond the
  // limits.
  void Account(size_t itemSize, bool section);
  void AccountBytes(int64_t bytes);
  void OpenBlock(int32_t wordEnd, const WideString* keyword);
  void Report(uint8_t code);

  TIniStorage* FDocument;
  TIniIdentList* FCurrent = nullptr;  // the document, a section or a block
  std::vector<TIniIdentList*> FStack;
  int32_t FColumn = 0;
  int64_t FSections = 0;
  int64_t FBytes = 0;
  TIniArena* FArena = nullptr;  // the document's
};

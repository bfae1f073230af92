// An INI document that loads itself from a stream (any accepted encoding) and saves itself
// as UTF-8 with a byte-order mark and CR LF after every line:
//   TOwned<TIniFile> ini = MakeOwned<TIniFile>();
//   ini->LoadFromStream(stream);       // clears first; the stream is not owned
//   ini->SaveToStream(out);            // false when anything raised on the way
#pragma once

#include "ZoDir/ovIniParser.h"
#include "ZoDir/ovTextWriter.h"

#include <functional>

// The line sink of a save: a UTF-8 writer on the target stream.
class TIniSaver : public TCommonObject, public IIniLineSink {
  LVX_CLASS(TIniSaver)
public:
  // Writes the byte-order mark at once.
  explicit TIniSaver(TStream* stream);
  void Dispose() override;
  void WriteEmptyLine() override { FWriter->NewLine(); }
  void WriteLine(const WideString& text) override { FWriter->WriteLine(text); }
  // Flushes the writer; raises when the stream does not take the bytes.
  void Close() { FWriter->Close(); }

private:
  TUTF8Writer* FWriter;
};

class TIniFile : public TIniStorage {
  LVX_CLASS(TIniFile)
public:
  using TErrorEvent = std::function<void(TIniFile* sender, uint8_t code, int32_t column, int32_t line)>;
  using TExtraKeywordEvent = std::function<bool(const WideString& keyword)>;

  TIniFile() = default;
  // Clears the document and parses the stream from its position.
  bool LoadFromStream(TStream* stream);
  bool SaveToStream(TStream* stream);
  bool LastLoadResult() const { return FLastLoad; }

  TErrorEvent OnError;
  TExtraKeywordEvent OnExtraKeyword;
  // Bounds of every load (none unless set); a load beyond them raises EIniLimitError.
  TIniLimits Limits;

private:
  bool FLastLoad = false;
};

// An INI document as one line of text and back: every line of the document is written with
// its "/" doubled and "/n" behind it (an empty line is "/n" alone).
//   WideString line;  IniToLine(doc, line);        // "[Main]/nDuration=5000/n"
//   TOwned<TIniFile> back = MakeOwned<TIniFile>();  LineToIni(line, back.get());
#pragma once

#include "ZoDir/ovIniFile.h"

// The line sink that escapes what the document writes into one growing text.
class TIni2Str : public TCommonObject, public IIniLineSink {
  LVX_CLASS(TIni2Str)
public:
  TIni2Str() { Text.reserve(256); }
  void WriteEmptyLine() override;
  void WriteLine(const WideString& text) override;
  WideString Text;
};

// False when writing the document failed; the text is then left empty.
bool IniToLine(TIniStorage* ini, WideString& text);
// The lines of an escaped text as UTF-16LE with a byte-order mark and CR LF behind every line.
// False for a "/" followed by anything but "/" or "n", or a "/" at the end. Text after the
// last escape pair is not written.
bool UnescapeLine(const WideString& text, TMemoryStream* out);
// Unescapes the text and loads it into the document; false when either fails.
bool LineToIni(const WideString& text, TIniFile* ini);

/*
 * An INI document saves itself into a sink that escapes each line it receives and appends it to
 * one text. The way back expands the escapes into a UTF-16LE memory stream, which the document
 * then loads.
 */
#include "ZoDir/Music/ovIni2Str.h"

void TIni2Str::WriteEmptyLine() { Text += u"/n"; }

void TIni2Str::WriteLine(const WideString& text) {
  for (char16_t c : text) {
    Text += c;
    if (c == u'/') Text += u'/';
  }
  Text += u"/n";
}

bool IniToLine(TIniStorage* ini, WideString& text) {
  TIni2Str sink;
  const bool ok = ini->SaveTo(&sink);
  text = ok ? std::move(sink.Text) : WideString();
  return ok;
}

namespace {

void WriteUnits(TMemoryStream* out, const char16_t* units, size_t count) {
  // UTF-16LE: the low byte first
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) {
    bytes[2 * i] = uint8_t(units[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(units[i] >> 8);
  }
  if (!bytes.empty()) out->WriteData(bytes.data(), int32_t(bytes.size()));
}

}  // namespace

// For "a//b/n" the first pair writes "a/" and moves written to 3; the second writes "b" and CR LF.
bool UnescapeLine(const WideString& text, TMemoryStream* out) {
  static const uint8_t bom[2] = {0xFF, 0xFE};
  out->WriteData(bom, 2);
  static const char16_t crlf[2] = {u'\r', u'\n'};
  size_t written = 0;  // the text before this index is out
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'/') continue;
    if (i + 1 >= text.size()) return false;
    const char16_t next = text[i + 1];
    if (next == u'/') {
      WriteUnits(out, text.data() + written, i + 1 - written);
    } else if (next == u'n') {
      WriteUnits(out, text.data() + written, i - written);
      WriteUnits(out, crlf, 2);
    } else {
      return false;
    }
    written = i + 2;
    // Steps over the pair's second character, so "//n" reads as a slash and a plain "n".
    ++i;
  }
  return true;
}

bool LineToIni(const WideString& text, TIniFile* ini) {
  TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  if (!UnescapeLine(text, m.get())) return false;
  // Writing left the position at the end, so loading needs a rewind.
  m->SetPosition(0);
  return ini->LoadFromStream(m.get());
}

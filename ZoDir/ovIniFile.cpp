/*
 * Loads an INI document through a parser made for that one load and saves it line by line through
 * a UTF-8 writer.
 */
#include "ZoDir/ovIniFile.h"

TIniSaver::TIniSaver(TStream* stream) : FWriter(new TUTF8Writer(stream)) {}

void TIniSaver::Dispose() {
  FreeAndNil(FWriter);
  TCommonObject::Dispose();
}

bool TIniFile::LoadFromStream(TStream* stream) {
  Clear();
  // Stays false when the parse raises: EIniLimitError passes through here uncaught.
  FLastLoad = false;
  TOwned<TIniParser> parser = MakeOwned<TIniParser>(this);
  if (OnError) parser->OnError = [this](uint8_t code, int32_t column, int32_t line) { OnError(this, code, column, line); };
  if (OnExtraKeyword) parser->OnExtraKeyword = OnExtraKeyword;
  parser->Limits = Limits;
  FLastLoad = parser->Parse(stream);
  return FLastLoad;
}

bool TIniFile::SaveToStream(TStream* stream) {
  bool ok = false;
  try {
    TOwned<TIniSaver> saver = MakeOwned<TIniSaver>(stream);
    ok = SaveTo(saver.get());
    // What was written stays written, also after a failure.
    saver->Close();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

// Any bytes in: the text readers decode them (by mark, else ANSI), the INI grammar builds a
// document, the document is saved as UTF-8 and parsed again; both saves must be equal and the
// trees alike. Inputs the readers refuse (invalid UTF-8) and documents the UTF-8 writer
// refuses (a high surrogate before another character) end the run quietly. Every key of every
// section and object block is read back through each typed reader, and through the document's
// own typed reads.
#include "ZoDir/ovIniFile.h"
#include "ZoDir/ovIniUtils.h"
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Shape(TIniCollection* c, std::string& out) {
  for (TCommonIniItem* i = c->GetFirst(); i; i = i->Next()) {
    if (auto* sub = dynamic_cast<TIniCollection*>(i)) {
      out += dynamic_cast<TIniObject*>(i) ? 'O' : 'S';
      out += '{';
      Shape(sub, out);
      out += '}';
    } else if (dynamic_cast<TIniIdent*>(i)) {
      out += 'K';
    } else if (dynamic_cast<TIniComment*>(i)) {
      out += 'C';
    } else if (dynamic_cast<TIniTextLine*>(i)) {
      out += 'T';
    } else {
      out += 'E';
    }
  }
}

bool Load(TIniFile* ini, const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> m = FuzzInputStream(data, size);
  try {
    ini->LoadFromStream(m.get());
  } catch (const EInvalidChar&) {
    return false;
  }
  return true;
}

// Each key of the section (and of the object blocks in it) through every reader of values.
void ReadTyped(TCommonIniSection* section) {
  static const WideString names[] = {u"left", u"Center", u"right", u"", u"0"};
  for (TCommonIniItem* i = section->GetFirst(); i; i = i->Next()) {
    if (auto* sub = dynamic_cast<TCommonIniSection*>(i)) {
      ReadTyped(sub);
      continue;
    }
    auto* k = dynamic_cast<TIniIdent*>(i);
    if (!k) continue;
    const WideString key = k->GetName();
    IniReadInteger(section, key, 7);
    IniReadIntegerD(section, key, int64_t(1) << 40);
    IniReadFloat(section, key, 0.5);
    IniReadBool(section, key, true);
    IniReadIndex(section, key, names, -1);
    IniReadIndexCI(section, key, names, -1);
    WideString strings[3];
    int32_t ints[4];
    double floats[6];
    if (IniReadStrings(section, key, strings) < 0) abort();
    IniReadIntegers(section, key, ints);
    IniReadFloats(section, key, floats);
    TColorRGB rgb;
    IniReadColorRGB(section, key, rgb, 0x123456);
    IniReadColorARGB(section, key, 0xFF000000);
    POINT pt;
    IniReadPoint(section, key, POINT{1, 2}, pt);
    TFloatPoint fp;
    IniReadFloatPoint(section, key, TFloatPoint{1, 2}, fp);
    TFloatRect rect;
    IniReadFloatRect(section, key, TFloatRect{0, 0, 1, 1}, rect, fp);
  }
}

}  // namespace

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  auto first = MakeOwned<TIniFile>();
  if (!Load(first.get(), data, size)) return 0;
  // Lookups through every section must find what the document holds.
  for (TCommonIniItem* i = first->GetFirst(); i; i = i->Next()) {
    if (auto* s = dynamic_cast<TIniSection*>(i)) {
      if (s->NameLength() > 0 && !first->FindSection(s->GetName())) abort();
      for (TCommonIniItem* j = s->GetFirst(); j; j = j->Next())
        if (auto* k = dynamic_cast<TIniIdent*>(j))
          if (k->NameLength() > 0 && !s->FindKey(k->GetName())) abort();
    }
  }
  // The typed reads of values, by section and key names as the document holds them.
  for (TCommonIniItem* i = first->GetFirst(); i; i = i->Next()) {
    auto* s = dynamic_cast<TIniSection*>(i);
    if (!s) continue;
    ReadTyped(s);
    const WideString name = s->GetName();
    for (TCommonIniItem* j = s->GetFirst(); j; j = j->Next())
      if (auto* k = dynamic_cast<TIniIdent*>(j)) {
        const WideString key = k->GetName();
        first->ReadString(name, key, u"");
        first->ReadInteger(name, key, -1);
        first->ReadFloat(name, key, 0.25);
        first->ReadBool(name, key, false);
      }
  }
  auto saved = MakeOwned<TMemoryStream>();
  if (!first->SaveToStream(saved.get())) return 0;
  auto second = MakeOwned<TIniFile>();
  saved->SetPosition(0);
  if (!Load(second.get(), saved->Data(), size_t(saved->GetSize()))) abort();
  auto again = MakeOwned<TMemoryStream>();
  if (!second->SaveToStream(again.get())) abort();
  if (again->GetSize() != saved->GetSize() ||
      (saved->GetSize() > 0 && memcmp(again->Data(), saved->Data(), size_t(saved->GetSize())) != 0))
    abort();
  std::string a, b;
  Shape(first.get(), a);
  Shape(second.get(), b);
  if (a != b) abort();
  return 0;
}

// Any bytes in: the text readers decode them (by mark, else ANSI), the INI grammar builds a
// document, the document is saved as UTF-8 and parsed again; both saves must be equal and the
// trees alike. Inputs the readers refuse (invalid UTF-8) and documents the UTF-8 writer
// refuses (a high surrogate before another character) end the run quietly.
#include "ZoDir/ovIniFile.h"
#include "ZoDir/Win32/oxUnits.h"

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
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(data, int32_t(size));
  m->SetPosition(0);
  try {
    ini->LoadFromStream(m.get());
  } catch (const EInvalidChar&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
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

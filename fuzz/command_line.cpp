// Any bytes as a command line (UTF-8): split into tokens, filed into a switch store, every
// switch read back with its values as integers; the tokens must file the same way again.
#include "ZoDir/Win32/oxCommandLine.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const WideString text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  auto tokens = MakeOwned<TStringList>();
  auto store = MakeOwned<TCommandsStorage>(251);
  ParseCommandLine(text, tokens.get(), store.get());
  int32_t values = 0;
  for (int32_t i = 0; i < tokens->Count(); ++i) {
    const WideString token = tokens->Get(i);
    for (char16_t c : token)
      if (c == u'"') std::abort();  // quotes never survive
    if (!token.empty() && token[0] == u'-') {
      if (!store->Exists(LowerCase(token.substr(1)))) std::abort();
    } else if (!token.empty()) {
      ++values;
    }
  }
  int32_t filed = 0;
  for (int32_t b = 0; b < store->BucketCount(); ++b) {
    THashItem* bucket = store->BucketAt(b);
    for (TKeyItem* k = bucket ? bucket->First : nullptr; k; k = k->Next()) {
      auto* c = static_cast<TCommand*>(k);
      for (int32_t i = 0; i < c->GetCount(); ++i) {
        c->GetItem(i)->AsInteger(0);
        ++filed;
      }
    }
  }
  if (filed != values) std::abort();
  return 0;
}

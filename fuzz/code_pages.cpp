// Single-byte text in the pages the readers meet: the first byte picks 1252, 932, 936, 949 or
// 950 (whatever the machine's locale); the rest goes through the system conversions both ways
// and through the code-page tables with their double-byte reader, whole and in two pieces; the
// same bytes are read as UTF-8 as well. The conversions must agree with each other.
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/oxCharConvert.h"
#include "ZoDir/ovUTF8.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr UINT Pages[] = {1252, 932, 936, 949, 950};

TAnsiCodePage* Page(size_t i) {
  static std::unique_ptr<TOwned<TAnsiCodePage>> pages[std::size(Pages)];
  if (!pages[i]) pages[i] = std::make_unique<TOwned<TAnsiCodePage>>(MakeOwned<TAnsiCodePage>(Pages[i]));
  return pages[i]->get();
}

void CodePage(size_t which, const std::string& text) {
  const UINT cp = Pages[which];
  const int n = int(text.size());
  const int need = MultiByteToWideChar(cp, 0, text.data(), n, nullptr, 0);
  std::u16string wide(size_t(need < 0 ? 0 : need), u'\0');
  if (n > 0 && need <= 0) std::abort();
  if (need > 0 && MultiByteToWideChar(cp, 0, text.data(), n, wide.data(), need) != need) std::abort();
  if (AnsiToWide(text, cp) != wide) std::abort();
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  BOOL usedDefault = 0;
  const int back = WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(back < 0 ? 0 : back), '\0');
  if (back > 0) WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), bytes.data(), back, "?", &usedDefault);
  WideToAnsi(wide, cp);

  // The tables: whole, then the first half with the trail of a split pair waiting.
  TAnsiCodePage* page = Page(which);
  TOwned<TCharConverter> c = page->CreateConverter();
  c->SetBytes(text);
  WideString all(text.size(), u'\0');
  const int32_t stored = c->Convert(all, 1, int32_t(all.size()));
  if (stored < 0 || stored > int32_t(text.size())) std::abort();
  c->SetBytes(text);
  c->SetLimit(n / 2);
  WideString split(text.size() + 1, u'\0');
  int32_t got = c->Convert(split, 1, int32_t(split.size()));
  c->SetLimit(n);
  got += c->Convert(split, got + 1, int32_t(split.size()) - got);
  if (got != stored || split.compare(0, size_t(got), all, 0, size_t(stored)) != 0) std::abort();
  c->SetBytesPart(text, -int32_t(n / 3), n);
}

void Utf8(const uint8_t* data, size_t size) {
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  WideString a, b;
  bool aOk = true, bOk = true;
  try {
    a = Utf8ToWide(text);
  } catch (const EAbort&) {
    aOk = false;
  }
  try {
    b = Utf8BytesToWide(data, size / 3, size - size / 3);
  } catch (const EAbort&) {
    bOk = false;
  }
  // Texts the writer makes read back unchanged.
  if (aOk && Utf8ToWide(WideToUtf8(a)) != a) std::abort();
  if (bOk && Utf8ToWide(WideToUtf8(b)) != b) std::abort();
}

}  // namespace

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !FuzzInputTaken(size)) return 0;
  CodePage(data[0] % std::size(Pages), std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  Utf8(data + 1, size - 1);
  return 0;
}

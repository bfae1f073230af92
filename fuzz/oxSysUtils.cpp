// Number texts (as found in project and skin values) and path texts: every parser must answer
// without crashing, and the conversions must agree with each other.
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <cstring>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  // Two input bytes make one UTF-16 unit, so 5 bytes give 2 units and the odd last byte reaches
  // only the narrow copy below.
  WideString text(size / 2, u'\0');
  if (!text.empty()) memcpy(text.data(), data, text.size() * 2);
  const AnsiString bytes(reinterpret_cast<const char*>(data), size);

  int32_t v = 0;
  const int32_t r = TryStrToInt(text, v);
  if (r < 0 || r > int32_t(text.size()) + 1) abort();
  const int32_t def = StrToIntDef(text, 12345);
  try {
    // When StrToInt throws, the default 12345 must have come back; the text "12345" yields the
    // same number without throwing.
    if (StrToInt(text) != def) abort();
  } catch (const EConvertError&) {
    if (def != 12345) abort();
  }
  try {
    StrToIntA(bytes);
  } catch (const EConvertError&) {
  }
  double d = 0;
  const int32_t fr = TryStrToFloat(text, d);
  try {
    const double f = StrToFloat(text);
    // NaN never equals itself, so two NaN results are matched by the second test.
    if (fr != 0 || !(f == d || (f != f && d != d))) abort();
  } catch (const EConvertError&) {
    if (fr == 0) abort();
  }

  // Five units split into 2 and 3; the path results are discarded, as only a crash or an escaping
  // exception counts.
  const size_t half = text.size() / 2;
  const WideString a = text.substr(0, half), b = text.substr(half);
  ExtractRelativePath(a, b);
  ExpandRelativePath(a, b);
  CombinePath(a, b);
  ChangeFileExt(a, b);
  ExtractFileDrive(text);
  ExtractFileDir(text, true);
  ExtractFileName(text);
  ExtractFileExt(text);
  Trim(text);
  TrimRight(text);
  return 0;
}

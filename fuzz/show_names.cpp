// Names and small texts read from shows: pixel-format names, font keys, glyph outline buffers,
// GUID texts, hexadecimal fields and environment references. The input is the text as UTF-8
// (its first bytes as a pixel-format name) and, whole, an outline buffer.
#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/VectorGraphics/winTextVectorizer.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/winApi.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <cstring>
#include <string>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const WideString text = Utf8ToUtf16(bytes);

  // Formats are kept once made: short names only, so that the registry stays small.
  const AnsiString format = bytes.substr(0, 12);
  ParsePixelFormatName(format);
  try {
    PixelFormatByName(format);
  } catch (const EAbort&) {
  }

  WideString face;
  uint8_t style = 0;
  ParseFontKey(text, face, style);
  if (face.size() > text.size()) std::abort();

  TPath path;
  try {
    if (!ParseGlyphOutline(data, size, path) && !path.elements.empty()) std::abort();
  } catch (const EAbort&) {
  }

  GUID guid;
  if (TextToGuid(text, guid)) {
    GUID again;
    if (!TextToGuid(GuidToText(guid), again) || std::memcmp(&guid, &again, sizeof guid) != 0) std::abort();
  }
  const int start = size > 0 ? int(data[0] % 40) - 1 : 0, count = size > 1 ? int(data[1] % 12) - 1 : 0;
  int32_t i32;
  uint16_t i16;
  uint8_t i8;
  HexToInt(text, start, count, i32);
  HexToInt16(text, start, count, i16);
  HexToInt8(text, start, count, i8);

  ExpandEnvironmentText(text);
  return 0;
}

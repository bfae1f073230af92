/*
 * Turns code-page bytes into UTF-16 by table lookup: the page's constructor asks the platform for
 * the characters once, and conversion afterwards only reads the tables. A converter borrows its
 * page but has its own bytes, read index and limit, so successive Convert calls go on where the
 * last one stopped. Rebuilding the process-wide page frees the old one, so converters made from it
 * must not convert after that.
 */
#include "ZoDir/oxCharConvert.h"

#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cstring>

namespace {

TAnsiCodePage* gCodePage = nullptr;
UINT gCodePageNumber = 0;

char16_t CharOf(UINT codePage, const char* bytes, int count) {
  char16_t c = 0;
  // There is room for one unit only, so bytes that map to two units give 0 just as unmapped ones
  // do.
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, &c, 1) == 1 ? c : 0;
}

}  // namespace

TAnsiCodePage::TAnsiCodePage(UINT codePage) : FCodePage(codePage == CP_ACP ? GetACP() : codePage) {
  CPINFO info;
  // With a zeroed record the range loop ends at once and every byte is treated as a single-byte
  // character.
  if (!GetCPInfo(FCodePage, &info)) memset(&info, 0, sizeof info);
  // b runs on through all the loops and is never reset, so ranges must ascend. With 81-9F and
  // E0-FC, 00-80 become single, 81-9F lead, A0-DF single, E0-FC lead, and the last loop makes
  // FD-FF single.
  int b = 0;
  for (int r = 0; r < 5 && r * 2 + 1 < MAX_LEADBYTES; ++r) {
    const int lo = info.LeadByte[r * 2], hi = info.LeadByte[r * 2 + 1];
    if (lo == 0 && hi == 0) break;
    for (; b < lo; ++b) {
      const char one = char(b);
      FEntries[b].Char = CharOf(FCodePage, &one, 1);
    }
    for (; b <= hi && b < 256; ++b) {
      auto* info2 = new TDBCSInfo();
      FEntries[b].DBCS = info2;
      for (int j = 0; j < 256; ++j) {
        const char two[2] = {char(b), char(j)};
        info2->Chars[j] = CharOf(FCodePage, two, 2);
      }
    }
  }
  for (; b < 256; ++b) {
    const char one = char(b);
    FEntries[b].Char = CharOf(FCodePage, &one, 1);
  }
  for (int i = 0; i < 256; ++i) {
    // Lead bytes get 0 here; Convert reads this table only for pages that have none.
    FSingle[i] = FEntries[i].Char;
    if (FEntries[i].DBCS) FHasLeadBytes = true;
  }
}

void TAnsiCodePage::Dispose() {
  for (TEntry& e : FEntries) FreeAndNil(e.DBCS);
  TCodePage::Dispose();
}

TOwned<TCharConverter> TAnsiCodePage::CreateConverter() {
  return TOwned<TCharConverter>(new TAnsiConverter(this));
}

void TCharConverter::SetIndex(int32_t i) {
  // The inner max keeps the upper bound at 0 for an empty array, since clamp needs its bounds in
  // order.
  FIndex = std::clamp(i, 0, std::max(0, int32_t(FBytes.size()) - 1));
}

void TCharConverter::SetLimit(int32_t limit) { FLimit = std::clamp(limit, 0, int32_t(FBytes.size())); }

void TCharConverter::SetBytes(const AnsiString& text) {
  FBytes.assign(text.begin(), text.end());
  FIndex = 0;
  FLimit = int32_t(FBytes.size());
}

void TCharConverter::SetBytesPart(const AnsiString& text, int32_t start, int32_t count) {
  int64_t from = 0;
  if (start < 0) {
    from = -int64_t(start);
    start = 0;
  }
  // Text of 10 bytes, array of 5, start -3, count 20: min(20, 7, 5) copies 5 bytes from text
  // offset 3. A start past either end makes n zero or negative, and nothing is copied.
  const int64_t n = std::min<int64_t>({int64_t(count), int64_t(text.size()) - from,
                                       int64_t(FBytes.size()) - start});
  if (n > 0) memcpy(FBytes.data() + start, text.data() + from, size_t(n));
}

int32_t TAnsiConverter::Convert(WideString& text, int32_t index, int32_t count) {
  if (index < 1 || index > int32_t(text.size())) return 0;
  count = std::min(count, int32_t(text.size()) - index + 1);
  char16_t* out = text.data() + (index - 1);
  const uint8_t* b = FBytes.data();
  // Bytes() lets callers shrink the array after the limit was set, so the limit is checked against
  // the present size.
  const int32_t limit = std::min(FLimit, int32_t(FBytes.size()));
  int32_t stored = 0;
  if (!FCodePage->HasLeadBytes()) {
    const char16_t* table = FCodePage->SingleChars();
    const int32_t n = std::max(0, std::min(count, limit - FIndex));
    for (int32_t i = 0; i < n; ++i) out[i] = table[b[FIndex + i]];
    FIndex += n;
    return n;
  }
  while (stored < count && FIndex < limit) {
    const TAnsiCodePage::TEntry& e = FCodePage->Entry(b[FIndex]);
    if (!e.DBCS) {
      out[stored++] = e.Char;
      ++FIndex;
    } else {
      // FIndex stays on the lead byte, so the next call begins with the whole pair once the limit
      // allows it.
      if (FIndex + 1 >= limit) break;
      out[stored++] = e.DBCS->Chars[b[FIndex + 1]];
      FIndex += 2;
    }
  }
  return stored;
}

TAnsiCodePage* AnsiCodePage() { return gCodePage; }
UINT AnsiCodePageNumber() { return gCodePageNumber; }

void RebuildAnsiCodePage() {
  FreeAndNil(gCodePage);
  // The platform reports a system of the NT line, whose readers use the system ANSI code page.
  gCodePageNumber = GetACP();
  gCodePage = new TAnsiCodePage(gCodePageNumber);
}

namespace {

TUnitRegistration gOxCharConvertUnit(1121, "oxCharConvert", [] { RebuildAnsiCodePage(); },
                        [] { FreeAndNil(gCodePage); });

}  // namespace

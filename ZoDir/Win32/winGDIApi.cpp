/*
 * Answers text measuring, placement and output requests with GDI calls, reached through the
 * GDIApiClass pointer so that another instance can take over. The pointer refers to the default
 * instance from the beginning, while the two function pointers GetCharPlacement needs stay null
 * until the unit's start-up runs. Text ranges are 1-based and are checked against the text before
 * GDI sees them.
 */
#include "ZoDir/Win32/winGDIApi.h"

#include "ZoDir/Win32/oxUnits.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
TGDIApi gDefaultApi;
}

TGDIApi* GDIApiClass = &gDefaultApi;
TGetCharacterPlacementW GDIApiGetCharacterPlacement = nullptr;
TGetTextExtentExPointW GDIApiGetTextExtentExPoint = nullptr;

bool TGDIApi::GetMessageFont(LOGFONTA& font) {
  // The platform's message font: 9 points of the system's sans-serif face at 96 dpi.
  font = LOGFONTA{};
  // 9 points * 96 dpi / 72 = 12; the minus sign selects character height rather than cell height.
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  std::strcpy(font.lfFaceName, "Microsoft Sans Serif");
  return true;
}

bool TGDIApi::GetFontInfo(HFONT font, LOGFONTA& info) {
  return GetObjectA(font, int(sizeof(LOGFONTA)), &info) != 0;
}

bool TGDIApi::GetCharPlacement(HDC dc, const WideString& text, int32_t start, int32_t count,
                               int32_t* positions, int32_t* advances) {
  const TGetCharacterPlacementW place = GDIApiGetCharacterPlacement;
  const TGetTextExtentExPointW extent = GDIApiGetTextExtentExPoint;
  // The sum is made in size_t, so a large start and count cannot overflow int32_t and slip past
  // the range check.
  if (!place || !extent || count < 0 || start < 1 || size_t(start - 1) + size_t(count) > text.size())
    return false;
  if (count == 0) return true;
  const WCHAR* from = text.data() + (start - 1);
  const DWORD flags = GetFontLanguageInfo(dc) | GCP_REORDER | GCP_USEKERNING;
  std::vector<UINT> order(size_t(count), 0);
  GCP_RESULTSW r;
  r.lStructSize = 36;
  r.lpOrder = order.data();
  r.nGlyphs = UINT(count);
  r.nMaxFit = 0x7FFFFFFF;
  // GetFontLanguageInfo reports failure as GCP_ERROR, which is no placement flag and is masked
  // out.
  if (place(dc, from, count, 0, &r, flags & ~DWORD(GCP_ERROR)) == 0) return false;
  std::vector<int> extents(size_t(count), 0);
  SIZE size;
  if (!extent(dc, from, count, 0, nullptr, extents.data(), &size)) return false;
  // s is the running pen position and p the previous slot. With extents 10, 18, 30, order 0, 1, 2
  // gives positions 0, 10, 18 and advances 10, 8, 12; order 2, 1, 0 fills slots 2, 1, 0 with
  // positions 12, 20, 30 and advances -12, -8, -10, so a right-to-left character is placed at its
  // right edge.
  int32_t s = 0, p = -1;
  bool rtl = false;
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = int32_t(order[size_t(k)]);
    if (j < 0 || j >= count) return false;
    const int32_t w = j == 0 ? extents[0] : extents[size_t(j)] - extents[size_t(j) - 1];
    // A slot equal to the previous one moves on by one, so that the entry just written is not
    // overwritten.
    if (j == p) ++j;
    if (j >= count) return false;  // a repeated last position has no room after it
    if (j < p || (j - p > 1 && !rtl)) {
      positions[j] = s + w;
      advances[j] = -w;
      rtl = true;
    } else {
      positions[j] = s;
      advances[j] = w;
      rtl = false;
    }
    s += w;
    p = j;
  }
  return true;
}

int32_t TGDIApi::GetTextHeights(HDC dc, int32_t& ascent, int32_t& descent) {
  TEXTMETRICW tm;
  if (!GetTextMetricsW(dc, &tm)) {
    ascent = descent = 0;
    return 0;
  }
  ascent = std::abs(tm.tmAscent);
  descent = std::abs(tm.tmDescent);
  return std::abs(tm.tmHeight);
}

int32_t TGDIApi::GetTextWidth(HDC dc, const WideString& text) {
  SIZE size;
  if (!GetTextExtentPointW(dc, text.data(), int(text.size()), &size)) return 0;
  return size.cx;
}

bool TGDIApi::OutputText(HDC dc, int32_t x, int32_t y, UINT options, const RECT* rect,
                         const WideString& text, int32_t index, int32_t count) {
  if (index < 1 || count < 0 || size_t(index - 1) + size_t(count) > text.size()) return false;
  // A count of 0 still reaches GDI, which can fill rect when options ask for it.
  return ExtTextOutW(dc, x, y, options, rect, text.data() + (index - 1), UINT(count), nullptr) != 0;
}

namespace {
TUnitRegistration gWinGDIApiUnit(2101, "winGDIApi", [] {
  GDIApiGetCharacterPlacement = &GetCharacterPlacementW;
  GDIApiGetTextExtentExPoint = &GetTextExtentExPointW;
  // Start-up puts the default instance back, so a replacement has to be set after it.
  GDIApiClass = &gDefaultApi;
});
}  // namespace

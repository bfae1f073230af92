// TGDIApi: GDI text operations called through a replaceable class (GDIApiClass), so that a
// derived class can stand in. It has no data; the one instance is the class.
#pragma once

#include "Platform/Gdi/GdiText.h"
#include "ZoDir/Win32/oxTypes.h"

class TGDIApi : public TCommonObject {
  LVX_CLASS(TGDIApi)
public:
  // The 60-byte LOGFONTA of the message font.
  virtual bool GetMessageFont(LOGFONTA& font);
  // GetObjectA(font, 60, ...): true when it wrote something.
  virtual bool GetFontInfo(HFONT font, LOGFONTA& info);
  // Per-character positions and signed advances of count characters of text from the 1-based
  // start; both arrays hold at least count entries. False when GDI fails, the range lies
  // outside the text or the placement names a position outside the range.
  virtual bool GetCharPlacement(HDC dc, const WideString& text, int32_t start, int32_t count,
                                int32_t* positions, int32_t* advances);
  // Absolute ascent and descent, absolute height as result; all 0 when GDI fails.
  virtual int32_t GetTextHeights(HDC dc, int32_t& ascent, int32_t& descent);
  // Width of the whole text; 0 when GDI fails.
  virtual int32_t GetTextWidth(HDC dc, const WideString& text);
  // ExtTextOutW of count characters from the 1-based index.
  virtual bool OutputText(HDC dc, int32_t x, int32_t y, UINT options, const RECT* rect,
                          const WideString& text, int32_t index, int32_t count);
};

extern TGDIApi* GDIApiClass;

using TGetCharacterPlacementW = DWORD (*)(HDC, const WCHAR*, int, int, GCP_RESULTSW*, DWORD);
using TGetTextExtentExPointW = BOOL (*)(HDC, const WCHAR*, int, int, int*, int*, SIZE*);
extern TGetCharacterPlacementW GDIApiGetCharacterPlacement;
extern TGetTextExtentExPointW GDIApiGetTextExtentExPoint;

// TWinTextElement: a line of text laid out into glyphs through GDI. The font substitution
// service cuts the line into runs of faces that have its characters; the runs are put in
// visual order by character placement (right-to-left text comes out in display order) and
// shaped into glyph indices with advances. Characters no face has show as "L" of the symbol
// face, one per character.
#pragma once

#include "ZoDir/TextOut/ovTextElementEx.h"
#include "ZoDir/Win32/winFontUtils.h"

#include <functional>
#include <vector>

struct TTextRun {
  TFontParams Font;        // face, size, style of the run
  int32_t Start = 0;       // first character, 0-based
  int32_t Length = 0;      // characters
  int32_t GlyphCount = 0;  // glyphs the run produced
  int32_t Advance = 0;     // sum of its glyph advances, pixels
  uint8_t RealFont = 0;    // 1 when the face covers the run's characters
};

// The face and character shown for characters no face has.
extern WideString MissingGlyphFace;
inline constexpr char16_t MissingGlyphChar = u'L';

// Character placement results, each array sized for what shaping returned.
struct TCharPlacement {
  std::vector<WCHAR> OutString;
  std::vector<UINT> Order;
  std::vector<int32_t> Dx;
  std::vector<int32_t> CaretPos;
  std::vector<char> Class;
  std::vector<WCHAR> Glyphs;
  int32_t GlyphCount = 0;
  bool Ok = false;
};
enum : uint32_t { pcaOutString = 1, pcaOrder = 2, pcaDx = 4, pcaCaret = 8, pcaClass = 16, pcaGlyphs = 32 };
// GetCharacterPlacementW of n characters with the arrays asked for (pre-filled as GDI callers
// expect: order and dx with 0xFF bytes, the others 0).
TCharPlacement PlaceCharacters(HDC dc, const WCHAR* text, int32_t n, DWORD flags, uint32_t arrays);

class TWinTextElement : public TTextElementEx {
  LVX_CLASS(TWinTextElement)
public:
  // (candidate font, check flag) -> accepted
  using TFontAcceptProc = std::function<bool(const TFontParams& font, bool check)>;
  using TAcquireDCProc = std::function<HDC()>;
  using TReleaseDCProc = std::function<void(HDC)>;

  TWinTextElement(const TFontParams& font, uint8_t readingMode);

  const WideString& Text() const { return FText; }
  const std::vector<TTextRun>& Runs() const { return FRuns; }
  int32_t RunCount() const { return int32_t(FRuns.size()); }
  const std::vector<uint16_t>& Glyphs() const { return FGlyphs; }
  // per character: the index of its glyph in the glyph array
  const std::vector<int32_t>& CharGlyphs() const { return FCharGlyph; }

  TFontAcceptProc FontAccept;
  TAcquireDCProc AcquireDC;
  TReleaseDCProc ReleaseDCProc;

  void GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) override;
  int32_t GetCaretPos(int32_t index) override;
  bool IsInsideCluster(int32_t index) override;
  int32_t GetUnderlineThickness() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureRange(int32_t start, int32_t count) override;
  void GetExtents(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightValue, int32_t& advance) override;
  // A new element (caller owns; free with FreeObject) with the same font, mode and DC
  // callbacks over count characters from start (1-based).
  TTextElement* CreateSubElement(int32_t count, int32_t start) override;
  void GetBounds(int32_t x, int32_t y, RECT& bounds) override;
  int32_t GlyphCount() override;
  void GetGlyph(int32_t index, TGlyphInfo& info) override;
  // Inserts count characters of source from sourceStart at index (all 1-based, clamped) and
  // lays the text out again.
  virtual void InsertText(int32_t index, const WideString& source, int32_t sourceStart, int32_t count);

private:
  HDC Acquire();
  void Release(HDC dc);
  void Layout();
  void Shape();
  void ShapeSingle(HDC dc, TTextRun& run, int32_t x0);
  void ShapeMulti(HDC dc, TTextRun& run, int32_t x0, const WideString& layoutText, int32_t prefix);
  WideString RunChars(const TTextRun& run) const;
  void AddInk(int32_t p, const ABC& abc);
  static void RunSink(void* data, const WideString& text, int32_t position, bool& accepted,
                      bool realFont, const TFontParams& font, int32_t count);

  WideString FText;
  std::vector<TTextRun> FRuns;
  bool FHasMetrics = false;
  TFontMetrics FMetrics;
  int64_t FInkLeft = 0, FInkWidth = 0, FRightValue = 0, FAdvance = 0;
  std::vector<int32_t> FCarets;
  std::vector<int32_t> FCharGlyph;
  std::vector<uint16_t> FGlyphs;
  int32_t FGlyphCount = 0;
};

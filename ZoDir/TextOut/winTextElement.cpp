/*
 * Turns a string into glyph indices, advances, caret positions and ink extents through GDI
 * character placement. Each insertion rebuilds the whole layout: the font substitution service
 * reports runs to a static sink, then shaping takes one path for a lone run and another for
 * several, which are first split and sorted into visual order. Both paths append to one shared
 * glyph array and fill per-character glyph and caret arrays, so runs have to be shaped in display
 * order. Queries read these stored results, and select a font again only where they need GDI.
 */
#include "ZoDir/TextOut/winTextElement.h"

#include "ZoDir/TextOut/winFontSubstitute.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winTextAPI.h"

#include <algorithm>
#include <climits>

// Empty until the unit's registered initializer at the end of the file assigns it; a missing-glyph
// run recorded before that would carry an empty face.
WideString MissingGlyphFace;

namespace {

// The three sets share 0x132; the single-run set adds 0x80 and the line set adds 0x80000.
constexpr DWORD kSingleRunFlags = 0x1B2;
constexpr DWORD kLineFlags = 0x80132;
constexpr DWORD kGlyphFlags = 0x132;

// A font description's font selected into a DC for the life of the object.
class TSelectedFont {
public:
  // FSelected is set only when the DC really reports the new font, so the destructor never puts
  // back an object that was not replaced.
  TSelectedFont(HDC dc, const TFontParams& font) : FDC(dc), FFont(CreateFontFromParams(font)) {
    if (FFont) {
      FOld = SelectObject(FDC, FFont);
      auto d = GdiLookupDC(FDC);
      FSelected = d && d->FontHandle == FFont;
    }
  }
  ~TSelectedFont() {
    // The old font goes back first: GDI does not delete a font properly while it is still selected
    // into a DC.
    if (FSelected) SelectObject(FDC, FOld);
    if (FFont) DeleteObject(FFont);
  }
  // A copy would restore and delete the same font a second time.
  TSelectedFont(const TSelectedFont&) = delete;
  TSelectedFont& operator=(const TSelectedFont&) = delete;

private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FOld = nullptr;
  bool FSelected = false;
};

// Drops the entries of a prefix of p characters from a placement of the layout text and
// renumbers the remaining visual positions without gaps.
void DropLeading(TCharPlacement& pl, int32_t p) {
  if (p <= 0) return;
  const size_t n = pl.Order.size();
  if (size_t(p) > n) return;
  std::vector<UINT> dropped(pl.Order.begin(), pl.Order.begin() + p);
  pl.Order.erase(pl.Order.begin(), pl.Order.begin() + p);
  if (!pl.Class.empty()) pl.Class.erase(pl.Class.begin(), pl.Class.begin() + std::min<size_t>(size_t(p), pl.Class.size()));
  (void)dropped;
}

// Removes the last character's entry and closes the gap its glyph leaves: Order {3,2,1,0} loses 0
// and becomes {2,1,0}. This keeps step with a caller that erases the same glyph from the glyph and
// advance arrays. 0xFFFFFFFF marks a character without a position and must stay as it is.
void DropTrailing(TCharPlacement& pl) {
  if (pl.Order.empty()) return;
  const UINT removed = pl.Order.back();
  pl.Order.pop_back();
  if (!pl.Class.empty()) pl.Class.pop_back();
  for (auto& o : pl.Order)
    if (o > removed && o != 0xFFFFFFFFu) --o;
}

// The glyph clusters of a placement with glyphs: each character's order entry is the first glyph
// of its cluster, and a cluster's glyphs reach to the next cluster's first glyph. Built before a
// prefix is dropped, so that no cluster runs into the prefix's glyphs.
class TClusterMap {
public:
  // Collects the distinct cluster starts in ascending order, ignoring unplaced characters and
  // positions past the glyph count. Order {0,0,2} with four glyphs gives the starts {0,2}, so the
  // cluster at 0 ends at 2 and the one at 2 ends at 4.
  explicit TClusterMap(const TCharPlacement& pl) : FGlyphCount(pl.GlyphCount) {
    for (const UINT o : pl.Order)
      if (o != 0xFFFFFFFFu && int32_t(o) < FGlyphCount) FStarts.push_back(int32_t(o));
    std::sort(FStarts.begin(), FStarts.end());
    FStarts.erase(std::unique(FStarts.begin(), FStarts.end()), FStarts.end());
  }
  // One past the last glyph of the cluster that starts at glyph o.
  int32_t End(int32_t o) const {
    auto it = std::upper_bound(FStarts.begin(), FStarts.end(), o);
    return it == FStarts.end() ? FGlyphCount : *it;
  }
  // Whether the clusters starting at glyphs o and p are one cluster or neighbours on the line.
  bool Touch(int32_t o, int32_t p) const { return o == p || End(o) == p || End(p) == o; }

private:
  int32_t FGlyphCount;
  std::vector<int32_t> FStarts;
};

}  // namespace

// Starts with room for 2n + 2 glyphs, 12 for five characters, and asks a second time if GDI
// reports that it needs more. For n <= 0 the result is empty with Ok false. The arrays are
// refilled on each attempt, so nothing from a failed call carries over.
TCharPlacement PlaceCharacters(HDC dc, const WCHAR* text, int32_t n, DWORD flags, uint32_t arrays) {
  TCharPlacement pl;
  if (n <= 0) return pl;
  UINT room = UINT(2 * n + 2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool glyphs = arrays & pcaGlyphs;
    // With glyphs requested, Dx is read by glyph index, so it gets the glyph room and is later cut
    // to the glyph count; otherwise it has one entry per character.
    const size_t dxRoom = glyphs ? room : size_t(n);
    if (arrays & pcaOutString) pl.OutString.assign(size_t(n), 0);
    if (arrays & pcaOrder) pl.Order.assign(size_t(n), 0xFFFFFFFFu);
    if (arrays & pcaDx) pl.Dx.assign(dxRoom, -1);
    if (arrays & pcaCaret) pl.CaretPos.assign(size_t(n), 0);
    if (arrays & pcaClass) pl.Class.assign(size_t(n), 0);
    if (glyphs) pl.Glyphs.assign(room, 0);
    GCP_RESULTSW r;
    r.lStructSize = 36;
    r.lpOutString = pl.OutString.empty() ? nullptr : pl.OutString.data();
    r.lpOrder = pl.Order.empty() ? nullptr : pl.Order.data();
    r.lpDx = pl.Dx.empty() ? nullptr : pl.Dx.data();
    r.lpCaretPos = pl.CaretPos.empty() ? nullptr : pl.CaretPos.data();
    r.lpClass = pl.Class.empty() ? nullptr : pl.Class.data();
    r.lpGlyphs = pl.Glyphs.empty() ? nullptr : pl.Glyphs.data();
    // nGlyphs works both ways: it passes the room in and brings the glyph count back.
    r.nGlyphs = glyphs ? room : UINT(n);
    r.nMaxFit = n;
    if (GetCharacterPlacementW(dc, text, n, 0, &r, flags) != 0) {
      pl.GlyphCount = int32_t(std::min<UINT>(r.nGlyphs, glyphs ? room : UINT(n)));
      if (glyphs) {
        pl.Glyphs.resize(size_t(pl.GlyphCount));
        if (!pl.Dx.empty()) pl.Dx.resize(size_t(pl.GlyphCount));
      }
      pl.Ok = true;
      return pl;
    }
    // A second call helps only if the glyph array was too small; any other failure would repeat
    // itself.
    if (!glyphs || r.nGlyphs <= room) break;
    room = r.nGlyphs;  // more glyphs than characters: ask again with room for them
  }
  // a failed placement leaves zero arrays
  for (auto& o : pl.Order) o = 0;
  std::fill(pl.Dx.begin(), pl.Dx.end(), 0);
  // A glyph count of zero makes the callers' range checks turn away the zeroed order entries, so
  // they read no glyph or advance.
  pl.GlyphCount = 0;
  pl.Glyphs.clear();
  return pl;
}

TWinTextElement::TWinTextElement(const TFontParams& font, uint8_t readingMode)
    : TTextElementEx(font) {
  ReadingMode = readingMode;
  // Written as a negated test so that a floating-point NaN falls back to 8 as well as zero and
  // negative sizes.
  if (!(Font.Size > 0)) Font.Size = 8.0f;
}

// The callbacks count only as a pair. Release tests the same condition, so they must not be
// changed between the two calls, or the DC would go back by the wrong route.
HDC TWinTextElement::Acquire() {
  if (AcquireDC && ReleaseDCProc) return AcquireDC();
  return GetDC(nullptr);
}

void TWinTextElement::Release(HDC dc) {
  if (AcquireDC && ReleaseDCProc)
    ReleaseDCProc(dc);
  else
    ReleaseDC(nullptr, dc);
}

void TWinTextElement::GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) {
  // The metrics depend on the font and not on the text, so they are read once and layout does not
  // clear them. A change to Font after the first call is not noticed.
  if (!FHasMetrics) {
    HDC dc = Acquire();
    {
      // The inner block ends before Release, so the font is out of the DC while the element still
      // holds it. The other methods that select a font keep the same order.
      TSelectedFont f(dc, Font);
      GetFontMetrics(dc, FMetrics);
    }
    Release(dc);
    FHasMetrics = true;
  }
  ascent = FMetrics.Ascent;
  descent = FMetrics.Descent;
  height = FMetrics.Height;
}

// The index is the number of characters before the caret, 0 to Length, which is why there are
// Length + 1 entries. The array is empty only before the first layout.
int32_t TWinTextElement::GetCaretPos(int32_t index) {
  if (FCarets.empty()) return 0;
  index = std::clamp(index, 0, Length);
  return FCarets[size_t(index)];
}

// Compares the 1-based character at index with the one before it: with glyph indices {0,0,1},
// index 2 is inside a cluster and index 3 is not.
bool TWinTextElement::IsInsideCluster(int32_t index) {
  return index >= 2 && index <= Length && FCharGlyph[size_t(index) - 2] == FCharGlyph[size_t(index) - 1];
}

int32_t TWinTextElement::GetUnderlineThickness() {
  OUTLINETEXTMETRICA otm;
  HDC dc = Acquire();
  {
    TSelectedFont f(dc, Font);
    GetOutlineTextMetricsA(dc, sizeof(otm), &otm);
  }
  Release(dc);
  return otm.otmsUnderscoreSize;
}

int32_t TWinTextElement::GetUnderlinePosition() {
  OUTLINETEXTMETRICA otm;
  HDC dc = Acquire();
  {
    TSelectedFont f(dc, Font);
    GetOutlineTextMetricsA(dc, sizeof(otm), &otm);
  }
  Release(dc);
  return otm.otmsUnderscorePosition;
}

// Finds the run that holds the first character and measures piece by piece, each in its run's
// font. With runs of 3 and 2 characters, start 2 and count 3 measure two characters of the first
// run and one of the second. An extent call that fails adds no width, but its characters still
// count as measured.
int32_t TWinTextElement::MeasureRange(int32_t start, int32_t count) {
  if (count <= 0 || FRuns.empty()) return 0;
  start = std::max(start, 1);
  const int32_t from = start - 1;
  size_t r = 0;
  while (r < FRuns.size() && !(from >= FRuns[r].Start && from < FRuns[r].Start + FRuns[r].Length)) ++r;
  int32_t width = 0, measured = 0, pos = from;
  HDC dc = Acquire();
  for (; r < FRuns.size() && measured < count; ++r) {
    const TTextRun& run = FRuns[r];
    const int32_t a = std::max(pos, run.Start);
    const int32_t n = std::min(run.Start + run.Length - a, count - measured);
    if (n <= 0) continue;
    TSelectedFont f(dc, run.Font);
    SIZE size;
    if (GetTextExtentPoint32W(dc, FText.data() + a, n, &size)) width += size.cx;
    measured += n;
    pos = a + n;
  }
  Release(dc);
  return width;
}

void TWinTextElement::GetExtents(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightValue, int32_t& advance) {
  if (Length == 0) {
    inkLeft = inkWidth = rightValue = advance = 0;
    return;
  }
  // The extents are kept in 64 bits and limited to the 32-bit range only here, so large values
  // saturate instead of wrapping.
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  inkLeft = clamp32(FInkLeft);
  inkWidth = clamp32(FInkWidth);
  rightValue = clamp32(FRightValue);
  advance = clamp32(FAdvance);
}

TTextElement* TWinTextElement::CreateSubElement(int32_t count, int32_t start) {
  TOwned<TWinTextElement> e = MakeOwned<TWinTextElement>(Font, ReadingMode);
  // The callbacks have to be in place before InsertText, which lays the text out at once and needs
  // a DC for it.
  e->AcquireDC = AcquireDC;
  e->ReleaseDCProc = ReleaseDCProc;
  start = std::clamp(start, 1, std::max(Length, 1));
  // With Length 5, start 4 and count 10, the count becomes 2. For an empty text start is 1 and
  // count 0, which substr accepts.
  count = std::clamp(count, 0, std::max(0, Length - start + 1));
  e->InsertText(1, FText.substr(size_t(start - 1), size_t(count)), 1, count);
  return e.release();
}

void TWinTextElement::GetBounds(int32_t x, int32_t y, RECT& bounds) {
  TTextElementEx::GetBounds(x, y, bounds);
  if (Win32MajorVersion >= 6) bounds.right += 1;
}

int32_t TWinTextElement::GlyphCount() { return FGlyphCount; }

// Out-of-range arguments are pulled in rather than refused: from "abc" with sourceStart 2 and
// count 9, two characters are inserted. Layout runs even if nothing is inserted, so after the
// first call the caret array exists for an empty text too.
void TWinTextElement::InsertText(int32_t index, const WideString& source, int32_t sourceStart, int32_t count) {
  const int32_t srcLen = int32_t(std::min<size_t>(source.size(), INT32_MAX));
  sourceStart = std::clamp(sourceStart, 1, std::max(srcLen, 1));
  const int32_t n = count < 0 ? 0 : std::min(count, srcLen - sourceStart + 1);
  index = std::clamp(index, 1, int32_t(FText.size()) + 1);
  if (n > 0) FText.insert(size_t(index - 1), source, size_t(sourceStart - 1), size_t(n));
  Layout();
}

// Called by the font service for each proposed run. A refusal by FontAccept leaves accepted false
// and records nothing. A run that no face covers is not put to FontAccept and is always recorded,
// under the symbol face.
void TWinTextElement::RunSink(void* data, const WideString&, int32_t position, bool& accepted,
                              bool realFont, const TFontParams& font, int32_t count) {
  auto* self = static_cast<TWinTextElement*>(data);
  accepted = false;
  if (realFont && self->FontAccept && !self->FontAccept(font, true)) return;
  TTextRun run;
  run.Font = font;
  if (!realFont) run.Font.Face = MissingGlyphFace;
  // The service counts positions from 1, while the runs index FText from 0.
  run.Start = position - 1;
  run.Length = count;
  run.RealFont = realFont ? 1 : 0;
  self->FRuns.push_back(run);
  accepted = true;
}

// The runs must be cleared first because the sink only appends. If no run arrives, Shape returns
// at once and the zeroed glyph and caret arrays stay, still sized to the text.
void TWinTextElement::Layout() {
  Length = int32_t(FText.size());
  FRuns.clear();
  FGlyphs.clear();
  FGlyphCount = 0;
  FInkLeft = FInkWidth = FRightValue = FAdvance = 0;
  FCharGlyph.assign(size_t(Length), 0);
  FCarets.assign(size_t(Length) + 1, 0);
  if (Length == 0) return;
  if (FontReplacer) FontReplacer->SplitText(FText, 1, &TWinTextElement::RunSink, this, Font, Length);
  Shape();
}

WideString TWinTextElement::RunChars(const TTextRun& run) const {
  // One substitute per character keeps the run's length, so character indices still match the
  // text.
  if (!run.RealFont) return WideString(size_t(run.Length), MissingGlyphChar);
  return FText.substr(size_t(run.Start), size_t(run.Length));
}

void TWinTextElement::AddInk(int32_t p, const ABC& abc) {
  // A negative abcA puts ink to the left of the pen: p = 0 with abcA = -2 gives -2.
  FInkLeft = std::min<int64_t>(FInkLeft, int64_t(p) + abc.abcA);
  if (FRightValue < int64_t(abc.abcC) - p)
    FRightValue = FRightValue + p;
  else
    FRightValue = abc.abcC;
}

void TWinTextElement::Shape() {
  if (FRuns.empty()) return;
  // Both start at the largest value so that the first glyph replaces them; if no glyph comes out
  // they are set to zero further down.
  FInkLeft = INT32_MAX;
  FRightValue = INT32_MAX;
  FAdvance = 0;
  // Length is only a first size: shaping enlarges the array when clusters yield more glyphs, and
  // it is cut to FGlyphCount at the end.
  FGlyphs.assign(size_t(Length), 0);
  FGlyphCount = 0;
  HDC dc = Acquire();
  if (FRuns.size() == 1) {
    TSelectedFont f(dc, FRuns[0].Font);
    ShapeSingle(dc, FRuns[0], 0);
  } else {
    // The prefix is placed together with the text but its entries are dropped from the results.
    // With a prefix of two characters, FText[0] stands at layoutText[2].
    const WideString prefix = ReadingMode == 1 ? u". " : ReadingMode == 2 ? u"- " : u"";
    const WideString layoutText = prefix + FText;
    std::vector<int32_t> visual(size_t(Length), 0);
    TCharPlacement pl;
    {
      // This placement in the element's own font serves only to find the visual order; the glyphs
      // that are kept come from each run's font later.
      TSelectedFont f(dc, Font);
      pl = PlaceCharacters(dc, layoutText.data(), int32_t(layoutText.size()), kLineFlags,
                           pcaOrder | pcaClass | pcaGlyphs);
    }
    const TClusterMap clusters(pl);
    DropLeading(pl, int32_t(prefix.size()));
    for (int32_t c = 0; c < Length && size_t(c) < pl.Order.size(); ++c)
      visual[size_t(c)] = pl.Order[size_t(c)] == 0xFFFFFFFFu ? 0 : int32_t(pl.Order[size_t(c)]);
    // These values are provisional; ShapeMulti replaces them with indices into FGlyphs.
    for (int32_t c = 0; c < Length; ++c) FCharGlyph[size_t(c)] = visual[size_t(c)];
    // split runs where the visual positions of neighbours jump: their clusters are neither one
    // nor next to each other on the line
    for (size_t r = 0; r < FRuns.size(); ++r) {
      TTextRun& run = FRuns[r];
      for (int32_t c = run.Start + 1; c < run.Start + run.Length; ++c) {
        if (!clusters.Touch(visual[size_t(c) - 1], visual[size_t(c)])) {
          // A run of 5 characters from 0 with a jump at c = 3 becomes 0..2 plus a tail 3..4. The
          // tail goes to the end, where the outer loop reaches it and may split it again.
          // push_back can move the runs in memory, so the reference must not be used after it;
          // hence the break.
          TTextRun tail = run;
          tail.Start = c;
          tail.Length = run.Start + run.Length - c;
          run.Length = c - run.Start;
          FRuns.push_back(tail);
          break;
        }
      }
    }
    auto firstVisual = [&](const TTextRun& r) {
      // Taking the smaller end ranks a right-to-left run by its last character, which stands
      // leftmost.
      return std::min(visual[size_t(r.Start)], visual[size_t(r.Start + r.Length - 1)]);
    };
    // One pass of neighbour swaps per run is enough to sort them, and the strict comparison keeps
    // runs with equal positions in their order. From here on FRuns is in display order, which need
    // not be text order.
    for (size_t pass = 0; pass < FRuns.size(); ++pass)
      for (size_t i = 0; i + 1 < FRuns.size(); ++i)
        if (firstVisual(FRuns[i]) > firstVisual(FRuns[i + 1])) std::swap(FRuns[i], FRuns[i + 1]);
    int32_t x0 = 0;
    for (auto& run : FRuns) {
      TSelectedFont f(dc, run.Font);
      ShapeMulti(dc, run, x0, layoutText, int32_t(prefix.size()));
      x0 += run.Advance;
    }
  }
  Release(dc);
  FAdvance = 0;
  for (const auto& run : FRuns) FAdvance += run.Advance;
  if (FGlyphCount == 0) {
    FInkLeft = FRightValue = 0;
  }
  FInkWidth = FAdvance - FInkLeft - FRightValue;
  FGlyphs.resize(size_t(FGlyphCount));
}

// Shapes a run placed on its own. In reading modes 1 and 2 a punctuation mark is appended for the
// placement, and its glyph, advance and order entry are taken out again before anything is stored.
void TWinTextElement::ShapeSingle(HDC dc, TTextRun& run, int32_t x0) {
  WideString chars = RunChars(run);
  const bool suffix = ReadingMode == 1 || ReadingMode == 2;
  if (suffix) chars += ReadingMode == 1 ? u'.' : u'-';
  TCharPlacement pl = PlaceCharacters(dc, chars.data(), int32_t(chars.size()), kSingleRunFlags,
                                      pcaOrder | pcaDx | pcaClass | pcaGlyphs);
  int32_t glyphLimit = pl.GlyphCount;
  if (suffix && !pl.Order.empty()) {
    // the appended character's glyph is not the run's
    const UINT last = pl.Order.back();
    if (last != 0xFFFFFFFFu && int32_t(last) < glyphLimit) {
      // The glyph is erased by its visual index, which need not be the last one, and before
      // DropTrailing renumbers the order entries to suit the shortened arrays.
      pl.Glyphs.erase(pl.Glyphs.begin() + last);
      pl.Dx.erase(pl.Dx.begin() + last);
      --glyphLimit;
    }
    DropTrailing(pl);
  }
  const int32_t base = FGlyphCount;
  int32_t maxOrder = -1;
  for (int32_t c = 0; c < run.Length && size_t(c) < pl.Order.size(); ++c) {
    const int32_t o = pl.Order[size_t(c)] == 0xFFFFFFFFu ? 0 : int32_t(pl.Order[size_t(c)]);
    FCharGlyph[size_t(run.Start + c)] = o + base;
    maxOrder = std::max(maxOrder, o);
  }
  // Keeps the glyphs up to the highest one a character points to, then any non-zero glyphs after
  // it, which belong to the last cluster. Orders {0,1} with glyphs {36,50,51,0} keep three.
  int32_t g = std::min(maxOrder + 1, glyphLimit);
  while (g < glyphLimit && pl.Glyphs[size_t(g)] != 0) ++g;
  if (g < 0) g = 0;
  if (FGlyphs.size() < size_t(base + g)) FGlyphs.resize(size_t(base + g), 0);
  for (int32_t i = 0; i < g; ++i) FGlyphs[size_t(base + i)] = pl.Glyphs[size_t(i)];
  FGlyphCount = base + g;
  run.GlyphCount = g;
  std::vector<ABC> abc;
  const bool haveAbc = GlyphABCWidthsHook && g > 0 && GlyphABCWidthsHook(dc, FGlyphs, base, g, abc);
  int32_t p = x0, advance = 0;
  // Pen offset of each glyph within the run. The extra entry holds the run's full advance, for
  // characters whose glyph index is clamped to g.
  std::vector<int32_t> left(size_t(g) + 1, 0);
  for (int32_t i = 0; i < g; ++i) {
    const int32_t dx = pl.Dx[size_t(i)];
    ABC w;
    // Without ABC widths the advance stands in for the ink width; it is held at zero or above
    // because abcB is unsigned.
    if (haveAbc) w = abc[size_t(i)];
    else w.abcB = UINT(std::max(0, dx));
    AddInk(p, w);
    left[size_t(i)] = advance;
    p += dx;
    advance += dx;
  }
  left[size_t(g)] = advance;
  run.Advance = advance;
  // carets
  std::vector<bool> mapped(size_t(g), false);
  for (int32_t c = 0; c < run.Length; ++c) {
    const int32_t o = FCharGlyph[size_t(run.Start + c)] - base;
    if (o >= 0 && o < g) mapped[size_t(o)] = true;
  }
  // Adds the glyphs no character points to, since they belong to the cluster before them. With Dx
  // {10,4,8} and glyphs 0 and 2 mapped, the cluster at 0 is 14 wide.
  auto clusterWidth = [&](int32_t o) {
    if (o < 0 || o >= g) return 0;
    int32_t w = pl.Dx[size_t(o)];
    for (int32_t k = o + 1; k < g && !mapped[size_t(k)]; ++k) w += pl.Dx[size_t(k)];
    return w;
  };
  for (int32_t c = 0; c < run.Length; ++c) {
    const int32_t o = std::clamp(FCharGlyph[size_t(run.Start + c)] - base, 0, g);
    int32_t pos = left[size_t(o)];
    const bool rtl = size_t(c) < pl.Class.size() && pl.Class[size_t(c)] == GCP_CLASS_HEBREW;
    // The caret before a right-to-left character stands at the right edge of its cluster.
    if (rtl || ReadingMode == 1) pos += clusterWidth(o);
    FCarets[size_t(run.Start + c)] = x0 + pos;
  }
  // Only the run that ends the text sets the closing caret. It lies one cluster width beyond the
  // last character's caret, to the left for right-to-left text: a last caret at 8 with width 8
  // gives 0.
  if (run.Start + run.Length == Length && run.Length > 0) {
    const int32_t c = run.Length - 1;
    const int32_t o = FCharGlyph[size_t(run.Start + c)] - base;
    const bool rtl = size_t(c) < pl.Class.size() && pl.Class[size_t(c)] == GCP_CLASS_HEBREW;
    const int32_t w = clusterWidth(o);
    FCarets[size_t(Length)] = FCarets[size_t(run.Start + c)] + (rtl ? -w : w);
  }
}

// Places the whole line in this run's font, so that shaping sees the same neighbours and character
// indices need no conversion, and then picks out the run's own clusters. A run without a real face
// uses a line of substitutes of equal length.
void TWinTextElement::ShapeMulti(HDC dc, TTextRun& run, int32_t x0, const WideString& layoutText, int32_t prefix) {
  const WideString chars = run.RealFont ? layoutText : WideString(layoutText.size(), MissingGlyphChar);
  TCharPlacement pl = PlaceCharacters(dc, chars.data(), int32_t(chars.size()), kLineFlags,
                                      pcaOutString | pcaOrder | pcaDx | pcaCaret | pcaClass | pcaGlyphs);
  const TClusterMap clusters(pl);
  // The remaining order values still index pl.Glyphs from its start, prefix glyphs included; the
  // cluster map and the copying below rely on that.
  DropLeading(pl, prefix);
  const int32_t a = run.Start, n = run.Length;
  if (n <= 0) return;
  auto vis = [&](int32_t c) {
    return size_t(c) < pl.Order.size() && pl.Order[size_t(c)] != 0xFFFFFFFFu ? int32_t(pl.Order[size_t(c)]) : 0;
  };
  auto clusterAdvance = [&](int32_t o) {
    int32_t w = 0;
    for (int32_t i = o, end = clusters.End(o); i < end; ++i) w += pl.Dx[size_t(i)];
    return w;
  };
  // In a right-to-left run the last character stands first on the line. Walking such a run from
  // its end, for positions 7, 6, 5, visits 5, 6, 7 and so appends the glyphs in display order.
  const bool backwards = vis(a + n - 1) < vis(a);
  std::vector<ABC> abc(size_t(std::max(pl.GlyphCount, 0)));
  const bool haveAbc = pl.GlyphCount > 0 &&
                       GetCharABCWidthsI(dc, 0, UINT(pl.GlyphCount), reinterpret_cast<const WORD*>(pl.Glyphs.data()), abc.data());
  // If the run's first character yields no glyph, clusterFirst points it at the last glyph stored
  // before the run, or at 0.
  int32_t advance = 0, glyphs = 0, previous = -1, clusterFirst = std::max(0, FGlyphCount - 1);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = backwards ? a + n - 1 - k : a + k;
    LVX_ASSERT(c >= 0, "\xE0\xE1\xFB\xF0\xE2\xE0\xEB\xC3");
    const int32_t o = vis(c);
    // Characters of one cluster have equal positions, so its glyphs are appended once. For
    // positions {4,4,6} with the first cluster ending at 6, glyphs 4 and 5 are added for the first
    // character and the second only shares them.
    if (o != previous && o < pl.GlyphCount) {
      // a new cluster: all its glyphs appended in display order, their advances counted
      clusterFirst = FGlyphCount;
      for (int32_t i = o, end = clusters.End(o); i < end; ++i) {
        if (FGlyphs.size() <= size_t(FGlyphCount)) FGlyphs.resize(size_t(FGlyphCount) + 1, 0);
        FGlyphs[size_t(FGlyphCount)] = pl.Glyphs[size_t(i)];
        ++FGlyphCount;
        ++glyphs;
        ABC w;
        if (haveAbc) w = abc[size_t(i)];
        else w.abcB = UINT(std::max(0, pl.Dx[size_t(i)]));
        AddInk(x0 + advance, w);
        advance += pl.Dx[size_t(i)];
      }
    }
    // a character inside a cluster shares the cluster's first glyph
    FCharGlyph[size_t(c)] = clusterFirst;
    previous = o;
  }
  run.GlyphCount = glyphs;
  run.Advance = advance;
  // carets from running sums in logical order: a character starting a new cluster adds that
  // cluster's advance after its own caret is set
  int32_t sum = 0;
  previous = -1;
  for (int32_t c = a; c < a + n; ++c) {
    const int32_t o = vis(c);
    const bool rtl = size_t(c) < pl.Class.size() && pl.Class[size_t(c)] == GCP_CLASS_HEBREW;
    // For three clusters 10 wide, the left-to-right carets are at 0, 10, 20 from x0 and the
    // right-to-left ones at 30, 20, 10.
    FCarets[size_t(c)] = rtl ? x0 + advance - sum : x0 + sum;
    if (o != previous && o < pl.GlyphCount) sum += clusterAdvance(o);
    previous = o;
  }
  if (a + n == Length) FCarets[size_t(Length)] = x0 + advance;
}

// Finds the run by subtracting the glyph counts of earlier runs while summing their advances into
// x. With runs of 3 and 4 glyphs, index 5 ends as k = 2 in the second run, with first = 3. An
// index out of range returns a default info.
void TWinTextElement::GetGlyph(int32_t index, TGlyphInfo& info) {
  info = TGlyphInfo{};
  if (index < 0 || index >= FGlyphCount) return;
  info.id.glyph = FGlyphs[size_t(index)];
  info.id.fontKey = MakeFontKey(Font.Face, Font.Style);
  info.id.size = Font.Size;
  int32_t k = index, x = 0, first = 0;
  int32_t A = 0, B = 0, C = 0;
  for (const auto& run : FRuns) {
    if (k < run.GlyphCount) {
      info.id.fontKey = MakeFontKey(run.Font.Face, run.Font.Style);
      info.id.size = run.Font.Size;
      HDC dc = Acquire();
      {
        TSelectedFont f(dc, run.Font);
        TFontMetrics m;
        GetFontMetrics(dc, m);
        info.ascent = m.Ascent;
        info.descent = m.Descent;
        const WideString chars = RunChars(run);
        TCharPlacement pl = PlaceCharacters(dc, chars.data(), int32_t(chars.size()), kGlyphFlags,
                                            pcaOrder | pcaDx | pcaClass | pcaGlyphs);
        for (int32_t i = 0; i < k && size_t(i) < pl.Dx.size(); ++i) x += pl.Dx[size_t(i)];
        std::vector<ABC> abc;
        // The hook is asked for this run's glyphs only, so its result is indexed by k and not by
        // index. Without it the placement's advance becomes B, with A and C zero, so A + B + C
        // still gives the advance.
        if (GlyphABCWidthsHook && GlyphABCWidthsHook(dc, FGlyphs, first, run.GlyphCount, abc) &&
            size_t(k) < abc.size()) {
          A = abc[size_t(k)].abcA;
          B = int32_t(abc[size_t(k)].abcB);
          C = abc[size_t(k)].abcC;
        } else {
          B = size_t(k) < pl.Dx.size() ? pl.Dx[size_t(k)] : 0;
          A = C = 0;
        }
      }
      Release(dc);
      break;
    }
    k -= run.GlyphCount;
    x += run.Advance;
    first += run.GlyphCount;
  }
  info.A = A;
  info.B = B;
  info.C = C;
  info.advance = A + B + C;
  info.height = info.ascent + info.descent;
  info.x = x;
}

namespace {
TUnitRegistration gWinTextElementUnit(2130, "winTextElement", [] { MissingGlyphFace = u"Wingdings"; });
}  // namespace

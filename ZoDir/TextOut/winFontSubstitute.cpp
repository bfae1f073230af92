/*
 * Splits text into runs that one font can show and passes each run to a sink. SplitText cuts the
 * text where the visual order jumps, and ProcessRange gives the clusters an item covers to EmitRun
 * and hands the rest, or a refused run, to the next fall-back face by recursion. Items are kept
 * per normalized face name and own their coverage sets; the fall-back list merely points to them.
 * Faces registered at start-up wait in a queue until the list is first needed. The lock is
 * recursive because the locked methods call each other.
 */
#include "ZoDir/TextOut/winFontSubstitute.h"

#include "ZoDir/TextOut/ovUnicodeCharInfo.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winTextAPI.h"
#include "ZoDir/ovUTF8.h"

#include <cmath>

TFontReplacer* FontReplacer = nullptr;

namespace {

// The screen DC with a font selected for the life of the object.
class TScreenFont {
public:
  // Takes ownership of the font. Selected() is checked against the DC's actual font, so a null or
  // refused handle is reported as not selected while DC() still returns the screen DC.
  explicit TScreenFont(HFONT font) : FDC(GetDC(nullptr)), FFont(font) {
    if (FFont) {
      FOld = SelectObject(FDC, FFont);
      auto dc = GdiLookupDC(FDC);
      FSelected = dc && dc->FontHandle == FFont;
    }
  }
  // GDI does not delete a font that is selected into a DC, so the old one goes back first.
  ~TScreenFont() {
    if (FSelected) SelectObject(FDC, FOld);
    if (FFont) DeleteObject(FFont);
    ReleaseDC(nullptr, FDC);
  }
  TScreenFont(const TScreenFont&) = delete;
  TScreenFont& operator=(const TScreenFont&) = delete;
  HDC DC() const { return FDC; }
  bool Selected() const { return FSelected; }

private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FOld = nullptr;
  bool FSelected = false;
};

const char* StyleName(int styleIndex) {
  static const char* const names[] = {"No Style", "Bold", "Italic", "Bold & Italic"};
  return names[styleIndex & 3];
}

// Character placement into glyph arrays sized for what shaping returns.
bool PlaceGlyphs(HDC dc, const WCHAR* text, int32_t count, DWORD flags, std::vector<UINT>& order,
                 std::vector<WCHAR>& glyphs) {
  order.assign(size_t(count), 0);
  // Shaping can yield more glyphs than characters: 10 characters get room for 31. If that is too
  // small, the second attempt uses the size the call reported.
  glyphs.assign(size_t(count) * 3 / 2 + 16, 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    GCP_RESULTSW r;
    r.lStructSize = 36;
    r.lpOrder = order.data();
    r.lpGlyphs = glyphs.data();
    r.nGlyphs = UINT(glyphs.size());
    if (GetCharacterPlacementW(dc, text, count, 0, &r, flags) != 0) {
      glyphs.resize(r.nGlyphs);
      return true;
    }
    // The room was sufficient, so the failure has another cause and a retry would not help.
    if (r.nGlyphs <= glyphs.size()) return false;
    glyphs.assign(r.nGlyphs, 0);
  }
  return false;
}

}  // namespace

// Position and end are 1-based and end is inclusive. For "e", U+0301, "x" at position 1 the result
// is 2. It is at least 1, even when the text at position starts with a mark, so callers always
// advance.
int32_t ClusterLength(const WideString& text, int32_t position, int32_t end) {
  int32_t n = 1;
  end = std::min<int32_t>(end, int32_t(text.size()));
  while (position + n <= end && IsMark(text[size_t(position + n - 1)])) ++n;
  return n;
}

TFontReplacer::TFontReplacer() {
  int32_t x = 0;
  GetScreenDpi(x, FDpi);
}

void TFontReplacer::Dispose() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The list holds plain pointers to items owned by FItems, so it is emptied before they are
  // freed.
  FFallbacks.clear();
  FItems.clear();
  TCommonObject::Dispose();
}

// The font is just queued here; EnsureFallbacks creates it later.
void TFontReplacer::RegisterFallback(const TFontParams& font) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FPending.push_back(font);
}

void TFontReplacer::EnsureFallbacks() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FPending.empty()) return;
  std::vector<TFontParams> pending;
  // The queue is emptied before the fonts are created, so a face that cannot be created is dropped
  // and not tried again on each call.
  pending.swap(FPending);
  for (const auto& f : pending) GetItem(f, true);
}

const std::vector<TFontItem*>& TFontReplacer::Fallbacks() {
  EnsureFallbacks();
  return FFallbacks;
}

// The flag matters just when the item is created here; an existing item is not added to the
// fall-back list afterwards. Returns null when the font cannot be selected or measured.
TFontItem* TFontReplacer::GetItem(const TFontParams& font, bool addToFallbacks) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  TFontItem* item = FindItem(font);
  if (!item) item = CreateItem(font, addToFallbacks);
  if (item) LoadItem(item);
  return item;
}

// Size and style are not part of the key, so one item serves all sizes and styles of a face.
TFontItem* TFontReplacer::FindItem(const TFontParams& font) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  auto it = FItems.find(NormalizeFaceName(font.Face));
  if (it == FItems.end()) return nullptr;
  if (!it->second) {
    FItems.erase(it);
    return nullptr;
  }
  return it->second.get();
}

TFontItem* TFontReplacer::CreateItem(const TFontParams& font, bool addToFallbacks) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  TScreenFont screen(CreateFontFromParams(font));
  TEXTMETRICW tm;
  if (!screen.Selected() || !GetTextMetricsW(screen.DC(), &tm)) return nullptr;
  auto item = MakeOwned<TFontItem>();
  // Despite its name, TMPF_FIXED_PITCH is set for variable-pitch fonts, so 1 means proportional
  // and 0 fixed.
  item->PitchClass = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? 1 : 0;
  item->Font = font;
  TFontItem* raw = item.get();
  // An existing entry under this key would be freed here while the fall-back list might still
  // point to it, so callers look with FindItem first.
  FItems[NormalizeFaceName(font.Face)] = std::move(item);
  if (addToFallbacks) FFallbacks.push_back(raw);
  return raw;
}

// Shapes the font's default character to learn which glyph stands for a missing one; CoveredCount
// compares against that glyph. If this fails, fixed values are used and the item still counts as
// loaded, so the failure is not repeated.
bool TFontReplacer::LoadItem(TFontItem* item) {
  if (!item) return false;
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (item->Loaded) return true;
  bool ok = false;
  {
    TScreenFont screen(CreateFontFromParams(item->Font));
    TEXTMETRICW tm;
    if (screen.Selected() && GetTextMetricsW(screen.DC(), &tm)) {
      const WCHAR c = tm.tmDefaultChar;
      std::vector<UINT> order(1, 0);
      std::vector<WCHAR> glyphs(17, 0);
      GCP_RESULTSW r;
      r.lStructSize = 36;
      r.lpOrder = order.data();
      r.lpGlyphs = glyphs.data();
      r.nGlyphs = 17;
      if (GetCharacterPlacementW(screen.DC(), &c, 1, 0, &r, GCP_GLYPHSHAPE) != 0 && r.nGlyphs > 0) {
        item->DefaultChar = c;
        item->DefaultGlyph = glyphs[0];
        ok = true;
      }
    }
  }
  if (!ok) {
    item->DefaultChar = u'?';
    item->DefaultGlyph = 3;
  }
  LoadCoverage(item);
  return item->Loaded;
}

void TFontReplacer::LoadCoverage(TFontItem* item) {
  const TFontCoverageProc coverage = FontCoverageHook;
  for (int style : {0, 2, 1, 3}) {
    try {
      auto set = MakeOwned<TBitSet>();
      TFontParams f = item->Font;
      f.Style = uint8_t(style);
      // Without a hook the set stays empty, and CoveredCount then asks GDI about the characters.
      if (coverage) coverage(f, *set);
      item->Coverage[style] = std::move(set);
    } catch (const EAbort&) {
      // Leaves Loaded false, so the next use of the item loads it again.
      throw;
    } catch (...) {
      // a face whose coverage cannot be read is asked character by character
    }
  }
  item->Loaded = true;
}

// Returns how many characters from the 1-based start the face can show before the first it cannot.
// The coverage set answers when it has them all; otherwise the text is shaped and the result
// checked glyph by glyph. A font that cannot be selected or shaped covers nothing.
int32_t TFontReplacer::CoveredCount(TFontItem* item, int styleIndex, const WideString& text,
                                    int32_t count, int32_t start) {
  if (!item || count <= 0) return 0;
  LVX_ASSERT(start >= 1, "APos is out of Range, APos < 1");
  LVX_ASSERT(int64_t(start) + count - 1 <= int64_t(text.size()),
             "Indexes of the String: APos = " + std::to_string(start) + "; ACount = " +
                 std::to_string(count) + "; String = " + WideToUtf8(text));
  styleIndex &= 3;
  if (!item->Coverage[styleIndex]) {
    auto set = MakeOwned<TBitSet>();
    if (FontCoverageHook) FontCoverageHook(item->Font, *set);
    item->Coverage[styleIndex] = std::move(set);
  }
  LVX_ASSERT(item->Coverage[styleIndex] != nullptr,
             std::string("Glyphs[Style] is not Assigned; Font Style = ") + StyleName(styleIndex) +
                 "; FontName = " + WideToUtf8(item->Font.Face) + "; Assigned(Self) = 1");
  const TBitSet& set = *item->Coverage[styleIndex];
  bool all = true;
  for (int32_t i = 0; i < count && all; ++i) all = set.GetBit(text[size_t(start - 1 + i)]);
  if (all) return count;
  TFontParams f = item->Font;
  f.Style = uint8_t(styleIndex);
  TScreenFont screen(CreateFontFromParams(f));
  if (!screen.Selected()) return 0;
  std::vector<UINT> order;
  std::vector<WCHAR> glyphs;
  if (!PlaceGlyphs(screen.DC(), text.data() + (start - 1), count, 0x8112 & ~GCP_ERROR, order, glyphs))
    return 0;
  int32_t n = 0;
  while (n < count) {
    // The order array maps a character to its glyph, which may stand elsewhere after reordering.
    // If the second of three characters gets the default glyph, the result is 1.
    const UINT g = order[size_t(n)];
    if (g >= glyphs.size() || glyphs[g] == item->DefaultGlyph) break;
    ++n;
  }
  return n;
}

void TFontReplacer::SetSink(TFontRunSink sink) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FSink = std::move(sink);
}

// Returns just faces of the same pitch class as item; a null item accepts any. Without fromStart
// the search begins behind item, so a chain of fall-backs moves forward through the list and ends.
TFontItem* TFontReplacer::NextFallback(TFontItem* item, bool fromStart) {
  const auto& list = Fallbacks();
  size_t from = 0;
  if (!fromStart)
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == item) {
        from = i + 1;
        break;
      }
  for (size_t i = from; i < list.size(); ++i)
    if (list[i] != item && (!item || list[i]->PitchClass == item->PitchClass)) return list[i];
  return nullptr;
}

double TFontReplacer::MatchSize(TFontItem* item, const TFontMetrics& requested,
                                const TFontParams& font, int32_t dpi) {
  // One result is kept per item, for one style and one set of metrics. The dpi is not compared, as
  // EmitRun passes FDpi each time.
  if (item->HasMatch && item->MatchStyle == font.Style && item->MatchMetrics.Ascent == requested.Ascent &&
      item->MatchMetrics.Descent == requested.Descent && item->MatchMetrics.Height == requested.Height)
    return item->MatchedSize;
  if (dpi <= 0) dpi = 96;
  auto ascentAt = [&](double size) {
    HFONT h = CreateFontHandle(item->Font.Face, dpi, font.Style, float(size));
    TScreenFont screen(h);
    TFontMetrics m;
    GetFontMetrics(screen.DC(), m);
    return m.Ascent;
  };
  // The search runs over whole pixel heights, negative as in font creation, from ten points above
  // the requested size: 10 points at 96 dpi start at -27, which is 20.25 points.
  int32_t h = -int32_t(std::nearbyint((double(font.Size) + 10) * dpi / 72));
  double size = -72.0 * h / dpi;
  // Shrinks by one pixel while the ascent is too large. Passing zero ends the loop even if no
  // height fits.
  while (true) {
    size = -72.0 * h / dpi;
    if (ascentAt(size) <= requested.Ascent) break;
    ++h;
    if (h > 0) break;
  }
  // Grows by one pixel until the ascent exceeds the requested one; the limit of -256 bounds the
  // search. Each probe creates and frees a font, which is why the result is kept.
  while (true) {
    size = -72.0 * (h - 1) / dpi;
    if (ascentAt(size) > requested.Ascent) break;
    --h;
    if (h <= -256) break;
  }
  item->HasMatch = true;
  item->MatchStyle = font.Style;
  item->MatchMetrics = requested;
  item->MatchedSize = size;
  return size;
}

bool TFontReplacer::EmitRun(const WideString& text, int32_t p, int32_t s, const TFontParams& font,
                            TFontItem* item, const TFontMetrics& requested) {
  if (s <= 0 || !FSink) return false;
  TFontParams run = font;
  run.Face = item->Font.Face;
  // The comparison is exact, so a request for "arial" served by an item created as "Arial" also
  // has its size matched.
  if (run.Face != font.Face) {
    // an absent requested face has nothing to match: the run keeps the requested size
    if (requested.Ascent > 0) run.Size = float(MatchSize(item, requested, font, FDpi));
  }
  // A sink that does not set this refuses the run, and ProcessRange then offers it to the next
  // face.
  bool accepted = false;
  FSink(FSinkData, text, p, accepted, true, run, s);
  return accepted;
}

// Counts characters in whole clusters, so a base is not separated from its marks. If a face has
// "e" but lacks U+0301, both count as uncovered. The result stops at the first cluster whose state
// differs from covered.
int32_t TFontReplacer::CoveredClusters(TFontItem* item, int styleIndex, const WideString& text,
                                       int32_t p, int32_t e, bool covered) {
  int32_t n = 0;
  while (p + n <= e) {
    const int32_t len = ClusterLength(text, p + n, e);
    const bool whole = CoveredCount(item, styleIndex, text, len, p + n) == len;
    if (whole != covered) break;
    n += len;
  }
  return n;
}

// Covers p to e, both 1-based and inclusive. Covered and uncovered stretches alternate; the first
// cluster is always one or the other, so each round advances p. With a null item the whole range
// is handed on.
void TFontReplacer::ProcessRange(const WideString& text, int32_t p, int32_t e, const TFontParams& font,
                                 TFontItem* item, const TFontMetrics& requested, bool requestedFace) {
  if (item && !item->Loaded) LoadItem(item);
  const int style = FontStyleIndex(font.Style);
  auto handOn = [&](int32_t from, int32_t count) {
    // The requested face searches the whole list (it may stand in the list itself); a fall-back
    // face hands on to the faces after it.
    if (TFontItem* next = NextFallback(item, requestedFace)) {
      ProcessRange(text, from, from + count - 1, font, next, requested, false);
    } else if (FSink) {
      // No face is left: the sink receives the stretch with the requested font and false as its
      // fifth argument, and its answer is not used.
      bool accepted = false;
      FSink(FSinkData, text, from, accepted, false, font, count);
    }
  };
  while (p <= e) {
    const int32_t s = item ? CoveredClusters(item, style, text, p, e, true) : 0;
    if (s > 0) {
      if (!EmitRun(text, p, s, font, item, requested)) handOn(p, s);  // refused: the next face
      p += s;
    }
    if (p > e) break;
    const int32_t t = item ? CoveredClusters(item, style, text, p, e, false) : e - p + 1;
    if (t > 0) {
      handOn(p, t);
      p += t;
    }
  }
}

void TFontReplacer::SplitText(const WideString& text, int32_t start, TFontRunSink sink, void* data,
                              const TFontParams& font, int32_t count) {
  if (text.empty() || count <= 0) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  start = std::max<int32_t>(start, 1);
  // Limits count to the rest of the text: 10 characters, start 8 and count 20 leave 3. A start
  // behind the text gives zero or less and ends the call.
  count = int32_t(std::min<int64_t>(count, int64_t(text.size()) - start + 1));
  if (count <= 0) return;
  // Must precede the GetItem below. If the requested face is also a queued fall-back, creating it
  // there first would keep it out of the list.
  EnsureFallbacks();
  // The sink is replaced for this call alone and put back on both the normal and the throwing way
  // out.
  TFontRunSink previousSink = std::move(FSink);
  void* previousData = FSinkData;
  FSink = std::move(sink);
  FSinkData = data;
  try {
    TFontItem* item = FindItem(font);
    if (!item) item = GetItem(font, false);
    TFontMetrics requested;
    std::vector<UINT> order(static_cast<size_t>(count));
    // The identity order stands when the font cannot be selected, and the text then stays in one
    // piece.
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = UINT(i);
    {
      TScreenFont screen(CreateFontHandle(font.Face, FDpi, font.Style, font.Size));
      GetFontMetrics(screen.DC(), requested);
      GCP_RESULTSW r;
      r.lStructSize = 36;
      r.lpOrder = order.data();
      r.nGlyphs = UINT(count) * 3 / 2 + 15;
      // A failed call may leave the array partly written, so the identity order is restored.
      if (screen.Selected() &&
          GetCharacterPlacementW(screen.DC(), text.data() + (start - 1), count, 0, &r, GCP_REORDER) == 0)
        for (int32_t i = 0; i < count; ++i) order[size_t(i)] = UINT(i);
    }
    int32_t pieceStart = 0;
    for (int32_t k = 1; k <= count; ++k) {
      // Cuts where the visual position jumps forward. The order 0, 1, 4, 3, 2 gives the pieces 0
      // to 1 and 2 to 4: the step from 1 to 4 cuts, the falling steps of right-to-left text do
      // not. Testing k == count first avoids reading past the end.
      if (k == count || int64_t(order[size_t(k)]) - int64_t(order[size_t(k - 1)]) > 1) {
        ProcessRange(text, start + pieceStart, start + k - 1, font, item, requested, true);
        pieceStart = k;
      }
    }
  } catch (...) {
    FSink = std::move(previousSink);
    FSinkData = previousData;
    throw;
  }
  FSink = std::move(previousSink);
  FSinkData = previousData;
}

namespace {
// NextFallback searches in this order, so an earlier face wins over a later one that also covers
// the text.
const char16_t* const kFallbackFaces[] = {
    u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga", u"Shruti", u"Raavi",
    u"Sylfaen", u"Estrangelo Edessa", u"Arial", u"Latha", u"Mangal", u"Microsoft Sans Serif",
    u"Ms Gothic"};

TUnitRegistration gWinFontSubstituteUnit(
    2120, "winFontSubstitute",
    [] {
      FontReplacer = new TFontReplacer;
      for (const char16_t* face : kFallbackFaces) {
        TFontParams f;
        f.Face = face;
        // Serves to create and probe the item; a run takes its size from the request or from
        // MatchSize.
        f.Size = 10.0f;
        f.Style = 0;
        FontReplacer->RegisterFallback(f);
      }
    },
    [] {
      TFontReplacer* r = FontReplacer;
      FontReplacer = nullptr;
      FreeObject(r);
    });
}  // namespace

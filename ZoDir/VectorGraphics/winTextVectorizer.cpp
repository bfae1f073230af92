/*
 * Supplies glyph outlines and font metrics from GDI and converts GDI's outline buffers into paths.
 * Unit start-up installs the factory hook and creates one screen DC with its lock. Outline and
 * metric queries select their font into that DC through TScreenFont, which holds the lock for its
 * lifetime. Text elements instead obtain their own DCs and call back into IsTrueType while the
 * text is laid out.
 */
#include "ZoDir/VectorGraphics/winTextVectorizer.h"

#include "LvxLib2/GdiEngine/GdiEffTypes.h"
#include "Platform/Gdi/GdiObjects.h"
#include "Platform/Gdi/GdiText.h"
#include "ZoDir/TextOut/ovTextElement.h"
#include "ZoDir/TextOut/winTextElement.h"
#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/winFontUtils.h"

#include <vector>

namespace {

constexpr uint32_t kPolygonType = 24;  // TT_POLYGON_TYPE
constexpr uint16_t kPrimLine = 1, kPrimQSpline = 2, kPrimCSpline = 3;

inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Dword(const uint8_t* p) { return uint32_t(ReadInt32(p)); }
// A POINTFX: the fraction word then the value word of x, then of y; joined as value:fraction.
inline TFloatPoint PointFx(const uint8_t* p) { return TFloatPoint{FixedToFloat(ReadInt32(p)), FixedToFloat(ReadInt32(p + 4))}; }

// The vector is storage and path.count the number in use, so entries past count are spare.
// Doubling (1, 2, 4, 8) keeps repeated appends cheap.
void Add(TPath& path, const TFloatPoint& p, int32_t command) {
  if (size_t(path.count) >= path.elements.size())
    path.elements.resize(path.elements.empty() ? 1 : path.elements.size() * 2);
  path.elements[size_t(path.count)] = TPathElement{p.x, p.y, command};
  ++path.count;
}

}  // namespace

// Walks two nested levels: polygons of cb bytes, each a 16-byte header with the start point
// followed by curve records. Null or empty data gives an empty path and true.
bool ParseGlyphOutline(const uint8_t* data, size_t size, TPath& path) {
  path.elements.clear();
  path.count = 0;
  auto fail = [&] {
    path.elements.clear();
    path.count = 0;
    return false;
  };
  size_t pos = 0;
  // pos grows only by lengths checked against the rest, so the subtraction cannot wrap. Fewer than
  // 16 trailing bytes are ignored.
  while (data && size - pos >= 16) {
    const uint8_t* h = data + pos;
    const uint32_t cb = Dword(h);
    // A polygon shorter than its header, or longer than the buffer, cannot be read (a zero
    // length would never advance).
    if (cb < 16 || cb > size - pos) return fail();
    if (Dword(h + 4) != kPolygonType)
      AssertFailed("GetGlyphOutline: don't exist HeaderType", ModulePathOf(__FILE__), 109);
    Add(path, PointFx(h + 8), pcMoveTo);
    size_t off = 16;
    // A record needs 4 bytes of type and count plus at least one 8-byte point.
    while (cb >= off + 12) {
      const uint8_t* c = h + off;
      const uint16_t type = Word(c);
      const uint32_t n = Word(c + 2);
      // Checked before any point is read: in a polygon of 40 bytes, a record at 16 claiming 3
      // points would end at 16 + 4 + 24 = 44 and fails.
      if (off + 4 + 8 * size_t(n) > cb) return fail();
      const uint8_t* pts = c + 4;
      if (type == kPrimLine) {
        for (uint32_t i = 0; i < n; ++i) Add(path, PointFx(pts + 8 * i), pcLineTo);
      } else if (type == kPrimQSpline) {
        // All points but the last are control points, and the curve passes through the midpoint
        // between neighbouring ones. Points p0, p1, p2 emit p0, mid(p0, p1), p1, p2, that is two
        // curves; for p0 = (0, 10) and p1 = (10, 10) the joint is (5, 10).
        for (uint32_t i = 0; i + 1 < n; ++i) {
          const TFloatPoint a = PointFx(pts + 8 * i), b = PointFx(pts + 8 * (i + 1));
          Add(path, a, pcQuadratic);
          if (i + 2 == n)
            Add(path, b, pcQuadratic);
          else
            Add(path, TFloatPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}, pcQuadratic);
        }
      } else if (type == kPrimCSpline) {
        // Takes whole groups of two controls and an end point; one or two left-over points are
        // dropped.
        for (uint32_t i = 0; i + 3 <= n; i += 3)
          for (uint32_t k = 0; k < 3; ++k) Add(path, PointFx(pts + 8 * (i + k)), pcCubic);
      }
      // Also steps over records of other types, which add nothing to the path.
      off += 4 + 8 * size_t(n);
    }
    pos += cb;
  }
  return true;
}

// ---- TWinVectorizer ------------------------------------------------------------------------

namespace {

// Shared by every TScreenFont, so both must exist before the first one is constructed.
HDC gScreenDC = nullptr;
TSafeCriticalSection* gLock = nullptr;

TUnitRegistration gWinTextVectorizerUnit(
    2415, "winTextVectorizer",
    [] {
      CreateVectorizerHook = &CreateWinVectorizer;
      // The null tests keep an existing DC and lock if this start-up function runs again.
      if (!gScreenDC) gScreenDC = GetDC(nullptr);
      if (!gLock) gLock = new TSafeCriticalSection();
    },
    [] {
      if (gScreenDC) ReleaseDC(nullptr, gScreenDC);
      gScreenDC = nullptr;
      FreeAndNil(gLock);
    });

// Holds the lock with the font of the description selected into the screen DC.
class TScreenFont {
public:
  explicit TScreenFont(const TFontParams& font) {
    // Taken before the selection, because the selected font is state of the shared DC; it stays
    // held until the destructor.
    gLock->Enter();
    FFont = CreateFontFromParams(font);
    FPrevious = FFont ? SelectObject(gScreenDC, FFont) : nullptr;
  }
  ~TScreenFont() {
    if (FFont) {
      // GDI does not delete a font that is still selected, so the previous one goes back first.
      // The lock is released last, once the DC is restored.
      SelectObject(gScreenDC, FPrevious);
      DeleteObject(FFont);
    }
    gLock->Leave();
  }
  TScreenFont(const TScreenFont&) = delete;
  TScreenFont& operator=(const TScreenFont&) = delete;
  bool Valid() const { return FFont != nullptr; }

private:
  HFONT FFont = nullptr;
  HGDIOBJ FPrevious = nullptr;
};

}  // namespace

// Splits at colons and ignores anything after a second one: "Arial:Bold:x" gives face "Arial" and
// the style of "Bold". Without a colon the whole key is the face and the style is 0.
void ParseFontKey(const WideString& fontKey, WideString& face, uint8_t& style) {
  const size_t colon = fontKey.find(u':');
  face = fontKey.substr(0, colon);
  style = 0;
  if (colon == WideString::npos) return;
  const size_t next = fontKey.find(u':', colon + 1);
  style = TextToFontStyle(fontKey.substr(colon + 1, next == WideString::npos ? WideString::npos : next - colon - 1));
}

TTextElementEx* TWinVectorizer::CreateTextElement(const TFontParams& font, const WideString& text, int32_t,
                                                  int32_t) {
  // Held by an owner until release, so an exception during layout frees the element.
  TOwned<TWinTextElement> e = MakeOwned<TWinTextElement>(font, 0);
  e->AcquireDC = [] { return GetDC(nullptr); };
  e->ReleaseDCProc = [](HDC dc) { ReleaseDC(nullptr, dc); };
  // Only outline faces are acceptable while this text is laid out.
  TWinTextElement::TFontAcceptProc previous = std::move(e->FontAccept);
  // The callback captures this vectorizer; putting the previous one back before returning keeps
  // the element from holding that pointer. Candidates offered without a check are accepted
  // untested.
  e->FontAccept = [this](const TFontParams& candidate, bool check) { return !check || IsTrueType(candidate); };
  e->InsertText(1, text, 1, int32_t(text.size()));
  e->FontAccept = std::move(previous);
  return e.release();
}

// Asks GDI twice, first without a buffer for the size, then for the data.
bool TWinVectorizer::GetGlyphPath(const TGlyphID& id, TPath& path) {
  path.elements.clear();
  path.count = 0;
  TFontParams f;
  ParseFontKey(id.fontKey, f.Face, f.Style);
  f.Size = id.size;
  TScreenFont font(f);
  try {
    GLYPHMETRICS gm;
    MAT2 m;
    m.eM11.value = 1;
    m.eM22.value = -1;  // y down from the baseline
    const UINT format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
    const DWORD size = GetGlyphOutlineW(gScreenDC, id.glyph, format, &gm, 0, nullptr, &m);
    // Size 0 is a glyph without an outline, such as a space, and leaves the path empty.
    if (size == GDI_ERROR || size == 0) return true;
    std::vector<uint8_t> buffer(size);
    const DWORD got = GetGlyphOutlineW(gScreenDC, id.glyph, format, &gm, size, buffer.data(), &m);
    if (got == GDI_ERROR) return true;
    ParseGlyphOutline(buffer.data(), std::min<size_t>(got, size), path);
  } catch (const Exception&) {
    // Drops elements added before the exception, so no half-read outline gets out.
    path.elements.clear();
    path.count = 0;
  }
  return true;
}

void TWinVectorizer::GetOutlineMetrics(const TFontParams& font, TVectorFontMetrics& metrics) {
  TScreenFont f(font);
  OUTLINETEXTMETRICA otm{};
  // Cleared first, so a font without outline metrics yields zeros instead of old values.
  metrics = TVectorFontMetrics();
  if (GetOutlineTextMetricsA(gScreenDC, 212, &otm) == 0) return;
  metrics.ascent = otm.otmTextMetrics.tmAscent;
  metrics.descent = otm.otmTextMetrics.tmDescent;
  metrics.underlinePosition = float(otm.otmsUnderscorePosition);
  metrics.underlineThickness = float(otm.otmsUnderscoreSize);
  metrics.strikeoutPosition = float(otm.otmsStrikeoutPosition);
  metrics.strikeoutThickness = float(otm.otmsStrikeoutSize);
}

bool TWinVectorizer::IsTrueType(const TFontParams& font) {
  TScreenFont f(font);
  // Zeroed so that a failed query answers false.
  TEXTMETRICA tm{};
  GetTextMetricsA(gScreenDC, &tm);
  return (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}

TVectorizer* CreateWinVectorizer() { return new TWinVectorizer(); }

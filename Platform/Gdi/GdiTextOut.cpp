// Text into pixels: one shaped line rendered from the unhinted glyph outlines to gray coverage
// and blended in the text colour; single-line DrawTextW on top of it. The controls of the
// window layer draw their texts through here.
#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/Gdi/GdiTextPrivate.h"

#include "Platform/User/UserControlText.h"
#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using namespace GdiTextImpl;

namespace {

// Draws shaped text into 32-bit surfaces and gives the window layer's controls their text painting
// and measuring. ExtTextOutW shapes a string, gathers the glyphs' coverage in a buffer the size of
// the clipped text cell and blends the text colour through it; DrawTextW prepares and places one
// line and passes it to ExtTextOutW. The control functions select the shared dialog font into a
// DC, draw or measure, and put the old font back before giving up the DC. The registration at the
// end hands them to the window layer as function pointers and later clears those.
RECT Cut(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that don't meet would come out inverted, so they collapse to zero size: 0..10 cut
  // with 20..30 gives left 20 and right 10, and right becomes 20.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void Fill(const TGdiSurface& s, const RECT& r, uint32_t px) {
  GdiForEachClipped(s, r, [&](const RECT& p) {
    for (int32_t y = p.top; y < p.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
      std::fill(row + p.left, row + p.right, px);
    }
  });
}

// Adds one glyph's coverage (its outline moved so that the origin is at (ox, oy) of the
// buffer, y down) into the buffer, keeping the larger value where glyphs overlap.
void AddGlyph(const TGlyphData& g, double scale, double ox, double oy, int width, int height,
              std::vector<uint8_t>& coverage) {
  if (g.Points.empty() || g.Contours.empty()) return;
  std::vector<FT_Vector> points(g.Points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = FT_Pos(std::lround((ox + double(g.Points[i].x) * scale) * 64.0));
    // FreeType wants 26.6 fixed point with y up, so the baseline is measured from the bottom of
    // the buffer. With 16 rows and oy 12, a point on the baseline lies at 4 pixels, stored as 256.
    points[i].y = FT_Pos(std::lround((double(height) - oy + double(g.Points[i].y) * scale) * 64.0));
  }
  // FT_Outline holds non-const pointers, so the font's cached glyph is copied rather than lent
  // out.
  std::vector<char> tags = g.Tags;
  std::vector<short> contours = g.Contours;
  FT_Outline o{};
  o.n_points = short(points.size());
  o.n_contours = short(contours.size());
  o.points = points.data();
  o.tags = tags.data();
  o.contours = contours.data();
  o.flags = FT_OUTLINE_HIGH_PRECISION;
  std::vector<uint8_t> glyph(size_t(width) * size_t(height), 0);
  FT_Bitmap b{};
  b.rows = unsigned(height);
  b.width = unsigned(width);
  // A positive pitch puts the top row first in memory, as in the coverage buffer, so both can be
  // merged index by index.
  b.pitch = width;
  b.buffer = glyph.data();
  b.num_grays = 256;
  b.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (!RenderCoverage(o, b)) return;
  for (size_t i = 0; i < glyph.size(); ++i) coverage[i] = std::max(coverage[i], glyph[i]);
}

// Mixes the three low bytes separately and keeps the top byte of dst. Adding 127 rounds to
// nearest: d 0, c 255 and a 128 give (32640 + 127) / 255 = 128.
uint32_t Blend(uint32_t dst, uint32_t src, uint32_t a) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t d = dst >> shift & 0xFF, c = src >> shift & 0xFF;
    out |= ((d * (255 - a) + c * a + 127) / 255) << shift;
  }
  return out | (dst & 0xFF000000u);
}

}  // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const int* dx) {
  auto d = GdiLookupDC(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto font = SelectedFont(dc);
  TGdiSurface s;
  if (!font || !GdiGetDCSurface(dc, s)) return FALSE;
  // Fill and the blending address pixels as uint32_t, so other depths are refused.
  if (s.BitsPerPixel != 32) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  COLORREF textColor, bkColor;
  int bkMode;
  {
    std::lock_guard<std::recursive_mutex> g(d->StateLock);
    textColor = d->TextColor;
    bkColor = d->BkColor;
    bkMode = d->BkMode;
  }
  const TShaped shaped = Shape(*font, font->MapText(text ? text : u"", text ? int(count) : 0), true);
  std::vector<int32_t> advances = shaped.Dx;
  // The caller's advances replace the shaped ones only when there is one shaped advance per
  // character; a ligature, for example, makes the counts differ.
  if (dx && advances.size() == count) advances.assign(dx, dx + count);
  int32_t width = 0;
  for (int32_t a : advances) width += a;
  const int32_t cellHeight = font->Metrics.tmHeight;
  const RECT surface{0, 0, s.Width, s.Height};
  RECT clip = surface;
  if (rect && (options & ETO_CLIPPED)) clip = Cut(clip, *rect);
  std::unique_lock<std::recursive_mutex> lock;
  if (s.Lock) lock = std::unique_lock<std::recursive_mutex>(*s.Lock);
  RECT dirty{0, 0, 0, 0};
  if (rect && (options & ETO_OPAQUE)) {
    const RECT f = Cut(*rect, surface);
    if (!IsEmpty(f)) Fill(s, f, GdiColorToPixel(s, bkColor));
    dirty = f;
  }
  // Only the visible part of the text cell gets a buffer, and glyph parts reaching outside it are
  // cut off.
  const RECT cell = Cut(RECT{x, y, x + width, y + cellHeight}, clip);
  if (!IsEmpty(cell)) {
    if (bkMode == OPAQUE) Fill(s, cell, GdiColorToPixel(s, bkColor));
    const int w = cell.right - cell.left, h = cell.bottom - cell.top;
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    // The pen goes negative when the cell is cut on the left: with x 5 and the cell starting at 8
    // it is -3, which keeps the glyphs in place.
    double pen = double(x - cell.left);
    const double baseline = double(y + font->Metrics.tmAscent - cell.top);
    for (size_t i = 0; i < shaped.Glyphs.size(); ++i) {
      AddGlyph(font->Glyph(shaped.Glyphs[i]), font->Scale, pen, baseline, w, h, coverage);
      pen += i < advances.size() ? advances[i] : 0;
    }
    const uint32_t src = GdiColorToPixel(s, textColor);
    // The pieces come in surface coordinates, so the cell's origin is subtracted to index the
    // coverage. The inner x and y hide the function's parameters.
    GdiForEachClipped(s, cell, [&](const RECT& p) {
      for (int32_t y = p.top; y < p.bottom; ++y) {
        auto* px = reinterpret_cast<uint32_t*>(s.Row(y));
        const uint8_t* c = coverage.data() + size_t(y - cell.top) * size_t(w);
        for (int32_t x = p.left; x < p.right; ++x) {
          const uint8_t a = c[x - cell.left];
          if (a) px[x] = a == 255 ? src : Blend(px[x], src, a);
        }
      }
    });
    // An empty dirty rectangle must stay out of the union, or its zero corner would stretch the
    // result to the surface's origin.
    dirty = IsEmpty(dirty) ? cell
                           : RECT{std::min(dirty.left, cell.left), std::min(dirty.top, cell.top),
                                  std::max(dirty.right, cell.right), std::max(dirty.bottom, cell.bottom)};
  }
  // The surface lock is given up first, so MarkDirty runs without this function holding it.
  if (lock) lock.unlock();
  if (!IsEmpty(dirty) && s.MarkDirty) s.MarkDirty(dirty);
  return TRUE;
}

// Returns the font's height even for empty text, and 0 without a rectangle or font. A negative
// count means the text ends at its terminating zero.
int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format) {
  if (!rect) return 0;
  auto font = SelectedFont(dc);
  if (!font) return 0;
  std::u16string line;
  if (text) line = count < 0 ? std::u16string(text) : std::u16string(text, text + count);
  if (!(format & DT_NOPREFIX)) {
    std::u16string shown;
    for (size_t i = 0; i < line.size(); ++i) {
      // A single ampersand is dropped and a double one shows as one: "A&B" becomes "AB" and "A&&B"
      // becomes "A&B". No underline is drawn for the prefix.
      if (line[i] == u'&') {
        if (i + 1 < line.size() && line[i + 1] == u'&') {
          shown.push_back(u'&');
          ++i;
        }
        continue;
      }
      shown.push_back(line[i]);
    }
    line = shown;
  }
  for (auto& c : line)
    if (c == u'\r' || c == u'\n') c = u' ';
  SIZE size{0, 0};
  if (!line.empty()) GetTextExtentPoint32W(dc, line.data(), int(line.size()), &size);
  const int height = font->Metrics.tmHeight;
  if (format & DT_CALCRECT) {
    rect->right = rect->left + size.cx;
    rect->bottom = rect->top + height;
    return height;
  }
  int x = rect->left, y = rect->top;
  // Text wider than the rectangle starts left of it: 120 pixels centred in 100 begin at -10, and
  // both ends are clipped unless DT_NOCLIP is set.
  if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - size.cx) / 2;
  else if (format & DT_RIGHT) x = rect->right - size.cx;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - height) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - height;
  }
  if (!line.empty())
    ExtTextOutW(dc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, line.data(), UINT(line.size()), nullptr);
  return height;
}

// ---- the controls' texts ----------------------------------------------------------------------
namespace {

// One font per pixel height of the dialog face, kept for the run.
HFONT DialogFont() {
  static std::mutex lock;
  static int madeFor = 0;
  static HFONT font = nullptr;
  const int dpi = ScreenLogicalDpi();
  std::lock_guard<std::mutex> g(lock);
  // A failed creation leaves font null, so the next call tries again even at the same DPI.
  if (font && madeFor == dpi) return font;
  LOGFONTW lf{};
  // A negative height asks for the em size rather than the cell height. Adding 36 rounds 8 points
  // to whole pixels: at 96 dpi, 804 / 72 gives 11.
  lf.lfHeight = -((8 * dpi + 36) / 72);
  lf.lfWeight = 400;
  const std::u16string face = u"MS Shell Dlg 2";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  // A change of DPI deletes the earlier handle, so callers ask for the font on each use instead of
  // keeping it.
  if (font) DeleteObject(font);
  font = CreateFontIndirectW(&lf);
  madeFor = dpi;
  return font;
}

// A negative caret draws plain text as format asks. From 0 up, format is ignored and the text is
// drawn as an edit line with its caret, even when empty.
void PaintControlText(HWND wnd, const RECT& rect, const std::u16string& text, DWORD color, UINT format, int caret) {
  HFONT font = DialogFont();
  if (!font || (text.empty() && caret < 0)) return;
  HDC dc = GetDC(wnd);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  RECT r = rect;
  if (caret < 0) {
    DrawTextW(dc, text.data(), int(text.size()), &r, format | DT_SINGLELINE);
  } else {
    SIZE before{0, 0};
    const int at = std::min<int>(caret, int(text.size()));
    if (at > 0) GetTextExtentPoint32W(dc, text.data(), at, &before);
    const int room = std::max<int>(1, int(rect.right - rect.left) - 1);
    // Scrolls just far enough to keep the caret inside: in a rectangle 100 wide room is 99, so a
    // caret at 130 shifts the text by 31 and lands in the last column.
    const int shift = std::max(0, int(before.cx) - room);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int y = rect.top + (int(rect.bottom - rect.top) - int(tm.tmHeight)) / 2;
    if (!text.empty())
      ExtTextOutW(dc, rect.left - shift, y, ETO_CLIPPED, &rect, text.data(), UINT(text.size()), nullptr);
    const int x = rect.left + int(before.cx) - shift;
    const RECT bar{x, std::max<LONG>(rect.top, y), x + 1, std::min<LONG>(rect.bottom, y + tm.tmHeight)};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &bar, brush);
    DeleteObject(brush);
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(wnd, dc);
}

// The multi-line edits' lines, measured on a memory DC in the same face.
void ControlTextAdvances(const std::u16string& line, std::vector<int>& xs) {
  // left empty when there is no face: the edit then measures by its own rule
  xs.clear();
  if (line.empty()) {
    xs.push_back(0);
    return;
  }
  HFONT font = DialogFont();
  HDC dc = font ? CreateCompatibleDC(nullptr) : nullptr;
  if (!dc) return;
  // One entry per caret position: three characters get four, xs[0] at 0 and then the running width
  // after each character.
  xs.assign(line.size() + 1, 0);
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<int> extents(line.size(), 0);
  int fit = 0;
  SIZE size{0, 0};
  if (GetTextExtentExPointW(dc, line.data(), int(line.size()), 0, &fit, extents.data(), &size))
    std::copy(extents.begin(), extents.end(), xs.begin() + 1);
  else
    xs.clear();
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
}

// Falls back to 13 when there is no font or DC, or when the metrics give no height, so the result
// is always positive.
int ControlTextLineHeight() {
  HFONT font = DialogFont();
  HDC dc = font ? CreateCompatibleDC(nullptr) : nullptr;
  if (!dc) return 13;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight > 0 ? int(tm.tmHeight) : 13;
}

// Unlike PaintControlText it neither centres nor scrolls: x and y are the top left corner of the
// line, and clip cuts what sticks out.
void DrawControlTextLine(HWND wnd, const RECT& clip, int x, int y, const std::u16string& text, DWORD color) {
  HFONT font = DialogFont();
  if (!font || text.empty()) return;
  HDC dc = GetDC(wnd);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text.data(), UINT(text.size()), nullptr);
  if (old) SelectObject(dc, old);
  ReleaseDC(wnd, dc);
}

const TControlTextFace gControlTextFace{&ControlTextAdvances, &ControlTextLineHeight, &DrawControlTextLine};

const TUnitRegistration gControlText(
    151, "GdiControlText",
    [] {
      SetControlTextPainter(&PaintControlText);
      SetControlTextFace(&gControlTextFace);
    },
    [] {
      SetControlTextPainter(nullptr);
      SetControlTextFace(nullptr);
    });

}  // namespace

/*
 * Draws on pixel memory: brush fills, blits and stretched blits between surfaces of 1 to 32 bits
 * per pixel, plus the DIB sections and brushes they use. A TGdiSurface describes the pixels of a
 * window's backing store, a DIB section or a packed DIB, with its stride, masks or palette, lock
 * and clip list. The drawing calls get their surfaces, cut the rectangle to them, take the surface
 * locks, write the clipped pieces, release the locks and then report the changed rectangle through
 * MarkDirty. Matching layouts use byte copies; other pairs go pixel by pixel through COLORREF.
 */
#include "Platform/Gdi/GdiBitmaps.h"

#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <algorithm>
#include <mutex>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <sys/mman.h>
#define LVX_GDI_SSSE3 1
#endif

namespace {

// Limits both one row and a whole picture, so that the sizes still fit the 32-bit header fields.
constexpr int64_t kMaxDibBytes = 0x7FFFFFFF;

// The position of the lowest set bit: 0x7C00 gives 10. A zero mask gives 0; without the test on
// mask the loop would never end.
int MaskShift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
// The length of the run of ones that starts at the lowest set bit: 0x3E0 gives 5. For a mask with
// gaps only the lowest run counts.
int MaskBits(uint32_t mask) {
  mask >>= MaskShift(mask);
  int n = 0;
  while (mask & 1) {
    mask >>= 1;
    ++n;
  }
  return n;
}

void SurfaceMasks(const TGdiSurface& s, uint32_t& r, uint32_t& g, uint32_t& b) {
  r = s.RedMask;
  g = s.GreenMask;
  b = s.BlueMask;
  // The defaults apply only when all three masks are zero. One mask that is set keeps the other
  // two as they are, even at zero, and such a channel then reads and writes as 0.
  if (r | g | b) return;
  if (s.BitsPerPixel == 16) {
    r = 0x7C00;
    g = 0x3E0;
    b = 0x1F;
  } else {
    r = 0xFF0000;
    g = 0xFF00;
    b = 0xFF;
  }
}

// Fits an 8-bit channel value into a mask by dropping its low bits: 200 under 0x7C00 becomes 200
// >> 3 = 25, then 25 << 10 = 0x6400.
uint32_t Scale(uint32_t value8, uint32_t mask) {
  const int bits = MaskBits(mask);
  if (bits == 0) return 0;
  const uint32_t v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
  return (v << MaskShift(mask)) & mask;
}
uint8_t Unscale(uint32_t pixel, uint32_t mask) {
  const int bits = MaskBits(mask);
  // Besides naming the result for an absent channel, this keeps zero out of the loop step and the
  // division below.
  if (bits == 0) return 0;
  const uint32_t v = (pixel & mask) >> MaskShift(mask);
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  // Repeat the high bits into the low ones, so the full value reaches 255.
  uint32_t out = 0;
  // With 5 bits, two rounds build 10 bits and the final shift drops the extra 2: 25 becomes 825,
  // then 206, and 31 becomes 1023, then 255.
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
  return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

// Returns the raw stored value: a palette index up to 8 bits, packed channels above. In the
// sub-byte depths the leftmost pixel sits in the highest bits. x is not checked, so callers clip
// first.
uint32_t ReadPixel(const TGdiSurface& s, const uint8_t* row, int32_t x) {
  switch (s.BitsPerPixel) {
    case 32: { uint32_t v; std::memcpy(&v, row + 4 * x, 4); return v; }
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    case 16: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case 8: return row[x];
    case 4: return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
    case 1: return (row[x / 8] >> (7 - (x & 7))) & 1;
    default: return 0;
  }
}

void WritePixel(const TGdiSurface& s, uint8_t* row, int32_t x, uint32_t v) {
  switch (s.BitsPerPixel) {
    case 32: std::memcpy(row + 4 * x, &v, 4); break;
    case 24: row[3 * x] = uint8_t(v); row[3 * x + 1] = uint8_t(v >> 8); row[3 * x + 2] = uint8_t(v >> 16); break;
    case 16: row[2 * x] = uint8_t(v); row[2 * x + 1] = uint8_t(v >> 8); break;
    case 8: row[x] = uint8_t(v); break;
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      // Two pixels share the byte, so the other one's bits are masked out of the change and
      // written back as they were. The 1-bit case does the same for its seven neighbours.
      row[x / 2] = uint8_t((row[x / 2] & ~(15 << shift)) | (v & 15) << shift);
      break;
    }
    case 1: {
      const int shift = 7 - (x & 7);
      row[x / 8] = uint8_t((row[x / 8] & ~(1 << shift)) | (v & 1) << shift);
      break;
    }
    default: break;
  }
}

// A run of pixel values into row from x on; whole bytes are copied when possible.
void WriteRun(const TGdiSurface& s, uint8_t* row, int32_t x, int32_t count, const uint32_t* values, int32_t period) {
  if (s.BitsPerPixel == 32 && period == 1) {
    uint32_t* p = reinterpret_cast<uint32_t*>(row) + x;  // rows of 32-bit DIBs are 4-byte aligned
    std::fill(p, p + count, values[0]);
    return;
  }
  // The pattern phase counts from column 0 of the row and not from the start of the run, so runs
  // cut apart by clipping still line up.
  for (int32_t i = 0; i < count; ++i) WritePixel(s, row, x + i, values[(x + i) % period]);
}

// Trims r in place to the surface, with right and bottom exclusive. When it returns false the
// rectangle is empty or even inverted and must not be drawn.
bool Intersect(const TGdiSurface& s, RECT& r) {
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, s.Width);
  r.bottom = std::min<LONG>(r.bottom, s.Height);
  return r.left < r.right && r.top < r.bottom;
}

bool HatchBit(int hatch, int32_t x, int32_t y) {
  const bool h = (y & 7) == 0, v = (x & 7) == 0;
  // The lines repeat every 8 pixels from the surface origin: f holds at (0,0), (1,1) and so on, b
  // at (7,0), (6,1) down to (0,7). Fills that touch therefore continue the same hatch.
  const bool f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 7;
  switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
    default: return false;
  }
}

HBRUSH Register(std::shared_ptr<TGdiBrush> b) { return static_cast<HBRUSH>(GdiRegisterObject(std::move(b))); }

// 24-bit B, G, R pixels to 32-bit B, G, R, 0: the row converter of every blit from a 24-bit
// DIB into a window's backing store, the per-frame cost of the software drawer.
void Row24To32Plain(uint8_t* p, const uint8_t* q, int32_t count) {
  for (int32_t i = 0; i < count; ++i, p += 4, q += 3) {
    // The fourth byte comes out as zero, just as in the SSSE3 version, so both converters give
    // identical rows.
    uint32_t v = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
    std::memcpy(p, &v, 4);
  }
}

#ifdef LVX_GDI_SSSE3
// 16 pixels a step: three 16-byte loads, four shuffles.
__attribute__((target("ssse3"))) void Row24To32Ssse3(uint8_t* p, const uint8_t* q, int32_t count) {
  // Spreads 12 source bytes over 16: an index of -1 has its high bit set, which makes the shuffle
  // write a zero byte.
  const __m128i mask = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  // A step reads exactly the 48 bytes of its 16 pixels, so no load passes the end of the row.
  for (; i + 16 <= count; i += 16, p += 64, q += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(a, mask));
    // Each group of four pixels must start at byte 0 before the shuffle. Pixels 4 to 7 start at
    // byte 12, which is byte 12 of a; pixels 8 to 11 start at byte 24, byte 8 of b; pixels 12 to
    // 15 start at byte 36, byte 4 of c.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_shuffle_epi8(_mm_srli_si128(c, 4), mask));
  }
  // The 0 to 15 pixels left over, for which p and q have already been advanced.
  Row24To32Plain(p, q, count - i);
}
#endif

using TRowConverter = void (*)(uint8_t*, const uint8_t*, int32_t);
TRowConverter Row24To32() {
#ifdef LVX_GDI_SSSE3
  // The processor is asked once and the answer kept. The SSSE3 function is compiled for that
  // instruction set whatever the build's baseline, so it may run only after this check.
  static const TRowConverter best = __builtin_cpu_supports("ssse3") ? &Row24To32Ssse3 : &Row24To32Plain;
  return best;
#else
  return &Row24To32Plain;
#endif
}

// Window DCs draw into the backing store of their top-level window, at the window's place in
// it, clipped to the window's visible region.
bool WindowSurface(HWND wnd, TGdiSurface& s) {
  TWindowDrawArea area;
  if (!GetWindowDrawArea(wnd, area) || !area.Store) return false;
  const int32_t ox = area.Offset.x, oy = area.Offset.y;
  std::shared_ptr<TBackingStore> store = area.Store;
  std::lock_guard<std::recursive_mutex> g(store->Mutex());
  // The window may reach past the store, so its size is cut to what the store holds from the
  // offset on. A window whose offset is negative, or of which nothing is left, gets no surface.
  const int32_t w = std::min<int32_t>(area.Width, store->Width() - ox);
  const int32_t h = std::min<int32_t>(area.Height, store->Height() - oy);
  if (ox < 0 || oy < 0 || w <= 0 || h <= 0) return false;
  s = TGdiSurface{};
  // Scan0 is the window's own top left pixel, so drawing code works in window coordinates and
  // needs no offset. The stride remains that of the whole store.
  s.Scan0 = reinterpret_cast<uint8_t*>(store->Pixels()) + intptr_t(oy) * store->Stride() + intptr_t(ox) * 4;
  s.Width = w;
  s.Height = h;
  s.Stride = store->Stride();
  s.BitsPerPixel = 32;
  s.Lock = &store->Mutex();
  // Set apart from the list: a window with no visible part ends with Clipped true and an empty
  // Clip, which differs from a surface that is not clipped at all.
  s.Clipped = true;
  for (const RECT& v : area.Visible) {
    RECT r = v;
    if (Intersect(s, r)) s.Clip.push_back(r);
  }
  // The function keeps the store alive as long as the surface is used.
  s.MarkDirty = [store, ox, oy](const RECT& r) {
    // The drawing calls report window coordinates, while the store counts from its own origin, so
    // the offset is added back.
    store->MarkDirty(RECT{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy});
  };
  return true;
}

const TUnitRegistration gWindowSurfaces(150, "GdiWindowSurfaces", [] { SetWindowSurfaceProvider(&WindowSurface); });

}  // namespace

// Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, 32
// bytes. Returns -1 for a negative width, a depth outside 1 to 32 or a row over the limit.
int64_t DibRowBytes(int64_t width, int32_t bitCount) {
  if (width < 0 || bitCount <= 0 || bitCount > 32) return -1;
  const int64_t bytes = (width * bitCount + 31) / 32 * 4;
  return bytes > kMaxDibBytes ? -1 : bytes;
}

// Up to 8 bits the result is the index of the palette entry with the smallest squared distance;
// the first one wins a tie and an empty palette gives 0. That search runs over the whole palette,
// so fills convert a colour once and reuse the value.
uint32_t GdiColorToPixel(const TGdiSurface& s, COLORREF c) {
  const uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (s.BitsPerPixel <= 8) {
    uint32_t best = 0, bestDist = 0xFFFFFFFFu;
    for (int32_t i = 0; i < s.PaletteSize; ++i) {
      const uint32_t e = s.Palette[i];
      // Palette entries hold blue in the low byte, whereas a COLORREF holds red there.
      const int32_t db = int32_t(e & 0xFF) - int32_t(b), dg = int32_t(e >> 8 & 0xFF) - int32_t(g),
                    dr = int32_t(e >> 16 & 0xFF) - int32_t(r);
      const uint32_t d = uint32_t(db * db + dg * dg + dr * dr);
      if (d < bestDist) {
        bestDist = d;
        best = uint32_t(i);
      }
    }
    return best;
  }
  if (s.BitsPerPixel == 24) return b | g << 8 | r << 16;
  uint32_t rm, gm, bm;
  SurfaceMasks(s, rm, gm, bm);
  return Scale(r, rm) | Scale(g, gm) | Scale(b, bm);
}

COLORREF GdiPixelToColor(const TGdiSurface& s, int32_t x, int32_t y) {
  const uint32_t v = ReadPixel(s, s.Row(y), x);
  if (s.BitsPerPixel <= 8) {
    // A palette may be shorter than the depth allows, so an index beyond its end reads as black.
    const uint32_t e = int32_t(v) < s.PaletteSize ? s.Palette[v] : 0;
    return RGB(BYTE(e >> 16), BYTE(e >> 8), BYTE(e));
  }
  if (s.BitsPerPixel == 24) return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
  uint32_t rm, gm, bm;
  SurfaceMasks(s, rm, gm, bm);
  return RGB(Unscale(v, rm), Unscale(v, gm), Unscale(v, bm));
}

// ---- DIB sections ------------------------------------------------------------------------------
TGdiDibSection::~TGdiDibSection() {
  // Bits can lie inside the mapping and not at its start, so the mapping is released by its own
  // address and length. Without a mapping, Bits came from calloc.
  if (Mapping) munmap(Mapping, MappingBytes);
  else std::free(Bits);
}

namespace {

// Pictures of 2 MB and more get a mapping of their own, aligned to 2 MB and offered huge pages:
// the transitions walk them down columns and along diagonals, a scan line per pixel, and with
// 4 KB pages nearly every such pixel would cost a page-table walk. The pixels start zeroed.
void AllocateDibBits(TGdiDibSection& dib, size_t bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  if (bytes >= kHuge) {
    // The extra 2 MB leave room to move the start up to a boundary. If the mapping begins 1 MB
    // past one, start skips 1 MB and bytes + 1 MB remain behind it.
    const size_t length = bytes + kHuge;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      const uintptr_t start = (reinterpret_cast<uintptr_t>(map) + kHuge - 1) & ~uintptr_t(kHuge - 1);
#ifdef MADV_HUGEPAGE
      madvise(reinterpret_cast<void*>(start), (bytes + kHuge - 1) & ~(kHuge - 1), MADV_HUGEPAGE);
#endif
      dib.Mapping = map, dib.MappingBytes = length;
      dib.Bits = reinterpret_cast<uint8_t*>(start);
      return;
    }
  }
  // Serves small pictures and a failed mapping alike. Mapping stays null, which tells the
  // destructor to use free; Bits may be null and the caller has to test it.
  dib.Bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
}

}  // namespace

bool TGdiDibSection::GetSurface(TGdiSurface& s) {
  s = TGdiSurface{};
  const int32_t rows = Header.biHeight < 0 ? -Header.biHeight : Header.biHeight;
  s.Width = Header.biWidth;
  s.Height = rows;
  s.BitsPerPixel = Header.biBitCount;
  // A positive height means the bottom row is stored first. Scan0 then points at the last stored
  // row and the stride is negative, so row 0 is the top of the picture in both cases. With 100
  // rows of 32 bytes, Scan0 is Bits + 3168 and each row down goes back 32 bytes.
  if (Header.biHeight > 0) {
    s.Scan0 = Bits + (rows - 1) * Stride;
    s.Stride = -intptr_t(Stride);
  } else {
    s.Scan0 = Bits;
    s.Stride = intptr_t(Stride);
  }
  s.Lock = &Lock;
  s.RedMask = Masks[0];
  s.GreenMask = Masks[1];
  s.BlueMask = Masks[2];
  // The surface borrows the section's pixels, lock and palette, so the section has to outlive it.
  s.Palette = Palette.data();
  s.PaletteSize = int32_t(Palette.size());
  return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared before any check, so a caller sees null after every failure.
  if (bits) *bits = nullptr;
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int32_t bpp = h.biBitCount;
  const bool knownDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  const bool fields = h.biCompression == BI_BITFIELDS;
  // INT32_MIN is refused because its magnitude does not fit the 32-bit row count that GetSurface
  // computes. Bit fields are accepted only for 16 and 32 bits, the depths that use masks.
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1 ||
      !knownDepth || !(h.biCompression == BI_RGB || (fields && (bpp == 16 || bpp == 32)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  const int64_t stride = DibRowBytes(h.biWidth, bpp);
  // Dividing the limit avoids forming a product that is too large. The width is at least 1 here,
  // so stride is never zero.
  if (stride < 0 || rows > kMaxDibBytes / stride) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto dib = std::make_shared<TGdiDibSection>();
  AllocateDibBits(*dib, size_t(stride * rows));
  if (!dib->Bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dib->Header = h;
  // Only the 40-byte header was copied, even if the caller's was longer, so the stored size says
  // 40.
  dib->Header.biSize = 40;
  dib->Header.biSizeImage = DWORD(stride * rows);
  dib->Stride = stride;
  if (fields) {
    std::memcpy(dib->Masks, info->bmiColors, 12);
  } else if (bpp == 16) {
    dib->Masks[0] = 0x7C00, dib->Masks[1] = 0x3E0, dib->Masks[2] = 0x1F;
  } else if (bpp >= 24) {
    dib->Masks[0] = 0xFF0000, dib->Masks[1] = 0xFF00, dib->Masks[2] = 0xFF;
  }
  if (bpp <= 8) {
    // A count of zero or one beyond the depth means a full table: at 8 bits, 0 and 300 both give
    // 256 entries, while 16 gives 16. The caller's info must hold that many.
    const uint32_t n = h.biClrUsed && h.biClrUsed < (1u << bpp) ? h.biClrUsed : (1u << bpp);
    dib->Palette.resize(n);
    std::memcpy(dib->Palette.data(), info->bmiColors, n * 4);
  }
  // The caller gets the section's own pixels, not a copy. They stay owned by the section and go
  // away with it.
  if (bits) *bits = dib->Bits;
  return static_cast<HBITMAP>(GdiRegisterObject(dib));
}

// ---- brushes -----------------------------------------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<TGdiBrush>();
  b->Color = color;
  return Register(b);
}

// Hands out one shared brush per index, made on first use under the lock. Later calls return the
// same handle with the colour it was made with, even if GetSysColor has changed since.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_MENUBAR) return nullptr;
  static std::mutex lock;
  static HBRUSH brushes[COLOR_MENUBAR + 1] = {};
  std::lock_guard<std::mutex> g(lock);
  if (!brushes[index]) brushes[index] = CreateSolidBrush(GetSysColor(index));
  return brushes[index];
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<TGdiBrush>();
  b->Style = BS_HATCHED;
  b->Color = color;
  b->Hatch = hatch;
  return Register(b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bmp = GdiLookup<TGdiBitmap>(bitmap);
  TGdiSurface s;
  if (!bmp || !bmp->GetSurface(s) || s.Width <= 0 || s.Height <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto b = std::make_shared<TGdiBrush>();
  b->Style = BS_PATTERN;
  b->PatternWidth = s.Width;
  b->PatternHeight = s.Height;
  // The pattern is copied out as colours, so the brush no longer needs the bitmap and can be used
  // on a surface of another depth. FillRect converts the colours to the target's pixels.
  b->Pattern.resize(size_t(s.Width) * size_t(s.Height));
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) b->Pattern[size_t(y) * size_t(s.Width) + size_t(x)] = GdiPixelToColor(s, x, y);
  return Register(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    // lbHatch carries a bitmap handle for this style and a hatch number for BS_HATCHED.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_NULL: {
      auto b = std::make_shared<TGdiBrush>();
      b->Style = BS_NULL;
      return Register(b);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = GdiLookupDC(dc);
  auto b = GdiLookup<TGdiBrush>(brush);
  TGdiSurface s;
  if (!d || !b || !rect) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (b->Style == BS_NULL) return 1;
  if (!GdiGetDCSurface(dc, s)) return 0;
  RECT r = *rect;
  // A rectangle that is empty or wholly outside the surface counts as success with nothing drawn.
  if (!Intersect(s, r)) return 1;
  COLORREF bk;
  int bkMode;
  {
    // The background state is copied and its lock dropped before the surface lock is taken, so
    // this function does not hold both at once.
    std::lock_guard<std::recursive_mutex> g(d->StateLock);
    bk = d->BkColor;
    bkMode = d->BkMode;
  }
  std::unique_lock<std::recursive_mutex> lock;
  if (s.Lock) lock = std::unique_lock<std::recursive_mutex>(*s.Lock);
  if (b->Style == BS_SOLID) {
    const uint32_t v = GdiColorToPixel(s, b->Color);
    GdiForEachClipped(s, r, [&](const RECT& p) {
      for (int32_t y = p.top; y < p.bottom; ++y) WriteRun(s, s.Row(y), p.left, p.right - p.left, &v, 1);
    });
  } else if (b->Style == BS_HATCHED) {
    const uint32_t fg = GdiColorToPixel(s, b->Color), bg = GdiColorToPixel(s, bk);
    GdiForEachClipped(s, r, [&](const RECT& p) {
      for (int32_t y = p.top; y < p.bottom; ++y) {
        uint8_t* row = s.Row(y);
        for (int32_t x = p.left; x < p.right; ++x) {
          // The gaps between hatch lines get the DC's background colour, except in TRANSPARENT
          // mode, where the old pixels stay.
          if (HatchBit(b->Hatch, x, y)) WritePixel(s, row, x, fg);
          else if (bkMode != TRANSPARENT) WritePixel(s, row, x, bg);
        }
      }
    });
  } else if (b->Style == BS_PATTERN) {
    const int32_t pw = b->PatternWidth, ph = b->PatternHeight;
    std::vector<uint32_t> values(b->Pattern.size());
    // Converted once per fill, because a palette target needs a search for every colour.
    for (size_t i = 0; i < values.size(); ++i) values[i] = GdiColorToPixel(s, b->Pattern[i]);
    // One pattern row stretched to the rectangle's columns, so the inner loop has no modulo.
    std::vector<uint32_t> line(size_t(r.right - r.left));
    GdiForEachClipped(s, r, [&](const RECT& p) {
      for (int32_t y = p.top; y < p.bottom; ++y) {
        // Pattern tiles start at the surface origin, not at the rectangle. Clipping has made x and
        // y non-negative, so the remainders are valid indexes.
        const uint32_t* prow = values.data() + size_t(y % ph) * size_t(pw);
        for (int32_t x = p.left; x < p.right; ++x) line[size_t(x - p.left)] = prow[x % pw];
        uint8_t* row = s.Row(y);
        for (int32_t x = p.left; x < p.right; ++x) WritePixel(s, row, x, line[size_t(x - p.left)]);
      }
    });
  }
  // Released first, so MarkDirty runs without this call's hold on the surface. It receives the
  // whole clipped rectangle, hidden parts included.
  lock = {};
  if (s.MarkDirty) s.MarkDirty(r);
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  TGdiSurface d, s;
  if (rop != SRCCOPY || !GdiGetDCSurface(dest, d) || !GdiGetDCSurface(source, s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Clip against both surfaces.
  if (x < 0) { sx -= x; width += x; x = 0; }
  if (y < 0) { sy -= y; height += y; y = 0; }
  // A cut on one side moves the other by the same amount. x = -5, sx = 0, width = 20 became x = 0,
  // sx = 5, width = 15 above; here sx = -3, x = 0, width = 10 become sx = 0, x = 3, width = 7.
  // This step only raises x, so the first one need not be repeated.
  if (sx < 0) { x -= sx; width += sx; sx = 0; }
  if (sy < 0) { y -= sy; height += sy; sy = 0; }
  width = std::min({width, d.Width - x, s.Width - sx});
  height = std::min({height, d.Height - y, s.Height - sy});
  if (width <= 0 || height <= 0) return 1;
  std::unique_lock<std::recursive_mutex> ld, ls;
  if (d.Lock) ld = std::unique_lock<std::recursive_mutex>(*d.Lock);
  if (s.Lock && s.Lock != d.Lock) ls = std::unique_lock<std::recursive_mutex>(*s.Lock);
  uint32_t drm, dgm, dbm, srm, sgm, sbm;
  SurfaceMasks(d, drm, dgm, dbm);
  SurfaceMasks(s, srm, sgm, sbm);
  const TRowConverter to32 = Row24To32();
  // Raw bytes may be copied only if they mean the same on both sides. Depths under 16 are left out
  // because equal indexes can stand for different colours in two palettes; 24-bit pixels have a
  // fixed order and need no mask test.
  const bool sameLayout = d.BitsPerPixel == s.BitsPerPixel && d.BitsPerPixel >= 16 &&
                          (d.BitsPerPixel == 24 || (drm == srm && dgm == sgm && dbm == sbm));
  GdiForEachClipped(d, RECT{x, y, x + width, y + height}, [&](const RECT& piece) {
    // Moves the source start along with the piece: with x = 10 and sx = 2, a piece that starts at
    // column 14 reads from column 6.
    const int32_t px = piece.left, pw = piece.right - piece.left, psx = sx + (px - x);
    for (int32_t dy = piece.top; dy < piece.bottom; ++dy) {
      const int32_t r = dy - y;
      uint8_t* drow = d.Row(dy);
      const uint8_t* srow = s.Row(sy + r);
      if (sameLayout) {
        const int bpp = d.BitsPerPixel / 8;
        // Both DCs may lead to the same surface, so the two ranges of a row can overlap, which
        // memcpy does not allow.
        std::memmove(drow + px * bpp, srow + psx * bpp, size_t(pw) * size_t(bpp));
      } else if (d.BitsPerPixel == 32 && s.BitsPerPixel == 24 && drm == 0xFF0000 && dbm == 0xFF) {
        to32(drow + 4 * px, srow + 3 * psx, pw);
      } else if (d.BitsPerPixel == 24 && s.BitsPerPixel == 32 && srm == 0xFF0000 && sbm == 0xFF) {
        // Blue, green and red already lie in the same order; only the fourth source byte is
        // dropped.
        uint8_t* p = drow + 3 * px;
        const uint8_t* q = srow + 4 * psx;
        for (int32_t i = 0; i < pw; ++i, p += 3, q += 4) {
          p[0] = q[0];
          p[1] = q[1];
          p[2] = q[2];
        }
      } else {
        for (int32_t i = 0; i < pw; ++i)
          WritePixel(d, drow, px + i, GdiColorToPixel(d, GdiPixelToColor(s, psx + i, sy + r)));
      }
    }
  });
  ld = {};
  ls = {};
  if (d.MarkDirty) d.MarkDirty(RECT{x, y, x + width, y + height});
  return 1;
}

// ---- stretching --------------------------------------------------------------------------------
namespace {

// The surface of a packed DIB: header, colour table or masks, then bits. False for headers the
// DIB sections refuse too.
bool PackedDibSurface(const BITMAPINFO* info, const void* bits, TGdiSurface& s, std::vector<uint32_t>& palette) {
  if (!info || !bits) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int32_t bpp = h.biBitCount;
  const bool knownDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  const bool fields = h.biCompression == BI_BITFIELDS;
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || !knownDepth ||
      !(h.biCompression == BI_RGB || (fields && (bpp == 16 || bpp == 32))))
    return false;
  const int64_t stride = DibRowBytes(h.biWidth, bpp);
  const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  if (stride < 0 || rows > kMaxDibBytes / stride) return false;
  s = TGdiSurface{};
  s.Width = h.biWidth;
  s.Height = int32_t(rows);
  s.BitsPerPixel = bpp;
  // The constness is cast away because a surface holds a writable pointer; StretchDIBits uses the
  // result only as a source.
  auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (h.biHeight > 0) {
    s.Scan0 = base + (rows - 1) * stride;
    s.Stride = -intptr_t(stride);
  } else {
    s.Scan0 = base;
    s.Stride = intptr_t(stride);
  }
  if (fields) {
    std::memcpy(&s.RedMask, &info->bmiColors[0], 4);
    std::memcpy(&s.GreenMask, &info->bmiColors[1], 4);
    std::memcpy(&s.BlueMask, &info->bmiColors[2], 4);
  } else if (bpp == 16) {
    s.RedMask = 0x7C00, s.GreenMask = 0x3E0, s.BlueMask = 0x1F;
  } else if (bpp >= 24) {
    s.RedMask = 0xFF0000, s.GreenMask = 0xFF00, s.BlueMask = 0xFF;
  }
  if (bpp <= 8) {
    const uint32_t n = h.biClrUsed && h.biClrUsed < (1u << bpp) ? h.biClrUsed : (1u << bpp);
    palette.resize(n);
    std::memcpy(palette.data(), info->bmiColors, n * 4);
    // The surface points into the caller's vector, which must neither be resized nor destroyed
    // while s is in use.
    s.Palette = palette.data();
    s.PaletteSize = int32_t(n);
  }
  return true;
}

// Source coordinate under the centre of destination pixel p of a span starting at d0 of signed
// length dn, mapped onto the source span s0 of signed length sn; -1 when it falls outside
// [0, limit).
int32_t StretchSource(int64_t p, int64_t d0, int64_t dn, int64_t s0, int64_t sn, int32_t limit) {
  // s0 + (p + 0.5 - d0) * sn / dn, floored, in integers: (2 (p - d0) + 1) sn / (2 dn)
  const int64_t num = (2 * (p - d0) + 1) * sn;
  const int64_t den = 2 * dn;
  int64_t q = num / den;
  // Integer division rounds toward zero, but a floor is needed for negative quotients. Mirroring 4
  // pixels with s0 = 4, sn = -4 and dn = 4, pixel 0 has num = -4 and den = 8: q goes from 0 to -1
  // and the source is column 3. Without the step it would be 4, outside the picture.
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
  const int64_t v = s0 + q;
  return v >= 0 && v < limit ? int32_t(v) : -1;
}

// Draws the source rectangle of s stretched onto the destination rectangle of d; the number of
// destination rows touched.
int StretchSurface(const TGdiSurface& d, int xDest, int yDest, int destWidth, int destHeight, const TGdiSurface& s,
                   int xSrc, int ySrc, int srcWidth, int srcHeight) {
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
  // The smaller of the two edges is the left one for either sign of the size. The sums are made in
  // 64 bits, since position plus size can exceed an int.
  const int64_t dx0 = std::max<int64_t>(0, std::min<int64_t>(xDest, int64_t(xDest) + destWidth));
  const int64_t dx1 = std::min<int64_t>(d.Width, std::max<int64_t>(xDest, int64_t(xDest) + destWidth));
  const int64_t dy0 = std::max<int64_t>(0, std::min<int64_t>(yDest, int64_t(yDest) + destHeight));
  const int64_t dy1 = std::min<int64_t>(d.Height, std::max<int64_t>(yDest, int64_t(yDest) + destHeight));
  if (dx0 >= dx1 || dy0 >= dy1) return 0;
  // A negative destination size runs from its far edge; mirror the source instead.
  int64_t dX = xDest, dW = destWidth, dY = yDest, dH = destHeight;
  int64_t sX = xSrc, sW = srcWidth, sY = ySrc, sH = srcHeight;
  // With xDest = 10, destWidth = -4, xSrc = 0 and srcWidth = 4, this gives dX = 6, dW = 4, sX = 4,
  // sW = -4: pixel 6 shows source column 3 and pixel 9 column 0.
  if (dW < 0) { dX += dW; dW = -dW; sX += sW; sW = -sW; }
  if (dH < 0) { dY += dH; dH = -dH; sY += sH; sH = -sH; }
  // The source column does not depend on the row, so the divisions are done once per column. An
  // entry of -1 marks a pixel with no source, which keeps its old content.
  std::vector<int32_t> columns(size_t(dx1 - dx0));
  for (int64_t x = dx0; x < dx1; ++x) columns[size_t(x - dx0)] = StretchSource(x, dX, dW, sX, sW, s.Width);
  std::unique_lock<std::recursive_mutex> ld, ls;
  if (d.Lock) ld = std::unique_lock<std::recursive_mutex>(*d.Lock);
  if (s.Lock && s.Lock != d.Lock) ls = std::unique_lock<std::recursive_mutex>(*s.Lock);
  // Three bytes can be copied as they are when blue, green and red lie in that order. The masks
  // are compared as stored, so a 32-bit source whose masks are all zero takes the general path.
  const bool direct24 = d.BitsPerPixel == 24 && (s.BitsPerPixel == 24 || (s.BitsPerPixel == 32 &&
                        s.RedMask == 0xFF0000 && s.GreenMask == 0xFF00 && s.BlueMask == 0xFF));
  const int sBytes = s.BitsPerPixel / 8;
  GdiForEachClipped(d, RECT{LONG(dx0), LONG(dy0), LONG(dx1), LONG(dy1)}, [&](const RECT& piece) {
    for (int64_t y = piece.top; y < piece.bottom; ++y) {
      const int32_t sy = StretchSource(y, dY, dH, sY, sH, s.Height);
      if (sy < 0) continue;
      uint8_t* drow = d.Row(int32_t(y));
      const uint8_t* srow = s.Row(sy);
      for (int64_t x = piece.left; x < piece.right; ++x) {
        const int32_t sx = columns[size_t(x - dx0)];
        if (sx < 0) continue;
        if (direct24) {
          std::memcpy(drow + 3 * x, srow + int64_t(sx) * sBytes, 3);
        } else {
          WritePixel(d, drow, int32_t(x), GdiColorToPixel(d, GdiPixelToColor(s, sx, sy)));
        }
      }
    }
  });
  ld = {};
  ls = {};
  if (d.MarkDirty) d.MarkDirty(RECT{LONG(dx0), LONG(dy0), LONG(dx1), LONG(dy1)});
  // Counts the destination rows inside the surface, including those skipped above for lack of a
  // source row.
  return int(dy1 - dy0);
}

}  // namespace

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  TGdiSurface d, s;
  // Declared here because s points into it until the stretch is done.
  std::vector<uint32_t> palette;
  if (rop != SRCCOPY || usage != DIB_RGB_COLORS || !GdiGetDCSurface(dc, d) ||
      !PackedDibSurface(info, bits, s, palette)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Rows of a bottom-up DIB count from its bottom row.
  if (info->bmiHeader.biHeight > 0) ySrc = s.Height - ySrc - srcHeight;
  // For a bottom-up picture of 100 rows, ySrc = 0 with srcHeight = 10 has become 90, since surface
  // rows count from the top. A result of 0 can also mean that nothing fell inside the destination.
  return StretchSurface(d, xDest, yDest, destWidth, destHeight, s, xSrc, ySrc, srcWidth, srcHeight);
}

BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop) {
  TGdiSurface d, s;
  if (rop != SRCCOPY || !GdiGetDCSurface(dest, d) || !GdiGetDCSurface(source, s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The row count is ignored: a stretch that is clipped away entirely still succeeds.
  StretchSurface(d, xDest, yDest, destWidth, destHeight, s, xSrc, ySrc, srcWidth, srcHeight);
  return 1;
}

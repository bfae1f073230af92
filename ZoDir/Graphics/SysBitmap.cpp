/*
 * Reads, copies and fills pixels through a table of row pointers, and builds such tables over
 * other bitmaps. The public operations limit their rectangle or pixel run first and then address
 * rows directly, so the table must match Width, Height and PixelFormat. The views copy no pixels:
 * they point into their source's rows and free that source on Dispose only if they own it. New
 * bitmaps come from a chain of factories, in which this one is linked in front of the factory
 * installed before it.
 */
#include "ZoDir/Graphics/SysBitmap.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cstring>

TSysBitmap::TSysBitmap(SIZE size, TScanLines scanLines, TCommonPixelFormat* format) {
  SetScanLines(size, std::move(scanLines), format);
}

// Needs exactly one pointer per row, because later loops index the table by any row below Height.
// Zero height with an empty table is allowed. Row lengths can't be checked here; each row must
// hold Width pixels of the format.
void TSysBitmap::SetScanLines(SIZE size, TScanLines scanLines, TCommonPixelFormat* format) {
  LVX_ASSERT(size.cx >= 0, "TSysBitmap.Create - Width < 0");
  LVX_ASSERT(size.cy >= 0 && scanLines.size() == size_t(size.cy), "TSysBitmap.Create - Invalid ScanLines");
  Width = size.cx;
  Height = size.cy;
  PixelFormat = format;
  FScanLines = std::move(scanLines);
}

int32_t TSysBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  // Reads only inside the bitmap and the buffer.
  if (x < 0 || y < 0 || x >= Width || y >= Height || offset < 0 || size_t(offset) > buffer.size()) return 0;
  const int32_t bpp = PixelFormat->BytesPerPixel;
  // Limits the run to the rest of the row and to the whole pixels that fit the buffer. With Width
  // 10, x = 7, count 5, 3 bytes per pixel and 8 bytes free, min(5, 3, 2) copies 2 pixels and
  // returns 6, a byte count.
  count = std::min<int64_t>({count, Width - x, int64_t((buffer.size() - size_t(offset)) / size_t(bpp))});
  if (count <= 0) return 0;
  const size_t bytes = size_t(count) * size_t(bpp);
  std::memcpy(buffer.data() + offset, FScanLines[size_t(y)] + size_t(x) * size_t(bpp), bytes);
  return int32_t(bytes);
}

int32_t TSysBitmap::GetPixels8(std::span<uint8_t> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  LVX_ASSERT(PixelFormat->BytesPerPixel == 1, "TSysBitmap.GetPixels8 - Invalid Pixel Format");
  return o < 0 ? 0 : GetPixels(b, o, x, y, n);
}
// The offset counts elements and is scaled to bytes for GetPixels, so offset 4 becomes byte 8; the
// result remains a byte count. The 24-bit and 32-bit variants work the same way.
int32_t TSysBitmap::GetPixels16(std::span<uint16_t> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  LVX_ASSERT(PixelFormat->BytesPerPixel == 2, "TSysBitmap.GetPixels16 - Invalid Pixel Format");
  return o < 0 ? 0 : GetPixels(std::span<uint8_t>(reinterpret_cast<uint8_t*>(b.data()), b.size() * 2), o * 2, x, y, n);
}
int32_t TSysBitmap::GetPixels24(std::span<TFColor> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  LVX_ASSERT(PixelFormat->BytesPerPixel == 3, "TSysBitmap.GetPixels24 - Invalid Pixel Format");
  return o < 0 ? 0 : GetPixels(std::span<uint8_t>(reinterpret_cast<uint8_t*>(b.data()), b.size() * 3), o * 3, x, y, n);
}
int32_t TSysBitmap::GetPixels32(std::span<TFColorA> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  LVX_ASSERT(PixelFormat->BytesPerPixel == 4, "TSysBitmap.GetPixels32 - Invalid Pixel Format");
  return o < 0 ? 0 : GetPixels(std::span<uint8_t>(reinterpret_cast<uint8_t*>(b.data()), b.size() * 4), o * 4, x, y, n);
}

void TSysBitmap::CopyRect(const RECT& destRect, TBitmap* source, POINT sourcePoint) {
  if (!source) return;
  int32_t x = destRect.left, y = destRect.top, w = destRect.right - destRect.left, h = destRect.bottom - destRect.top;
  int32_t sx = sourcePoint.x, sy = sourcePoint.y;
  // Must come before the loop, which indexes both row tables unchecked, and before the division by
  // h.
  if (!ClipBlitRects(x, y, w, h, sx, sy, SIZE{Width, Height}, SIZE{source->Width, source->Height})) return;
  const size_t dbpp = size_t(PixelFormat->BytesPerPixel), sbpp = size_t(source->PixelFormat->BytesPerPixel);
  const bool same = source->PixelFormat == PixelFormat;
  TConvertOperator* conv = same ? nullptr : PixelConverterHook(PixelFormat, source->PixelFormat);
  auto* sys = dynamic_cast<TSysBitmap*>(source);
  std::vector<uint8_t> temp;
  // Only a source without a row table and in another format needs a buffer: its rows are fetched
  // there in their own format, then converted.
  if (!sys && !same) temp.resize(size_t(w) * sbpp);
  float done = 0;
  const float step = 1.0f / float(h);
  for (int32_t r = 0; r < h; ++r, done += step) {
    // Cancelling leaves the rows copied so far in place.
    if (!DoProgress(done)) break;
    uint8_t* d = FScanLines[size_t(y + r)] + size_t(x) * dbpp;
    if (sys) {
      const uint8_t* s = sys->FScanLines[size_t(sy + r)] + size_t(sx) * sbpp;
      // memmove, since the source may be this bitmap or share its memory, as a crop does, and the
      // two runs in a row can overlap.
      if (same) std::memmove(d, s, size_t(w) * dbpp);
      else conv->ConvertPixels(d, s, w);
    } else if (same) {
      source->GetPixels(std::span<uint8_t>(d, size_t(w) * dbpp), 0, sx, sy + r, w);
    } else {
      source->GetPixels(temp, 0, sx, sy + r, w);
      conv->ConvertPixels(d, temp.data(), w);
    }
  }
  DoProgress(1);
}

void TSysBitmap::FillRect(const RECT& rect, TColor32 color) {
  const int32_t l = std::max<int32_t>(rect.left, 0), t = std::max<int32_t>(rect.top, 0);
  const int32_t r = std::min<int32_t>(rect.right, Width), b = std::min<int32_t>(rect.bottom, Height);
  if (l >= r || t >= b) return;
  const size_t bpp = size_t(PixelFormat->BytesPerPixel);
  // The colour once in the bitmap's format, then doubled into a pattern of at most 3072 bytes.
  uint8_t pattern[3072 + 64];
  GetPixelConverter(PixelFormat, pfA8R8G8B8)->ConvertPixels(pattern, &color, 1);
  const size_t width = size_t(r - l);
  // 3072 is divisible by 1, 2, 3 and 4, so the pattern holds whole pixels and repeats in step. At
  // 3 bytes per pixel, a width of 10 grows 1, 2, 4, 8, 10 pixels; a width of 2500 stops at 1024
  // and each row is written as 3072 + 3072 + 1356 bytes.
  const size_t maxPixels = std::max<size_t>(1, std::min(width, 3072 / bpp));
  size_t pixels = 1;
  while (pixels < maxPixels) {
    const size_t more = std::min(pixels, maxPixels - pixels);
    std::memcpy(pattern + pixels * bpp, pattern, more * bpp);
    pixels += more;
  }
  const size_t patternBytes = pixels * bpp;
  for (int32_t y = t; y < b; ++y) {
    uint8_t* d = FScanLines[size_t(y)] + size_t(l) * bpp;
    size_t left = width * bpp;
    while (left > 0) {
      const size_t n = std::min(left, patternBytes);
      std::memcpy(d, pattern, n);
      d += n;
      left -= n;
    }
  }
  DoProgress(1);
}

// ---- TRefBitmap, TCropBitmap -------------------------------------------------------------------
TRefBitmap::TRefBitmap(SIZE size, bool owns, TCommonObject* owner, TScanLines scanLines, TCommonPixelFormat* format)
    : TSysBitmap(size, std::move(scanLines), format), FOwner(owner), FOwns(owns) {}

void TRefBitmap::Dispose() {
  // The row pointers may lead into the owner's memory, so no row may be touched after this.
  if (FOwns) FreeAndNil(FOwner);
  TSysBitmap::Dispose();
}

TCropBitmap::TCropBitmap(const RECT& rect, bool owns, TSysBitmap* source) {
  LVX_ASSERT(source != nullptr, std::string(ClassName()) + ".Create - Bitmap not Assigned");
  const int32_t l = std::max<int32_t>(rect.left, 0), t = std::max<int32_t>(rect.top, 0);
  const int32_t r = std::min<int32_t>(rect.right, source->Width), b = std::min<int32_t>(rect.bottom, source->Height);
  LVX_ASSERT(l < r && t < b, std::string(ClassName()) + ".Create - Bitmap is Empty");
  const size_t bpp = size_t(source->PixelFormat->BytesPerPixel);
  TScanLines lines(size_t(b - t));
  // Each pointer is moved right by the crop's left edge, so the source must outlive an unowned
  // crop. The rectangle { -2, 1, 4, 9 } on a 10x5 source becomes a 4x4 view whose row 0 is source
  // row 1.
  for (int32_t i = 0; i < b - t; ++i) lines[size_t(i)] = source->ScanLine(t + i) + size_t(l) * bpp;
  SetScanLines(SIZE{r - l, b - t}, std::move(lines), source->PixelFormat);
  FOwner = source;
  FOwns = owns;
}

// ---- TSysDirectWrapper -------------------------------------------------------------------------
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* bitmap, bool owns) {
  LVX_ASSERT(bitmap != nullptr, std::string(ClassName()) + ".Create - Bitmap not Assigned");
  LVX_ASSERT(bitmap->Width >= 1 && bitmap->Height >= 1, std::string(ClassName()) + ".Create - Bitmap is Empty");
  TScanLines lines(size_t(bitmap->Height));
  for (int32_t y = 0; y < bitmap->Height; ++y) lines[size_t(y)] = bitmap->Row(y);
  SetScanLines(SIZE{bitmap->Width, bitmap->Height}, std::move(lines), bitmap->PixelFormat);
  FBitmap = bitmap;
  FOwns = owns;
}

void TSysDirectWrapper::Dispose() {
  if (FOwns) FreeAndNil(FBitmap);
  TSysBitmap::Dispose();
}

// ---- factory -----------------------------------------------------------------------------------
namespace {
TBitmapFactoryHook gPreviousFactory = nullptr;
}

TBitmap* SysBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                          const TProgressEvent& progress, TBitmap* source, TBitmapClass cls) {
  // The test asks whether the wrapper descends from cls, so a request for a base class is met
  // here, while one for TCropBitmap goes down the chain.
  if (cls && !ClassInheritsFrom(TSysDirectWrapper::StaticClass(), cls))
    return gPreviousFactory ? gPreviousFactory(width, height, format, progress, source, cls) : nullptr;
  TOwned<TDirectBitmap> direct(new TDirectBitmap(width, height, format));
  TOwned<TSysDirectWrapper> b(new TSysDirectWrapper(direct.get(), true));
  // Released only once the wrapper owns the bitmap; if creating the wrapper throws, direct still
  // frees it.
  direct.release();
  b->OnProgress = progress;
  if (source) b->CopyFrom(source);
  return b.release();
}

TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format) {
  TBitmap* b = BitmapFactoryHook ? BitmapFactoryHook(width, height, format, TProgressEvent(), nullptr,
                                                     TSysBitmap::StaticClass())
                                 : nullptr;
  if (!b) return nullptr;
  auto* sys = dynamic_cast<TSysBitmap*>(b);
  if (!sys) {
    // Freed before the throw, as the caller never receives the pointer.
    FreeObject(b);
    throw EInvalidCast("Invalid class typecast");
  }
  return sys;
}

namespace {
void InitSysBitmap() {
  // Saved before the hook is replaced; otherwise the factory would hand requests on to itself.
  gPreviousFactory = BitmapFactoryHook;
  BitmapFactoryHook = SysBitmapFactory;
}
// Overwrites the hook whatever it holds, so links installed later must be removed first.
void FiniSysBitmap() { BitmapFactoryHook = gPreviousFactory; }
TUnitRegistration gSysBitmapUnit(2011, "SysBitmap", InitSysBitmap, FiniSysBitmap);
}  // namespace

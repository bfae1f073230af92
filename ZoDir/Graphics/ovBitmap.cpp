/*
 * Stores pixels in memory and copies them between bitmaps. A copy goes from CreateCopy through
 * BitmapFactoryHook to DirectBitmapFactory, which makes a TDirectBitmap and fills it by CopyFrom
 * and CopyRect. CopyRect clips both sides, then pulls one row at a time from the source through
 * GetPixels, converting where the formats differ. Formats and classes are compared by address, so
 * two equal descriptions at different addresses count as different. While no hook is installed,
 * CreateCopy and Clone give null.
 */
#include "ZoDir/Graphics/ovBitmap.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

TBitmapFactoryHook BitmapFactoryHook = nullptr;

bool ClassInheritsFrom(TBitmapClass cls, TBitmapClass ancestor) {
  // A class counts as its own ancestor. A null on either side gives false, as the walk ends before
  // null is compared.
  for (; cls; cls = cls->Parent)
    if (cls == ancestor) return true;
  return false;
}

size_t CheckedBitmapBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  // Each factor is below 2^31, so the products cannot overflow 64 bits before the check.
  const bool valid = width >= 0 && height >= 0 && bytesPerPixel >= 0 && width <= MaxBitmapBytes &&
                     height <= MaxBitmapBytes && bytesPerPixel <= 64;
  // An invalid size gives row 0, and the row > 0 test below keeps the division from dividing by
  // zero. For 50000 x 20000 at 4 bytes a row is 200000 bytes; 0x7FFFFFFF / 200000 is 10737, fewer
  // than 20000 rows, so it raises.
  const int64_t row = valid ? width * bytesPerPixel : 0;
  if (!valid || row > MaxBitmapBytes || (row > 0 && height > MaxBitmapBytes / row))
    throw CreateFmt<EOutOfMemory>("Bitmap too large: %d x %d pixels of %d bytes",
                                  {(long long)width, (long long)height, (long long)bytesPerPixel});
  return size_t(row * height);
}

bool BitmapMatches(const TBitmap* bitmap, const TPixelFormat* format, TBitmapClass cls) {
  return (!format || format == bitmap->PixelFormat) && (!cls || ClassInheritsFrom(bitmap->BitmapClass(), cls));
}

bool ClipBlitRects(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& sx, int32_t& sy,
                   const SIZE& destSize, const SIZE& sourceSize) {
  // 64-bit sums: callers may pass extreme values.
  if (x >= destSize.cx || y >= destSize.cy || int64_t(x) + width <= 0 || int64_t(y) + height <= 0) return false;
  // Cutting the left side moves the source start by the same amount, so pixels stay paired. With x
  // -5, width 20 and sx 0, a destination 100 wide and a source 10 wide, this gives x 0, sx 5,
  // width 15, and the source limit below leaves 5.
  if (x < 0) {
    sx -= x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    sy -= y;
    height += y;
    y = 0;
  }
  width = int32_t(std::min<int64_t>(destSize.cx, int64_t(x) + width) - x);
  height = int32_t(std::min<int64_t>(destSize.cy, int64_t(y) + height) - y);
  if (sx >= sourceSize.cx || sy >= sourceSize.cy || int64_t(sx) + width <= 0 || int64_t(sy) + height <= 0)
    return false;
  // Moving x right and shrinking width by the same amount leaves x + width as it was, so the
  // destination clip made above still holds.
  if (sx < 0) {
    x -= sx;
    width += sx;
    sx = 0;
  }
  if (sy < 0) {
    y -= sy;
    height += sy;
    sy = 0;
  }
  width = int32_t(std::min<int64_t>(sourceSize.cx, int64_t(sx) + width) - sx);
  height = int32_t(std::min<int64_t>(sourceSize.cy, int64_t(sy) + height) - sy);
  return width > 0 && height > 0;
}

// ---- TBitmap -----------------------------------------------------------------------------------
TBitmap* TBitmap::Clone() { return CreateCopy(PixelFormat, BitmapClass()); }

// The rectangle has this bitmap's size: a larger source is cut, and a smaller one leaves the
// remaining pixels as they were.
void TBitmap::CopyFrom(TBitmap* source) { CopyRect(RECT{0, 0, Width, Height}, source, POINT{0, 0}); }

TBitmap* TBitmap::CreateCopy(TCommonPixelFormat* format, TBitmapClass cls, const TProgressEvent* progress) {
  if (!format) format = PixelFormat;
  const TProgressEvent& cb = progress ? *progress : OnProgress;
  return BitmapFactoryHook ? BitmapFactoryHook(Width, Height, format, cb, this, cls) : nullptr;
}

// ---- TDirectBitmap -----------------------------------------------------------------------------
void TDirectBitmap::TFree::operator()(uint8_t* p) const { std::free(p); }

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, TCommonPixelFormat* format) {
  LVX_ASSERT(width > 0, "TDirectBitmap.Create - Width <= 0");
  LVX_ASSERT(height > 0, "TDirectBitmap.Create - Height <= 0");
  LVX_ASSERT(format != nullptr, "TDirectBitmap.Create - PixelFormat not Assigned");
  const size_t bytes = CheckedBitmapBytes(width, height, format->BytesPerPixel);
  // calloc gives the zero fill and pairs with the std::free in TFree. A count of 0 becomes 1, as
  // calloc may answer 0 with null, which would be taken for lack of memory.
  FPixels.reset(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
  if (!FPixels)
    throw CreateFmt<EOutOfMemory>("Out of memory for a bitmap of %d x %d pixels", {width, height});
  // Rows follow each other without padding: 5 pixels of 3 bytes take 15 bytes, not 16.
  FRowBytes = size_t(width) * size_t(format->BytesPerPixel);
  Width = width;
  Height = height;
  PixelFormat = format;
}

int32_t TDirectBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  LVX_ASSERT(x >= 0 && x < Width && y >= 0 && y < Height,
             std::string(ClassName()) + ".GetPixels (X,Y) out of Bitmap.Size");
  LVX_ASSERT(offset >= 0, std::string(ClassName()) + ".GetPixels - Offset out of Bounds");
  // A count past the end of the row is shortened here, while GetTyped asserts on it.
  count = std::min(count, Width - x);
  if (count <= 0) return 0;
  const size_t bytes = size_t(count) * size_t(PixelFormat->BytesPerPixel);
  LVX_ASSERT(size_t(offset) + bytes <= buffer.size(),
             std::string(ClassName()) + ".GetPixels - Not Enought Pixel Buffer Space");
  std::memcpy(buffer.data() + offset, Row(y) + size_t(x) * size_t(PixelFormat->BytesPerPixel), bytes);
  return int32_t(bytes);
}

template <class T>
int32_t TDirectBitmap::GetTyped(std::span<T> buffer, int32_t offset, int32_t x, int32_t y, int32_t count,
                                const char* name) {
  // Only the pixel size is compared, so GetPixels16 serves every format of 2 bytes. The offset and
  // count are in pixels but the result is in bytes: 10 such pixels return 20.
  LVX_ASSERT(PixelFormat->BytesPerPixel == int32_t(sizeof(T)), std::string(ClassName()) + "." + name +
                                                                   " - Invalid Pixel Format");
  LVX_ASSERT(x >= 0 && y >= 0 && y < Height && count >= 0 && int64_t(x) + count <= Width,
             std::string(ClassName()) + "." + name + " out of Bitmap.Size");
  LVX_ASSERT(offset >= 0 && int64_t(offset) + count <= int64_t(buffer.size()),
             std::string(ClassName()) + "." + name + " - Out of Pixel Buffer Bounds");
  std::memcpy(buffer.data() + offset, Row(y) + size_t(x) * sizeof(T), size_t(count) * sizeof(T));
  return int32_t(size_t(count) * sizeof(T));
}

int32_t TDirectBitmap::GetPixels8(std::span<uint8_t> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  return GetTyped(b, o, x, y, n, "GetPixels8");
}
int32_t TDirectBitmap::GetPixels16(std::span<uint16_t> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  return GetTyped(b, o, x, y, n, "GetPixels16");
}
int32_t TDirectBitmap::GetPixels24(std::span<TFColor> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  return GetTyped(b, o, x, y, n, "GetPixels24");
}
int32_t TDirectBitmap::GetPixels32(std::span<TFColorA> b, int32_t o, int32_t x, int32_t y, int32_t n) {
  return GetTyped(b, o, x, y, n, "GetPixels32");
}

void TDirectBitmap::CopyRect(const RECT& destRect, TBitmap* source, POINT sourcePoint) {
  if (!source) return;
  int32_t x = destRect.left, y = destRect.top, w = destRect.right - destRect.left, h = destRect.bottom - destRect.top;
  int32_t sx = sourcePoint.x, sy = sourcePoint.y;
  if (!ClipBlitRects(x, y, w, h, sx, sy, SIZE{Width, Height}, SIZE{source->Width, source->Height})) return;
  const int32_t bpp = PixelFormat->BytesPerPixel;
  // With equal formats the source writes straight into the destination row. The span covers that
  // single row, and the clipping above keeps x + w inside it.
  if (source->PixelFormat == PixelFormat) {
    for (int32_t r = 0; r < h; ++r)
      source->GetPixels(std::span<uint8_t>(Row(y + r), FRowBytes), x * bpp, sx, sy + r, w);
    return;
  }
  TConvertOperator* conv = PixelConverterHook(PixelFormat, source->PixelFormat);
  // Holds one source row and is reused for each line. Pixels are asked of the source only through
  // GetPixels, so its class does not matter.
  std::vector<uint8_t> temp(size_t(w) * size_t(source->PixelFormat->BytesPerPixel));
  for (int32_t r = 0; r < h; ++r) {
    source->GetPixels(temp, 0, sx, sy + r, w);
    conv->ConvertPixels(Row(y + r) + size_t(x) * size_t(bpp), temp.data(), w);
  }
}

void TDirectBitmap::FillRect(const RECT& rect, TColor32 color) {
  const int32_t l = std::max<int32_t>(rect.left, 0), t = std::max<int32_t>(rect.top, 0);
  const int32_t r = std::min<int32_t>(rect.right, Width), b = std::min<int32_t>(rect.bottom, Height);
  if (l >= r || t >= b) return;
  const uint32_t blue = color & 0xFF, green = color >> 8 & 0xFF, red = color >> 16 & 0xFF;
  const int32_t bpp = PixelFormat->BytesPerPixel;
  for (int32_t y = t; y < b; ++y) {
    uint8_t* p = Row(y) + size_t(l) * size_t(bpp);
    const int32_t n = r - l;
    switch (bpp) {
      case 1:
        std::memset(p, int((blue + green + red) / 3), size_t(n));
        break;
      case 2: {
        // Green keeps 6 bits in pfB5G6R5 and 5 in other 2-byte formats: 255 becomes 0x7E0 or
        // 0x3E0.
        const uint16_t v = PixelFormat == pfB5G6R5 ? uint16_t(blue >> 3 | (green >> 2) << 5 | (red >> 3) << 11)
                                                   : uint16_t(blue >> 3 | (green >> 3) << 5 | (red >> 3) << 10);
        for (int32_t i = 0; i < n; ++i) std::memcpy(p + 2 * i, &v, 2);
        break;
      }
      case 3:
        for (int32_t i = 0; i < n; ++i, p += 3) {
          p[0] = uint8_t(blue);
          p[1] = uint8_t(green);
          p[2] = uint8_t(red);
        }
        break;
      case 4:
        for (int32_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &color, 4);
        break;
      default:
        return;
    }
  }
}

TBitmap* DirectBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                             const TProgressEvent& progress, TBitmap* source, TBitmapClass cls) {
  // The walk goes up from TDirectBitmap: a request for TBitmap is served, while one for a class
  // derived from TDirectBitmap gets null, and so does a null class.
  if (!cls || !ClassInheritsFrom(TDirectBitmap::StaticClass(), cls)) return nullptr;
  // Held by TOwned until the release, so the new bitmap is freed if copying the pixels raises.
  TOwned<TDirectBitmap> b(new TDirectBitmap(width, height, format));
  b->OnProgress = progress;
  if (source) b->CopyFrom(source);
  return b.release();
}

namespace {
// Sets the hook without keeping its former value, so a link installed earlier would drop out of
// the chain.
void InitOvBitmap() { BitmapFactoryHook = DirectBitmapFactory; }
void FiniOvBitmap() { BitmapFactoryHook = nullptr; }
TUnitRegistration gOvBitmapUnit(2010, "ovBitmap", InitOvBitmap, FiniOvBitmap);
}  // namespace

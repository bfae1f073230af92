/*
 * Draws into small DIB sections through the GDI calls and compares the raw bytes with values
 * worked out by hand. Info describes a bitmap, and TDibDC creates it, selects it into a memory DC
 * and exposes its memory as bits. Tests reach pixels either through bits, in memory order, or
 * through TGdiSurface::Row, which counts from the top row whatever the DIB's direction. The cases
 * cover layout, refused sizes, fills, brushes and blits with clipping and depth conversion.
 */
#include "Platform/Gdi/GdiBitmaps.h"

#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A negative h asks for a top-down bitmap. Channel masks and colour tables are for the caller to
// add.
BITMAPINFO Info(LONG w, LONG h, WORD bits, DWORD compression = BI_RGB) {
  BITMAPINFO i{};
  i.bmiHeader.biWidth = w;
  i.bmiHeader.biHeight = h;
  i.bmiHeader.biBitCount = bits;
  i.bmiHeader.biCompression = compression;
  return i;
}
// A memory DC with a new DIB selected; the DIB's handle is deleted at once (the DC keeps it).
struct TDibDC {
  TDibDC(const BITMAPINFO& info) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    SelectObject(dc, bmp);
  }
  // The DC goes first, so the bitmap is no longer selected when its handle is deleted. Until then
  // bmp is a live handle, which the pattern brush test uses.
  ~TDibDC() {
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  HDC dc;
  HBITMAP bmp;
  uint8_t* bits = nullptr;
};
}  // namespace

TEST(GdiBitmaps, DibLayoutIsBottomUpWithPaddedRows) {
  TDibDC d(Info(3, 2, 24));
  ASSERT_NE(d.bits, nullptr);
  TGdiSurface s;
  ASSERT_TRUE(GdiGetDCSurface(d.dc, s));
  // Three pixels take 9 bytes, padded to 12, so the second memory row starts at byte 12 and each
  // step down the picture goes back 12.
  EXPECT_EQ(s.Scan0, d.bits + 12) << "the top row is the last in memory";
  EXPECT_EQ(s.Stride, -12);
  EXPECT_EQ(GetDeviceCaps(d.dc, BITSPIXEL), 24);
  HBRUSH red = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(d.dc, &r, red), 1);
  // Pixels are stored blue, green, red, so RGB(1, 2, 3) reads 3, 2, 1. Byte 0 belongs to the
  // bottom row and must stay clear.
  EXPECT_EQ(d.bits[12], 3);
  EXPECT_EQ(d.bits[13], 2);
  EXPECT_EQ(d.bits[14], 1);
  EXPECT_EQ(d.bits[0], 0);
  DeleteObject(red);

  TDibDC top(Info(2, -2, 32));  // negative height: top-down
  ASSERT_TRUE(GdiGetDCSurface(top.dc, s));
  EXPECT_EQ(s.Scan0, top.bits);
  EXPECT_EQ(s.Stride, 8);
}

TEST(GdiBitmaps, InvalidAndHugeSectionsAreRefused) {
  struct TCase {
    BITMAPINFO I;
    DWORD Error;
  };
  // The first five rows are malformed: a zero side, an unknown depth, or a compression that does
  // not fit. The last two are well formed but need over 8 GB, so the size must be computed in more
  // than 32 bits or it would wrap to something small.
  const TCase cases[] = {
      {Info(0, 5, 24), ERROR_INVALID_PARAMETER},
      {Info(5, 0, 24), ERROR_INVALID_PARAMETER},
      {Info(5, 5, 12), ERROR_INVALID_PARAMETER},
      {Info(5, 5, 24, BI_BITFIELDS), ERROR_INVALID_PARAMETER},
      {Info(5, 5, 8, BI_RLE8), ERROR_INVALID_PARAMETER},
      {Info(65500, 65500, 24), ERROR_NOT_ENOUGH_MEMORY},  // about 12.9 GB
      {Info(0x7FFFFFFF, 1, 32), ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const auto& c : cases) {
    // Starting from a non-null pointer shows that a failed call clears it.
    void* bits = reinterpret_cast<void*>(1);
    // Cleared so that the code read below comes from this call and not from the case before.
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &c.I, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), c.Error) << c.I.bmiHeader.biWidth;
  }
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, 0, nullptr, nullptr, 0), nullptr);
  // Rows round up to 4 bytes: 72 bits give 9 and then 12, a single bit gives 4.
  EXPECT_EQ(DibRowBytes(3, 24), 12);
  EXPECT_EQ(DibRowBytes(1, 1), 4);
}

TEST(GdiBitmaps, SolidFillsByDepth) {
  BITMAPINFO f565 = Info(2, 1, 16, BI_BITFIELDS);
  const uint32_t masks[3] = {0xF800, 0x7E0, 0x1F};
  // With BI_BITFIELDS the colour table's place holds the red, green and blue masks.
  std::memcpy(f565.bmiColors, masks, 12);
  BITMAPINFO pal = Info(2, 1, 8);
  pal.bmiColors[1] = RGBQUAD{0, 0, 250, 0};
  pal.bmiColors[2] = RGBQUAD{0, 250, 0, 0};
  struct TCase {
    BITMAPINFO I;
    COLORREF Color;
    uint32_t Pixel;  // first pixel, little-endian
  };
  // Full red is 31 in a 5-bit channel: shifted by 10 in the default 5-5-5 layout it is 0x7C00, by
  // 11 under the 5-6-5 masks 0xF800. The palette row asks for a colour 10 away from entry 2 in
  // both green and blue, and far from entries 0 and 1.
  const TCase cases[] = {
      {Info(2, 1, 32), RGB(0x10, 0x20, 0x30), 0x102030},
      {Info(2, 1, 16), RGB(255, 0, 0), 0x7C00},
      {f565, RGB(255, 0, 0), 0xF800},
      {f565, RGB(0, 255, 0), 0x07E0},
      {pal, RGB(0, 240, 10), 2},  // the nearest table entry
  };
  for (const auto& c : cases) {
    TDibDC d(c.I);
    HBRUSH b = CreateSolidBrush(c.Color);
    RECT r{-4, -4, 1, 9};  // clipped to the first column
    ASSERT_EQ(FillRect(d.dc, &r, b), 1);
    // Whole bytes a pixel: 1, 2 or 4 here. Copying just those into a zeroed integer gives the
    // value on a little-endian machine.
    const int bytes = (c.I.bmiHeader.biBitCount + 7) / 8;
    uint32_t v = 0, next = 0;
    std::memcpy(&v, d.bits, size_t(bytes));
    std::memcpy(&next, d.bits + bytes, size_t(bytes));
    EXPECT_EQ(v, c.Pixel) << c.I.bmiHeader.biBitCount;
    // The second pixel lies outside the clipped rectangle and keeps the section's initial zero.
    EXPECT_EQ(next, 0u);
    DeleteObject(b);
  }
}

TEST(GdiBitmaps, PatternAndHatchBrushes) {
  TDibDC pat(Info(2, 2, 32));
  TGdiSurface ps;
  ASSERT_TRUE(GdiGetDCSurface(pat.dc, ps));
  // The four cells differ in their lowest byte, so one byte tells which cell was drawn.
  const uint32_t colours[2][2] = {{0x010101, 0x020202}, {0x030303, 0x040404}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memcpy(ps.Row(y) + 4 * x, &colours[y][x], 4);
  HBRUSH brush = CreatePatternBrush(pat.bmp);
  ASSERT_NE(brush, nullptr);
  TDibDC d(Info(5, 3, 24));
  TGdiSurface s;
  ASSERT_TRUE(GdiGetDCSurface(d.dc, s));
  RECT r{1, 1, 5, 3};
  ASSERT_EQ(FillRect(d.dc, &r, brush), 1);
  // The pattern is aligned to the surface's origin, not to the rectangle.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Pixel (1, 1) expects cell (1, 1), value 4; a pattern started at the rectangle's corner
      // would give 1 there.
      const uint8_t expected = (x >= 1 && y >= 1) ? uint8_t(colours[y % 2][x % 2] & 0xFF) : 0;
      EXPECT_EQ(s.Row(y)[3 * x], expected) << x << "," << y;
    }
  DeleteObject(brush);

  LOGBRUSH lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbHatch = HS_CROSS;
  lb.lbColor = RGB(255, 255, 255);
  HBRUSH hatch = CreateBrushIndirect(&lb);
  // In the default opaque mode the gaps between hatch lines take the DC's background colour.
  SetBkColor(d.dc, RGB(9, 9, 9));
  RECT all{0, 0, 5, 3};
  FillRect(d.dc, &all, hatch);
  EXPECT_EQ(s.Row(0)[3], 255);  // row 0 is a line
  EXPECT_EQ(s.Row(1)[0], 255);  // column 0 is a line
  EXPECT_EQ(s.Row(1)[3], 9);    // background
  SetBkMode(d.dc, TRANSPARENT);
  // Pixel (1, 2) lies on neither line, so a transparent fill must keep this mark.
  s.Row(2)[3] = 77;
  FillRect(d.dc, &all, hatch);
  EXPECT_EQ(s.Row(2)[3], 77) << "transparent hatches leave the background";
  DeleteObject(hatch);
  lb.lbStyle = BS_NULL;
  HBRUSH none = CreateBrushIndirect(&lb);
  // A null brush counts as success although it paints nothing.
  EXPECT_EQ(FillRect(d.dc, &all, none), 1);
  EXPECT_EQ(s.Row(2)[3], 77);
  DeleteObject(none);
}

TEST(GdiBitmaps, BitBltConvertsAndClips) {
  TDibDC src(Info(2, 2, 24)), dst(Info(3, 3, 32));
  TGdiSurface s, d;
  GdiGetDCSurface(src.dc, s);
  GdiGetDCSurface(dst.dc, d);
  s.Row(0)[0] = 10, s.Row(0)[1] = 20, s.Row(0)[2] = 30;
  s.Row(1)[3] = 40;
  // The 5 x 5 request is cut to the 2 x 2 pixels that both source and target have, so source (1,
  // 1) lands on target (2, 2), byte 8 of its row.
  EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 5, 5, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(d.Row(1)[4], 10);
  EXPECT_EQ(d.Row(1)[5], 20);
  EXPECT_EQ(d.Row(1)[6], 30);
  EXPECT_EQ(d.Row(2)[8], 40);
  EXPECT_EQ(d.Row(0)[4], 0);
  // A raster operation other than SRCCOPY is refused here.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00EE0086));
}

TEST(GdiBitmaps, BitBlt24To32RowsOfEveryLength) {
  // Rows of 1 to 40 pixels: whole blocks of the fast converter and every remainder.
  for (LONG w = 1; w <= 40; ++w) {
    // The target is two pixels wider, leaving a guard column on each side of the copied area.
    TDibDC src(Info(w, 3, 24)), dst(Info(w + 2, 3, 32));
    const int64_t stride = DibRowBytes(w, 24);
    // A step of 7 makes neighbouring bytes differ, so a shifted or swapped channel shows.
    for (int64_t i = 0; i < stride * 3; ++i) src.bits[i] = uint8_t(i * 7 + 3);
    std::memset(dst.bits, 0xEE, size_t(DibRowBytes(w + 2, 32) * 3));
    ASSERT_TRUE(BitBlt(dst.dc, 1, 0, w, 3, src.dc, 0, 0, SRCCOPY));
    const int64_t dstride = DibRowBytes(w + 2, 32);
    for (int row = 0; row < 3; ++row) {
      // Both bitmaps are bottom-up and equally high, so the same memory row holds the same picture
      // row.
      const uint8_t* d = dst.bits + row * dstride;
      EXPECT_EQ(d[0], 0xEE);
      EXPECT_EQ(d[4 * (w + 1)], 0xEE);
      for (LONG x = 0; x < w; ++x) {
        const uint8_t* s = src.bits + row * stride + 3 * x;
        const uint8_t* p = d + 4 * (x + 1);
        // The fourth byte must be written as 0; left alone it would still read 0xEE.
        ASSERT_TRUE(p[0] == s[0] && p[1] == s[1] && p[2] == s[2] && p[3] == 0) << w << " " << x;
      }
    }
  }
}

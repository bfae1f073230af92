/*
 * Checks stretched drawing by giving source pixels strong, distinct colours and reading single
 * target pixels back. TQuadDib is a four-colour source held in plain memory, and TTarget a black
 * bitmap whose At method reads through the DC's surface. The tests cover source rectangles,
 * mirroring, clipping, refused arguments, palette sources and shrinking from one DC to another.
 */
#include "Platform/Gdi/GdiBitmaps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A memory DC over a top-down 24-bit DIB section filled with black.
struct TTarget {
  TTarget(int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // Negative height makes the target top-down; At takes y from the top either way, since it
    // reads through the surface.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 24;
    // No pointer to the pixels is requested, as the tests read them through the DC.
    Bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    DC = CreateCompatibleDC(nullptr);
    SelectObject(DC, Bitmap);
  }
  ~TTarget() {
    // Deleting the DC first releases its hold on the bitmap.
    DeleteDC(DC);
    DeleteObject(Bitmap);
  }
  COLORREF At(int x, int y) const {
    TGdiSurface s;
    GdiGetDCSurface(DC, s);
    return GdiPixelToColor(s, x, y);
  }
  HBITMAP Bitmap;
  HDC DC;
};

// A packed 2 x 2 bottom-up 24-bit DIB: top row red, green; bottom row blue, white.
struct TQuadDib {
  TQuadDib() {
    Info.bmiHeader.biWidth = 2;
    Info.bmiHeader.biHeight = 2;
    Info.bmiHeader.biBitCount = 24;
    auto put = [&](int row, int x, COLORREF c) {
      // Two pixels take 6 bytes, padded to 8 a row, hence 16 bytes in all. Channels go in as blue,
      // green, red.
      uint8_t* p = Bits + row * 8 + 3 * x;
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    };
    put(1, 0, kRed), put(1, 1, kGreen);  // memory row 1 is the top row
    put(0, 0, kBlue), put(0, 1, kWhite);
  }
  BITMAPINFO Info{};
  uint8_t Bits[16] = {};
};

TEST(GdiStretch, DibRectanglesLandWhereGdiPutsThem) {
  struct TCase {
    const char* Name;
    int X, Y, W, H, Sx, Sy, Sw, Sh;
    // expected colours of the 4 x 4 target's pixels (1, 1), (2, 1), (1, 2), (2, 2)
    COLORREF TopLeft, TopRight, BottomLeft, BottomRight;
  };
  // At double size each source pixel covers a 2 x 2 square, and the four probes fall one in each
  // square. A negative width or height starts at the far edge and runs back: x 4 with width -4
  // still covers columns 0 to 3.
  const TCase cases[] = {
      {"whole picture doubled", 0, 0, 4, 4, 0, 0, 2, 2, kRed, kGreen, kBlue, kWhite},
      // bottom-up: the source's y counts from the bottom row
      {"bottom row only", 0, 0, 4, 4, 0, 0, 2, 1, kBlue, kWhite, kBlue, kWhite},
      {"top row only", 0, 0, 4, 4, 0, 1, 2, 1, kRed, kGreen, kRed, kGreen},
      {"mirrored across", 4, 0, -4, 4, 0, 0, 2, 2, kGreen, kRed, kWhite, kBlue},
      {"mirrored upside down", 0, 4, 4, -4, 0, 0, 2, 2, kBlue, kWhite, kRed, kGreen},
  };
  TQuadDib dib;
  for (const TCase& c : cases) {
    TTarget t(4, 4);
    // The return value counts scan lines drawn, and stays 4 when the height is negative.
    EXPECT_EQ(StretchDIBits(t.DC, c.X, c.Y, c.W, c.H, c.Sx, c.Sy, c.Sw, c.Sh, dib.Bits, &dib.Info, DIB_RGB_COLORS,
                            SRCCOPY),
              4)
        << c.Name;
    EXPECT_EQ(t.At(1, 1), c.TopLeft) << c.Name;
    EXPECT_EQ(t.At(2, 1), c.TopRight) << c.Name;
    EXPECT_EQ(t.At(1, 2), c.BottomLeft) << c.Name;
    EXPECT_EQ(t.At(2, 2), c.BottomRight) << c.Name;
  }
}

TEST(GdiStretch, ClipsToTheTargetAndRefusesWhatItCannotDraw) {
  TQuadDib dib;
  TTarget t(4, 4);
  // Mostly outside: only the rows inside count.
  EXPECT_EQ(StretchDIBits(t.DC, 2, 2, 8, 8, 0, 0, 2, 2, dib.Bits, &dib.Info, DIB_RGB_COLORS, SRCCOPY), 2);
  // Clipping must not change the scale. Target column 3 is offset 1 of 8, which falls in source
  // column 0, and rows work alike, so the pixel is red; squeezing the picture into the visible
  // part would make it white.
  EXPECT_EQ(t.At(3, 3), kRed);
  EXPECT_EQ(t.At(1, 1), kBlack);
  // Each refusal returns 0 lines: palette-index colours, null bits, zero width, then an
  // unsupported depth.
  EXPECT_EQ(StretchDIBits(t.DC, 0, 0, 4, 4, 0, 0, 2, 2, dib.Bits, &dib.Info, DIB_PAL_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(t.DC, 0, 0, 4, 4, 0, 0, 2, 2, nullptr, &dib.Info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(t.DC, 0, 0, 0, 4, 0, 0, 2, 2, dib.Bits, &dib.Info, DIB_RGB_COLORS, SRCCOPY), 0);
  BITMAPINFO bad = dib.Info;
  bad.bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(t.DC, 0, 0, 4, 4, 0, 0, 2, 2, dib.Bits, &bad, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiStretch, PaletteDibAndDcToDcShrink) {
  // 8 bits: two entries, a 4 x 1 row 0 1 1 0.
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biBitCount = 8;
  // The table has two entries, enough for the indexes in the row.
  info.bmiHeader.biClrUsed = 2;
  info.bmiColors[0] = RGBQUAD{0, 0, 255, 0};  // red
  info.bmiColors[1] = RGBQUAD{255, 0, 0, 0};  // blue
  const uint8_t row[4] = {0, 1, 1, 0};
  TTarget wide(8, 2);
  // Each source pixel doubles, so columns 0 and 1 are red, 2 to 5 blue, 6 and 7 red, on both
  // lines.
  EXPECT_EQ(StretchDIBits(wide.DC, 0, 0, 8, 2, 0, 0, 4, 1, row, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(wide.At(0, 1), kRed);
  EXPECT_EQ(wide.At(3, 0), kBlue);
  EXPECT_EQ(wide.At(7, 1), kRed);

  TTarget small(4, 1);
  // Halving merges columns 0-1, 2-3, 4-5 and 6-7. Each pair has one colour, so the result is the
  // same whichever pixel of it is taken.
  EXPECT_TRUE(StretchBlt(small.DC, 0, 0, 4, 1, wide.DC, 0, 0, 8, 2, SRCCOPY));
  EXPECT_EQ(small.At(0, 0), kRed);
  EXPECT_EQ(small.At(1, 0), kBlue);
  EXPECT_EQ(small.At(2, 0), kBlue);
  EXPECT_EQ(small.At(3, 0), kRed);
  EXPECT_FALSE(StretchBlt(small.DC, 0, 0, 4, 1, nullptr, 0, 0, 8, 2, SRCCOPY));
}

}  // namespace

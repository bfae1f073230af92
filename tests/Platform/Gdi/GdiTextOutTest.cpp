/*
 * Draws text into a white bitmap and judges it by where dark pixels appear, so the tests do not
 * depend on exact glyph shapes. TTextDC sets up the bitmap, font and colours, and InkColumns
 * reports the horizontal extent of the ink. Expected limits come from GetTextExtentPoint32W on the
 * same DC, which ties measuring to drawing. The bitmap must be wiped to white before each new
 * drawing that is measured.
 */
#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/Gdi/GdiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 120 x 30 top-down 32-bit DIB, white, with the dialog face at 11 pixels selected.
struct TTextDC {
  HDC DC = CreateCompatibleDC(nullptr);
  HBITMAP Bitmap = nullptr;
  uint32_t* Bits = nullptr;
  HFONT Font = nullptr;
  TTextDC() {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 120;
    info.bmiHeader.biHeight = -30;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    Bitmap = CreateDIBSection(DC, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&Bits), nullptr, 0);
    SelectObject(DC, Bitmap);
    std::fill(Bits, Bits + 120 * 30, 0xFFFFFFu);
    LOGFONTW lf{};
    // A negative height sets the em size, without the internal leading.
    lf.lfHeight = -11;
    const std::u16string face = u"MS Shell Dlg 2";
    // The terminator is not copied; it comes from the zeroed structure.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    Font = CreateFontIndirectW(&lf);
    SelectObject(DC, Font);
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, RGB(0, 0, 0));
  }
  ~TTextDC() {
    DeleteDC(DC);
    DeleteObject(Bitmap);
    DeleteObject(Font);
  }
  // The inked columns: first and last with a pixel darker than half.
  std::pair<int, int> InkColumns() const {
    // Columns are scanned from the left, so first is set once and last keeps moving right. With no
    // ink both stay -1. Only the low byte is tested, which is enough for black on white.
    int first = -1, last = -1;
    for (int x = 0; x < 120; ++x)
      for (int y = 0; y < 30; ++y)
        if ((Bits[y * 120 + x] & 0xFF) < 128) {
          if (first < 0) first = x;
          last = x;
        }
    return {first, last};
  }
};

TEST(GdiTextOut, TextIsInkedInsideItsCellAndClipped) {
  // The test needs this font family; without it, stop here and not at a puzzling pixel check.
  ASSERT_EQ(GdiResolveFamily(u"MS Shell Dlg"), "DejaVu Sans");
  TTextDC t;
  ASSERT_TRUE(t.Font);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(t.DC, u"Hello", 5, &size));
  ASSERT_TRUE(ExtTextOutW(t.DC, 10, 5, 0, nullptr, u"Hello", 5, nullptr));
  auto [first, last] = t.InkColumns();
  EXPECT_GE(first, 10);
  EXPECT_LE(last, 10 + size.cx);
  // Ink wider than half the measured width means more than a letter or two was drawn.
  EXPECT_GT(last - first, size.cx / 2);
  // clipped to a rectangle: nothing right of it
  std::fill(t.Bits, t.Bits + 120 * 30, 0xFFFFFFu);
  const RECT clip{0, 0, 20, 30};
  ASSERT_TRUE(ExtTextOutW(t.DC, 10, 5, ETO_CLIPPED, &clip, u"Hello", 5, nullptr));
  EXPECT_LT(t.InkColumns().second, 20);
  // opaque: the rectangle takes the background colour
  SetBkColor(t.DC, RGB(0, 0, 255));
  const RECT box{100, 20, 110, 30};
  // An empty string still fills the rectangle, even in transparent mode. The probe at (105, 25) is
  // the middle of the box, and pure blue is 0x0000FF in a 32-bit pixel.
  ASSERT_TRUE(ExtTextOutW(t.DC, 100, 20, ETO_OPAQUE, &box, u"", 0, nullptr));
  EXPECT_EQ(t.Bits[25 * 120 + 105], 0x0000FFu);
}

TEST(GdiTextOut, DrawTextPlacesOneLineByItsFlags) {
  TTextDC t;
  SIZE size{};
  GetTextExtentPoint32W(t.DC, u"OK", 2, &size);
  RECT calc{5, 5, 5, 5};
  // Length -1 reads up to the terminator. The empty rectangle is enlarged to the text and nothing
  // is drawn.
  const int h = DrawTextW(t.DC, u"&OK", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right - calc.left, size.cx);  // the prefix mark takes no room
  EXPECT_EQ(calc.bottom - calc.top, h);
  struct TCase {
    UINT Format;
    int From, To;  // where the ink may lie
  };
  // The ranges follow from the 120-pixel width: a text 20 wide would be centred between 50 and 71,
  // the extra 1 allowing for rounding.
  const TCase cases[] = {
      {DT_LEFT, 0, size.cx},
      {DT_CENTER, (120 - size.cx) / 2, (120 + size.cx) / 2 + 1},
      {DT_RIGHT, 120 - size.cx, 120},
  };
  for (const TCase& c : cases) {
    std::fill(t.Bits, t.Bits + 120 * 30, 0xFFFFFFu);
    RECT r{0, 0, 120, 30};
    DrawTextW(t.DC, u"OK", 2, &r, c.Format | DT_SINGLELINE | DT_VCENTER);
    auto [first, last] = t.InkColumns();
    // This also catches missing text, since first is then -1 and below any lower limit here.
    EXPECT_GE(first, c.From) << c.Format;
    EXPECT_LE(last, c.To) << c.Format;
  }
}

}  // namespace

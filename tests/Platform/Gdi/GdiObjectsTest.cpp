/*
 * Exercises handle lifetime and the link between a DC and the surface it draws on. TTestBitmap
 * supplies plain pixel memory, so selection can be tested without DIB sections. A memory DC takes
 * its surface from the selected bitmap, a window DC from the installed provider, and the screen DC
 * has none.
 */
#include "Platform/Gdi/GdiObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
class TTestBitmap final : public TGdiBitmap {
public:
  TTestBitmap(int w, int h) : FPixels(size_t(w * h * 4)), FW(w), FH(h) {}
  bool GetSurface(TGdiSurface& s) override {
    // The reset clears fields left over from an earlier surface. Scan0 points into this object's
    // vector, so it is valid only while the bitmap lives.
    s = TGdiSurface{};
    s.Scan0 = FPixels.data();
    s.Width = FW;
    s.Height = FH;
    s.Stride = FW * 4;
    s.BitsPerPixel = 32;
    return true;
  }
private:
  std::vector<uint8_t> FPixels;
  int FW, FH;
};
}  // namespace

TEST(GdiObjects, MemoryDCSelectsAndDeletesSafely) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
  TGdiSurface s;
  ASSERT_TRUE(GdiGetDCSurface(dc, s));
  EXPECT_EQ(s.Width, 1);  // the stock bitmap

  HGDIOBJ bmp = GdiRegisterObject(std::make_shared<TTestBitmap>(3, 2));
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  // Deleting the selected bitmap removes the handle; the DC keeps drawing into it.
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_EQ(GetObjectType(bmp), 0u);
  ASSERT_TRUE(GdiGetDCSurface(dc, s));
  EXPECT_EQ(s.Height, 2);
  // Selecting the first bitmap back still returns the old handle value, although that handle is
  // already deleted.
  EXPECT_EQ(SelectObject(dc, old), bmp);
  EXPECT_FALSE(DeleteObject(dc)) << "DCs go through DeleteDC";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // A deleted DC accepts no selection and returns null.
  EXPECT_EQ(SelectObject(dc, old), nullptr);
}

TEST(GdiObjects, ScreenAndWindowDCs) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  TGdiSurface s;
  EXPECT_FALSE(GdiGetDCSurface(screen, s));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  std::vector<uint8_t> store(16 * 4);
  // The call returns the provider it replaces. The lambda captures store by reference, so the old
  // provider must be put back before this test ends.
  TWindowSurfaceProvider windows = SetWindowSurfaceProvider([&](HWND w, TGdiSurface& out) {
    // Returning false means the window has no surface; only handle 0x42 has one.
    if (w != reinterpret_cast<HWND>(0x42)) return false;
    out.Scan0 = store.data();
    out.Width = 4;
    out.Height = 4;
    out.Stride = 16;
    out.BitsPerPixel = 32;
    return true;
  });
  HDC win = GetDC(reinterpret_cast<HWND>(0x42));
  ASSERT_TRUE(GdiGetDCSurface(win, s));
  EXPECT_EQ(s.Scan0, store.data());
  EXPECT_EQ(GetDeviceCaps(win, VERTRES), 4);
  ReleaseDC(nullptr, win);
  SetWindowSurfaceProvider(std::move(windows));
}

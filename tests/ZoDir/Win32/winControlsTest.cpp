// Controls on the null backend: class registration, the label's click, and the picture panel.
#include "fixtures/UserFixture.h"

#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/winControls.h"
#include "tests/fixtures/BmpFile.h"
#include "tests/fixtures/TempFolder.h"

#include <string>

namespace {

using ControlsTest = TUserTest;

// A 24-bit picture of one colour (B, G, R bytes of 0x10, 0x80, 0xF0).
std::string SolidBmp(int w, int h) {
  bmpfile::TBmpSpec s;
  s.Width = w;
  s.Height = h;
  // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels need 15 bytes, and (15 + 3) / 4 * 4
  // = 16.
  const int stride = (w * 3 + 3) / 4 * 4;
  s.Pixels.assign(size_t(stride) * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = s.Pixels.data() + y * stride + 3 * x;
      p[0] = 0x10, p[1] = 0x80, p[2] = 0xF0;
    }
  const auto b = bmpfile::MakeBmp(s);
  // Built from iterators so that the zero bytes in the file do not cut the string short.
  return std::string(b.begin(), b.end());
}

// A visible popup without a border, so its client area starts at its corner and a control at (0,
// 0) has the same pixel coordinates as the parent.
struct TParent {
  TParent() : Class(u"ControlsParent") { Wnd = Class.Create(WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300}); }
  TRecordingClass Class;
  HWND Wnd;
};

// The bytes 0x10, 0x80, 0xF0 read as 0xRRGGBB give 0xF08010; the mask drops the top byte.
bool IsPicture(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xF08010; }
bool IsFace(uint32_t pixel) {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  // A COLORREF keeps red in its lowest byte, so red and blue change places before the comparison.
  const uint32_t rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  return (pixel & 0xFFFFFF) == rgb;
}

TEST_F(ControlsTest, LabelsShareOneClassAndForwardToTheStaticClass) {
  TParent parent;
  auto a = MakeOwned<TWinLabel>();
  auto b = MakeOwned<TWinLabel>();
  a->Create(parent.Wnd);
  WNDCLASSW first;
  ASSERT_TRUE(GetClassInfoW(GetModuleInstance(), u"TWinLabel", &first));
  b->Create(parent.Wnd);
  WNDCLASSW second;
  ASSERT_TRUE(GetClassInfoW(GetModuleInstance(), u"TWinLabel", &second));
  EXPECT_EQ(first.lpfnWndProc, second.lpfnWndProc);  // registered once, reused
  ASSERT_TRUE(a->Window && b->Window);
  a->SetText(u"(400x200)");
  char16_t text[32] = {};
  GetWindowTextW(a->Window, text, 32);
  EXPECT_EQ(std::u16string(text), u"(400x200)");
  RECT r;
  a->GetBounds(r);
  EXPECT_EQ(r.right - r.left, 31);
  EXPECT_EQ(r.bottom - r.top, 13);
  a->SetBounds(RECT{6, 6, 163, 29});
  a->GetBounds(r);
  EXPECT_EQ(r, (RECT{6, 6, 163, 29}));
  // The value is only stored and read back; the final 0 asks for no redraw, so nothing is drawn
  // with it. The answer shows that the message reached the static class.
  SendMessageW(a->Window, WM_SETFONT, WPARAM(0x1234), 0);
  EXPECT_EQ(SendMessageW(a->Window, WM_GETFONT, 0, 0), LRESULT(0x1234));
  // Kept in a local because the control clears its own handle while the window is being destroyed.
  HWND wnd = b->Window;
  DestroyWindow(wnd);
  EXPECT_EQ(b->Window, nullptr);  // the control forgot its window
}

TEST_F(ControlsTest, ThePicturePanelFitsCentresAndRebuildsAfterResizing) {
  TTempFolder folder;
  folder.WriteFile("wide.bmp", SolidBmp(400, 200));
  folder.WriteFile("small.bmp", SolidBmp(100, 100));
  TParent parent;
  auto panel = MakeOwned<TImagePanel>();
  panel->Create(parent.Wnd);
  panel->SetBounds(RECT{0, 0, 200, 150});
  panel->Show(true);
  EXPECT_FALSE(panel->LoadPicture(folder.Program(u"missing.bmp")));
  ASSERT_TRUE(panel->LoadPicture(folder.Program(u"wide.bmp")));
  // Paints at once. The fitted picture is made during painting, so it must not be looked at
  // earlier.
  UpdateWindow(panel->Window);
  // 200 x 100 at top 25: bands of 25 above and below.
  ASSERT_TRUE(panel->Fitted);
  // The ratios are 200 / 400 = 0.5 and 150 / 200 = 0.75; the smaller one gives 200 x 100.
  EXPECT_EQ(panel->Fitted->Width, 200);
  EXPECT_EQ(panel->Fitted->AbsHeight, 100);
  EXPECT_TRUE(IsFace(ReadWindowPixel(parent.Wnd, 100, 24)));
  EXPECT_TRUE(IsPicture(ReadWindowPixel(parent.Wnd, 100, 25)));
  EXPECT_TRUE(IsPicture(ReadWindowPixel(parent.Wnd, 100, 124)));
  EXPECT_TRUE(IsFace(ReadWindowPixel(parent.Wnd, 100, 125)));

  // Not enlarged: 100 x 100 at (50, 25).
  ASSERT_TRUE(panel->LoadPicture(folder.Program(u"small.bmp")));
  UpdateWindow(panel->Window);
  // The columns and rows just inside and outside the picture pin its edges: (200 - 100) / 2 = 50
  // and (150 - 100) / 2 = 25.
  EXPECT_TRUE(IsFace(ReadWindowPixel(parent.Wnd, 49, 60)));
  EXPECT_TRUE(IsPicture(ReadWindowPixel(parent.Wnd, 50, 25)));
  EXPECT_TRUE(IsPicture(ReadWindowPixel(parent.Wnd, 149, 124)));
  EXPECT_TRUE(IsFace(ReadWindowPixel(parent.Wnd, 150, 60)));

  // Resizing drops the fitted picture; the next paint makes it for the new size.
  ASSERT_TRUE(panel->LoadPicture(folder.Program(u"wide.bmp")));
  // Without this paint there would be no fitted picture for the resize to drop.
  UpdateWindow(panel->Window);
  panel->SetBounds(RECT{0, 0, 100, 75});
  EXPECT_EQ(panel->Fitted, nullptr);
  UpdateWindow(panel->Window);
  ASSERT_TRUE(panel->Fitted);
  // At 100 x 75 the scale is 100 / 400 = 0.25, so 400 x 200 becomes 100 x 50.
  EXPECT_EQ(panel->Fitted->Width, 100);
  EXPECT_EQ(panel->Fitted->AbsHeight, 50);
  panel->Clear();
  EXPECT_EQ(panel->Picture, nullptr);
}

}  // namespace

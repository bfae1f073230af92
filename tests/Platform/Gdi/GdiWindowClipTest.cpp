// Window DCs clip to their window's visible region: overlapping siblings with and without
// WS_CLIPSIBLINGS, children under WS_CLIPCHILDREN, the painting order and what invalidating,
// hiding and drawing outside WM_PAINT leave on the screen.
#include "Platform/Gdi/GdiBitmaps.h"

#include "fixtures/UserFixture.h"

#include <map>
#include <string>

namespace {

using TClipTest = TUserTest;

constexpr COLORREF kGrey = RGB(128, 128, 128), kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0),
                   kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0), kMagenta = RGB(255, 0, 255);

uint32_t Xrgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

void Fill(HWND wnd, COLORREF colour) {
  HDC dc = GetDC(wnd);
  RECT r{};
  GetClientRect(wnd, &r);
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(wnd, dc);
}

// A 100 x 60 top-level window T and its children, each painting its client area in its own
// colour on WM_PAINT:
//   A (10,10)-(50,40) red, in front; B (30,20)-(80,50) green, behind A; D (60,5)-(95,30)
//   yellow, behind B; C blue, B's child at (10,15)-(40,25) of B, that is (40,35)-(70,45) of T.
struct TScene {
  TRecordingClass Class{u"ClipScene"};
  std::map<HWND, COLORREF> Colours;
  std::map<HWND, int> Paints;
  HWND T = nullptr, A = nullptr, B = nullptr, C = nullptr, D = nullptr;

  TScene(DWORD top, DWORD a, DWORD b, DWORD c, DWORD d) {
    Class.OnMessage = [this](HWND wnd, UINT msg, WPARAM, LPARAM, LRESULT& result) {
      if (msg != WM_PAINT) return false;
      ++Paints[wnd];
      Fill(wnd, Colours[wnd]);
      ValidateRect(wnd, nullptr);
      result = 0;
      return true;
    };
    T = Class.Create(WS_POPUP | top, RECT{0, 0, 100, 60});
    A = Class.Create(WS_CHILD | WS_VISIBLE | a, RECT{10, 10, 50, 40}, T);
    B = Class.Create(WS_CHILD | WS_VISIBLE | b, RECT{30, 20, 80, 50}, T);
    D = Class.Create(WS_CHILD | WS_VISIBLE | d, RECT{60, 5, 95, 30}, T);
    C = Class.Create(WS_CHILD | WS_VISIBLE | c, RECT{10, 15, 40, 25}, B);
    Colours = {{T, kGrey}, {A, kRed}, {B, kGreen}, {C, kBlue}, {D, kYellow}};
    ShowWindow(T, SW_SHOWNOACTIVATE);
    PumpAll();
  }
  std::string At(int x, int y) const {
    const uint32_t px = ReadWindowPixel(T, x, y);
    for (auto& [w, c] : Colours)
      if (Xrgb(c) == px) return w == T ? "T" : w == A ? "A" : w == B ? "B" : w == C ? "C" : "D";
    return Xrgb(kMagenta) == px ? "M" : "?";
  }
};

struct TPoint {
  int X, Y;
};
// The sample points, one for each area of the layout.
const TPoint kSamples[] = {
    {5, 5},    // T alone
    {20, 20},  // A alone
    {45, 30},  // A over B
    {45, 38},  // A over C
    {45, 42},  // C under A's lower edge
    {60, 40},  // C over B
    {75, 40},  // B alone
    {70, 25},  // B and D overlapping
    {90, 10},  // D alone
    {90, 55},  // T alone
};

TEST_F(TClipTest, OverlappingWindowsLeaveThePixelsTheirStylesAndOrderGive) {
  const DWORD cs = WS_CLIPSIBLINGS, cc = WS_CLIPCHILDREN;
  struct TCase {
    const char* Name;
    DWORD Top, A, B, C, D;
    std::string Expected;  // the owner of each sample point
  } cases[] = {
      // siblings front first and clipped; D, unclipped and painted last, covers B where they meet
      {"all clipped", cc, cs, cs, cs, 0, "TAAACCBDDT"},
      // B draws over A where they meet and so does C, B's child, which inherits no clipping
      {"B not clipping", cc, cs, 0, 0, 0, "TABCCCBDDT"},
      // C clips itself by A only through its parent's style
      {"C clipping, B not", cc, cs, 0, cs, 0, "TABCCCBDDT"},
      // D lies behind B: clipping, it leaves B the overlap
      {"D clipping", cc, cs, cs, cs, cs, "TAAACCBBDT"},
      // A parent without WS_CLIPCHILDREN paints first, its children then cover it
      {"T not clipping children", 0, cs, cs, cs, cs, "TAAACCBBDT"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScene scene(c.Top, c.A, c.B, c.C, c.D);
    std::string got;
    for (const TPoint& p : kSamples) got += scene.At(p.X, p.Y);
    EXPECT_EQ(got, c.Expected);
    ResetUserState();
  }
}

// What a DC reaches outside WM_PAINT, and which windows an invalidation repaints.
TEST_F(TClipTest, ParentsWithClipChildrenLeaveTheirChildrenAlone) {
  const DWORD cs = WS_CLIPSIBLINGS;
  {
    TScene scene(WS_CLIPCHILDREN, cs, cs, cs, cs);
    scene.Paints.clear();
    Fill(scene.T, kMagenta);  // through GetDC, no paint message
    std::string got;
    for (const TPoint& p : kSamples) got += scene.At(p.X, p.Y);
    EXPECT_EQ(got, "MAAACCBBDM");
    InvalidateRect(scene.T, nullptr, TRUE);
    PumpAll();
    EXPECT_EQ(scene.Paints, (std::map<HWND, int>{{scene.T, 1}}));
    EXPECT_EQ(scene.At(5, 5), "T");
  }
  ResetUserState();
  {
    TScene scene(0, cs, cs, cs, cs);
    scene.Paints.clear();
    Fill(scene.T, kMagenta);  // without WS_CLIPCHILDREN the parent's DC covers its children
    EXPECT_EQ(scene.At(20, 20), "M");
    InvalidateRect(scene.T, nullptr, TRUE);
    PumpAll();
    // the parent repaints first and every child after it
    EXPECT_EQ(scene.Paints.size(), 5u);
    std::string got;
    for (const TPoint& p : kSamples) got += scene.At(p.X, p.Y);
    EXPECT_EQ(got, "TAAACCBBDT");
  }
}

TEST_F(TClipTest, PaintingGoesParentFirstThenSiblingsFrontFirst) {
  TScene scene(WS_CLIPCHILDREN, WS_CLIPSIBLINGS, WS_CLIPSIBLINGS, WS_CLIPSIBLINGS, WS_CLIPSIBLINGS);
  scene.Class.Clear();
  for (HWND w : {scene.D, scene.C, scene.A, scene.B, scene.T}) InvalidateRect(w, nullptr, TRUE);
  PumpAll();
  std::vector<HWND> order;
  for (auto& m : scene.Class.Messages())
    if (m.Msg == WM_PAINT) order.push_back(m.Wnd);
  EXPECT_EQ(order, (std::vector<HWND>{scene.T, scene.A, scene.B, scene.C, scene.D}));
}

TEST_F(TClipTest, HidingMovingReparentingAndDestroyingAChildRepaintWhatItUncovers) {
  const DWORD cs = WS_CLIPSIBLINGS;
  TScene scene(WS_CLIPCHILDREN, cs, cs, cs, cs);
  ShowWindow(scene.A, SW_HIDE);
  PumpAll();
  EXPECT_EQ(scene.At(20, 20), "T");
  EXPECT_EQ(scene.At(45, 30), "B");
  EXPECT_EQ(scene.At(45, 38), "C");
  // D brought in front of B now covers the overlap
  SetWindowPos(scene.D, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  PumpAll();
  EXPECT_EQ(scene.At(70, 25), "D");
  // B moved away: its old place shows T again, and C moves with it
  SetWindowPos(scene.B, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  PumpAll();
  EXPECT_EQ(scene.At(75, 40), "T");
  EXPECT_EQ(scene.At(15, 17), "C");
  // C taken from B into D keeps its numbers, now D's: B repaints where C was
  SetParent(scene.C, scene.D);
  PumpAll();
  EXPECT_EQ(scene.At(15, 17), "B");
  EXPECT_EQ(scene.At(75, 25), "C");
  SetParent(scene.C, scene.B);
  PumpAll();
  DestroyWindow(scene.B);
  PumpAll();
  EXPECT_EQ(scene.At(15, 17), "T");
  EXPECT_EQ(scene.At(5, 5), "T");
}

}  // namespace

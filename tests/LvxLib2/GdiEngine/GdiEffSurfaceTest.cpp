/*
 * Checks the change tracking of a surface that is divided into cells of 8 by 8 pixels, where each
 * cell carries changed, invalid and fill state. The tests mark or clear cells through pixel
 * rectangles and compare the whole grid as a set of (column, row) pairs, so a wrongly touched
 * neighbour fails as well as a missed cell. Copying and presenting use up the marks: they move
 * pixels to a DIB or a window and leave the grid cleared, so each new present in the tests has to
 * be judged after fresh marking. One test also pins how an effect turns float ranges into whole
 * steps.
 */
#include "LvxLib2/GdiEngine/GdiEffSurface.h"

#include "fixtures/UserFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

TFastDIB* NewDib(int32_t w, int32_t h, int32_t bpp = 24) {
  TFastDIB* d = new TFastDIB();
  d->SetSize(w, h, bpp);
  return d;
}

TOwned<TGdiEffSurface> NewSurface(int32_t w, int32_t h) {
  TOwned<TGdiEffSurface> s = MakeOwned<TGdiEffSurface>();
  s->AttachDIB(NewDib(w, h));
  return s;
}

// The cell array is indexed column first, then row, and the pairs keep that order. The predicate
// is a plain function pointer, so lambdas passed here cannot capture anything.
std::set<std::pair<int, int>> CellsWhere(const TGdiEffSurface& s, bool (*pred)(const TEffCell&)) {
  std::set<std::pair<int, int>> out;
  for (int c = 0; c < s.CellColumns(); ++c)
    for (int r = 0; r < s.CellRows(); ++r)
      if (pred(s.Cells[size_t(c)][size_t(r)])) out.insert({c, r});
  return out;
}
bool IsChanged(const TEffCell& c) { return c.Changed; }

// Surface pixel (x, y) from the top, as 0xRRGGBB.
void PutPixel(TGdiEffSurface& s, int x, int y, uint32_t rgb) {
  uint8_t* p = s.Row(y) + 3 * x;
  // Pixels are stored blue, green, red, so the low byte goes first: 0x102030 becomes the bytes 30,
  // 20, 10.
  p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
}

}  // namespace

TEST(GdiEffect, SetStepRangeTruncatesTowardZero) {
  // The -1.9 case tells truncation from flooring, which would give -2. A value beyond the integer
  // range, 3e10, is held at INT32_MAX.
  struct Case { float a, b; int32_t min, max; } cases[] = {
      {0.0f, 255.9f, 0, 255}, {1.9f, -1.9f, 1, -1}, {-0.5f, 3e10f, 0, INT32_MAX}};
  for (const auto& c : cases) {
    TOwned<TGdiEffect> e = MakeOwned<TGdiEffect>();
    e->SetStepRange(c.a, c.b);
    EXPECT_EQ(e->StepMin, c.min);
    EXPECT_EQ(e->StepMax, c.max);
  }
}

TEST(GdiEffSurface, GridSizesAndReattach) {
  TOwned<TGdiEffSurface> s = MakeOwned<TGdiEffSurface>();
  EXPECT_FALSE(s->WholeChanged);
  EXPECT_EQ(s->CellColumns(), 1);
  EXPECT_EQ(s->CellRows(), 1);
  // A partial cell counts as a whole one: 17 pixels need columns for 0-7, 8-15 and 16 alone, while
  // 8 rows fill exactly one cell row.
  s->AttachDIB(NewDib(17, 8));
  EXPECT_EQ(s->Width, 17);
  EXPECT_EQ(s->Height, 8);
  EXPECT_EQ(s->CellColumns(), 3);
  EXPECT_EQ(s->CellRows(), 1);
  EXPECT_EQ(CellsWhere(*s, IsChanged).size(), 3u);
  // A DIB of the same size keeps every flag.
  s->ClearCells();
  // Each kind of state goes into a different cell, so losing any one of them on the second attach
  // shows up by itself.
  s->MarkDirty(RECT{0, 0, 1, 1});
  s->Cells[2][0].Invalid = true;
  s->Cells[1][0].Fill = 4;
  s->AttachDIB(NewDib(17, 8));
  EXPECT_EQ(CellsWhere(*s, IsChanged), (std::set<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(s->Cells[2][0].Invalid);
  EXPECT_EQ(s->Cells[1][0].Fill, 4);
  // Another size rebuilds the grid, all changed; nil gives one cell.
  s->AttachDIB(NewDib(8, 9));
  EXPECT_EQ(s->CellColumns(), 1);
  EXPECT_EQ(s->CellRows(), 2);
  EXPECT_EQ(CellsWhere(*s, IsChanged).size(), 2u);
  s->AttachDIB(nullptr);
  EXPECT_EQ(s->CellColumns() * s->CellRows(), 1);
  EXPECT_EQ(s->Width, 0);
}

TEST(GdiEffSurface, MarkingTable) {
  using TSet = std::set<std::pair<int, int>>;
  enum TOp { Dirty, Invalid, Clear, Fill };
  // The rectangle 7..9 covers pixels 7 and 8, which lie in cells 0 and 1. Dirty and Invalid take
  // both, since missing a touched cell would lose pixels. Clear and Fill take only cell 1, the one
  // that begins inside the rectangle, because cell 0 also holds pixels before it. The last case
  // has the extreme coordinates, where rounding up to a cell edge must not overflow.
  struct Case { TOp op; RECT r; TSet want; } cases[] = {
      {Dirty, {7, 7, 9, 9}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {Invalid, {7, 7, 9, 9}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {Clear, {7, 7, 9, 9}, {{1, 1}}},
      {Fill, {7, 7, 9, 9}, {{1, 1}}},
      {Dirty, {-50, -50, -1, 3}, {}},
      {Dirty, {16, 0, 40, 16}, {}},
      {Dirty, {15, 15, 100, 100}, {{1, 1}}},
      {Clear, {0, 0, 16, 16}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {Dirty, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    TOwned<TGdiEffSurface> s = NewSurface(16, 16);
    // Clear is observed by flags that disappear, so it needs a fully marked grid; the other
    // operations need an empty one.
    if (c.op == Clear) s->MarkAllChanged();
    else s->ClearCells();
    TSet got;
    switch (c.op) {
      case Dirty: s->MarkDirty(c.r); got = CellsWhere(*s, IsChanged); break;
      case Invalid: s->MarkInvalid(c.r); got = CellsWhere(*s, [](const TEffCell& e) { return e.Invalid; }); break;
      case Clear: s->ClearChanged(c.r); got = CellsWhere(*s, [](const TEffCell& e) { return !e.Changed; }); break;
      case Fill: s->SetCellFill(c.r, 7); got = CellsWhere(*s, [](const TEffCell& e) { return e.Fill == 7; }); break;
    }
    EXPECT_EQ(got, c.want) << c.op << " " << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
  }
}

TEST(GdiEffSurface, CopyRectAndDirtyCells) {
  TOwned<TGdiEffSurface> s = NewSurface(20, 12);
  // The colour encodes x in red and y in green, so a shifted copy is noticed. The constant 7 keeps
  // every value different from the 0 expected in untouched target pixels.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) PutPixel(*s, x, y, uint32_t(0x010000 * x + 0x100 * y + 7));
  TOwned<TFastDIB> target(NewDib(20, 12));
  s->ClearCells();
  s->MarkDirty(RECT{17, 9, 18, 10});  // cell (2, 1): pixels 16..19 (clipped), 8..11
  s->MarkDirty(RECT{0, 0, 1, 1});
  s->CopyDirtyCells(target.get());
  EXPECT_TRUE(CellsWhere(*s, IsChanged).empty());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = target->ScanLine(11 - y) + 3 * x;
      const bool copied = (x < 8 && y < 8) || (x >= 16 && y >= 8);
      const uint32_t want = copied ? uint32_t(0x010000 * x + 0x100 * y + 7) : 0;
      ASSERT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), want) << x << "," << y;
    }
}

class GdiEffSurfacePresent : public TUserTest {};

TEST_F(GdiEffSurfacePresent, BlitsRunsIntoTheBackingStoreClipped) {
  TRecordingClass cls(u"PresentTarget");
  HWND wnd = cls.Create(WS_POPUP, RECT{0, 0, 64, 48});
  ASSERT_TRUE(wnd);
  TWindowSurface ws;
  ASSERT_TRUE(GetWindowBackingStore(wnd, ws));
  HDC dc = GetDC(wnd);
  TOwned<TGdiEffSurface> s = NewSurface(24, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) PutPixel(*s, x, y, uint32_t(0x102030 + x * 0x10000 + y));
  // Takes window coordinates and subtracts the origin (5, 3) used by the first present to find the
  // surface pixel expected there. Places that were not drawn must read as 0.
  auto expectPixel = [&](int wx, int wy, bool drawn) {
    const uint32_t v = ReadWindowPixel(wnd, wx, wy) & 0xFFFFFF;
    const int x = wx - 5, y = wy - 3;
    EXPECT_EQ(v, drawn ? uint32_t(0x102030 + x * 0x10000 + y) : 0u) << wx << "," << wy;
  };
  // Cells: row 0 columns 0-1 changed (one run), column 2 invalid (same run); row 1 column 1.
  s->ClearCells();
  s->MarkDirty(RECT{0, 0, 16, 8});
  s->MarkInvalid(RECT{16, 0, 17, 1});
  s->MarkDirty(RECT{8, 8, 9, 9});
  // Empties the recorded rectangles, so that the next call returns only what the present adds.
  ws.Store->TakeDirty();
  const RECT clip{0, 0, 25, 64};  // cuts the first run at window x 25
  s->PresentCells(dc, 5, 3, clip);
  const std::vector<RECT> blits = ws.Store->TakeDirty();
  ASSERT_EQ(blits.size(), 2u);
  // The run covers surface columns 0..24, which is window 5..29, and the clip cuts it to 25. A
  // single rectangle also shows that changed and invalid neighbours are joined.
  EXPECT_EQ(blits[0], (RECT{5, 3, 25, 11}));
  // Cell (1, 1) starts at surface pixel (8, 8), so it lands at (13, 11) and is 8 pixels wide and
  // high.
  EXPECT_EQ(blits[1], (RECT{13, 11, 21, 19}));
  expectPixel(5, 3, true);
  expectPixel(24, 10, true);
  expectPixel(25, 3, false);
  expectPixel(13, 11, true);
  expectPixel(12, 11, false);
  EXPECT_TRUE(CellsWhere(*s, [](const TEffCell& e) { return e.Changed || e.Invalid; }).empty());

  // Clipped away: nothing is blitted, the grid is still cleared.
  s->MarkAllChanged();
  s->PresentCells(dc, 5, 3, RECT{40, 40, 64, 48});
  EXPECT_TRUE(ws.Store->TakeDirty().empty());
  EXPECT_TRUE(CellsWhere(*s, IsChanged).empty());

  // Whole: one blit, clipped.
  s->MarkAllChanged();
  s->PresentWhole(dc, -2, 40, RECT{0, 0, 64, 48});
  // The 24 by 16 picture at (-2, 40) spans 22 pixels inside the left edge and would reach row 56,
  // so the clip ends it at 48.
  EXPECT_EQ(ws.Store->TakeDirty(), (std::vector<RECT>{RECT{0, 40, 22, 48}}));
  EXPECT_TRUE(CellsWhere(*s, IsChanged).empty());

  // Interlaced: every second row from the phase.
  s->PresentInterlaced(dc, 0, 0, RECT{0, 0, 64, 6}, true);
  EXPECT_EQ(ws.Store->TakeDirty(), (std::vector<RECT>{RECT{0, 1, 24, 2}, RECT{0, 3, 24, 4}, RECT{0, 5, 24, 6}}));
  s->PresentInterlaced(dc, 0, 0, RECT{0, 0, 64, 3}, false);
  EXPECT_EQ(ws.Store->TakeDirty(), (std::vector<RECT>{RECT{0, 0, 24, 1}, RECT{0, 2, 24, 3}}));
  // With the phase set, drawing starts at row 1, which a picture one row high does not have.
  TOwned<TGdiEffSurface> thin = NewSurface(10, 1);
  thin->PresentInterlaced(dc, 0, 0, RECT{0, 0, 64, 48}, true);
  EXPECT_TRUE(ws.Store->TakeDirty().empty());
  ReleaseDC(wnd, dc);
}

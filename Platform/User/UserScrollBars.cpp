// A window's own scroll bars: the band they take from a child's client area, their parts,
// painting, and the pointer on them. The bar's state lives in the window record; the window
// that owns it decides what a scroll does and sets the position back.
#include "Platform/User/UserScrollBars.h"

#include "Platform/User/UserState.h"

#include <algorithm>

namespace UserCore {

namespace {

// Half-open test: the left and top edges are inside, the right and bottom outside. Parts that
// share an edge therefore cannot both claim a point, and an empty rectangle contains none.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The position a bar may reach: max - page + 1 with a page, max without.
int MaxPos(const TScrollBarState& b) {
  // With Min 0, Max 99 and Page 10 this gives 99 - 10 + 1 = 90. It is kept at Min or above because
  // SetScrollInfo uses it as the upper bound of a clamp.
  return std::max(b.Min, b.Page ? b.Max - int(b.Page) + 1 : b.Max);
}

bool CanScroll(const TScrollBarState& b) { return MaxPos(b) > b.Min; }

// The bars' rectangles in window coordinates (state lock held).
bool BarRect(const TWindow& w, int bar, RECT& out) {
  const DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  // A window without a parent has no bars even with the style bits set; WM_NCCALCSIZE makes the
  // same test, so the reserved band and the bars agree.
  if (!w.Parent || !(w.Style & flag)) return false;
  const LONG width = w.Rect.right - w.Rect.left, height = w.Rect.bottom - w.Rect.top;
  const RECT client{w.Nc.left, w.Nc.top, width - w.Nc.right, height - w.Nc.bottom};
  // Each bar stops where the client area ends. With both present, the square where they would meet
  // belongs to neither, and PaintBars fills it separately.
  out = bar == SB_VERT ? RECT{client.right, client.top, width, client.bottom}
                       : RECT{client.left, client.bottom, client.right, height};
  // The style alone is not enough: until Nc has a band on that side, the rectangle is empty and
  // there is no bar.
  return !Empty(out);
}

// The parts of one bar; the thumb where the position (or the dragged position) puts it.
bool Parts(const TWindow& w, int bar, TScrollBarParts& p, bool tracking) {
  if (!BarRect(w, bar, p.Bar)) return false;
  const bool vert = bar == SB_VERT;
  const LONG from = vert ? p.Bar.top : p.Bar.left, to = vert ? p.Bar.bottom : p.Bar.right;
  // On a short bar the arrows shrink to half of it each: a length of 20 with 17-pixel arrows gives
  // two of 10 and no track.
  const LONG arrow = std::min<LONG>(GetSystemMetrics(vert ? SM_CYVSCROLL : SM_CXHSCROLL), (to - from) / 2);
  auto span = [&](LONG a, LONG b) {
    return vert ? RECT{p.Bar.left, a, p.Bar.right, b} : RECT{a, p.Bar.top, b, p.Bar.bottom};
  };
  p.First = span(from, from + arrow);
  p.Last = span(to - arrow, to);
  // The early returns below still answer true with this empty thumb: the bar exists and has
  // arrows, but nothing to drag. PartAt and Drag rely on that.
  p.Thumb = RECT{};
  const TScrollBarState& b = w.Bars[bar];
  const LONG track = (to - arrow) - (from + arrow);
  if (!CanScroll(b) || track <= 0) return true;
  const int64_t range = int64_t(b.Max) - b.Min + 1;
  // The thumb's share of the track is the page's share of the range: a track of 100 pixels with
  // page 10 in 0..99 gives 100 * 10 / 100 = 10. The products are 64-bit because track times page
  // can exceed 32 bits.
  LONG thumb = b.Page ? LONG(int64_t(track) * b.Page / range) : GetSystemMetrics(vert ? SM_CYVTHUMB : SM_CXHTHUMB);
  thumb = std::max<LONG>(thumb, 8);
  if (thumb >= track) return true;
  const int pos = tracking ? b.TrackPos : b.Pos;
  // The position is scaled over the room left beside the thumb, so MaxPos puts it flush against
  // the last arrow. Track 100, thumb 10 and position 45 of 0..90 give an offset of 90 * 45 / 90 =
  // 45. CanScroll above keeps the divisor from being zero.
  const LONG at = from + arrow + LONG(int64_t(track - thumb) * (pos - b.Min) / (MaxPos(b) - b.Min));
  p.Thumb = span(at, at + thumb);
  return true;
}

bool Tracking(HWND wnd, int bar) {
  // Reads the shared drag state, so the callers hold the state lock.
  const auto& s = S();
  return s.ScrollWnd == wnd && s.ScrollBar == bar && s.ScrollPart == SB_THUMBTRACK;
}

// The point (window coordinates) on a bar: its part.
int PartAt(const TScrollBarParts& p, POINT at, bool vert) {
  if (Contains(p.First, at)) return SB_LINEUP;
  if (Contains(p.Last, at)) return SB_LINEDOWN;
  if (Contains(p.Thumb, at)) return SB_THUMBTRACK;
  // Without a thumb there is no page direction to choose; Press takes -1 as nothing to do.
  if (Empty(p.Thumb)) return -1;
  return (vert ? at.y < p.Thumb.top : at.x < p.Thumb.left) ? SB_PAGEUP : SB_PAGEDOWN;
}

// Only the low 16 bits of the position fit in the message: 70000 arrives as 4464. A handler with a
// longer range can read the whole value through SIF_TRACKPOS. Callers send this after their locked
// block has ended, as the handler may well call SetScrollInfo.
void Tell(HWND wnd, int bar, int code, int pos = 0) {
  Send(wnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, WPARAM(uint32_t(code) | (uint32_t(uint16_t(pos)) << 16)), 0);
}

// A small filled triangle pointing along the bar's direction, in the middle of an arrow box.
void Arrow(const TWindowDrawArea& area, const RECT& box, bool vert, bool towardsEnd, DWORD color) {
  const int cx = int(box.left + box.right) / 2, cy = int(box.top + box.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    // Row i is 2i + 1 pixels wide, so the widths run 1, 3, 5, 7 from the point. Towards the end
    // the rows go 1, 0, -1, -2; otherwise -2, -1, 0, 1.
    const int row = towardsEnd ? 1 - i : i - 2;  // the point towards the arrow's end of the bar
    if (vert) FillArea(area, RECT{cx - i, cy + row, cx + i + 1, cy + row + 1}, color);
    else FillArea(area, RECT{cx + row, cy - i, cx + row + 1, cy + i + 1}, color);
  }
}

void PaintBars(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return;
  TScrollBarParts parts[2];
  bool has[2];
  bool canScroll[2];
  RECT corner{};
  {
    TGuard g(S().Lock);
    // SB_HORZ is 0 and SB_VERT is 1, so they index these arrays directly. Everything the painting
    // needs from the window record is copied here, and the drawing runs without this lock.
    for (int bar : {SB_HORZ, SB_VERT}) {
      has[bar] = Parts(*w, bar, parts[bar], Tracking(wnd, bar));
      canScroll[bar] = CanScroll(w->Bars[bar]);
    }
    if (has[SB_HORZ] && has[SB_VERT])
      corner = RECT{parts[SB_VERT].Bar.left, parts[SB_HORZ].Bar.top, parts[SB_VERT].Bar.right, parts[SB_HORZ].Bar.bottom};
  }
  TWindowDrawArea area;
  if (!GetWindowFrameDrawArea(wnd, area) || !area.Store) return;
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!has[bar]) continue;
    const auto& p = parts[bar];
    const bool vert = bar == SB_VERT;
    FillArea(area, p.Bar, GetSysColor(COLOR_SCROLLBAR));
    const DWORD glyph = GetSysColor(canScroll[bar] ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT* box : {&p.First, &p.Last}) {
      FillArea(area, *box, GetSysColor(COLOR_BTNFACE));
      Arrow(area, *box, vert, box == &p.Last, glyph);
    }
    if (!Empty(p.Thumb)) FillArea(area, p.Thumb, GetSysColor(COLOR_BTNSHADOW));
  }
  if (!Empty(corner)) FillArea(area, corner, GetSysColor(COLOR_BTNFACE));
}

void Repaint(HWND wnd) {
  if (auto w = Find(wnd)) {
    TGuard g(S().Lock);
    // Only a request: the flag is set under the lock and the GUI woken, so several calls before
    // the next paint cost no more than one flag.
    w->NcPending = true;
  }
  WakeGui();
}

// The pointer pressed on a bar: arrows and the track scroll once and hold the pointer until
// it is released; the thumb is dragged.
void Press(HWND wnd, int bar, POINT screen) {
  auto w = Find(wnd);
  if (!w) return;
  int part;
  {
    TGuard g(S().Lock);
    TScrollBarParts p;
    const RECT r = ScreenRect(w);
    const POINT at{screen.x - r.left, screen.y - r.top};
    // The thumb is placed by Pos, not TrackPos, because TrackPos may be left from before and is
    // only set below.
    if (!Parts(*w, bar, p, false)) return;
    part = PartAt(p, at, bar == SB_VERT);
    if (part < 0) return;
    auto& s = S();
    s.ScrollWnd = wnd;
    s.ScrollBar = bar;
    s.ScrollPart = part;
    // The pointer's distance into the thumb, which Drag subtracts so that the thumb does not jump
    // to the pointer. It has a meaning only when the thumb was pressed.
    s.ScrollGrab = bar == SB_VERT ? at.y - p.Thumb.top : at.x - p.Thumb.left;
    w->Bars[bar].TrackPos = w->Bars[bar].Pos;
  }
  // The capture brings the release here even when the pointer has left the bar. The drag state is
  // set first, so messages caused by the capture find it complete.
  SetCapture(wnd);
  if (part != SB_THUMBTRACK) Tell(wnd, bar, part);
  Repaint(wnd);
}

void Drag(HWND wnd, POINT screen) {
  auto w = Find(wnd);
  if (!w) return;
  int bar, pos;
  {
    TGuard g(S().Lock);
    auto& s = S();
    bar = s.ScrollBar;
    // Moves reach this without a press too, and during a hold on an arrow or the track; only a
    // thumb drag goes on.
    if (s.ScrollWnd != wnd || s.ScrollPart != SB_THUMBTRACK) return;
    TScrollBarParts p;
    if (!Parts(*w, bar, p, true) || Empty(p.Thumb)) return;
    const RECT r = ScreenRect(w);
    const bool vert = bar == SB_VERT;
    const LONG along = vert ? screen.y - r.top : screen.x - r.left;
    const LONG thumb = vert ? p.Thumb.bottom - p.Thumb.top : p.Thumb.right - p.Thumb.left;
    const LONG start = vert ? p.First.bottom : p.First.right, end = vert ? p.Last.top : p.Last.left;
    const LONG room = end - start - thumb;
    auto& b = w->Bars[bar];
    const LONG offset = std::clamp<LONG>(along - s.ScrollGrab - start, 0, std::max<LONG>(room, 0));
    // The inverse of the placing in Parts, rounded to the nearest position. With 0..10 and a room
    // of 90 pixels, offset 13 gives 175 / 90 = 1 and offset 14 gives 185 / 90 = 2.
    pos = room > 0 ? b.Min + int((int64_t(offset) * (MaxPos(b) - b.Min) + room / 2) / room) : b.Min;
    // Pointer moves within one position send no message.
    if (pos == b.TrackPos) return;
    b.TrackPos = pos;
  }
  Tell(wnd, bar, SB_THUMBTRACK, pos);
  Repaint(wnd);
}

// The pointer released, or the bar's hold lost: the drag's last position, then the end.
void Release(HWND wnd, bool tell) {
  int bar, part, pos = 0;
  {
    TGuard g(S().Lock);
    auto& s = S();
    if (s.ScrollWnd != wnd) return;
    bar = s.ScrollBar;
    part = s.ScrollPart;
    // Cleared before ReleaseCapture below: the WM_CAPTURECHANGED that follows then finds no hold
    // and does not end the scroll a second time.
    s.ScrollWnd = nullptr;
    s.ScrollPart = -1;
    if (auto w = Find(wnd)) pos = w->Bars[bar].TrackPos;
  }
  if (GetCapture() == wnd) ReleaseCapture();
  if (tell) {
    // The final position goes before SB_ENDSCROLL. A hold on an arrow or the track sends only the
    // end.
    if (part == SB_THUMBTRACK) Tell(wnd, bar, SB_THUMBPOSITION, pos);
    Tell(wnd, bar, SB_ENDSCROLL);
  }
  Repaint(wnd);
}

}  // namespace

HWND ScrollBarTracking() {
  TGuard g(S().Lock);
  return S().ScrollWnd;
}

// The return value says whether the message was dealt with, and result is its answer.
// WM_CAPTURECHANGED returns false even after ending a hold, so the caller can go on with it.
bool ScrollBarDefault(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      auto w = Find(wnd);
      if (!r || !w) return true;
      DWORD style;
      bool child;
      {
        TGuard g(S().Lock);
        style = w->Style;
        child = w->Parent != nullptr;
      }
      if (!child) return true;
      // A window narrower than the bar gets an empty client area instead of a negative one: from
      // left 0 and right 10, a 17-pixel bar leaves right at 0.
      if (style & WS_VSCROLL) r->right = std::max(r->left, r->right - GetSystemMetrics(SM_CXVSCROLL));
      if (style & WS_HSCROLL) r->bottom = std::max(r->top, r->bottom - GetSystemMetrics(SM_CYHSCROLL));
      return true;
    }
    case WM_NCHITTEST: {
      auto w = Find(wnd);
      if (!w) return false;
      // The halves are sign-extended, since monitors left of or above the primary have negative
      // coordinates: 0xFFF6 is -10.
      const POINT p{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
      TGuard g(S().Lock);
      if (!w->Parent || w->Nc == RECT{}) return false;
      const RECT r = ScreenRect(w);
      if (!Contains(r, p) || Contains(ClientScreenRect(w), p)) return false;
      const POINT at{p.x - r.left, p.y - r.top};
      RECT bar;
      if (BarRect(*w, SB_VERT, bar) && Contains(bar, at)) result = HTVSCROLL;
      else if (BarRect(*w, SB_HORZ, bar) && Contains(bar, at)) result = HTHSCROLL;
      else result = HTBORDER;
      return true;
    }
    case WM_NCPAINT:
      PaintBars(wnd);
      return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // A double click counts as another press, so quick clicks on an arrow each scroll.
      if (wParam == WPARAM(HTVSCROLL) || wParam == WPARAM(HTHSCROLL))
        Press(wnd, wParam == WPARAM(HTVSCROLL) ? SB_VERT : SB_HORZ,
              POINT{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)});
      return true;
    case WM_NCMOUSEMOVE:
      Drag(wnd, POINT{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)});
      return true;
    case WM_NCLBUTTONUP:
      Release(wnd, true);
      return true;
    case WM_CAPTURECHANGED:
      // Taking the capture again for the same window is no loss; only another holder, or none,
      // ends the scroll.
      if (ScrollBarTracking() == wnd && HWND(lParam) != wnd) Release(wnd, true);
      return false;
    default:
      return false;
  }
}

}  // namespace UserCore

using namespace UserCore;

int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  auto w = Find(wnd);
  if (!w || !info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  int pos;
  {
    TGuard g(S().Lock);
    auto& b = w->Bars[bar];
    if (info->fMask & SIF_RANGE) {
      b.Min = info->nMin;
      b.Max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b.Page = info->nPage;
    const int64_t range = int64_t(b.Max) - b.Min + 1;
    // UINT(range) cannot overflow here, as range is below a value that was a UINT itself.
    if (int64_t(b.Page) > range) b.Page = UINT(range);
    if (info->fMask & SIF_POS) b.Pos = info->nPos;
    // Clamped even when the position was not given, since a new range or page can strand it:
    // position 90 with the range cut to 0..49 and page 10 becomes 40.
    b.Pos = std::clamp(b.Pos, b.Min, MaxPos(b));
    // During a drag the thumb stays where the pointer holds it, whatever position the handler sets
    // back.
    if (!Tracking(wnd, bar)) b.TrackPos = b.Pos;
    pos = b.Pos;
  }
  if (redraw) Repaint(wnd);
  return pos;
}

BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* info) {
  auto w = Find(wnd);
  if (!w || !info || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  TGuard g(S().Lock);
  const auto& b = w->Bars[bar];
  // Only the fields named in fMask are written; the others keep what the caller had in them.
  if (info->fMask & SIF_RANGE) {
    info->nMin = b.Min;
    info->nMax = b.Max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b.Page;
  if (info->fMask & SIF_POS) info->nPos = b.Pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.TrackPos;
  return TRUE;
}

int GetScrollPos(HWND wnd, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(wnd, bar, &si) ? si.nPos : 0;
}

int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw) {
  const int old = GetScrollPos(wnd, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(wnd, bar, &si, redraw);
  return old;
}

// Gives the geometry that painting uses, so during a drag the thumb is at the dragged position.
bool GetScrollBarParts(HWND wnd, int bar, TScrollBarParts& parts) {
  auto w = Find(wnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return false;
  TGuard g(S().Lock);
  return Parts(*w, bar, parts, Tracking(wnd, bar));
}

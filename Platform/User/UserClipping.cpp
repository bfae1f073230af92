// The visible regions of windows: what a window's drawing may reach inside the backing store
// of its top-level window, kept as short lists of rectangles.
#include "Platform/User/UserState.h"

#include <algorithm>

namespace UserCore {

void SubtractRect(std::vector<RECT>& rects, const RECT& cut) {
  if (Empty(cut)) return;
  const size_t count = rects.size();
  for (size_t i = 0; i < count; ++i) {
    const RECT r = rects[i];
    if (Empty(Intersect(r, cut))) continue;
    rects[i] = RECT{};
    // the bands above and below the cut, then the pieces left and right of it
    if (cut.top > r.top) rects.push_back(RECT{r.left, r.top, r.right, cut.top});
    if (cut.bottom < r.bottom) rects.push_back(RECT{r.left, cut.bottom, r.right, r.bottom});
    const LONG top = std::max(r.top, cut.top), bottom = std::min(r.bottom, cut.bottom);
    if (cut.left > r.left) rects.push_back(RECT{r.left, top, cut.left, bottom});
    if (cut.right < r.right) rects.push_back(RECT{cut.right, top, r.right, bottom});
  }
  std::erase_if(rects, [](const RECT& r) { return Empty(r); });
}

std::vector<RECT> VisibleRegion(const std::shared_ptr<TWindow>& w, bool whole) {
  TGuard g(S().Lock);
  std::vector<RECT> region;
  RECT area = whole ? ScreenRect(w) : ClientScreenRect(w);
  // Children are cut to every ancestor's client area; a top-level window's own visibility
  // does not matter, its backing store is its own.
  for (auto c = w; c->Parent;) {
    if (!(c->Style & WS_VISIBLE)) return region;
    auto p = Find(c->Parent);
    if (!p) return region;
    area = Intersect(area, ClientScreenRect(p));
    c = p;
  }
  if (Empty(area)) return region;
  region.push_back(area);
  if (w->Style & WS_CLIPCHILDREN) {
    for (HWND ch : w->Children) {
      auto c = Find(ch);
      if (c && (c->Style & WS_VISIBLE)) SubtractRect(region, ScreenRect(c));
    }
  }
  for (auto c = w; c->Parent && !region.empty();) {
    auto p = Find(c->Parent);
    if (!p) break;
    if (c->Style & WS_CLIPSIBLINGS) {
      // siblings are listed front first: those before this one lie above it
      for (HWND sib : p->Children) {
        if (sib == c->Handle) break;
        auto s = Find(sib);
        if (s && (s->Style & WS_VISIBLE)) SubtractRect(region, ScreenRect(s));
      }
    }
    c = p;
  }
  return region;
}

}  // namespace UserCore

using namespace UserCore;

namespace {
bool DrawArea(HWND wnd, TWindowDrawArea& area, bool whole) {
  auto w = Find(wnd);
  if (!w) return false;
  TGuard g(S().Lock);
  auto top = Find(TopLevelOf(wnd));
  if (!top || !top->Store) return false;
  const RECT self = whole ? ScreenRect(w) : ClientScreenRect(w);
  const POINT origin{top->Rect.left, top->Rect.top};
  area.Store = top->Store;
  area.Offset = POINT{self.left - origin.x, self.top - origin.y};
  area.Width = self.right - self.left;
  area.Height = self.bottom - self.top;
  area.Visible = VisibleRegion(w, whole);
  for (RECT& r : area.Visible) r = RECT{r.left - self.left, r.top - self.top, r.right - self.left, r.bottom - self.top};
  return true;
}
}  // namespace

bool UserCore::GetWindowFrameDrawArea(HWND wnd, TWindowDrawArea& area) { return DrawArea(wnd, area, true); }

bool GetWindowDrawArea(HWND wnd, TWindowDrawArea& area) { return DrawArea(wnd, area, false); }

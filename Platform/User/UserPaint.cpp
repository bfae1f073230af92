// Painting: each window's update rectangle and WM_PAINT, and the backing stores of top-level
// windows that drawing threads write into and the backend presents.
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include <algorithm>
#include <utility>

namespace UserCore {

namespace {
RECT ClientArea(const TWindow& w) {
  return RECT{0, 0, std::max<LONG>(0, w.Rect.right - w.Rect.left - w.Nc.left - w.Nc.right),
              std::max<LONG>(0, w.Rect.bottom - w.Rect.top - w.Nc.top - w.Nc.bottom)};
}
}  // namespace

void InvalidateAll(const std::shared_ptr<TWindow>& w) {
  TGuard g(S().Lock);
  InvalidateTree(w, nullptr, true);
}

void InvalidateUncovered(HWND parent, const RECT& rect) {
  auto p = Find(parent);
  if (!p) return;
  TGuard g(S().Lock);
  InvalidateTree(p, &rect, true);
}

namespace {
// The first window of the subtree, in painting order, with a pending update that passes the
// filter: a parent before its children (which then draw over it), siblings front first.
// Hidden children and what lies in them wait until they are shown.
HWND FindPaintIn(const std::shared_ptr<TWindow>& w, HWND filter) {
  if (w->Dead) return nullptr;
  if (w->Parent && !(w->Style & WS_VISIBLE)) return nullptr;
  if (w->UpdatePending || w->NcPending) {
    MSG m;
    m.hwnd = w->Handle;
    m.message = WM_PAINT;
    if (Matches(m, filter, 0, 0)) return w->Handle;
  }
  for (HWND ch : w->Children)
    if (auto c = Find(ch))
      if (HWND found = FindPaintIn(c, filter)) return found;
  return nullptr;
}
}  // namespace

bool FindPaint(HWND filter, MSG* out) {
  auto& s = S();
  TGuard g(s.Lock);
  for (HWND h : s.ZOrder) {
    auto w = Find(h);
    if (!w) continue;
    if (HWND found = FindPaintIn(w, filter)) {
      *out = MSG{};
      out->hwnd = found;
      out->message = WM_PAINT;
      return true;
    }
  }
  return false;
}

}  // namespace UserCore

using namespace UserCore;

// ---- backing store ------------------------------------------------------------------------------
void TBackingStore::MarkDirty(const RECT& rect) {
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> l(FLock);
    r = Intersect(rect, RECT{0, 0, FWidth, FHeight});
  }
  if (Empty(r)) return;
  {
    std::lock_guard<std::mutex> l(FDirtyLock);
    if (FDirty.size() >= 32) {
      // nobody presents fast enough: one rectangle covering all
      RECT all = r;
      for (const RECT& d : FDirty) all = Union(all, d);
      FDirty.assign(1, all);
    } else {
      FDirty.push_back(r);
    }
  }
  WakeGui();
}

std::vector<RECT> TBackingStore::TakeDirty() {
  std::lock_guard<std::mutex> l(FDirtyLock);
  std::vector<RECT> d;
  d.swap(FDirty);
  return d;
}

void TBackingStore::Resize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (width == FWidth && height == FHeight) return;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
  const int32_t w = std::min(width, FWidth), h = std::min(height, FHeight);
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(FPixels.data() + size_t(y) * size_t(FWidth), w, pixels.data() + size_t(y) * size_t(width));
  FPixels.swap(pixels);
  FWidth = width;
  FHeight = height;
  std::lock_guard<std::mutex> d(FDirtyLock);
  FDirty.clear();
  if (width > 0 && height > 0) FDirty.push_back(RECT{0, 0, width, height});
}

bool GetWindowBackingStore(HWND wnd, TWindowSurface& surface) {
  HWND top = TopLevelOf(wnd);
  auto w = Find(top);
  if (!w || !w->Store) return false;
  TGuard g(S().Lock);
  surface.Store = w->Store;
  surface.Origin = POINT{w->Rect.left, w->Rect.top};
  return true;
}

// ---- painting -----------------------------------------------------------------------------------------
void UserCore::InvalidateTree(const std::shared_ptr<TWindow>& w, const RECT* rect, bool allChildren) {
  const RECT client = ClientArea(*w);
  // the band around the client area repaints whenever the rectangle reaches into it
  if (w->Nc != RECT{}) {
    const RECT whole{-w->Nc.left, -w->Nc.top, client.right + w->Nc.right, client.bottom + w->Nc.bottom};
    const RECT inWhole = rect ? Intersect(*rect, whole) : whole;
    if (!Empty(inWhole) && Intersect(inWhole, client) != inWhole) w->NcPending = true;
  }
  const RECT r = rect ? Intersect(*rect, client) : client;
  if (Empty(r)) return;
  w->Update = w->UpdatePending ? Union(w->Update, r) : r;
  w->UpdatePending = true;
  // Without WS_CLIPCHILDREN the parent's painting covers its children, which repaint after it.
  if ((w->Style & WS_CLIPCHILDREN) && !allChildren) return;
  for (HWND ch : w->Children) {
    auto c = Find(ch);
    if (!c || !(c->Style & WS_VISIBLE)) continue;
    // into the child's client coordinates
    RECT inChild = r;
    inChild.left -= c->Rect.left + c->Nc.left;
    inChild.right -= c->Rect.left + c->Nc.left;
    inChild.top -= c->Rect.top + c->Nc.top;
    inChild.bottom -= c->Rect.top + c->Nc.top;
    InvalidateTree(c, &inChild, allChildren);
  }
}

BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  {
    TGuard g(S().Lock);
    InvalidateTree(w, rect, false);
  }
  WakeGui();
  return TRUE;
}

BOOL ValidateRect(HWND wnd, const RECT* rect) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  TGuard g(S().Lock);
  // Keeping a rectangle, not a region: the update area clears once the validated part covers it.
  const RECT& u = w->Update;
  if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
    w->UpdatePending = false;
    w->Update = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND wnd, RECT* rect, BOOL) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  TGuard g(S().Lock);
  if (rect) *rect = w->UpdatePending ? w->Update : RECT{};
  return w->UpdatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  bool pending, band;
  {
    TGuard g(S().Lock);
    pending = w->UpdatePending;
    band = std::exchange(w->NcPending, false);
  }
  if (band) SendMessageW(wnd, WM_NCPAINT, 1, 0);
  if (pending) SendMessageW(wnd, WM_PAINT, 0, 0);
  return TRUE;
}

std::vector<std::pair<HWND, std::shared_ptr<TBackingStore>>> UserTopLevelStores() {
  std::vector<std::pair<HWND, std::shared_ptr<TBackingStore>>> out;
  auto& s = S();
  TGuard g(s.Lock);
  for (HWND h : s.ZOrder)
    if (auto w = Find(h); w && w->Store) out.emplace_back(h, w->Store);
  return out;
}

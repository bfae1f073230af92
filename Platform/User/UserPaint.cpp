// Painting: each window's update rectangle and WM_PAINT, and the backing stores of top-level
// windows that drawing threads write into and the backend presents.
#include "Platform/User/UserState.h"

#include <algorithm>

namespace UserCore {

namespace {
RECT ClientArea(const TWindow& w) { return RECT{0, 0, w.Rect.right - w.Rect.left, w.Rect.bottom - w.Rect.top}; }
}  // namespace

void InvalidateTree(const std::shared_ptr<TWindow>& w, const RECT* rect);

void InvalidateAll(const std::shared_ptr<TWindow>& w) {
  TGuard g(S().Lock);
  InvalidateTree(w, nullptr);
}

bool FindPaint(HWND filter, MSG* out) {
  auto& s = S();
  TGuard g(s.Lock);
  for (auto& slot : s.Slots) {
    auto& w = slot.Window;
    if (!w || w->Dead || !w->UpdatePending) continue;
    // a parent paints before its children, which then draw over it
    bool parentPending = false;
    for (HWND p = w->Parent; p && !parentPending;) {
      auto pw = Find(p);
      if (!pw) break;
      MSG pm;
      pm.hwnd = pw->Handle;
      pm.message = WM_PAINT;
      parentPending = pw->UpdatePending && Matches(pm, filter, 0, 0);
      p = pw->Parent;
    }
    if (parentPending) continue;
    MSG m;
    m.hwnd = w->Handle;
    m.message = WM_PAINT;
    if (!Matches(m, filter, 0, 0)) continue;
    *out = m;
    return true;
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
// Adds a rectangle (the window's client coordinates) to its update area, and to the children
// under it (state lock held). A parent paints first and its children after it, so children stay
// on top also with WS_CLIPCHILDREN, which the drawing surfaces do not clip by.
void UserCore::InvalidateTree(const std::shared_ptr<TWindow>& w, const RECT* rect) {
  const RECT client = ClientArea(*w);
  const RECT r = rect ? Intersect(*rect, client) : client;
  if (Empty(r)) return;
  w->Update = w->UpdatePending ? Union(w->Update, r) : r;
  w->UpdatePending = true;
  for (HWND ch : w->Children) {
    auto c = Find(ch);
    if (!c || !(c->Style & WS_VISIBLE)) continue;
    RECT inChild = r;
    inChild.left -= c->Rect.left;
    inChild.right -= c->Rect.left;
    inChild.top -= c->Rect.top;
    inChild.bottom -= c->Rect.top;
    InvalidateTree(c, &inChild);
  }
}

BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  {
    TGuard g(S().Lock);
    InvalidateTree(w, rect);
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
  bool pending;
  {
    TGuard g(S().Lock);
    pending = w->UpdatePending;
  }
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
